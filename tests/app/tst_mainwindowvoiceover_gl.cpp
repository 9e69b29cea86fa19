/*
 * Runs the main window's voice-over recording from button press to finished WAV file, with SDL's
 * disk driver feeding it a known signal. That signal is written to a file before SDL opens a
 * device, so each recorded byte can be compared with what went in. Each test builds its own window
 * after the driver name is set in the environment; cleanup() destroys the window and removes the
 * takes. Two tests also call SDL's capture callback directly, to control exactly how many bytes
 * arrive.
 */
#include "app/MainWindow.h"
#include "app/VoiceoverWav.h"
#include "support/OwnLocales.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUndoStack>
#include <QtEndian>
#include <QtTest>

#include <SDL.h>

#include <memory>
#include <type_traits>

// SDL's disk driver plays the part of the microphone: its capture device
// reads the file named by SDL_DISKAUDIOFILEIN byte for byte, in real time.
namespace {

constexpr int secondBytes = VoiceoverWav::bytesPerSecond;

// Works at unaligned offsets such as those inside a WAV header. The four bytes must lie within the
// array, so the callers check the file size first.
quint32 le32(const QByteArray& bytes, int offset) {
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

// A file that cannot be opened gives an empty array, which the size checks of the callers then
// report.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A microphone signal no two stretches of which are alike.
QByteArray microphoneSignal(int bytes) {
    // The fixed seed gives the same bytes on every run. The top byte of the state is used because
    // the low bits of such a generator repeat after short periods, and unsigned arithmetic makes
    // the overflow well defined.
    QByteArray data(bytes, Qt::Uninitialized);
    quint32 state = 12345;
    for (int i = 0; i < bytes; ++i) {
        state = state * 1103515245u + 12345u;
        data[i] = char(state >> 24);
    }
    return data;
}

// Title and text are copied out of the message box while it is open, so they can be checked after
// it has closed.
struct MessageSeen {
    QString title;
    QString text;
};

} // namespace

class TestMainWindowVoiceover : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void takeHoldsTheMicrophoneBytesAndLandsOnAFreeAudioTrack();
    void shortTakeLeavesAValidFileAndAddsNothing();
    void takeStopsBeforeTheHeaderSizesOverflow();
    void startFailureSwitchesTheButtonOffAndSaysWhy_data();
    void startFailureSwitchesTheButtonOffAndSaysWhy();
    void closingTheWindowWhileRecordingFinishesTheTake();

private:
    void openWindow();
    // Playback stops at the end of the timeline: a clip far away keeps it running.
    void lengthenTimeline();
    int addAudioClip(int track, double start, double duration);
    TimelineModel& model() { return window->model; }

    // Declared before the window and therefore destroyed after it, so files in this folder outlive
    // the window that uses them.
    QTemporaryDir folder;
    QString inputPath;
    QByteArray input;
    std::unique_ptr<MainWindow> window;
};

void TestMainWindowVoiceover::initTestCase() {
    TestSupport::useOwnLocalesFolder();
    QVERIFY(folder.isValid());
    // Must be longer than the take that is compared with it: that test stops soon after 3 seconds,
    // which leaves about 5 spare for a slow machine.
    input = microphoneSignal(8 * secondBytes);
    inputPath = folder.filePath(QStringLiteral("microphone.raw"));
    QFile file(inputPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(input), qint64(input.size()));
    // Closing flushes the signal to disk before SDL opens the file by its name.
    file.close();
    qputenv("SDL_DISKAUDIOFILEIN", inputPath.toLocal8Bit());
    qputenv("SDL_DISKAUDIOFILE", folder.filePath(QStringLiteral("played.raw")).toLocal8Bit());
}

void TestMainWindowVoiceover::init() {
    // Set again before each test, because the failure test changes the variable for the whole
    // process.
    qputenv("SDL_AUDIODRIVER", "disk");
}

void TestMainWindowVoiceover::cleanup() {
    // The window goes first, so that a take still being written is finished and closed before the
    // files are removed.
    window.reset();
    for (const QString& name : QDir::home().entryList({QStringLiteral("Voiceover_*")}, QDir::Files))
        QFile::remove(QDir::home().filePath(name));
}

void TestMainWindowVoiceover::openWindow() {
    window = std::make_unique<MainWindow>();
    window->resize(900, 600);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

// Writes to the model directly, without an undo step, so the undo stack holds only what the window
// itself pushes. The media entry is looked up by path and reused, so several clips add one entry.
// Returns the new clip's id, since pointers into the clip list may not survive later additions.
int TestMainWindowVoiceover::addAudioClip(int track, double start, double duration) {
    int tone = -1;
    for (const MediaSource& entry : std::as_const(model().media)) {
        if (entry.path == TestSupport::mediaPath("tone.wav"))
            tone = entry.id;
    }
    if (tone < 0) {
        tone = model().addMedia(TestSupport::mediaPath("tone.wav"), 2.0);
        model().findMedia(tone)->hasVideo = false;
    }
    Clip clip;
    clip.id = model().nextClipId++;
    clip.mediaId = tone;
    clip.type = ClipType::Audio;
    clip.track = track;
    clip.start = start;
    clip.duration = duration;
    model().clips.append(clip);
    model().finishEdit();
    window->onClipsDropped();
    return clip.id;
}

void TestMainWindowVoiceover::lengthenTimeline() {
    // The timeline now ends at 121 s, far beyond the 10 s at which the longest test starts its
    // playback.
    addAudioClip(0, 120.0, 1.0);
}

void TestMainWindowVoiceover::takeHoldsTheMicrophoneBytesAndLandsOnAFreeAudioTrack() {
    // Shared with SDL's capture thread.
    QVERIFY((std::is_same_v<decltype(window->isRecording), std::atomic_bool>));
    QVERIFY((std::is_same_v<decltype(window->recordedBytes), std::atomic<qint64>>));

    openWindow();
    // SDL's generic name for the capture device of a driver that does not list its devices.
    QCOMPARE(window->micCombo->currentText(), QStringLiteral("System audio capture device"));
    lengthenTimeline();
    // Lies inside the coming take, which runs from 10 s to at least 13 s, so audio track 0 is not
    // free. It is selected to show that the selection moves to the take.
    const int busy = addAudioClip(0, 11.0, 1.0);
    model().findClip(busy)->selected = true;
    window->onSeek(10.0, false);

    window->recordButton->click();
    QVERIFY(window->isRecording.load());
    QVERIFY(window->recordButton->isChecked());
    QCOMPARE(window->playbackState, PlaybackState::Playing);
    QCOMPARE(window->recordStartTime, 10.0);
    // More than one second is needed for the overlap: a take of 0.9 s would end at 10.9 s, before
    // the busy clip. The device delivers in real time, so the wait lasts about 3 seconds.
    QVERIFY(TestSupport::waitFor([&] { return window->recordedBytes.load() >= 3 * secondBytes; }, 30000));
    window->recordButton->click();

    // No waiting from here on: when the second click returns, the take is already finished and in
    // the model.
    QVERIFY(!window->isRecording.load());
    QVERIFY(!window->recordButton->isChecked());
    QCOMPARE(window->playbackState, PlaybackState::Playing);
    const QFileInfo take(window->recordingPath);
    QCOMPARE(take.absolutePath(), QDir::homePath());
    QVERIFY2(QRegularExpression(QStringLiteral("^Voiceover_\\d{13}\\.wav$")).match(take.fileName()).hasMatch(),
             qPrintable(take.fileName()));

    const qint64 bytes = window->recordedBytes.load();
    const QByteArray written = readAll(window->recordingPath);
    // For 1000 recorded bytes the file has 1044, the size at offset 40 is 1000 and the one at
    // offset 4 is 1036, since the RIFF size leaves out its own first 8 bytes.
    QCOMPARE(qint64(written.size()), bytes + 44);
    QCOMPARE(written.left(44), VoiceoverWav::header(bytes));
    QCOMPARE(qint64(le32(written, 4)), bytes + 36);
    QCOMPARE(qint64(le32(written, 40)), bytes);
    // Because the signal does not repeat, a block that was lost, doubled or swapped would shift
    // the bytes and fail here.
    QVERIFY(written.mid(44) == input.left(int(bytes)));

    const double seconds = double(bytes) / secondBytes;
    // The media are sorted by id, so the last entry is the newest.
    const MediaSource& entry = model().media.last();
    QCOMPARE(entry.path, window->recordingPath);
    QVERIFY(entry.hasAudio && !entry.hasVideo);
    QCOMPARE(entry.duration, seconds);
    QCOMPARE(model().clips.size(), 3);
    const Clip& clip = *std::find_if(model().clips.cbegin(), model().clips.cend(),
                                     [&](const Clip& c) { return c.mediaId == entry.id; });
    QCOMPARE(clip.type, ClipType::Audio);
    QCOMPARE(clip.track, 1); // audio track 0 holds a clip at 11 to 12 s
    QCOMPARE(clip.start, 10.0);
    QCOMPARE(clip.duration, seconds);
    QCOMPARE(clip.sourceIn, 0.0);
    QVERIFY(clip.selected);
    QVERIFY(!model().findClip(busy)->selected);
    QCOMPARE(window->undoStack->undoText(), QStringLiteral("Add Clips"));
    // The bin shows the take's picture, not "LOADING".
    const int takeId = entry.id;
    // Events run during the wait and may change the media, so the entry is looked up by id on each
    // try instead of through the reference above.
    QVERIFY(TestSupport::waitFor([&] { return model().findMedia(takeId)->thumbnailReady; }, 15000));
}

void TestMainWindowVoiceover::shortTakeLeavesAValidFileAndAddsNothing() {
    openWindow();
    lengthenTimeline();
    const QMap<int, MediaSource> media = model().media;
    window->onToggleRecord();
    QVERIFY(window->isRecording.load());
    // The device is held still and a quarter of a second is handed over as
    // SDL would, so that no slow machine makes the take long.
    SDL_PauseAudioDevice(window->captureDevice, 1);
    // A copy, because the callback takes a pointer to writable bytes.
    QByteArray quarter = input.left(secondBytes / 4);
    MainWindow::audioCaptureCallback(window.get(), reinterpret_cast<std::uint8_t*>(quarter.data()),
                                     int(quarter.size()));
    window->onToggleRecord();
    const qint64 bytes = window->recordedBytes.load();
    // Blocks may have arrived before the pause, so the count is checked as a range and not as
    // exactly a quarter of a second.
    QVERIFY2(bytes >= quarter.size() && bytes < secondBytes / 2, qPrintable(QString::number(bytes)));
    const QByteArray written = readAll(window->recordingPath);
    QCOMPARE(qint64(written.size()), bytes + 44);
    QCOMPARE(written.left(44), VoiceoverWav::header(bytes));
    QCOMPARE(model().media.keys(), media.keys());
    QCOMPARE(model().clips.size(), 1);
    // The far clip was added without an undo step, so even one entry here would come from the
    // take.
    QCOMPARE(window->undoStack->count(), 0);
    QCOMPARE(window->playbackState, PlaybackState::Playing);
}

// Four gigabytes are not recorded here: the take is set up as if it had
// almost reached the limit, and SDL's callback is called as SDL would.
void TestMainWindowVoiceover::takeStopsBeforeTheHeaderSizesOverflow() {
    openWindow();
    // Leaves room for 1000 bytes. No capture device is opened by this test, so ending the take
    // must also work without one.
    const qint64 almostFull = VoiceoverWav::maxDataBytes - 1000;
    window->recordingPath = folder.filePath(QStringLiteral("long.wav"));
    window->recordingFile = std::make_unique<QFile>(window->recordingPath);
    QVERIFY(window->recordingFile->open(QIODevice::WriteOnly));
    window->recordingFile->write(VoiceoverWav::recordingHeader());
    window->recordedBytes.store(almostFull);
    // The state is set up in the order a real take needs: file and byte count first, then the flag
    // that says a recording is running.
    window->isRecording.store(true);

    QByteArray block(16384, 'x');
    // Of the first block's 16384 bytes only 1000 fit; the second block must add nothing and must
    // not move the count past the limit.
    MainWindow::audioCaptureCallback(window.get(), reinterpret_cast<std::uint8_t*>(block.data()), block.size());
    MainWindow::audioCaptureCallback(window.get(), reinterpret_cast<std::uint8_t*>(block.data()), block.size());
    QCOMPARE(window->recordedBytes.load(), VoiceoverWav::maxDataBytes);
    // The wait lets the event loop run, since the take need not be over when the callback returns.
    QVERIFY(TestSupport::waitFor([&] { return !window->isRecording.load(); }));

    QVERIFY(!window->recordingFile);
    const QByteArray written = readAll(window->recordingPath);
    QCOMPARE(written.size(), 44 + 1000);
    // The header is filled from the byte count, not from the file's length, so it shows the limit
    // although only 1000 bytes follow. Comparing as 64-bit numbers would reveal a RIFF size that
    // wrapped around at 32 bits.
    QCOMPARE(qint64(le32(written, 40)), VoiceoverWav::maxDataBytes);
    QCOMPARE(qint64(le32(written, 4)), VoiceoverWav::maxDataBytes + 36);
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("Recording stopped: the take reached the largest size a WAV file can hold."));
}

// The expected text is the part of the message just before the reason, which is why each one ends
// with a colon and a space.
void TestMainWindowVoiceover::startFailureSwitchesTheButtonOffAndSaysWhy_data() {
    QTest::addColumn<QByteArray>("driver");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no audio system") << QByteArray("nosuchdriver") << "" << "The audio system could not be started: ";
    QTest::newRow("no microphone chosen") << QByteArray("disk") << "no microphone"
                                          << "Failed to open the selected microphone: ";
    QTest::newRow("take file cannot be created") << QByteArray("disk") << "missing folder"
                                                 << "could not be written: ";
}

void TestMainWindowVoiceover::startFailureSwitchesTheButtonOffAndSaysWhy() {
    QFETCH(QByteArray, driver);
    QFETCH(QString, setting);
    QFETCH(QString, expected);
    // Must come before the window is opened: with an unknown driver its microphone list is already
    // empty.
    qputenv("SDL_AUDIODRIVER", driver);
    openWindow();
    lengthenTimeline();
    const int mediaBefore = int(model().media.size());
    if (driver == "nosuchdriver")
        QCOMPARE(window->micCombo->count(), 0);
    if (setting == QLatin1String("no microphone"))
        window->micCombo->clear();
    // The folder "gone" is never created, so a take placed beside this project cannot be opened
    // for writing.
    if (setting == QLatin1String("missing folder"))
        window->currentProjectPath = folder.filePath(QStringLiteral("gone/project.vlproj"));

    MessageSeen seen;
    // Has to exist before the click, which does not return until the modal box is answered. A
    // failed check in here leaves only the lambda, but the title then stays empty and the
    // comparison below fails.
    TestSupport::ModalAnswerer answer([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        seen = {box->windowTitle(), box->text()};
        box->button(QMessageBox::Ok)->click();
    });
    window->recordButton->click();
    QVERIFY(answer.answered());
    QCOMPARE(seen.title, QStringLiteral("Microphone Error"));
    QVERIFY2(seen.text.contains(expected), qPrintable(seen.text));
    // Takes what follows the expected part. For "X could not be written: No such file" the part
    // starts at 2 and has 22 characters, so the reason begins at 24.
    const QString reason = seen.text.mid(seen.text.indexOf(expected) + expected.size());
    QVERIFY2(!reason.trimmed().isEmpty(), qPrintable(seen.text));
    QVERIFY(!seen.text.contains(QLatin1String("Windows")));
    QVERIFY(!window->recordButton->isChecked());
    QVERIFY(!window->isRecording.load());
    QVERIFY(!window->recordingFile);
    // The playback the press started keeps running.
    QCOMPARE(window->playbackState, PlaybackState::Playing);
    QCOMPARE(int(model().media.size()), mediaBefore);
}

// Destroying the window must stop the capture before its members go, and must still write the
// final sizes into the header.
void TestMainWindowVoiceover::closingTheWindowWhileRecordingFinishesTheTake() {
    openWindow();
    lengthenTimeline();
    window->onToggleRecord();
    // Two blocks make sure the take holds data, so that its sizes differ from those of an empty
    // one.
    QVERIFY(TestSupport::waitFor([&] { return window->recordedBytes.load() >= 2 * 16384; }, 10000));
    // Copied, because the window that owns the string is destroyed next.
    const QString path = window->recordingPath;
    window.reset();
    const QByteArray written = readAll(path);
    QVERIFY(written.size() > 44);
    // The expected header is built from the length found on disk, as the window's own byte count
    // is gone.
    QCOMPARE(written.left(44), VoiceoverWav::header(written.size() - 44));
}

// The class with Q_OBJECT is declared in a .cpp file, so the generated moc code has to be included
// after it.
QTEST_MAIN(TestMainWindowVoiceover)
#include "tst_mainwindowvoiceover_gl.moc"
