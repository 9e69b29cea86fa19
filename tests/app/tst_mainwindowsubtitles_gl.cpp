#include "panels/AudioToolsWidget.h"
#include "analysis/TinyWhisperModel.h"
#include "analysis/SubtitleGenerator.h"
#include "app/AutoSubtitleDialog.h"
#include "app/AutoSubtitleRun.h"
#include "app/MainWindow.h"
#include "model/ContentFolders.h"
#include "model/ProjectDocument.h"
#include "panels/MediaBinWidget.h"
#include "support/OwnLocales.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidgetItemIterator>
#include <QUndoStack>
#include <QtTest>

#include <memory>

namespace {

// Accepts the settings dialog and every message box, noting what they said.
struct DialogAnswers {
    QStringList boxes; // "title|text"
    int settingsDialogs = 0;
    QTimer timer;
    DialogAnswers() {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes << box->windowTitle() + "|" + box->text();
                box->accept();
            } else if (auto* dialog = qobject_cast<AutoSubtitleDialog*>(modal)) {
                ++settingsDialogs;
                dialog->accept();
            }
        });
        timer.start();
    }
};

// The panel's "📝 Auto-Subtitle with AI (Whisper)" button.
QPushButton* autoSubtitleButton(const AudioToolsWidget* panel) {
    for (QPushButton* button : panel->findChildren<QPushButton*>()) {
        if (button->text().contains(QStringLiteral("Auto-Subtitle")))
            return button;
    }
    return nullptr;
}

bool binLists(const MediaBinWidget* bin, const QString& name) {
    for (QTreeWidgetItemIterator it(const_cast<MediaBinWidget*>(bin)); *it; ++it) {
        if ((*it)->text(0) == name)
            return true;
    }
    return false;
}

} // namespace

class TestMainWindowSubtitles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void noClipWithSoundWarns();
    void missingModelNamesTheFolderToPutItIn();
    void subtitlesAppearOnAFreeVideoTrack();
    void aCancelledRunDeliversNothingToTheNextProject_data();
    void aCancelledRunDeliversNothingToTheNextProject();
    void reversedClipsAreRefused();

private:
    int addSelectedClip(int mediaId, double start, double duration);
    TimelineModel& model() { return window->model; }
    QString userModelPath() const { return QDir(ContentFolders::userBase()).filePath("ggml-base.en.bin"); }

    std::unique_ptr<MainWindow> window;
    int speech = -1;
    int picture = -1;
};

void TestMainWindowSubtitles::initTestCase() {
    qputenv("SDL_AUDIODRIVER", "dummy");
    qunsetenv("APPIMAGE");
    QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora")).clear();
}

void TestMainWindowSubtitles::init() {
    TestSupport::useOwnLocalesFolder();
    window = std::make_unique<MainWindow>();
    window->resize(900, 600);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    speech = model().addMedia(TestSupport::mediaPath("av.mp4"), 3.0);
    picture = model().addMedia(TestSupport::mediaPath("code.mp4"), 4.0);
    model().findMedia(picture)->hasAudio = false;
    window->mediaBin->refresh();
}

void TestMainWindowSubtitles::cleanup() {
    window.reset();
    QFile::remove(userModelPath());
}

int TestMainWindowSubtitles::addSelectedClip(int mediaId, double start, double duration) {
    Clip clip;
    clip.id = model().nextClipId++;
    clip.mediaId = mediaId;
    clip.start = start;
    clip.duration = duration;
    clip.selected = true;
    model().clips.append(clip);
    model().finishEdit();
    window->onClipsDropped();
    window->onTimelineSelectionChanged(); // points the audio tools at the clip
    return clip.id;
}

void TestMainWindowSubtitles::noClipWithSoundWarns() {
    addSelectedClip(picture, 0.0, 4.0);
    DialogAnswers answers;
    QPushButton* button = autoSubtitleButton(window->audioTools);
    QVERIFY(button && button->isEnabled());
    button->click();
    QVERIFY(TestSupport::waitFor([&] { return !answers.boxes.isEmpty(); }));
    QCOMPARE(answers.boxes, QStringList{"No Audio|None of the selected clips contain audio."});
    QCOMPARE(answers.settingsDialogs, 0);
}

void TestMainWindowSubtitles::missingModelNamesTheFolderToPutItIn() {
    addSelectedClip(speech, 0.0, 3.0);
    DialogAnswers answers;
    window->onAutoSubtitleRequested(1);
    QVERIFY(TestSupport::waitFor([&] { return !answers.boxes.isEmpty(); }));
    QCOMPARE(answers.boxes.size(), 1);
    QCOMPARE(answers.boxes[0], "Model Missing|The Whisper AI model file 'ggml-base.en.bin' was not found.\n\n"
                               "Please download it and place it in:\n" +
                                   ContentFolders::userBase());
    QCOMPARE(answers.settingsDialogs, 0);
    QCOMPARE(window->undoStack->count(), 0);
}

void TestMainWindowSubtitles::subtitlesAppearOnAFreeVideoTrack() {
    QVERIFY(QDir().mkpath(ContentFolders::userBase()));
    QVERIFY(TinyWhisperModel::write(userModelPath()));
    addSelectedClip(speech, 2.0, 3.0);
    DialogAnswers answers;
    QPushButton* button = autoSubtitleButton(window->audioTools);
    QVERIFY(button && button->isEnabled());
    button->click();
    QVERIFY(TestSupport::waitFor([&] { return !answers.boxes.isEmpty(); }, 120000));
    QCOMPARE(answers.settingsDialogs, 1);
    QCOMPARE(answers.boxes, QStringList{"Auto-Subtitle|Successfully generated subtitles for selected clips!"});
    QVERIFY(TestSupport::waitFor([&] { return !window->findChild<QProgressDialog*>(); }));

    QCOMPARE(window->undoStack->count(), 1);
    int subtitles = 0;
    for (const Clip& clip : model().clips) {
        const MediaSource* media = model().findMedia(clip.mediaId);
        if (!media->isText)
            continue;
        ++subtitles;
        QVERIFY(media->name.startsWith("Sub: "));
        QVERIFY(binLists(window->mediaBin, media->name));
        QCOMPARE(clip.track, 1);
        QVERIFY(clip.start >= 2.0 && clip.end() <= 5.0 + 1e-9);
        QCOMPARE(media->textProps.posY, 0.75 * model().projectSettings.height);
        // The bin picture comes from the thumbnail worker.
        QVERIFY(TestSupport::waitFor([&] { return model().findMedia(clip.mediaId)->thumbnailReady; }, 20000));
    }
    QVERIFY(subtitles > 0);
    window->onUndo();
    QCOMPARE(model().clips.size(), 1);
    QVERIFY(window->windowTitle().endsWith("*")); // the text media stay in the project
}

void TestMainWindowSubtitles::aCancelledRunDeliversNothingToTheNextProject_data() {
    QTest::addColumn<bool>("open"); // else "New Project"
    QTest::addColumn<bool>("endedUnseen"); // the run ended before the window took its results
    QTest::newRow("new project") << false << false;
    QTest::newRow("open project") << true << false;
    QTest::newRow("new project, the run ended unseen") << false << true;
    QTest::newRow("open project, the run ended unseen") << true << true;
}

void TestMainWindowSubtitles::aCancelledRunDeliversNothingToTheNextProject() {
    QFETCH(bool, open);
    QFETCH(bool, endedUnseen);
    QVERIFY(QDir().mkpath(ContentFolders::userBase()));
    QVERIFY(TinyWhisperModel::write(userModelPath()));
    QTemporaryDir dir;
    const QString nextProject = dir.filePath("next.vlproj");
    TimelineModel next;
    const int nextMedia = next.addMedia(TestSupport::mediaPath("av.mp4"), 3.0);
    Clip nextClip;
    nextClip.id = next.nextClipId++;
    nextClip.mediaId = nextMedia;
    nextClip.duration = 3.0;
    next.clips.append(nextClip);
    QVERIFY(ProjectDocument::save(next, nextProject));

    // A run that is to end first gets a short clip, so that it ends soon also
    // on a loaded machine; the other is long enough to be under way.
    const double seconds = endedUnseen ? 3.0 : 180.0;
    const int speech = model().addMedia(TestSupport::mediaPath(endedUnseen ? "av.mp4" : "av180.mp4"), seconds);
    addSelectedClip(speech, 0.0, seconds);
    window->currentProjectPath = dir.filePath("current.vlproj");
    window->undoStack->setClean();
    DialogAnswers answers;
    window->onAutoSubtitleRequested(1);
    // Cancelled, and the next project opened, before the window takes any
    // event, however the threads are scheduled: whatever the run got to
    // (on a loaded machine the whole transcription once ended between two
    // polls for its label) is still on its way and must be dropped. A cancel
    // in the middle of the transcription is the generator's own test.
    auto* progress = window->findChild<QProgressDialog*>();
    QVERIFY(progress);
    const QPointer<SubtitleGenerator> generator = window->findChild<SubtitleGenerator*>();
    QVERIFY(generator);
    if (endedUnseen)
        QVERIFY(generator->wait(120000)); // its subtitles wait in the window's queue
    progress->cancel();
    if (open)
        window->loadProjectFromFile(nextProject);
    else
        window->onNewProject();
    // Stopped at its next check (reading the sound, or between two steps of
    // the recogniser's passes), which a loaded machine stretches past a
    // second. What counts is that nothing it still had reaches the next
    // project (checked below, once it ended).
    QVERIFY(TestSupport::waitFor([&] { return !generator || generator->isFinished(); }, 30000));
    QVERIFY(TestSupport::waitFor([&] { return !window->findChild<AutoSubtitleRun*>(); }));
    QCoreApplication::processEvents();

    QVERIFY(answers.boxes.isEmpty());
    QCOMPARE(window->undoStack->count(), 0);
    for (const MediaSource& media : std::as_const(model().media))
        QVERIFY2(!media.isText, qPrintable(media.name));
    QCOMPARE(model().clips.size(), open ? 1 : 0);
    QVERIFY(!window->findChild<QProgressDialog*>());
}

void TestMainWindowSubtitles::reversedClipsAreRefused() {
    QVERIFY(QDir().mkpath(ContentFolders::userBase()));
    QVERIFY(TinyWhisperModel::write(userModelPath()));
    const int id = addSelectedClip(speech, 0.0, 3.0);
    model().findClip(id)->speed = -1.0;
    DialogAnswers answers;
    window->onAutoSubtitleRequested(1);
    QVERIFY(TestSupport::waitFor([&] { return !answers.boxes.isEmpty(); }));
    QCOMPARE(answers.boxes, QStringList{"Auto-Subtitle|Reversed clips are not supported."});
    QCOMPARE(answers.settingsDialogs, 0);
    QCOMPARE(window->undoStack->count(), 0);
}

QTEST_MAIN(TestMainWindowSubtitles)
#include "tst_mainwindowsubtitles_gl.moc"
