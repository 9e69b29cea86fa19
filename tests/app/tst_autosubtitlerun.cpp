/*
 * Runs AutoSubtitleRun on prepared media with a small generated speech model and checks what it
 * leaves in the timeline, the undo stack and the window. The run turns the sound of the given
 * clips into text clips, pushes them as one undo step and deletes itself, which is how runToEnd
 * knows that it is over. The tests share the model, the stack and the window, and init() empties
 * the first two. A MessageBoxes object has to exist before a run that shows a box, or the box
 * would wait for an answer.
 */
#include "analysis/TinyWhisperModel.h"
#include "app/AutoSubtitleDialog.h"
#include "app/AutoSubtitleRun.h"
#include "model/ContentFolders.h"
#include "model/TimelineModel.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QtTest>

namespace {

// The duration is a fixed 3 s whatever the file holds, and hasAudio is set by hand, so a test can
// claim sound that the file lacks.
int addMediaFile(TimelineModel& model, const QString& file, bool hasAudio = true) {
    const int id = model.addMedia(TestSupport::mediaPath(file), 3.0);
    model.findMedia(id)->hasAudio = hasAudio;
    return id;
}

// Returns a copy with the state from before a run. The run adds to model.clips and changes
// selections, so tests look up the current clip by the copy's id.
Clip addClip(TimelineModel& model, int mediaId, ClipType type, int track, double start, double duration,
             bool selected = true, int linkId = 0) {
    Clip clip;
    clip.id = model.nextClipId++;
    clip.mediaId = mediaId;
    clip.type = type;
    clip.track = track;
    clip.start = start;
    clip.duration = duration;
    clip.selected = selected;
    clip.linkId = linkId;
    model.clips.append(clip);
    return clip;
}

// The pointers lead into model.clips and hold only until that list changes, so callers finish with
// them before an undo.
QList<const Clip*> subtitleClips(const TimelineModel& model) {
    QList<const Clip*> found;
    for (const Clip& clip : model.clips) {
        const MediaSource* media = model.findMedia(clip.mediaId);
        if (media && media->isText)
            found << &clip;
    }
    return found;
}

// Answers every message box the run shows with OK and remembers its title and text.
struct MessageBoxes {
    QStringList titles;
    QStringList texts;
    QTimer timer;
    MessageBoxes() {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // Other modal widgets, such as a progress dialog, fail the cast and are left alone.
            // Title and text are read before accept() ends the box.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                titles << box->windowTitle();
                texts << box->text();
                box->accept();
            }
        });
        timer.start();
    }
};

} // namespace

class TestAutoSubtitleRun : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString modelPath;
    QWidget window;
    TimelineModel model;
    QUndoStack undoStack;

    AutoSubtitleRun::Settings settings() const {
        AutoSubtitleRun::Settings s;
        s.modelPath = modelPath;
        return s;
    }
    // Runs until the run has deleted itself.
    bool runToEnd(const QList<int>& clipIds, QList<int>* mediaAdded = nullptr) {
        // The QPointer turns null when the run deletes itself. A result of false means that it was
        // still alive after 120 s.
        QPointer<AutoSubtitleRun> run = new AutoSubtitleRun(model, &undoStack, &window, settings(), clipIds);
        if (mediaAdded)
            connect(run, &AutoSubtitleRun::mediaAdded, this, [mediaAdded](int id) { mediaAdded->append(id); });
        run->start();
        return TestSupport::waitFor([&] { return run.isNull(); }, 120000);
    }

private slots:
    void initTestCase();
    void init();
    void makesSubtitlesAsOneUndoStep();
    void cancelAfterAFinishedClipKeepsItsSubtitles();
    void clipsWithoutSpeechAddNothing();
    void anUnusableModelIsNamedAndChangesNothing();
    void choosesClipsWithSound_data();
    void choosesClipsWithSound();
    void findsTheSpeechModel();
    void settingsDialogPlacesTheText_data();
    void settingsDialogPlacesTheText();
};

void TestAutoSubtitleRun::initTestCase() {
    modelPath = dir.filePath("ggml-base.en.bin");
    QVERIFY(TinyWhisperModel::write(modelPath));
    window.resize(400, 300);
    window.show();
}

void TestAutoSubtitleRun::init() {
    model.resetForNewProject();
    undoStack.clear();
}

void TestAutoSubtitleRun::makesSubtitlesAsOneUndoStep() {
    const int media = addMediaFile(model, "av.mp4");
    const Clip speech = addClip(model, media, ClipType::Video, 0, 5.0, 3.0);
    // Selected as well but not handed to the run: it must still lose its selection to the new
    // clips.
    const Clip other = addClip(model, media, ClipType::Video, 0, 20.0, 1.0);
    const int nextIdBefore = model.nextClipId;
    MessageBoxes boxes;
    QList<int> mediaAdded;
    QVERIFY(runToEnd({speech.id}, &mediaAdded));

    QCOMPARE(boxes.titles, QStringList{"Auto-Subtitle"});
    QCOMPARE(undoStack.count(), 1);
    QCOMPARE(undoStack.text(0), QStringLiteral("Add Clips"));
    const QList<const Clip*> subtitles = subtitleClips(model);
    QVERIFY(!subtitles.isEmpty());
    QCOMPARE(mediaAdded.size(), subtitles.size());
    for (const Clip* clip : subtitles) {
        QVERIFY(mediaAdded.contains(clip->mediaId));
        QVERIFY(model.findMedia(clip->mediaId)->name.startsWith("Sub: "));
        QCOMPARE(clip->type, ClipType::Video);
        QCOMPARE(clip->track, 1); // track 0 holds the speech
        QVERIFY(clip->start >= speech.start && clip->end() <= speech.end() + 1e-9);
        QVERIFY(clip->selected);
    }
    QVERIFY(!model.findClip(speech.id)->selected);
    QVERIFY(!model.findClip(other.id)->selected);
    QVERIFY(!window.findChild<QProgressDialog*>());

    const int mediaCount = int(model.media.size());
    const int nextId = model.nextClipId;
    QVERIFY(nextId > nextIdBefore);
    // Undo removes the subtitle clips, so the pointers in subtitles are not used from here on.
    // nextClipId keeps its higher value, so the ids of the undone clips are not given out again.
    undoStack.undo();
    QVERIFY(subtitleClips(model).isEmpty());
    QCOMPARE(model.clips.size(), 2);
    QCOMPARE(int(model.media.size()), mediaCount); // the text media stay in the bin
    QCOMPARE(model.videoTracks.size(), 2);
    QCOMPARE(model.nextClipId, nextId);
}

void TestAutoSubtitleRun::cancelAfterAFinishedClipKeepsItsSubtitles() {
    const int shortMedia = addMediaFile(model, "av.mp4");
    const int longMedia = addMediaFile(model, "av15.mp4");
    const Clip first = addClip(model, shortMedia, ClipType::Video, 0, 0.0, 3.0);
    const Clip second = addClip(model, longMedia, ClipType::Video, 0, 10.0, 15.0);
    const Clip third = addClip(model, shortMedia, ClipType::Video, 0, 40.0, 3.0);
    // Cancel once the first clip's generator is gone: the dialog's cancel
    // must reach only the generator still running.
    struct CancelAfterFirstGenerator : QObject {
        QWidget* window;
        bool done = false;
        bool eventFilter(QObject*, QEvent* event) override {
            // Widgets leaving the window, such as the progress dialog, do not count, and done
            // makes the cancel happen only once.
            if (event->type() == QEvent::ChildRemoved && !done &&
                !static_cast<QChildEvent*>(event)->child()->isWidgetType()) {
                done = true;
                // Posted rather than called here, because the event arrives while the child is
                // still being removed. The window is the context object, so the call is dropped if
                // the window goes first.
                QTimer::singleShot(0, window, [w = window] {
                    if (auto* dialog = w->findChild<QProgressDialog*>())
                        dialog->cancel();
                });
            }
            return false;
        }
    } canceller;
    canceller.window = &window;
    window.installEventFilter(&canceller);
    MessageBoxes boxes;
    const bool ended = runToEnd({first.id, second.id, third.id});
    // A failed QVERIFY returns at once, so the result is kept and the filter removed first.
    window.removeEventFilter(&canceller);
    QVERIFY(ended);
    QVERIFY(canceller.done);

    const QList<const Clip*> subtitles = subtitleClips(model);
    QVERIFY(!subtitles.isEmpty());
    bool fromFirst = false;
    for (const Clip* clip : subtitles) {
        // The clips cover 0 to 3 s, 10 to 25 s and 40 to 43 s, so a start below 3 belongs to the
        // first and one from 40 on to the third. Subtitles from the second are neither required
        // nor refused.
        fromFirst |= clip->start < first.end();
        QVERIFY2(clip->start < third.start, "the clip after the cancel was transcribed");
    }
    QVERIFY(fromFirst);
    QCOMPARE(undoStack.count(), 1);
    QCOMPARE(boxes.titles, QStringList{"Auto-Subtitle"});
    QVERIFY(!window.findChild<QProgressDialog*>());
    Q_UNUSED(second);
}

void TestAutoSubtitleRun::clipsWithoutSpeechAddNothing() {
    // Marked as having sound, but the file has no audio stream.
    const int silent = addMediaFile(model, "code.mp4", true);
    const Clip clip = addClip(model, silent, ClipType::Video, 0, 0.0, 3.0);
    MessageBoxes boxes;
    // No clip has the id 999, so the run must also pass over an unknown id and still come to its
    // end.
    QVERIFY(runToEnd({clip.id, 999}));
    QVERIFY(boxes.titles.isEmpty());
    QCOMPARE(undoStack.count(), 0);
    QVERIFY(subtitleClips(model).isEmpty());
    QVERIFY(!window.findChild<QProgressDialog*>());
}

void TestAutoSubtitleRun::anUnusableModelIsNamedAndChangesNothing() {
    QFile whole(modelPath);
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QString truncated = dir.filePath("truncated/ggml-base.en.bin");
    QVERIFY(QDir().mkpath(QFileInfo(truncated).path()));
    QFile cut(truncated);
    QVERIFY(cut.open(QIODevice::WriteOnly));
    // Half the bytes under the usual file name: the file exists and opens, but cannot be loaded.
    // The close() below writes out buffered data before the run reads the file.
    cut.write(whole.read(whole.size() / 2));
    cut.close();
    const int media = addMediaFile(model, "av.mp4");
    const Clip first = addClip(model, media, ClipType::Video, 0, 0.0, 3.0);
    const Clip second = addClip(model, media, ClipType::Video, 0, 5.0, 3.0);
    const QList<Clip> clipsBefore = model.clips;
    const int mediaBefore = int(model.media.size());
    const QString wholeModel = modelPath;
    // settings() reads modelPath when the run is made. The path is put back before the checks,
    // since a failing one returns and later tests need the whole model.
    modelPath = truncated;
    MessageBoxes boxes;
    const bool ended = runToEnd({first.id, second.id});
    modelPath = wholeModel;
    QVERIFY(ended);
    // Two clips but one box: the run gives up at the first failed load instead of reporting it for
    // each clip.
    QCOMPARE(boxes.titles, QStringList{"Error"});
    QCOMPARE(boxes.texts, QStringList{"The speech model could not be loaded: " + truncated});
    QCOMPARE(undoStack.count(), 0);
    QVERIFY(model.clips == clipsBefore);
    QCOMPARE(int(model.media.size()), mediaBefore);
    QVERIFY(!window.findChild<QProgressDialog*>());
}

void TestAutoSubtitleRun::choosesClipsWithSound_data() {
    QTest::addColumn<QString>("layout"); // per clip: v/a kind, s selected, link id, + with sound
    QTest::addColumn<QList<int>>("chosen"); // positions in clip order
    QTest::newRow("nothing selected") << "v-0+ a-0+" << QList<int>{};
    QTest::newRow("linked pair once") << "vs7+ as7+" << QList<int>{0};
    // The video half comes first and has no sound, so the pair is skipped although its audio half
    // has some.
    QTest::newRow("first of the group decides") << "vs7- as7+" << QList<int>{};
    QTest::newRow("unlinked clips each") << "vs0+ as0+" << QList<int>{0, 1};
    QTest::newRow("without sound") << "vs0- as0+ v-0+" << QList<int>{1};
}

void TestAutoSubtitleRun::choosesClipsWithSound() {
    QFETCH(QString, layout);
    QFETCH(QList<int>, chosen);
    const int withSound = addMediaFile(model, "av.mp4", true);
    const int withoutSound = addMediaFile(model, "code.mp4", false);
    QList<int> ids;
    double start = 0.0;
    for (const QString& spec : layout.split(' ')) {
        const ClipType type = spec[0] == 'v' ? ClipType::Video : ClipType::Audio;
        // The link id is what stands between the first two characters and the last: vs7+ has 4
        // characters, so mid(2, 1) gives 7.
        const Clip clip = addClip(model, spec.endsWith('+') ? withSound : withoutSound, type, 0, start, 1.0,
                                  spec[1] == 's', spec.mid(2, spec.size() - 3).toInt());
        ids << clip.id;
        start += 1.0;
    }
    QList<int> expected;
    for (int position : chosen)
        expected << ids[position];
    QCOMPARE(AutoSubtitleRun::clipsToTranscribe(model), expected);
}

void TestAutoSubtitleRun::findsTheSpeechModel() {
    qunsetenv("APPIMAGE");
    // Needs a user folder without a model. The copy below would also fail on an existing file, as
    // QFile::copy does not overwrite.
    QCOMPARE(AutoSubtitleRun::findSpeechModel(), QString());
    const QString userFolder = ContentFolders::userBase();
    QVERIFY(QDir().mkpath(userFolder));
    const QString inUserFolder = QDir(userFolder).filePath("ggml-base.en.bin");
    QVERIFY(QFile::copy(modelPath, inUserFolder));
    QCOMPARE(AutoSubtitleRun::findSpeechModel(), inUserFolder);
    // The application image's folder comes before the per-user one.
    QTemporaryDir imageFolder;
    QVERIFY(QFile::copy(modelPath, imageFolder.filePath("ggml-base.en.bin")));
    // The image file itself is not created; only the folder in its path matters.
    qputenv("APPIMAGE", imageFolder.filePath("Velmora.AppImage").toUtf8());
    QCOMPARE(AutoSubtitleRun::findSpeechModel(), imageFolder.filePath("ggml-base.en.bin"));
    qunsetenv("APPIMAGE");
    QVERIFY(QFile::remove(inUserFolder));
}

void TestAutoSubtitleRun::settingsDialogPlacesTheText_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<double>("posY");
    // For a height of 1080 the text sits at 75 % (810) or 15 % (162); the centre is given as -1,
    // not as 540.
    QTest::newRow("bottom") << 0 << 810.0;
    QTest::newRow("center") << 1 << -1.0;
    QTest::newRow("top") << 2 << 162.0;
}

void TestAutoSubtitleRun::settingsDialogPlacesTheText() {
    QFETCH(int, position);
    QFETCH(double, posY);
    AutoSubtitleDialog dialog(&window);
    QCOMPARE(dialog.longestSegment(), 30);
    const QList<QComboBox*> boxes = dialog.findChildren<QComboBox*>();
    QComboBox* positionBox = nullptr;
    for (QComboBox* box : boxes) {
        // The box is found by its three entries, the last match winning; the text of its first
        // entry then confirms the choice.
        if (box->count() == 3)
            positionBox = box;
    }
    QVERIFY(positionBox);
    QCOMPARE(positionBox->itemText(0), QStringLiteral("Bottom (TikTok/Shorts Style)"));
    positionBox->setCurrentIndex(position);
    const SubtitleStyle style = dialog.style(1080);
    QCOMPARE(style.posY, posY);
    QCOMPARE(style.size, 70);
    QVERIFY(style.highlight);
    QCOMPARE(style.textColor, QColor(Qt::white));
    QCOMPARE(style.outlineColor, QColor(Qt::black));
    QCOMPARE(style.highlightColor, QColor(0, 255, 0));
    int colorButtons = 0;
    // Matches colours written with alpha first: #ffffffff, #ff000000 and #ff00ff00. Without alpha,
    // black and green would start with #00 and the count would not reach 3.
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        colorButtons += button->styleSheet().startsWith("background-color: #ff") ? 1 : 0;
    QCOMPARE(colorButtons, 3);
}

QTEST_MAIN(TestAutoSubtitleRun)
#include "tst_autosubtitlerun.moc"
