/*
 * Drives a real MainWindow through the life of a document: importing and dropping media, saving,
 * reopening, autosaving, deleting, and changing shortcuts or language. Each test gets a fresh
 * window from init(), calls its methods directly and then checks the model, the undo stack, the
 * window title and the stored settings. A modal dialog blocks the call that opens it, so a test
 * first creates an Answer and then makes the call; the answer runs while the dialog is open, often
 * noting its texts in a Seen. Results of background work arrive through the event loop, so tests
 * wait for ready flags with a timeout.
 */
#include "app/ActionCatalog.h"
#include "app/MainWindow.h"
#include "inspector/EffectControlsWidget.h"
#include "model/ProjectDocument.h"
#include "panels/MediaBinWidget.h"
#include "playback/GeneratedMedia.h"
#include "support/OwnLocales.h"
#include "support/TestSupport.h"
#include "timeline/TimelineWidget.h"
#include "widgets/EditorSettings.h"
#include "widgets/TextEditorDialog.h"
#include "widgets/Translator.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTreeWidgetItemIterator>
#include <QToolButton>
#include <QUndoStack>
#include <QtTest>

#include <memory>

using TestSupport::mediaPath;
using TestSupport::ModalAnswerer;

namespace {

// What a modal dialog showed.
struct Seen {
    QString title;
    QString text;
};

// Answers the first modal dialog of the given type; other modal windows are
// left for their own answer, and polling goes on until the expected one shows.
template <typename Dialog> class Answer {
public:
    // Arms at once, so the object must exist before the call that opens the dialog and stay alive
    // until that call returns; dropping it early would leave the dialog unanswered and the test
    // blocked.
    explicit Answer(std::function<void(Dialog*)> answer) : m_answer(std::move(answer)) { arm(); }
    bool answered() const { return m_answered; }

private:
    // Takes one modal window per ModalAnswerer. If that window is of another type, a new poller is
    // armed 20 ms later, which gives the window's own answer time to close it.
    void arm() {
        // Spent pollers stay in the vector until the Answer goes, so none is destroyed while its
        // callback is still running.
        m_pollers.push_back(std::make_unique<ModalAnswerer>([this](QWidget* modal) {
            if (auto* dialog = qobject_cast<Dialog*>(modal)) {
                // Set before the answer runs: answered() tells that the dialog was found, not that
                // the answer ran to its end.
                m_answered = true;
                m_answer(dialog);
            } else {
                // With m_context as receiver, a pending timer is dropped when the Answer is
                // destroyed and cannot call arm() on a dead object.
                QTimer::singleShot(20, &m_context, [this] { arm(); });
            }
        }));
    }

    std::function<void(Dialog*)> m_answer;
    std::vector<std::unique_ptr<ModalAnswerer>> m_pollers;
    // Declared after the pollers and therefore destroyed before them, so no re-arm timer can fire
    // while the vector is being torn down.
    QObject m_context;
    bool m_answered = false;
};

using BoxAnswer = std::unique_ptr<Answer<QMessageBox>>;
using FileAnswer = std::unique_ptr<Answer<QFileDialog>>;

// The general form, for answers that do more than click, such as arming the answer to the dialog
// that follows.
BoxAnswer answerBox(std::function<void(QMessageBox*)> answer) {
    return std::make_unique<Answer<QMessageBox>>(std::move(answer));
}

// Answers a message box with the given button and records it.
BoxAnswer answerBox(Seen& seen, QMessageBox::StandardButton button) {
    // seen is held by reference and must outlive the returned answer; the button is copied.
    return answerBox([&seen, button](QMessageBox* box) {
        seen = {box->windowTitle(), box->text()};
        // QMessageBox::button() gives null for a button the box does not have, so callers must
        // name one that it offers.
        box->button(button)->click();
    });
}

// Answers a file dialog with the given file and records its caption.
FileAnswer answerFileDialog(Seen& seen, const QString& file) {
    // The file is captured by value, so a temporary path may be passed; seen is a reference and
    // must outlive the answer.
    return std::make_unique<Answer<QFileDialog>>([&seen, file](QFileDialog* dialog) {
        seen = {dialog->windowTitle(), QString()};
        dialog->selectFile(file);
        // accept() is protected in QFileDialog but public in QDialog, hence the cast.
        static_cast<QDialog*>(dialog)->accept(); // runs the file dialog's own accept
    });
}

// Turns an action back into its catalog id so that menus can be compared with the catalog's lists.
// Separators and the exit action are tested first because they have ids of their own. An action
// that is not in the table yields an empty string, which then shows up as a mismatch.
QString actionIdOf(const MainWindow& window, const QAction* action) {
    if (action->isSeparator())
        return ActionCatalog::kSeparator;
    if (action == window.exitAction)
        return ActionCatalog::kExit;
    return window.actions.key(const_cast<QAction*>(action));
}

// Returns the first row in tree order whose user data equals role, or null. Media rows carry their
// media id there; folder rows are looked up with -2 and so need the text to tell them apart. The
// tree owns the item, so callers look it up again after an edit that may have rebuilt the bin.
QTreeWidgetItem* binItem(MediaBinWidget* bin, int role, const QString& text = {}) {
    for (QTreeWidgetItemIterator it(bin); *it; ++it) {
        if ((*it)->data(0, Qt::UserRole).toInt() == role && (text.isEmpty() || (*it)->text(0) == text))
            return *it;
    }
    return nullptr;
}

// Types the text into the next input dialog and accepts it, as a user would who names a folder.
std::unique_ptr<Answer<QInputDialog>> answerText(const QString& text) {
    return std::make_unique<Answer<QInputDialog>>([text](QInputDialog* dialog) {
        dialog->setTextValue(text);
        dialog->accept();
    });
}

// Keeps the order of the menu, separators included, so a moved entry fails the comparison just as
// a missing one does.
QStringList menuIds(const MainWindow& window, const QMenu* menu) {
    QStringList ids;
    for (const QAction* action : menu->actions())
        ids << actionIdOf(window, action);
    return ids;
}

} // namespace

// Qt Test runs the private slots in the order of declaration, with initTestCase() once at the
// start and init() and cleanup() around each test and each data row. No test relies on the window
// of an earlier one, but the folder and the translator are shared.
class TestMainWindowDocuments : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void importsEveryKindAndTheirResultsArrive();
    void importMarksTheDocumentModified();
    void titleReEditedFromTheInspectorMarksTheDocumentModified();
    void filesDroppedOnTheTimelineBecomeLinkedClipsInOneStep();
    void saveAsReopenAndCompare();
    void movedFilesInOneFolderNeedOneLocateDialog();
    void failedOpenKeepsTheCurrentProject();
    void saveIntoReadOnlyFolderShowsSaveError();
    void saveOntoAFullDiskKeepsTheOldFileAndSaysSo();
    void damagedMediaLeaveTheWindowResponsive();
    void resultsOfAReplacedProjectAreIgnored();
    void autosaveRunsOnlyOnceThereIsMedia();
    void deletingMediaInUseIsOneUndoableStep();
    void binThumbnailsReplaceOnlyTheirIcon();
    void binFolderEditsMarkTheDocumentAndSurviveADeclinedDeletion();
    void returnAnswersNoQuestion_data();
    void returnAnswersNoQuestion();
    void actionTableAndMenus();
    void storedShortcutsApplyAtStart();
    void switchingToGeorgianRetitlesTheMenus();
    void rippleToggleFlipsTimelineAndText();

private:
    QString copyOfMedia(const QString& name, const QString& as);
    std::unique_ptr<MainWindow> m_window;
    // One folder for the whole run: what one test writes is still there for the next, so names are
    // chosen, or old files removed, accordingly.
    QTemporaryDir m_dir;
};

void TestMainWindowDocuments::initTestCase() {
    // Must come before the first window, so that paths looked up through QStandardPaths lead to
    // the test locations and not to the user's own settings and data.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    TestSupport::useOwnLocalesFolder();
    Translator::instance().loadLanguage("en"); // writes the locale files
}

// The order matters: a window reads stored shortcuts while it is built, so the settings are
// emptied first. English is loaded again because the translator is a singleton and keeps the
// language an earlier test switched to.
void TestMainWindowDocuments::init() {
    EditorSettings::open()->clear();
    Translator::instance().loadLanguage("en");
    m_window = std::make_unique<MainWindow>();
    m_window->show();
}

// Destroying the window sends no close event, so a document left modified raises no question here
// that nobody would answer.
void TestMainWindowDocuments::cleanup() {
    m_window.reset();
}

// Gives a test a file of its own that it may move or delete. The name may contain folders, as in
// "old/a.wav", which are created on the way. QFile::copy() refuses to overwrite, so an earlier
// copy is removed first.
QString TestMainWindowDocuments::copyOfMedia(const QString& name, const QString& as) {
    const QString target = m_dir.filePath(as);
    QDir().mkpath(QFileInfo(target).path());
    QFile::remove(target);
    QFile::copy(mediaPath(name), target);
    return target;
}

// Imports one file of each kind plus one of random bytes, checks what was found out at once, then
// waits for the results that the workers deliver later.
void TestMainWindowDocuments::importsEveryKindAndTheirResultsArrive() {
    MainWindow& w = *m_window;
    // The upper-case suffix checks that a still is recognised whatever the case of its name.
    const QString still = copyOfMedia("still.jpg", "STILL.JPG");
    const QList<int> ids = w.importFiles(
        {mediaPath("av.mp4"), mediaPath("cover.mp3"), still, mediaPath("anim.gif"), mediaPath("random.mp4")});
    QCOMPARE(ids.size(), 4); // random bytes are skipped
    // These references are read again while waiting, so no media may be added or removed before
    // the test ends; that could move the entries.
    const MediaSource& video = *w.model.findMedia(ids[0]);
    const MediaSource& mp3 = *w.model.findMedia(ids[1]);
    const MediaSource& picture = *w.model.findMedia(ids[2]);
    const MediaSource& gif = *w.model.findMedia(ids[3]);
    QVERIFY(video.hasVideo && video.hasAudio);
    QCOMPARE(QSize(video.width, video.height), QSize(320, 240));
    QVERIFY(!mp3.hasVideo && mp3.hasAudio);
    QVERIFY(picture.isImage && picture.hasVideo && !picture.hasAudio);
    // A still has no length of its own and is given 5 seconds.
    QCOMPARE(picture.duration, 5.0);
    QVERIFY(gif.isGif && gif.hasVideo && !gif.hasAudio);

    // Each flag stands for one kind of result, and only those that are due for the medium are
    // listed: the mp3 is not asked for a proxy, nor the picture for a waveform.
    QVERIFY(TestSupport::waitFor(
        [&] {
            return video.thumbnailReady && mp3.thumbnailReady && picture.thumbnailReady &&
                   gif.thumbnailReady && video.waveformReady && mp3.waveformReady && video.analysisReady &&
                   mp3.analysisReady && video.proxyReady;
        },
        30000));
    QCOMPARE(video.waveform.size(), 300); // one byte per 10 ms of 3 s
    QVERIFY(QFileInfo::exists(video.proxyPath));
    // Stills and GIFs get neither waveform nor proxy; audio files no proxy.
    QVERIFY(!gif.waveformReady && !gif.proxyReady && !picture.waveformReady && !picture.proxyReady);
    QVERIFY(!mp3.proxyReady);
    QFile::remove(video.proxyPath);
}

// Importing has to make the document count as changed, both in the title's star and in the undo
// stack, since those decide whether the user is asked before the document is dropped.
void TestMainWindowDocuments::importMarksTheDocumentModified() {
    MainWindow& w = *m_window;
    w.currentProjectPath = m_dir.filePath("titled.vlproj");
    // The argument is the clean state: with true the title ends without a star.
    w.updateWindowTitle(true);
    QVERIFY(!w.windowTitle().endsWith('*'));
    QVERIFY(w.importFiles({mediaPath("tone.wav")}).size() == 1);
    QVERIFY(w.windowTitle().endsWith('*'));
    QVERIFY(!w.undoStack->isClean());
    // A file that cannot be read gives an empty id list.
    QVERIFY(w.importFiles({mediaPath("random.mp4")}).isEmpty());
}

// Drops one file to have an earlier selected clip, then a readable and an unreadable file
// together, and checks that the second drop is a single undo step.
void TestMainWindowDocuments::filesDroppedOnTheTimelineBecomeLinkedClipsInOneStep() {
    MainWindow& w = *m_window;
    w.onExternalFilesDroppedOnTimeline({mediaPath("tone.wav")}, 0.0, 1, 0);
    QCOMPARE(w.model.clips.size(), 1);
    QVERIFY(w.model.clips[0].selected);
    const int before = w.undoStack->count();

    // av.mp4 has picture and sound and becomes two clips while random.mp4 becomes none, so the
    // count goes from 1 to 3. The second argument is the drop time and becomes the start of both
    // clips.
    w.onExternalFilesDroppedOnTimeline({mediaPath("av.mp4"), mediaPath("random.mp4")}, 10.0, 0, 0);
    QCOMPARE(w.undoStack->count(), before + 1);
    QCOMPARE(w.undoStack->undoText(), QStringLiteral("Add Clips"));
    QCOMPARE(w.model.clips.size(), 3);
    QVERIFY(!w.model.clips[0].selected); // the earlier clip was deselected
    const Clip& v = w.model.clips[1];
    const Clip& a = w.model.clips[2];
    QCOMPARE(v.type, ClipType::Video);
    QCOMPARE(a.type, ClipType::Audio);
    QCOMPARE(v.start, 10.0);
    QCOMPARE(a.start, 10.0);
    // A link id of 0 means not linked; the shared non-zero id is what ties picture and sound
    // together.
    QVERIFY(v.linkId != 0);
    QCOMPARE(a.linkId, v.linkId);
    QVERIFY(v.selected && a.selected);
    // The clip takes the length of the file, about 3 seconds; the tolerance allows for the
    // container's rounding.
    QVERIFY(std::abs(v.duration - 3.0) < 0.1);
    QVERIFY(TestSupport::waitFor([&] { return w.model.clips[1].thumbnailReady; }, 10000));

    // One undo removes both clips of the second drop and leaves the first clip.
    w.undoStack->undo();
    QCOMPARE(w.model.clips.size(), 1);
    QVERIFY(w.model.media.size() == 2); // importing is not undone
}

// Saves through the dialog, empties the window with a new project, opens the file again and
// compares the two JSON forms of the model.
void TestMainWindowDocuments::saveAsReopenAndCompare() {
    MainWindow& w = *m_window;
    w.onExternalFilesDroppedOnTimeline({mediaPath("av.mp4")}, 2.0, 0, 0);
    w.model.projectSettings = {1280, 720, 25.0};
    // Chosen without a suffix, so saveProjectAs() has to add ".vlproj" itself.
    const QString chosen = m_dir.filePath("saved_project");
    Seen dialog;
    auto answer = answerFileDialog(dialog, chosen);
    QVERIFY(w.saveProjectAs());
    QCOMPARE(dialog.title, QStringLiteral("Save Project As"));
    const QString path = chosen + ".vlproj";
    QCOMPARE(w.currentProjectPath, path);
    QVERIFY(w.undoStack->isClean());
    QCOMPARE(w.windowTitle(), QStringLiteral("Velmora - saved_project.vlproj"));
    QCOMPARE(EditorSettings::open()->value("Paths/LastProjectDir").toString(), m_dir.path());
    // Taken before the model is emptied; it is the reference for the reopened project.
    const QJsonObject saved = w.model.toJson();

    w.onNewProject(); // clean: no question
    QVERIFY(w.model.clips.isEmpty() && w.model.media.isEmpty());
    QCOMPARE(w.model.projectSettings.width, 1280); // settings stay
    QVERIFY(w.currentProjectPath.isEmpty());

    w.loadProjectFromFile(path);
    QCOMPARE(w.currentProjectPath, path);
    const QJsonObject reopened = w.model.toJson();
    // Compared key by key so that a failure names the part of the project that did not survive.
    for (const QString& key : saved.keys())
        QVERIFY2(reopened.value(key) == saved.value(key), qPrintable(key));
    // Loading starts a new history: nothing to undo, and clean although the model was just filled.
    QVERIFY(w.undoStack->isClean());
    QCOMPARE(w.undoStack->count(), 0);
    QVERIFY(TestSupport::waitFor([&] { return w.model.clips[0].thumbnailReady; }, 10000));
}

// The re-edit is no undo step, so only the explicit mark makes closing ask.
void TestMainWindowDocuments::titleReEditedFromTheInspectorMarksTheDocumentModified() {
    MainWindow& w = *m_window;
    // Title and clip are put into the model by hand, past the undo stack, so the count stays 0 and
    // the re-edit alone can change the clean state.
    MediaSource title;
    title.id = 40;
    title.isText = true;
    title.textProps.text = "Old";
    // A title has no file; its path is an address made from the text properties.
    title.path = GeneratedMedia::textAddress(title.textProps);
    w.model.media.insert(title.id, title);
    Clip clip;
    clip.id = 41;
    clip.mediaId = title.id;
    clip.duration = 5.0;
    w.model.clips.append(clip);
    w.currentProjectPath = m_dir.filePath("titled.vlproj");
    w.undoStack->setClean();
    w.updateWindowTitle(true);
    // Done before the title is checked, which also shows that selecting a clip in the inspector
    // does not count as a change.
    w.effectControls->setTargetClip(clip.id);
    QVERIFY(!w.windowTitle().endsWith('*'));

    TestSupport::ModalAnswerer answerer([](QWidget* modal) {
        if (auto* dialog = qobject_cast<TextEditorDialog*>(modal)) {
            dialog->findChild<QTextEdit*>("textEdit")->setPlainText("New title");
            dialog->accept();
        }
    });
    w.effectControls->findChild<QPushButton*>("editTextButton")->click();
    QVERIFY(answerer.answered());
    // The name follows the text: "New title" gives "Text: New title".
    QCOMPARE(w.model.findMedia(title.id)->name, QStringLiteral("Text: New title"));
    // No command was pushed, yet the stack must not be clean; checking the count alone would miss
    // the change.
    QCOMPARE(w.undoStack->count(), 0);
    QVERIFY(w.windowTitle().endsWith('*'));
    QVERIFY(!w.undoStack->isClean());
}

// Two files are saved in a project and their common folder is then renamed. Once the user has
// located the first, the second has to be found beside it without another dialog.
void TestMainWindowDocuments::movedFilesInOneFolderNeedOneLocateDialog() {
    MainWindow& w = *m_window;
    const QString a = copyOfMedia("tone.wav", "old/a.wav");
    const QString b = copyOfMedia("clicks.wav", "old/b.wav");
    w.importFiles({a, b});
    const QString project = m_dir.filePath("moved.vlproj");
    // Saved past the window, whose own undo stack therefore stays modified; that is why
    // onNewProject() below asks about unsaved changes.
    QVERIFY(ProjectDocument::save(w.model, project));
    // Renaming the folder makes both stored paths stale in one go.
    QDir(m_dir.path()).rename("old", "moved_to");
    Seen question, missing, locate;
    auto discard = answerBox(question, QMessageBox::Discard);
    w.onNewProject();
    QVERIFY(discard->answered());
    QCOMPARE(question.title, QStringLiteral("Unsaved Changes"));
    QVERIFY(w.model.media.isEmpty());

    // Declared out here because it is created inside the lambda below but must live until the file
    // dialog has been answered.
    FileAnswer locateAnswer;
    auto missingAnswer = answerBox([&](QMessageBox* box) {
        missing = {box->windowTitle(), box->text()};
        // Armed before the click, because the file dialog opens while loadProjectFromFile() is
        // still running and the test cannot act in between. An Answer serves one dialog, so a
        // second locate dialog would find nobody to answer it.
        locateAnswer = answerFileDialog(locate, m_dir.filePath("moved_to/a.wav"));
        box->button(QMessageBox::Yes)->click();
    });
    w.loadProjectFromFile(project);
    QCOMPARE(missing.title, QStringLiteral("Missing Media"));
    QCOMPARE(missing.text,
             QStringLiteral("2 media file(s) are missing or moved. Do you want to locate them?"));
    QVERIFY(locateAnswer && locateAnswer->answered());
    QCOMPARE(locate.title, QStringLiteral("Locate: a.wav"));
    // The ids follow the order of import and come back from the file: a.wav is 1, b.wav is 2.
    QCOMPARE(w.model.findMedia(1)->path, m_dir.filePath("moved_to/a.wav"));
    QCOMPARE(w.model.findMedia(2)->path, m_dir.filePath("moved_to/b.wav"));
    QVERIFY(!w.model.findMedia(2)->isMissing);
    QVERIFY(w.windowTitle().endsWith('*')); // relinked paths are not saved yet
}

// Opens a file that is no JSON and then one that does not exist; after each the model must equal
// its earlier JSON form. The user has already chosen Discard by the time the parse fails, so the
// old project may be dropped only once the new one has been read.
void TestMainWindowDocuments::failedOpenKeepsTheCurrentProject() {
    MainWindow& w = *m_window;
    w.onExternalFilesDroppedOnTimeline({mediaPath("tone.wav")}, 0.0, 1, 0);
    w.currentProjectPath = m_dir.filePath("current.vlproj");
    const QString broken = m_dir.filePath("broken.vlproj");
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{ this is not json");
    file.close();
    // Snapshot of the whole model and of the history length, to be compared after the failures.
    const QJsonObject before = w.model.toJson();
    const int history = w.undoStack->count();

    Seen question, error;
    BoxAnswer errorAnswer;
    auto discard = answerBox([&](QMessageBox* box) {
        question = {box->windowTitle(), box->text()};
        // Both dialogs are message boxes, so Answer cannot tell them apart by type. The second
        // answer is armed only when the first box has been taken, which keeps the order question,
        // then error.
        errorAnswer = answerBox(error, QMessageBox::Ok);
        box->button(QMessageBox::Discard)->click();
    });
    w.loadProjectFromFile(broken);
    QCOMPARE(question.title, QStringLiteral("Unsaved Changes"));
    QCOMPARE(error.title, QStringLiteral("Error"));
    QCOMPARE(
        error.text,
        QStringLiteral("Failed to parse the project file. It may be corrupted or from a newer version."));
    QCOMPARE(w.model.toJson(), before);
    QCOMPARE(w.currentProjectPath, m_dir.filePath("current.vlproj"));
    QCOMPARE(w.undoStack->count(), history);

    Seen unreadable;
    // Marked clean so that no question comes first and the error is the only box to answer.
    w.undoStack->setClean();
    auto answer = answerBox(unreadable, QMessageBox::Ok);
    w.loadProjectFromFile(m_dir.filePath("no_such.vlproj"));
    QCOMPARE(unreadable.text, "Could not open project file:\n" + m_dir.filePath("no_such.vlproj"));
    QCOMPARE(w.model.toJson(), before);
}

// Makes saving fail with a path where no file can be created, first through saveProject() and then
// through the question asked on closing.
void TestMainWindowDocuments::saveIntoReadOnlyFolderShowsSaveError() {
    MainWindow& w = *m_window;
    w.onExternalFilesDroppedOnTimeline({mediaPath("tone.wav")}, 0.0, 1, 0);
    w.currentProjectPath = QStringLiteral("/proc/velmora_project.vlproj"); // nobody may create files there
    Seen error;
    auto answer = answerBox(error, QMessageBox::Ok);
    QVERIFY(!w.saveProject());
    QCOMPARE(error.title, QStringLiteral("Save Error"));
    QCOMPARE(error.text, QStringLiteral("Failed to save the project to the specified location."));
    // A failed save must leave the document modified, or the next close would drop the work
    // without asking.
    QVERIFY(!w.undoStack->isClean());

    // Answering Save in the question then refuses to close the window.
    Seen question, secondError;
    // Lives outside the lambda so that it is still there when the save error follows the question.
    BoxAnswer errorAnswer;
    auto save = answerBox([&](QMessageBox* box) {
        question = {box->windowTitle(), box->text()};
        errorAnswer = answerBox(secondError, QMessageBox::Ok);
        box->button(QMessageBox::Save)->click();
    });
    // close() returns false when the window refuses the close event, here because the save that
    // the user asked for failed.
    QVERIFY(!w.close());
    QCOMPARE(question.title, QStringLiteral("Unsaved Changes"));
    QCOMPARE(secondError.title, QStringLiteral("Save Error"));
    QVERIFY(w.isVisible());
}

// Saves a small project, makes it larger, and then saves again with file sizes limited to the old
// length, so the write cannot be completed. The old file must come through byte for byte.
void TestMainWindowDocuments::saveOntoAFullDiskKeepsTheOldFileAndSaysSo() {
    MainWindow& w = *m_window;
    w.importFiles({mediaPath("tone.wav")});
    w.currentProjectPath = m_dir.filePath("full.vlproj");
    QVERIFY(w.saveProject());
    QFile file(w.currentProjectPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // Two more media make the project text longer than before.size(), which is what pushes the
    // next save over the limit.
    w.importFiles({mediaPath("clicks.wav"), mediaPath("dc.wav")});
    QVERIFY(!w.undoStack->isClean());
    const QString autosave = ProjectDocument::autosavePath();
    // Removed beforehand, so that a file found there at the end could only come from the failing
    // autosave.
    QFile::remove(autosave);

    Seen error;
    bool saved = true;
    {
        // The limit holds only inside this block, so the checks below run without it.
        TestSupport::FileSizeLimit disk(before.size());
        auto answer = answerBox(error, QMessageBox::Ok);
        saved = w.saveProject();
        // Cleared so that the message checked below can only come from autoSave().
        w.statusBar()->clearMessage();
        w.autoSave();
    }
    QVERIFY(!saved);
    QCOMPARE(error.title, QStringLiteral("Save Error"));
    QVERIFY(!w.undoStack->isClean());
    QVERIFY(w.windowTitle().contains(u'*'));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    QVERIFY(w.statusBar()->currentMessage().startsWith(QStringLiteral("Autosave failed")));
    QVERIFY(!QFile::exists(autosave));
}

// Every file of the damaged-media corpus dropped on the timeline: those that
// read become clips, the others are left out, and the window goes on
// answering while the preview plays them and the workers read them.
void TestMainWindowDocuments::damagedMediaLeaveTheWindowResponsive() {
    MainWindow& w = *m_window;
    const QDir corpus(mediaPath("corpus"));
    QStringList paths;
    // QDir::System adds entries that are not ordinary files, such as pipes and broken links, and
    // AllEntries adds folders; those have to be left out as well.
    for (const QString& name : corpus.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        paths << corpus.filePath(name);
    // A device that never reaches its end; an import that tried to read it whole would hang.
    paths << QStringLiteral("/dev/zero");
    w.onExternalFilesDroppedOnTimeline(paths, 0.0, 0, 0);
    QVERIFY(!w.model.media.isEmpty());
    // Fewer media than paths shows that some were refused; the check above it shows that not all
    // were.
    QVERIFY(w.model.media.size() < paths.size());
    for (const MediaSource& media : std::as_const(w.model.media))
        QVERIFY2(QFileInfo(media.path).isFile(), qPrintable(media.path));
    // Seeks to about 25 evenly spaced points of the timeline; for a length of 50 seconds these
    // would be 2 seconds apart.
    for (double t = 0.0; t < w.model.duration; t += w.model.duration / 25.0) {
        w.onSeek(t, false);
        bool answered = false;
        // A zero timer fires as soon as the event loop turns, so its arrival within 2 seconds
        // shows that the seek did not block the window.
        QTimer::singleShot(0, &w, [&] { answered = true; });
        QVERIFY(TestSupport::waitFor([&] { return answered; }, 2000));
    }
    w.onSeek(0.0, false);
    w.togglePlayPause();
    // Render ticks of whatever plays there, until the playhead has moved on.
    QVERIFY(TestSupport::waitFor([&] { return w.playheadTime > 0.5; }, 10000));
    w.togglePlayPause();
    bool answered = false;
    QTimer::singleShot(0, &w, [&] { answered = true; });
    QVERIFY(TestSupport::waitFor([&] { return answered; }, 2000));
    w.undoStack->setClean();
}

// Calls the result slots by hand, as a late worker would. An id alone does not tell which project
// a result belongs to, so each result also names its source file, and one whose path differs from
// the entry's is dropped.
void TestMainWindowDocuments::resultsOfAReplacedProjectAreIgnored() {
    MainWindow& w = *m_window;
    // value(0) gives 0 for an empty list instead of reading past its end.
    const int id = w.importFiles({mediaPath("tone.wav")}).value(0);
    const std::vector<std::uint8_t> peaks{10, 20, 30};
    w.onWaveformReady(id, peaks, QStringLiteral("/previous/project/file.wav"));
    // The real worker may or may not have delivered by now, so either no waveform or one of a
    // different length than the 3 forged peaks is right.
    QVERIFY(!w.model.findMedia(id)->waveformReady || w.model.findMedia(id)->waveform.size() != 3);
    w.model.findMedia(id)->waveformReady = false;
    // The same id with the matching path is accepted. The check follows without the event loop
    // turning, so the worker's own result cannot come in between.
    w.onWaveformReady(id, peaks, mediaPath("tone.wav"));
    QCOMPARE(w.model.findMedia(id)->waveform, QList<std::uint8_t>({10, 20, 30}));
    w.onProxyReady(id, QStringLiteral("/tmp/other_proxy.avi"), QStringLiteral("/previous/project/file.wav"));
    QVERIFY(w.model.findMedia(id)->proxyPath.isEmpty());
    w.onClipThumbnailReady(999, QImage(4, 4, QImage::Format_RGB32), mediaPath("tone.wav")); // no such clip
    w.onWaveformReady(77, peaks, mediaPath("tone.wav"));                                    // no such media
    // The lookup gives null, so the stray result has not created an entry either.
    QVERIFY(!w.model.findMedia(77));
}

// Calls autoSave() once on an empty project, then lets the real timer save one with media, and
// reads the file back.
void TestMainWindowDocuments::autosaveRunsOnlyOnceThereIsMedia() {
    MainWindow& w = *m_window;
    const QString path = ProjectDocument::autosavePath();
    QVERIFY(!path.isEmpty());
    // A file left by an earlier run would make the check for its absence fail.
    QFile::remove(path);
    QCOMPARE(w.autoSaveTimer->interval(), 30000);
    w.autoSave();
    QVERIFY(!QFile::exists(path)); // an empty project is never autosaved
    w.currentProjectPath = m_dir.filePath("named.vlproj");
    w.importFiles({mediaPath("tone.wav")});
    // Marked clean first, so the check at the end would notice if autosaving changed that state.
    w.undoStack->setClean();
    w.autoSaveTimer->setInterval(5); // the timer drives it
    QVERIFY(TestSupport::waitFor([&] { return QFile::exists(path); }));
    // Stopped before the file is read and removed, since another tick would write it again.
    w.autoSaveTimer->stop();
    TimelineModel saved;
    QCOMPARE(ProjectDocument::load(path, saved).status, ProjectDocument::LoadStatus::Loaded);
    QCOMPARE(saved.media.size(), 1);
    QVERIFY(w.undoStack->isClean()); // autosaving changes nothing of the document
    QCOMPARE(w.currentProjectPath, m_dir.filePath("named.vlproj"));
    QFile::remove(path);
}

// Declines the deletion first and checks that nothing went, then accepts it and checks that media
// and clips leave and return together.
void TestMainWindowDocuments::deletingMediaInUseIsOneUndoableStep() {
    MainWindow& w = *m_window;
    w.onExternalFilesDroppedOnTimeline({mediaPath("av.mp4")}, 0.0, 0, 0);
    const int id = w.model.clips[0].mediaId;
    const int history = w.undoStack->count();
    Seen seen;
    auto no = answerBox(seen, QMessageBox::No);
    w.onDeleteMedia({id});
    QCOMPARE(seen.title, QStringLiteral("Media in Use"));
    // av.mp4 lies on the timeline as a picture clip and a sound clip, hence 2.
    QCOMPARE(w.model.clips.size(), 2);
    QVERIFY(w.model.findMedia(id));

    auto yes = answerBox(seen, QMessageBox::Yes);
    w.onDeleteMedia({id});
    QVERIFY(w.model.clips.isEmpty());
    QVERIFY(!w.model.findMedia(id));
    // Two clips and one medium are removed, yet the history grows by only 1, so a single undo
    // brings all three back.
    QCOMPARE(w.undoStack->count(), history + 1);
    w.undoStack->undo();
    QCOMPARE(w.model.clips.size(), 2);
    QVERIFY(w.model.findMedia(id));
}

// Delivers a plain red thumbnail by hand, first with a foreign path and then with the right one,
// and uses the row's selection to see whether the bin was rebuilt.
void TestMainWindowDocuments::binThumbnailsReplaceOnlyTheirIcon() {
    MainWindow& w = *m_window;
    const int id = w.importFiles({mediaPath("tone.wav")}).value(0);
    const MediaSource& entry = *w.model.findMedia(id);
    // The real thumbnail has to arrive first; coming later, it would overwrite the red one.
    QVERIFY(TestSupport::waitFor([&] { return entry.thumbnailReady; }, 30000));
    // The selection serves as a marker: a newly built row would have lost it.
    binItem(w.mediaBin, id)->setSelected(true);
    QImage red(120, 90, QImage::Format_RGB32);
    red.fill(Qt::red);
    w.onBinThumbnailReady(id, red, QStringLiteral("/previous/project/tone.wav"));
    QVERIFY(entry.thumbnail != red);
    w.onBinThumbnailReady(id, red, mediaPath("tone.wav"));
    QCOMPARE(entry.thumbnail, red);
    QTreeWidgetItem* item = binItem(w.mediaBin, id);
    // The image has a single colour, so one pixel near the corner is enough to recognise it.
    QCOMPARE(item->icon(0).pixmap(QSize(100, 70)).toImage().pixelColor(2, 2), QColor(Qt::red));
    QVERIFY(item->isSelected()); // the bin was not rebuilt
}

// Groups a medium into a folder and then deletes that folder twice, first answering No and then
// Yes.
void TestMainWindowDocuments::binFolderEditsMarkTheDocumentAndSurviveADeclinedDeletion() {
    MainWindow& w = *m_window;
    w.onExternalFilesDroppedOnTimeline({mediaPath("av.mp4")}, 0.0, 0, 0);
    const int id = w.model.clips.value(0).mediaId;
    // Starts from a clean, titled document so that the star seen after grouping can only come from
    // the folder edit.
    w.currentProjectPath = m_dir.filePath("titled.vlproj");
    w.undoStack->setClean();
    w.updateWindowTitle(true);
    QVERIFY(!w.windowTitle().endsWith('*'));

    binItem(w.mediaBin, id)->setSelected(true);
    // The input dialog opens inside groupSelectedItems(), so its answer has to be waiting
    // beforehand.
    auto name = answerText(QStringLiteral("Shots"));
    w.mediaBin->groupSelectedItems();
    QVERIFY(name->answered());
    QCOMPARE(w.model.findMedia(id)->folder, QStringLiteral("Shots"));
    QVERIFY(w.windowTitle().endsWith('*'));
    QVERIFY(!w.undoStack->isClean());

    Seen seen;
    binItem(w.mediaBin, -2, QStringLiteral("Shots"))->setSelected(true);
    auto no = answerBox(seen, QMessageBox::No);
    w.mediaBin->deleteSelectedItems();
    QCOMPARE(seen.title, QStringLiteral("Media in Use"));
    QCOMPARE(w.model.binFolders, QStringList({"Shots"}));
    QVERIFY(w.model.findMedia(id));

    // Looked up and selected again, because the declined deletion gives no promise that the
    // earlier row or its selection is still there.
    binItem(w.mediaBin, -2, QStringLiteral("Shots"))->setSelected(true);
    auto yes = answerBox(seen, QMessageBox::Yes);
    w.mediaBin->deleteSelectedItems();
    // Deleting the folder takes the medium inside it along, not just the grouping.
    QVERIFY(!w.model.findMedia(id));
    QVERIFY(w.model.binFolders.isEmpty());
    QVERIFY(!binItem(w.mediaBin, -2, QStringLiteral("Shots")));
}

// One row for each question, with the button that changes nothing and so ends the dialog
// harmlessly. The button is stored as int because that type needs no registration with Qt's meta
// types.
void TestMainWindowDocuments::returnAnswersNoQuestion_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("safeAnswer");
    QTest::newRow("unsaved changes") << "Unsaved Changes" << int(QMessageBox::Cancel);
    QTest::newRow("missing media") << "Missing Media" << int(QMessageBox::No);
    QTest::newRow("media in use") << "Media in Use" << int(QMessageBox::No);
}

// Return on any button, or anywhere in the box, must not answer:
// each of these answers saves, relinks or deletes something.
void TestMainWindowDocuments::returnAnswersNoQuestion() {
    QFETCH(QString, title);
    QFETCH(int, safeAnswer);
    MainWindow& w = *m_window;
    const QString project = m_dir.filePath("question.vlproj");
    // The missing media row leaves this file behind, and the last check for the next row needs it
    // to be absent.
    QFile::remove(project);
    // Uses a copy of its own, because the missing media row deletes it.
    w.onExternalFilesDroppedOnTimeline({copyOfMedia("av.mp4", "question/av.mp4")}, 0.0, 0, 0);
    const int mediaId = w.model.clips[0].mediaId;
    if (title == QLatin1String("Missing Media")) {
        QVERIFY(ProjectDocument::save(w.model, project));
        QVERIFY(QFile::remove(m_dir.filePath("question/av.mp4")));
        w.currentProjectPath = project;
        // Marked clean, so that loading goes straight to the question about missing media.
        w.undoStack->setClean();
    } else if (title == QLatin1String("Unsaved Changes")) {
        w.currentProjectPath = project; // "Save" would write without asking for a name
    }

    Seen seen;
    bool stayedOpen = false;
    // Should Return answer after all, a locate dialog must not hang the test.
    auto noLocate = std::make_unique<Answer<QFileDialog>>([](QFileDialog* dialog) { dialog->reject(); });
    auto answer = answerBox([&](QMessageBox* box) {
        seen = {box->windowTitle(), box->text()};
        // Return goes to each button in turn and then to the box itself, since a focused button
        // and a default button react to it in different ways.
        for (QPushButton* button : box->findChildren<QPushButton*>())
            QTest::keyClick(button, Qt::Key_Return);
        QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClick(box, Qt::Key_Enter);
        // Visible and without a clicked button means that no key press has answered. Only then is
        // the harmless button clicked; otherwise the box is already on its way out.
        stayedOpen = box->isVisible() && !box->clickedButton();
        if (stayedOpen)
            box->button(QMessageBox::StandardButton(safeAnswer))->click();
    });
    if (title == QLatin1String("Unsaved Changes"))
        w.onNewProject();
    else if (title == QLatin1String("Missing Media"))
        w.loadProjectFromFile(project);
    else
        w.onDeleteMedia({mediaId});
    QVERIFY(answer->answered());
    QCOMPARE(seen.title, title);
    QVERIFY(stayedOpen);
    QVERIFY(!noLocate->answered());
    // Holds for all three rows: cancelling keeps the project, a declined search still loads the
    // clips, and a declined deletion removes nothing.
    QCOMPARE(w.model.clips.size(), 2);
    QVERIFY(w.model.findMedia(mediaId));
    // In the missing media row the test itself wrote the file; in the others its presence would
    // mean that something had been saved.
    if (title != QLatin1String("Missing Media"))
        QVERIFY(!QFile::exists(project));
}

// Checks the window against the catalog in both directions: equal sizes rule out extra actions,
// and the loop finds missing or differing ones.
void TestMainWindowDocuments::actionTableAndMenus() {
    MainWindow& w = *m_window;
    QCOMPARE(w.actions.size(), ActionCatalog::entries().size());
    for (const ActionCatalog::Entry& entry : ActionCatalog::entries()) {
        QAction* action = w.actions.value(entry.id);
        QVERIFY2(action, qPrintable(entry.id));
        const QKeySequence expected =
            QKeySequence::fromString(entry.defaultShortcut, QKeySequence::PortableText);
        // The default is kept as a property beside the current shortcut, so it stays known after
        // the user changes the latter. With empty settings both are equal.
        QCOMPARE(action->property("defaultShortcut").value<QKeySequence>(), expected);
        QCOMPARE(action->shortcut(), expected);
        // Qualified because the window's own member named actions hides QWidget::actions(). An
        // action has to be added to the window for its shortcut to work without its menu being
        // open.
        QVERIFY(w.QWidget::actions().contains(action));
        QCOMPARE(action->isCheckable(), entry.checkable);
    }
    QCOMPARE(w.actions.value("Split Clip")->shortcut(), QKeySequence(Qt::Key_S));
    QCOMPARE(w.actions.value("Ripple Delete")->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    QCOMPARE(w.actions.value("Ripple Toggle")->text(), QStringLiteral("Ripple: ON"));
    QCOMPARE(w.actions.value("Auto-Scroll")->text(), QStringLiteral("Auto-Scroll Timeline"));

    QCOMPARE(menuIds(w, w.fileMenu), ActionCatalog::fileMenu());
    QCOMPARE(menuIds(w, w.editMenu), ActionCatalog::editMenu());
    QCOMPARE(menuIds(w, w.playbackMenu), ActionCatalog::playbackMenu());
    QStringList windowTexts;
    // Compared by text rather than by id, because the entries for the docks are listed by their
    // titles.
    for (const QAction* action : w.windowMenu->actions())
        windowTexts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    QCOMPARE(windowTexts, ActionCatalog::dockTitles() + QStringList({"-", "Save Workspace", "Load Workspace",
                                                                     "Reset to Default Workspace"}));
    QStringList languages;
    // A star marks the checked entry, so "en*" means that English is the current language.
    for (const QAction* action : w.languageMenu->actions())
        languages << action->data().toString() + (action->isChecked() ? "*" : "");
    QCOMPARE(languages, QStringList({"en*", "ka"}));
    QCOMPARE(w.exportButton->text(), QStringLiteral("Export Video"));
}

void TestMainWindowDocuments::storedShortcutsApplyAtStart() {
    // The window from init() has already read its shortcuts, so it is replaced by one built after
    // the settings are written.
    m_window.reset();
    {
        // The block ends the settings object, which writes its values out before the new window
        // opens its own.
        const auto settings = EditorSettings::open();
        // A stored empty text means that the user removed the shortcut. That differs from no entry
        // at all, where the default stays, as for Copy below.
        settings->setValue("Shortcuts/Split Clip", QString());
        // This id contains slashes, which QSettings takes as group separators; the shortcut must
        // be found under it all the same.
        settings->setValue("Shortcuts/Link/Unlink Audio/Video", "Ctrl+L");
        settings->setValue("Shortcuts/No Such Action", "Ctrl+Q");
    }
    m_window = std::make_unique<MainWindow>();
    QCOMPARE(m_window->actions.value("Split Clip")->shortcut(), QKeySequence());
    QCOMPARE(m_window->actions.value("Link/Unlink Audio/Video")->shortcut(), QKeySequence("Ctrl+L"));
    QCOMPARE(m_window->actions.value("Copy")->shortcut(), QKeySequence("Ctrl+C"));
}

void TestMainWindowDocuments::switchingToGeorgianRetitlesTheMenus() {
    MainWindow& w = *m_window;
    // Found by the language code in the action's data, which does not depend on how the entry is
    // labelled.
    QAction* georgian = nullptr;
    for (QAction* action : w.languageMenu->actions())
        if (action->data().toString() == "ka")
            georgian = action;
    QVERIFY(georgian);
    georgian->trigger();
    QCOMPARE(w.fileMenu->title(), Translator::tr("File"));
    // Needed beside the comparison with tr(), which would also hold if the text had stayed English
    // on both sides.
    QVERIFY(w.fileMenu->title() != QStringLiteral("File"));
    QVERIFY(w.editMenu->title() != QStringLiteral("Edit"));
    QCOMPARE(w.actions.value("New Project")->text(), Translator::tr("New Project"));
    QVERIFY(w.actions.value("New Project")->text() != QStringLiteral("New Project"));
    QCOMPARE(w.mediaBinDock->windowTitle(), Translator::tr("Media Bin"));
    QCOMPARE(w.exitAction->text(), Translator::tr("Exit"));
    QCOMPARE(EditorSettings::open()->value("Settings/Language").toString(), QStringLiteral("ka"));
    // Exactly one language may be checked, so English must have lost its mark.
    int checked = 0;
    for (QAction* action : w.languageMenu->actions())
        checked += action->isChecked() ? 1 : 0;
    QCOMPARE(checked, 1);
    QVERIFY(georgian->isChecked());
}

// Changes the ripple setting from the menu action and from the button in turn, and checks after
// each that timeline, action and button agree, since each of them shows the same state.
void TestMainWindowDocuments::rippleToggleFlipsTimelineAndText() {
    MainWindow& w = *m_window;
    QVERIFY(w.timelineWidget->getRippleEdit());
    w.actions.value("Ripple Toggle")->trigger();
    QVERIFY(!w.timelineWidget->getRippleEdit());
    QCOMPARE(w.actions.value("Ripple Toggle")->text(), QStringLiteral("Ripple: OFF"));
    QVERIFY(!w.actions.value("Ripple Toggle")->isChecked());
    QVERIFY(!w.rippleButton->isChecked());
    // The transport button toggles the same setting.
    w.rippleButton->click();
    QVERIFY(w.timelineWidget->getRippleEdit());
    QVERIFY(w.rippleButton->isChecked());
    QVERIFY(w.actions.value("Ripple Toggle")->isChecked());
    QCOMPARE(w.actions.value("Ripple Toggle")->text(), QStringLiteral("Ripple: ON"));
    w.rippleButton->click();
    QVERIFY(!w.timelineWidget->getRippleEdit());
    QVERIFY(!w.rippleButton->isChecked());
    QVERIFY(!w.actions.value("Ripple Toggle")->isChecked());
    w.actions.value("Auto-Scroll")->trigger();
    QVERIFY(!w.timelineWidget->followPlayhead);
    QVERIFY(!w.actions.value("Auto-Scroll")->isChecked());

    // Gives the timeline some length, so that the playhead has room to stand at 1 second and step
    // on.
    w.onExternalFilesDroppedOnTimeline({mediaPath("code.mp4")}, 0.0, 0, 0);
    w.onSeek(1.0, false);
    w.actions.value("Next Frame")->trigger();
    // A frame lasts 1/30 of a second, so the playhead goes from 1.0 to about 1.0333 and then back;
    // the tolerance covers floating-point rounding.
    QVERIFY(std::abs(w.playheadTime - (1.0 + 1.0 / 30.0)) < 1e-6);
    w.actions.value("Prev Frame")->trigger();
    QVERIFY(std::abs(w.playheadTime - 1.0) < 1e-6);
}

// The Q_OBJECT class is defined in this source file, so the code that moc generates for it is
// included after the class.
QTEST_MAIN(TestMainWindowDocuments)
#include "tst_mainwindowdocuments_gl.moc"
