/*
 * Drives a real MainWindow through what makes media without importing a file (colours, titles,
 * snapshots) and through the project settings dialog, then checks the media entries, clips, undo
 * stack and preview. Before a test the fixture builds a fresh window whose model already holds one
 * video entry, so media counts start at one. Dialogs opened here block the call that opens them:
 * an answerer has to exist before the action, and is asked afterwards whether it ran. Thumbnails
 * and preview pictures can arrive later than the action, so tests poll for them with a timeout.
 */
#include "app/MainWindow.h"
#include "inspector/EffectControlsWidget.h"
#include "model/GeneratedMediaNames.h"
#include "panels/MediaBinWidget.h"
#include "support/OwnLocales.h"
#include "support/TestSupport.h"
#include "viewer/VideoWidget.h"
#include "widgets/TextEditorDialog.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QJsonDocument>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <QUndoStack>
#include <QtTest>

#include <memory>

namespace {

// Track, start and end of a clip already on the timeline.
struct Span {
    int track;
    double start;
    // A point in time, not a length; addClip() subtracts start from it to get the duration.
    double end;
};

// Searches children at any depth and compares the whole label, so a mnemonic ampersand would count
// as part of it. Returns null when nothing matches, and the callers click the result at once, so
// the label they pass has to exist in the dialog.
QPushButton* buttonWithText(QWidget* parent, const QString& text) {
    for (QPushButton* button : parent->findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Answers the text editor with the given text and colour, or cancels it.
std::unique_ptr<TestSupport::ModalAnswerer> answerTextEditor(const QString& text, bool accept = true,
                                                             const TextProperties* base = nullptr) {
    // The lambda copies the text and the flag but copies base as a pointer, so the properties it
    // points to must live until the dialog has been answered.
    return std::make_unique<TestSupport::ModalAnswerer>([=](QWidget* modal) {
        auto* dialog = qobject_cast<TextEditorDialog*>(modal);
        // Leaves just the lambda on failure. The failure is recorded, but the test function that
        // opened the dialog carries on.
        QVERIFY(dialog);
        // The base goes in first because it carries a text of its own; the text set after it is
        // the one that has to end up in the title.
        if (base)
            dialog->setProperties(*base);
        dialog->findChild<QTextEdit*>(QStringLiteral("textEdit"))->setPlainText(text);
        buttonWithText(dialog, accept ? QStringLiteral("OK / Apply") : QStringLiteral("Cancel"))->click();
    });
}

// Tolerant limits instead of an exact 255, 0, 0, so small rendering differences still count as
// red: (201, 59, 59) passes and (200, 0, 0) does not.
bool isRed(QRgb pixel) {
    return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}

// Looks at every fourth pixel in both directions, so results count samples, not pixels: a 1920 x
// 1080 picture yields at most 480 x 270 = 129600. A null image has no rows and gives 0, the same
// as a picture without red.
int redPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4)
            count += isRed(image.pixel(x, y));
    }
    return count;
}

// Returns bare file names, which callers join with the folder before using them.
QStringList snapshotsIn(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("Snapshot_*")}, QDir::Files);
}

} // namespace

// Lets QList<Span> serve as a test data column. The macro must stand outside any namespace, hence
// its place after the anonymous one.
Q_DECLARE_METATYPE(Span)

class TestMainWindowGeneratedMedia : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs init() and cleanup() around each data row too, so rows cannot see one another's
    // window or undo stack.
    void init();
    void cleanup();

    // A slot ending in _data fills the table for the slot of the same name and is not run as a
    // test itself.
    void colourMediaGoToTheBinOnly_data();
    void colourMediaGoToTheBinOnly();
    void sameColourTwiceIsOneEntry();
    void titleGoesOnTheFirstFreeTrackAtThePlayhead_data();
    void titleGoesOnTheFirstFreeTrackAtThePlayhead();
    void titleAddressHoldsTheCompactJson();
    void identicalTitlesShareOneEntry();
    void cancelledTextDialogAddsNothing();
    void addedTitleBecomesTheInspectorsClip();
    void textActionAndButtonOpenTheEditor();
    void reeditedTitleIsRenamedMarkedAndShown();
    void doubleClickOnOtherMediaDoesNothing();
    void snapshotIsAProjectSizedStillOnAFreeTrack();
    void failedSnapshotSaysSoAndLeavesNoFile();

    void projectSettingsChangeIsOneUndoStep();
    void projectSettingsIgnoreTinyRateChanges_data();
    void projectSettingsIgnoreTinyRateChanges();

private:
    // The reference is good for as long as the current window lives; cleanup() ends it.
    TimelineModel& model() { return window->model; }
    int addClip(int mediaId, int track, double start, double end);
    int addRedColourClip();
    void runProjectSettings(const std::function<void(QWidget*)>& answer);

    std::unique_ptr<MainWindow> window;
    // Id of the video entry that init() adds. Tests compare a clip's mediaId with it to tell their
    // own clips from generated ones.
    int video = -1;
};

void TestMainWindowGeneratedMedia::initTestCase() {
    // Set before the first window exists, because SDL reads the variable when its audio starts.
    // The dummy driver needs no sound device.
    qputenv("SDL_AUDIODRIVER", "dummy");
    TestSupport::useOwnLocalesFolder();
}

void TestMainWindowGeneratedMedia::init() {
    window = std::make_unique<MainWindow>();
    window->resize(900, 600);
    window->show();
    // The preview must be on screen before tests can expect pictures from it.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    video = model().addMedia(TestSupport::mediaPath("code.mp4"), 4.0);
    model().findMedia(video)->hasAudio = false;
}

void TestMainWindowGeneratedMedia::cleanup() {
    // Snapshots of a project without a path land in the home folder. Qt Test calls cleanup() after
    // a failed test as well, so they are removed in that case too, once the window is gone.
    window.reset();
    for (const QString& name : snapshotsIn(QDir::homePath()))
        QFile::remove(QDir::home().filePath(name));
}

// Writes straight into the model, past the window and its undo stack, so tests can count undo
// steps from zero afterwards. Start and end are seconds; 9 to 11 becomes a duration of 2.
int TestMainWindowGeneratedMedia::addClip(int mediaId, int track, double start, double end) {
    Clip clip;
    clip.id = model().nextClipId++;
    clip.mediaId = mediaId;
    clip.type = ClipType::Video;
    clip.track = track;
    clip.start = start;
    clip.duration = end - start;
    model().clips.append(clip);
    model().finishEdit();
    return clip.id;
}

// Puts a red still on track 0 from 0 to 5 s and moves the playhead to 1 s, so the preview has
// something red to show. The snapshot test builds on both numbers.
int TestMainWindowGeneratedMedia::addRedColourClip() {
    window->onCreateSolidColor(QColor(255, 0, 0));
    // The map is ordered by id, so the last key belongs to the entry just created, the highest id
    // so far.
    const int red = model().media.lastKey();
    Clip clip;
    clip.id = model().nextClipId++;
    clip.mediaId = red;
    clip.type = ClipType::Video;
    clip.track = 0;
    clip.duration = 5.0;
    clip.isImage = true;
    model().clips.append(clip);
    model().finishEdit();
    // The clip was appended behind the window's back, so the window is told as if it had been
    // dropped on the timeline.
    window->onClipsDropped();
    window->onSeek(1.0, false);
    return clip.id;
}

// The address spells the colour with alpha first: opaque blue is ff for alpha, then 00, 00, ff.
// Alpha 1 still counts as a solid colour; alpha 0 gets the other name.
void TestMainWindowGeneratedMedia::colourMediaGoToTheBinOnly_data() {
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("opaque blue") << QColor(0, 0, 255) << "quillet://color/#ff0000ff" << "Solid Color: #ff0000ff";
    QTest::newRow("alpha 1") << QColor(0, 0, 0, 1) << "quillet://color/#01000000" << "Solid Color: #01000000";
    QTest::newRow("transparent") << QColor(0, 0, 0, 0) << "quillet://color/#00000000" << "Transparent Object";
}

void TestMainWindowGeneratedMedia::colourMediaGoToTheBinOnly() {
    QFETCH(QColor, colour);
    QFETCH(QString, path);
    QFETCH(QString, name);
    // A transparent object has its own signal without a colour argument, so the row with alpha 0
    // takes that path.
    if (colour.alpha() == 0)
        emit window->mediaBin->createTransparentRequested();
    else
        emit window->mediaBin->createSolidColorRequested(colour);
    const MediaSource& entry = model().media.last();
    QCOMPARE(entry.path, path);
    QCOMPARE(entry.name, name);
    QCOMPARE(entry.duration, 5.0);
    QVERIFY(entry.isImage);
    QVERIFY(!entry.hasAudio);
    // Checked without waiting: the thumbnail of a colour has to be there as soon as the signal
    // returns.
    QVERIFY(entry.thumbnailReady);
    QCOMPARE(entry.thumbnail.size(), QSize(120, 90));
    // The middle of the 120 x 90 picture. The comparison includes alpha, so a thumbnail that
    // dropped it would fail the two rows that are not opaque.
    QCOMPARE(entry.thumbnail.pixelColor(60, 45), colour);
    // The entry goes to the bin alone: no clip on the timeline and nothing to undo.
    QVERIFY(model().clips.isEmpty());
    QCOMPARE(window->undoStack->count(), 0);
}

// The two colours are separate objects of equal value, so the entry has to be recognised by its
// colour.
void TestMainWindowGeneratedMedia::sameColourTwiceIsOneEntry() {
    window->onCreateSolidColor(QColor(10, 20, 30));
    window->onCreateSolidColor(QColor(10, 20, 30));
    QCOMPARE(model().media.size(), 2); // the video and the colour
}

// A title fills 10 s to 15 s in these rows. A track is free when none of its clips overlaps that
// range, and touching ends do not overlap. The lowest free track wins; an expected track equal to
// the number of tracks means that one has to be appended.
void TestMainWindowGeneratedMedia::titleGoesOnTheFirstFreeTrackAtThePlayhead_data() {
    QTest::addColumn<QList<Span>>("existing");
    QTest::addColumn<int>("videoTracks");
    QTest::addColumn<int>("expectedTrack");
    QTest::newRow("empty timeline") << QList<Span>{} << 1 << 0;
    QTest::newRow("a clip under the playhead: appended")
        << QList<Span>{{0, 9.0, 11.0}} << 1 << 1;
    QTest::newRow("clip ending at the playhead") << QList<Span>{{0, 8.0, 10.0}} << 1 << 0;
    QTest::newRow("clip starting 5 s after it") << QList<Span>{{0, 15.0, 16.0}} << 1 << 0;
    // 14.9 lies before the title's end at 15, so an overlap of a tenth of a second is enough to
    // make the track busy.
    QTest::newRow("clip starting just before that") << QList<Span>{{0, 14.9, 16.0}} << 1 << 1;
    // The clip on track 1 starts after the playhead, at 12 s. The whole length of the title has to
    // fit, not just its first moment.
    QTest::newRow("tracks 0 and 1 busy, track 2 free")
        << QList<Span>{{0, 9.0, 11.0}, {1, 12.0, 13.0}} << 3 << 2;
    QTest::newRow("tracks 0 and 1 busy, none more: appended")
        << QList<Span>{{0, 9.0, 11.0}, {1, 12.0, 13.0}} << 2 << 2;
    QTest::newRow("a lower track frees up") << QList<Span>{{1, 9.0, 11.0}} << 2 << 0;
}

void TestMainWindowGeneratedMedia::titleGoesOnTheFirstFreeTrackAtThePlayhead() {
    QFETCH(QList<Span>, existing);
    QFETCH(int, videoTracks);
    QFETCH(int, expectedTrack);
    // The tracks come before the clips, so that the clips placed on them find them there.
    while (model().videoTracks.size() < videoTracks)
        model().videoTracks.append(TimelineModel::TrackState{});
    for (const Span& span : existing)
        addClip(video, span.track, span.start, span.end);
    // Far enough away to leave every track free at the playhead, and long
    // enough for the playhead to reach 10 s.
    addClip(video, 0, 30.0, 31.0);
    // Everything starts out selected, so the checks below can show that adding a title clears the
    // old selection.
    for (Clip& clip : model().clips)
        clip.selected = true;
    window->onSeek(10.0, false);

    const auto answer = answerTextEditor(QStringLiteral("Hello"));
    window->onAddText();
    QVERIFY(answer->answered());

    // The two extra clips are the one at 30 s and the title.
    QCOMPARE(model().clips.size(), existing.size() + 2);
    const Clip* title = nullptr;
    // Finds the title by its media id, so the test does not depend on where in the list it was
    // put.
    for (const Clip& clip : model().clips) {
        if (clip.mediaId != video)
            title = &clip;
        else
            QVERIFY(!clip.selected);
    }
    QVERIFY(title);
    QCOMPARE(title->track, expectedTrack);
    QCOMPARE(title->type, ClipType::Video);
    QCOMPARE(title->start, 10.0);
    QCOMPARE(title->duration, 5.0);
    QCOMPARE(title->sourceIn, 0.0);
    QVERIFY(title->selected);
    // With one track and expected track 1 this gives max(1, 2) = 2, one track appended. With three
    // tracks and expected track 2 it gives 3, none appended.
    QCOMPARE(model().videoTracks.size(), std::max(videoTracks, expectedTrack + 1));
    QCOMPARE(window->undoStack->undoText(), QStringLiteral("Add Clips"));
    // The playhead moves on to the title's end, 10 + 5.
    QCOMPARE(window->playheadTime, 15.0);

    const MediaSource* entry = model().findMedia(title->mediaId);
    QVERIFY(entry->isText);
    QVERIFY(!entry->isImage);
    QVERIFY(!entry->hasAudio);
    QCOMPARE(entry->name, QStringLiteral("Text: Hello"));
    QCOMPARE(entry->textProps.text, QStringLiteral("Hello"));
    // Looks the entry up afresh on each poll, as the thumbnail is filled in later.
    QVERIFY(TestSupport::waitFor([&] { return model().findMedia(title->mediaId)->thumbnailReady; }, 10000));

    // The track appended for the title stays when the step is undone.
    const int tracks = int(model().videoTracks.size());
    // Undo changes the clip list, so the title pointer into it must not be used from here on.
    window->undoStack->undo();
    QCOMPARE(model().clips.size(), existing.size() + 1);
    QCOMPARE(int(model().videoTracks.size()), tracks);
}

void TestMainWindowGeneratedMedia::titleAddressHoldsTheCompactJson() {
    const auto answer = answerTextEditor(QStringLiteral("Two\nlines of a long title"));
    window->onAddText();
    QVERIFY(answer->answered());
    const MediaSource& entry = model().media.last();
    QVERIFY(entry.path.startsWith(QLatin1String("quillet://text/")));
    // The prefix has 15 characters, so the rest is pure base64. With the abort flag a stray
    // character yields an empty result instead of being skipped, and the comparison fails.
    const QByteArray json = QByteArray::fromBase64(entry.path.mid(15).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QCOMPARE(json, QJsonDocument(entry.textProps.toJson()).toJson(QJsonDocument::Compact));
    // The line break turns into a space and the text is cut after 15 characters, here the space
    // behind "a", before the dots are added.
    QCOMPARE(entry.name, QStringLiteral("Text: Two lines of a ..."));
}

void TestMainWindowGeneratedMedia::identicalTitlesShareOneEntry() {
    // An answerer belongs to one dialog, so each round makes its own.
    for (int i = 0; i < 2; ++i) {
        const auto answer = answerTextEditor(QStringLiteral("Same"));
        window->onAddText();
        QVERIFY(answer->answered());
    }
    // The video and one title, although two clips use that title.
    QCOMPARE(model().media.size(), 2);
    QCOMPARE(model().clips.size(), 2);
    QCOMPARE(model().clips[0].mediaId, model().clips[1].mediaId);
    QVERIFY(model().clips[0].id != model().clips[1].id);
    // The second title starts where the first ended: the playhead moved there.
    QCOMPARE(model().clips[1].start, 5.0);
    // The first title ends at 5 s and the second begins there; touching ends leave track 0 free.
    QCOMPARE(model().clips[1].track, 0);
}

// The answerer types the text before it presses Cancel, so the dialog has content to throw away.
void TestMainWindowGeneratedMedia::cancelledTextDialogAddsNothing() {
    const auto answer = answerTextEditor(QStringLiteral("Never"), false);
    window->onAddText();
    QVERIFY(answer->answered());
    QCOMPARE(model().media.size(), 1);
    QVERIFY(model().clips.isEmpty());
    QCOMPARE(window->undoStack->count(), 0);
}

void TestMainWindowGeneratedMedia::addedTitleBecomesTheInspectorsClip() {
    // At 20 s the clip is out of the way of a title from 0 to 5 s.
    const int earlier = addClip(video, 0, 20.0, 24.0);
    model().findClip(earlier)->selected = true;
    window->onTimelineSelectionChanged();
    QCOMPARE(window->effectControls->getTargetClipId(), earlier);
    // Puts the window into edit mode on the earlier clip by hand, without going through a
    // double-click.
    window->transformEditMode = true;
    window->editClipId = earlier;

    const auto answer = answerTextEditor(QStringLiteral("Followed"));
    window->onAddText();
    QVERIFY(answer->answered());
    // The title was added later but starts at 0 s, ahead of the clip at 20 s, and is expected
    // first in the list.
    const Clip& title = model().clips.first();
    QVERIFY(title.mediaId != video);
    QVERIFY(title.selected);
    QVERIFY(!model().findClip(earlier)->selected);
    QCOMPARE(window->effectControls->getTargetClipId(), title.id);
    // The handles belonged to the clip that left the selection.
    QVERIFY(!window->transformEditMode);
}

void TestMainWindowGeneratedMedia::textActionAndButtonOpenTheEditor() {
    // Two lambdas never share a type, so both are wrapped in std::function to fit one initializer
    // list.
    for (const std::function<void()>& press :
         {std::function<void()>([this] { window->textButton->click(); }),
          std::function<void()>([this] { window->actions.value(QStringLiteral("Add Text"))->trigger(); })}) {
        const auto answer = answerTextEditor(QStringLiteral("Pressed"));
        press();
        QVERIFY(answer->answered());
    }
    QCOMPARE(model().clips.size(), 2);
}

void TestMainWindowGeneratedMedia::reeditedTitleIsRenamedMarkedAndShown() {
    // Large letters without outline or shadow, so that the fill colour is what the red samples
    // measure.
    TextProperties white;
    white.text = QStringLiteral("MMMMMMMM");
    white.size = 300;
    white.outline = false;
    white.shadow = false;
    {
        const auto answer = answerTextEditor(white.text, true, &white);
        window->onAddText();
        QVERIFY(answer->answered());
    }
    const int titleId = model().clips.first().mediaId;
    // A saved, unchanged project: only the edit can mark it.
    QTemporaryDir folder;
    // The path alone makes the project count as saved to a file; nothing is written there.
    window->currentProjectPath = folder.filePath(QStringLiteral("title.vlproj"));
    window->undoStack->setClean();
    window->updateWindowTitle(true);
    QVERIFY(!window->windowTitle().endsWith(QLatin1Char('*')));
    // Adding the title left the playhead at its end, 5 s; 2 s is back inside it.
    window->onSeek(2.0, false);
    // Waits for a picture without red first, so red seen later must come from the edit. The null
    // check is needed because a null image also counts 0 red samples.
    QVERIFY(TestSupport::waitFor([&] { return redPixels(window->videoWidget->grabVideoFrame()) == 0 &&
                                              !window->videoWidget->grabVideoFrame().isNull(); }, 10000));

    TextProperties red = white;
    red.color = QColor(255, 0, 0);
    // The base brings the red colour, and the text passed alongside replaces the one the base
    // carries.
    const auto answer = answerTextEditor(QStringLiteral("Edited title text"), true, &red);
    emit window->mediaBin->mediaDoubleClicked(titleId);
    QVERIFY(answer->answered());

    // Found under the old id: the entry is changed in place, so the clip that refers to it
    // follows.
    const MediaSource* entry = model().findMedia(titleId);
    QCOMPARE(entry->name, QStringLiteral("Text: Edited title te..."));
    QCOMPARE(entry->textProps.color, QColor(255, 0, 0));
    QCOMPARE(entry->path, QStringLiteral("quillet://text/") +
                              QString::fromLatin1(QJsonDocument(entry->textProps.toJson())
                                                      .toJson(QJsonDocument::Compact)
                                                      .toBase64()));
    QCOMPARE(window->undoStack->count(), 1); // only the "Add Clips" of the title
    // The undo stack is still clean at this point, so the asterisk cannot come from there.
    QVERIFY(window->windowTitle().endsWith(QLatin1Char('*')));
    QCOMPARE(model().clips.first().mediaId, titleId);
    // No seek happens in between; the preview has to pick up the new title by itself.
    QVERIFY(TestSupport::waitFor([&] { return redPixels(window->videoWidget->grabVideoFrame()) > 100; }, 10000));
}

void TestMainWindowGeneratedMedia::doubleClickOnOtherMediaDoesNothing() {
    window->onCreateSolidColor(QColor(1, 2, 3));
    // A copy by value, which later changes to the model's map do not reach.
    const QMap<int, MediaSource> before = model().media;
    // Closes a dialog should one open after all, so a failure shows up in the check below instead
    // of blocking the test.
    TestSupport::ModalAnswerer unexpected([](QWidget* modal) { modal->close(); }, 500);
    // A video, a colour and an id that no entry has.
    for (int id : {video, model().media.lastKey(), 999})
        emit window->mediaBin->mediaDoubleClicked(id);
    QTest::qWait(600);
    QVERIFY(!unexpected.answered());
    QCOMPARE(model().media.keys(), before.keys());
    QCOMPARE(model().media.value(video).path, before.value(video).path);
}

void TestMainWindowGeneratedMedia::snapshotIsAProjectSizedStillOnAFreeTrack() {
    addRedColourClip();
    QVERIFY(TestSupport::waitFor([&] { return redPixels(window->videoWidget->grabVideoFrame()) > 1000; }, 10000));
    window->snapshotButton->click();

    const QStringList written = snapshotsIn(QDir::homePath());
    QCOMPARE(written.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^Snapshot_\\d{13}\\.png$")).match(written.first()).hasMatch());
    const QString path = QDir::home().filePath(written.first());
    const QImage picture(path);
    // The window is 900 x 600, so the size has to come from the project, not from the widget.
    QCOMPARE(picture.size(), QSize(1920, 1080));
    QVERIFY(isRed(picture.pixel(960, 540)));

    const MediaSource& entry = model().media.last();
    QCOMPARE(entry.path, path);
    QCOMPARE(entry.name, written.first());
    QVERIFY(entry.isImage && entry.hasVideo && !entry.hasAudio);
    QCOMPARE(entry.duration, 5.0);
    const Clip& still = model().clips.last();
    QCOMPARE(still.mediaId, entry.id);
    QCOMPARE(still.track, 1); // the colour occupies track 0
    // The still starts at the playhead and lasts 5 s, from 1 to 6. That overlaps the colour's 0 to
    // 5 on track 0 and leaves the playhead at 6.
    QCOMPARE(still.start, 1.0);
    QVERIFY(still.isImage);
    QVERIFY(still.selected);
    QCOMPARE(window->playheadTime, 6.0);
    // The bin picture comes from the thumbnail worker.
    QVERIFY(TestSupport::waitFor([&] { return model().findMedia(entry.id)->thumbnailReady; }, 10000));
}

void TestMainWindowGeneratedMedia::failedSnapshotSaysSoAndLeavesNoFile() {
    addRedColourClip();
    QVERIFY(TestSupport::waitFor([&] { return redPixels(window->videoWidget->grabVideoFrame()) > 1000; }, 10000));
    QTemporaryDir folder;
    // A project path in an empty folder. No project file is written there, so a file found at the
    // end can only be left over from the snapshot.
    window->currentProjectPath = folder.filePath(QStringLiteral("project.vlproj"));
    const int mediaBefore = int(model().media.size());
    {
        // As on a full disk: the picture cannot be written whole.
        TestSupport::FileSizeLimit limit(200);
        // Called directly, inside the block that bounds the limit's lifetime; the checks follow
        // after it.
        window->onSnapshot();
    }
    QVERIFY2(window->statusBar()->currentMessage().startsWith(QStringLiteral("Snapshot could not be saved")),
             qPrintable(window->statusBar()->currentMessage()));
    // Hidden files are listed as well, so a temporary file with a leading dot would be noticed.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(int(model().media.size()), mediaBefore);
    QCOMPARE(model().clips.size(), 1);
}

// Triggering the action blocks until the answer has closed the dialog, so answered() can be asked
// right after it. A failed check here leaves this helper, not the test that called it.
void TestMainWindowGeneratedMedia::runProjectSettings(const std::function<void(QWidget*)>& answer) {
    TestSupport::ModalAnswerer answerer(answer);
    window->actions.value(QStringLiteral("Project Settings"))->trigger();
    QVERIFY(answerer.answered());
}

void TestMainWindowGeneratedMedia::projectSettingsChangeIsOneUndoStep() {
    addRedColourClip();
    QVERIFY(TestSupport::waitFor([&] { return !window->videoWidget->grabVideoFrame().isNull(); }, 10000));
    QCOMPARE(window->videoWidget->grabVideoFrame().size(), QSize(1920, 1080));
    // Counts from the present state, so steps made by the setup would not matter.
    const int steps = window->undoStack->count();
    runProjectSettings([](QWidget* modal) {
        auto* preset = modal->findChild<QComboBox*>(QStringLiteral("presetCombo"));
        QVERIFY(preset);
        QCOMPARE(preset->currentIndex(), 0);
        preset->setCurrentIndex(1);
        // Set after the preset, so choosing the preset cannot replace the rate.
        modal->findChild<QDoubleSpinBox*>(QStringLiteral("fpsSpin"))->setValue(25.0);
        buttonWithText(modal, QStringLiteral("OK"))->click();
    });
    QCOMPARE(model().projectSettings, (ProjectSettings{1080, 1920, 25.0}));
    QCOMPARE(window->undoStack->count(), steps + 1);
    QCOMPARE(window->undoStack->undoText(), QStringLiteral("Change Project Settings"));
    // The preview's canvas turns upright.
    QVERIFY(TestSupport::waitFor([&] { return window->videoWidget->grabVideoFrame().size() == QSize(1080, 1920); },
                                 10000));
    window->actions.value(QStringLiteral("Undo"))->trigger();
    // Default settings are the starting point: 1920 x 1080 at 30 frames per second.
    QCOMPARE(model().projectSettings, ProjectSettings{});
    QVERIFY(TestSupport::waitFor([&] { return window->videoWidget->grabVideoFrame().size() == QSize(1920, 1080); },
                                 10000));
}

// The limit for a new rate lies between the two small rows: a difference of 0.0005 is ignored, one
// of 0.002 is a change.
void TestMainWindowGeneratedMedia::projectSettingsIgnoreTinyRateChanges_data() {
    QTest::addColumn<double>("fps");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("pushed");
    QTest::newRow("30.0005 is the same rate") << 30.0005 << true << false;
    QTest::newRow("30.002 is another") << 30.002 << true << true;
    QTest::newRow("unchanged") << 30.0 << true << false;
    QTest::newRow("cancelled") << 50.0 << false << false;
}

void TestMainWindowGeneratedMedia::projectSettingsIgnoreTinyRateChanges() {
    QFETCH(double, fps);
    QFETCH(bool, accept);
    QFETCH(bool, pushed);
    runProjectSettings([&](QWidget* modal) {
        // QDoubleSpinBox rounds to its number of decimals, so the 30.002 row needs a box with
        // three places or more.
        modal->findChild<QDoubleSpinBox*>(QStringLiteral("fpsSpin"))->setValue(fps);
        buttonWithText(modal, accept ? QStringLiteral("OK") : QStringLiteral("Cancel"))->click();
    });
    QCOMPARE(window->undoStack->count(), pushed ? 1 : 0);
    // An ignored change must leave exactly 30.0 behind, not the slightly different value that was
    // typed.
    QCOMPARE(model().projectSettings.fps, pushed ? fps : 30.0);
}

QTEST_MAIN(TestMainWindowGeneratedMedia)
#include "tst_mainwindowgeneratedmedia_gl.moc"
