/*
 * Runs the window's export from the first dialog to the finished file and checks what each answer
 * leads to. The dialogs block inside onExport(), so a test that expects them sets up a ModalScript
 * beforehand; its timer fires in the dialogs' own event loop and answers them in order. onExport()
 * returns while an Exporter is still at work, so tests of a full export then run the event loop
 * until the result box has been answered. init() gives each test a new window, cleared settings
 * and a new folder.
 */
#include "app/MainWindow.h"
#include "export/Exporter.h"
#include "support/OwnLocales.h"
#include "support/TestSupport.h"

#include <QDialog>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QUndoStack>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Answers the modal windows that come up, one step each, in order. A step
// returns false to let a window pass (the progress dialog stays up by itself).
class ModalScript : public QObject {
public:
    using Step = std::function<bool(QWidget*)>;
    // Must exist before the call that opens the dialogs, because that call does not return until
    // they close. The 20 ms timer keeps running inside their nested event loops.
    explicit ModalScript(QList<Step> script) : steps(std::move(script)) {
        connect(&timer, &QTimer::timeout, this, &ModalScript::poll);
        timer.start(20);
    }
    // True once the last step has accepted its window; the queued click that closes it may still
    // be waiting.
    bool done() const { return steps.isEmpty(); }

private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        // last skips a window that has been answered but has not closed yet. As a QPointer it
        // turns null when that window is deleted, so a new window at the same address is not
        // mistaken for it.
        if (!modal || !modal->isVisible() || modal == last || steps.isEmpty())
            return;
        // A step that returns false stays first in the list and is tried again at the next tick,
        // which lets a step wait for a condition.
        if (steps.first()(modal)) {
            last = modal;
            steps.removeFirst();
        }
    }
    QList<Step> steps;
    QPointer<QWidget> last;
    QTimer timer;
};

// Fills the export dialog and presses its Export button.
ModalScript::Step exportDialogAnswer(const QString& path, double fps) {
    return [path, fps](QWidget* w) {
        if (w->windowTitle() != QLatin1String("Export Media"))
            return false;
        // The fields are found by type, not by name, so this depends on which line edit and spin
        // box findChild() meets first.
        w->findChild<QLineEdit*>()->setText(path);
        w->findChild<QDoubleSpinBox*>()->setValue(fps);
        // Queued, so poll() can record the window and drop the step before the dialog closes and
        // onExport() goes on.
        QMetaObject::invokeMethod(w, "accept", Qt::QueuedConnection);
        return true;
    };
}

ModalScript::Step messageAnswer(const QString& title, QMessageBox::StandardButton button,
                                QString* text = nullptr, std::function<void(QMessageBox*)> inspect = {}) {
    // Copies its captures, so the step can outlive this call; the string behind text must outlive
    // the script. The text is read and inspect runs while the box is still open.
    return [=](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || box->windowTitle() != title)
            return false;
        if (text)
            *text = box->text();
        if (inspect)
            inspect(box);
        QMetaObject::invokeMethod(box->button(button), "click", Qt::QueuedConnection);
        return true;
    };
}

} // namespace

class TestMainWindowExport : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void withoutClipsNothingOpens();
    void playbackStopsBeforeTheDialog();
    void mismatchYesChangesTheSettingsAndWritesNothing();
    void mismatchCancelStops();
    void mismatchNoExportsWithTheChosenFormat_data();
    void mismatchNoExportsWithTheChosenFormat();
    void cancelReportsFailureAndLeavesAPlayableFile();
    void matchingFormatAsksNothing();
    void refusesToOverwriteProjectOrMedia_data();
    void refusesToOverwriteProjectOrMedia();
    void openedProjectExportsFromTheButton();

private:
    void addVideoClip(double duration);
    QString savedProject();

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<MainWindow> window;
};

void TestMainWindowExport::init() {
    TestSupport::useOwnLocalesFolder();
    dir = std::make_unique<QTemporaryDir>();
    // Cleared before the window is built, so that it starts without values stored by an earlier
    // test.
    QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora")).clear();
    window = std::make_unique<MainWindow>();
    // Small frames keep every export here quick.
    window->model.projectSettings = {320, 180, 30.0};
}

void TestMainWindowExport::cleanup() {
    // The window goes first, so that whatever it may store while closing is cleared too.
    window.reset();
    QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora")).clear();
}

// Writes straight into the model and makes no undo entry, so an undo count of 0 later means the
// export changed nothing.
void TestMainWindowExport::addVideoClip(double duration) {
    TimelineModel& model = window->model;
    Clip clip;
    clip.id = model.nextClipId++;
    clip.mediaId = model.addMedia(TestSupport::mediaPath("code.mp4"), 4.0);
    clip.duration = duration;
    model.clips.append(clip);
    model.finishEdit();
}

// Builds the project in a model apart from the window's. Returns an empty path if the file cannot
// be opened; otherwise the QFile destructor flushes and closes it before the caller loads it. The
// tests using it export at 30.0 and script no mismatch answer, so they rely on the new project's
// default format matching the export dialog.
QString TestMainWindowExport::savedProject() {
    TimelineModel project;
    project.resetForNewProject();
    Clip clip;
    clip.id = project.nextClipId++;
    clip.mediaId = project.addMedia(TestSupport::mediaPath("code.mp4"), 4.0);
    clip.duration = 1.0;
    project.clips.append(clip);
    project.finishEdit();
    const QString path = dir->filePath("film.vlproj");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QJsonDocument(project.toJson()).toJson());
    return path;
}

void TestMainWindowExport::withoutClipsNothingOpens() {
    // A dialog would block here until the answerer closed it.
    TestSupport::ModalAnswerer answerer([](QWidget* w) { w->close(); }, 2000);
    window->onExport();
    QVERIFY(!answerer.answered());
    // Also catches a dialog that was created but not shown as modal.
    QVERIFY(window->findChildren<QDialog*>().isEmpty());
}

void TestMainWindowExport::playbackStopsBeforeTheDialog() {
    addVideoClip(1.0);
    window->setPlaybackState(PlaybackState::Playing);
    QVERIFY(window->isPlaying);
    // Starts as true, so the test fails if the dialog does not come up.
    bool playingAtTheDialog = true;
    ModalScript script({[&](QWidget* w) {
        if (w->windowTitle() != QLatin1String("Export Media"))
            return false;
        playingAtTheDialog = window->isPlaying;
        QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
        return true;
    }});
    window->onExport();
    QVERIFY(script.done());
    QVERIFY(!playingAtTheDialog);
    QCOMPARE(window->playbackState, PlaybackState::Stopped);
    QVERIFY(window->findChildren<Exporter*>().isEmpty());
}

void TestMainWindowExport::mismatchYesChangesTheSettingsAndWritesNothing() {
    addVideoClip(1.0);
    const QString path = dir->filePath("yes.mp4");
    QString question;
    // False until the box is inspected, then true unless one of its push buttons is the default.
    bool noDefault = false;
    ModalScript script(
        {exportDialogAnswer(path, 29.97),
         messageAnswer("Resolution Mismatch", QMessageBox::Yes, &question, [&](QMessageBox* box) {
             noDefault = true;
             for (QAbstractButton* b : box->buttons())
                 if (auto* push = qobject_cast<QPushButton*>(b); push && push->isDefault())
                     noDefault = false;
         })});
    window->onExport();
    QVERIFY(script.done());
    QCOMPARE(question,
             QString("Your export resolution/FPS does not match your Project Settings.\n\nDo you want to "
                     "update your Project Settings now to preview how this aspect ratio crops your "
                     "timeline before exporting?"));
    QVERIFY(noDefault);
    QCOMPARE(window->undoStack->undoText(), QString("Change Project Settings"));
    QCOMPARE(window->model.projectSettings.fps, 29.97);
    QVERIFY(window->findChildren<Exporter*>().isEmpty());
    QVERIFY(!QFile::exists(path));
    // The folder is remembered although nothing was exported.
    QCOMPARE(QSettings("Velmora", "Velmora").value("Paths/LastExportDir").toString(), dir->path());

    // A second export with the project's format now starts without a question.
    window->undoStack->undo();
    QCOMPARE(window->model.projectSettings.fps, 30.0);
}

// Cancel leaves no trace: no settings change on the undo stack, no job and no file.
void TestMainWindowExport::mismatchCancelStops() {
    addVideoClip(1.0);
    const QString path = dir->filePath("cancel.mp4");
    ModalScript script(
        {exportDialogAnswer(path, 25.0), messageAnswer("Resolution Mismatch", QMessageBox::Cancel)});
    window->onExport();
    QVERIFY(script.done());
    QCOMPARE(window->undoStack->count(), 0);
    QVERIFY(window->findChildren<Exporter*>().isEmpty());
    QVERIFY(!QFile::exists(path));
}

// frames is the duration times the chosen 15 fps: 1.0 * 15 = 15, and 1/15 * 15 = 1. It is text
// because it is compared with ffprobe's output.
void TestMainWindowExport::mismatchNoExportsWithTheChosenFormat_data() {
    QTest::addColumn<double>("duration");
    QTest::addColumn<bool>("jobEndsFirst");
    QTest::addColumn<QString>("frames");
    QTest::newRow("progress as it comes") << 1.0 << false << "15";
    // The window takes the job's progress only after the job has ended: the
    // progress dialog's own updates meet the result.
    QTest::newRow("the job ended before its progress is shown") << 1.0 << true << "15";
    QTest::newRow("one picture, the job ended before its progress is shown") << 1.0 / 15.0 << true << "1";
}

void TestMainWindowExport::mismatchNoExportsWithTheChosenFormat() {
    QFETCH(double, duration);
    QFETCH(bool, jobEndsFirst);
    QFETCH(QString, frames);
    addVideoClip(duration);
    const QString path = dir->filePath("no.mp4");
    QString result;
    QString finalLabel;
    bool cancelGone = false;
    bool progressClosed = false;
    // The progress dialog is modal too, but it is no QMessageBox, so the message steps turn it
    // down and it stays up.
    ModalScript script({exportDialogAnswer(path, 15.0), messageAnswer("Resolution Mismatch", QMessageBox::No),
                        messageAnswer("Export", QMessageBox::Ok, &result, [&](QMessageBox*) {
                            // The progress dialog is closed and waits for its deletion.
                            auto* progress = window->findChild<QProgressDialog*>();
                            if (!progress)
                                return;
                            progressClosed = !progress->isVisible();
                            finalLabel = progress->labelText();
                            cancelGone = progress->findChildren<QPushButton*>().isEmpty();
                        })});
    window->onExport();
    auto* progress = window->findChild<QProgressDialog*>();
    QVERIFY(progress);
    QCOMPARE(progress->windowModality(), Qt::WindowModal);
    QCOMPARE(progress->maximum(), 100);
    if (jobEndsFirst) {
        // Shown at once (its minimum duration is 0), as the first pass of the event loop would.
        QVERIFY(QMetaObject::invokeMethod(progress, "forceShow"));
        auto* exporter = window->findChild<Exporter*>();
        QVERIFY(exporter);
        // wait() blocks this thread without running its event loop, so progress queued by the job
        // stays undelivered until waitFor() below.
        QVERIFY(exporter->wait(60000));
    }
    QVERIFY(TestSupport::waitFor([&] { return script.done(); }, 60000));
    QCOMPARE(result, QString("Export Complete!"));
    QVERIFY(progressClosed);
    QCOMPARE(finalLabel, QString("Finalizing Video File (This may take a few minutes)..."));
    QVERIFY(cancelGone);
    // The job object may go a little after the result box, so its removal is polled for.
    QVERIFY(TestSupport::waitFor([&] { return window->findChildren<Exporter*>().isEmpty(); }));
    QCOMPARE(window->model.projectSettings.fps, 30.0); // the project keeps its settings
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                            "stream=nb_read_frames,r_frame_rate", "-of", "csv=p=0", path});
    QVERIFY(probe.waitForFinished(30000));
    // ffprobe prints the frame rate ahead of the count, so the first row expects 15/1,15.
    QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), QString("15/1,") + frames);
}

void TestMainWindowExport::cancelReportsFailureAndLeavesAPlayableFile() {
    addVideoClip(4.0);
    window->model.projectSettings = {1920, 1080, 30.0}; // seconds of work, so the cancel lands inside it
    const QString path = dir->filePath("cancelled.mp4");
    QString result;
    ModalScript script({exportDialogAnswer(path, 30.0),
                        [](QWidget* w) {
                            // Pressed once a tenth of the frames is in the file.
                            auto* progress = qobject_cast<QProgressDialog*>(w);
                            QPushButton* cancel = progress ? progress->findChild<QPushButton*>() : nullptr;
                            // Turned down until the progress reaches 10 of 100, about 12 of the
                            // 120 frames. If the job ended before that was seen, the step would
                            // find no cancel button and the wait would time out.
                            if (!cancel || progress->value() < 10)
                                return false;
                            cancel->click();
                            return true;
                        },
                        messageAnswer("Export", QMessageBox::Ok, &result)});
    window->onExport();
    QVERIFY(TestSupport::waitFor([&] { return script.done(); }, 60000));
    QCOMPARE(result, QString("Export Failed/Cancelled"));
    QVERIFY(TestSupport::waitFor([&] { return window->findChildren<Exporter*>().isEmpty(); }));
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", path});
    QVERIFY(probe.waitForFinished(30000));
    // Exit code 0 and both streams mean that the cancelled file was still finished well enough to
    // be read.
    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
             (QStringList{"h264", "aac"}));
}

void TestMainWindowExport::matchingFormatAsksNothing() {
    addVideoClip(0.5);
    const QString path = dir->filePath("match.gif");
    QString result;
    bool asked = false;
    // 30.0005 is 0.0005 off the project's 30.0 and must not count as a mismatch. The second step
    // looks at the windows that come up and notes a question, but answers just the result box.
    ModalScript script({exportDialogAnswer(path, 30.0005), [&](QWidget* w) {
                            asked = asked || w->windowTitle() == QLatin1String("Resolution Mismatch");
                            return messageAnswer("Export", QMessageBox::Ok, &result)(w);
                        }});
    window->onExport();
    QVERIFY(TestSupport::waitFor([&] { return script.done(); }, 60000));
    QVERIFY(!asked);
    QCOMPARE(result, QString("Export Complete!"));
    QVERIFY(QFile::exists(path));
}

void TestMainWindowExport::refusesToOverwriteProjectOrMedia_data() {
    QTest::addColumn<bool>("projectFile");
    QTest::newRow("the open project file") << true;
    QTest::newRow("a media file of the project") << false;
}

// The target is the saved project or the test media file itself, not a copy, so its bytes are read
// before the export and compared after it.
void TestMainWindowExport::refusesToOverwriteProjectOrMedia() {
    QFETCH(bool, projectFile);
    const QString project = savedProject();
    window->loadProjectFromFile(project);
    const QString target = projectFile ? project : TestSupport::mediaPath("code.mp4");
    // Called on the spot, so the file is closed again before the export starts.
    const QByteArray before = [&] {
        QFile f(target);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QString message;
    ModalScript script({exportDialogAnswer(target, 30.0), messageAnswer("Error", QMessageBox::Ok, &message)});
    window->onExport();
    QVERIFY(script.done());
    QVERIFY(message.contains(projectFile ? "open project file" : "media file"));
    QVERIFY(window->findChildren<Exporter*>().isEmpty());
    QFile after(target);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), before);
}

// Goes through the toolbar button in place of calling onExport(). The click runs the dialog inside
// itself, so the script has to be in place first.
void TestMainWindowExport::openedProjectExportsFromTheButton() {
    window->loadProjectFromFile(savedProject());
    window->show();
    QPushButton* exportButton = nullptr;
    for (QPushButton* b : window->findChildren<QToolBar*>().value(0)->findChildren<QPushButton*>())
        if (b->text() == QLatin1String("Export Video"))
            exportButton = b;
    QVERIFY(exportButton);
    const QString path = dir->filePath("button.mkv");
    QString result;
    ModalScript script({exportDialogAnswer(path, 30.0), messageAnswer("Export", QMessageBox::Ok, &result)});
    exportButton->click();
    QVERIFY(TestSupport::waitFor([&] { return script.done(); }, 60000));
    QCOMPARE(result, QString("Export Complete!"));
    QVERIFY(QFileInfo(path).size() > 0);
}

QTEST_MAIN(TestMainWindowExport)
#include "tst_mainwindowexport_gl.moc"
