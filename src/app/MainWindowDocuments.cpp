/*
 * Creates, opens, saves and closes projects, keeping the undo stack's clean mark, the window title
 * and currentProjectPath in step with the project file. New, Load and Close first pass
 * promptSaveIfModified, which may save or call the request off. A project switch then runs in
 * order: jobs and playback stop, queued work is dropped, the model is replaced, and panels and
 * preview are reset. Loading fills a separate model first, so a failed read costs nothing.
 * Autosave writes its own copy and leaves the path and the clean mark alone.
 */
#include "app/MainWindow.h"

#include "analysis/AudioAnalyzer.h"
#include "analysis/OpticalFlowGenerator.h"
#include "analysis/ProxyGenerator.h"
#include "analysis/ThumbnailGenerator.h"
#include "analysis/WaveformGenerator.h"
#include "app/CrashHandler.h"
#include "inspector/EffectControlsWidget.h"
#include "model/MediaRelinker.h"
#include "model/ProjectDocument.h"
#include "panels/AudioToolsWidget.h"
#include "panels/MediaBinWidget.h"
#include "timeline/TimelineWidget.h"
#include "widgets/EditorSettings.h"
#include "widgets/QuestionBox.h"
#include "widgets/Translator.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QUndoStack>

namespace {

// Shared by Save As and Load, so each dialog starts in the folder the other used last.
const QString kLastProjectDir = QStringLiteral("Paths/LastProjectDir");
const QString kProjectFilter = QStringLiteral("Velmora Project (*.vlproj)");

} // namespace

void MainWindow::connectDocumentsAndImport() {
    connect(autoSaveTimer, &QTimer::timeout, this, &MainWindow::autoSave);
    connect(mediaBin, &MediaBinWidget::importRequested, this, &MainWindow::importMedia);
    connect(mediaBin, &MediaBinWidget::filesDropped, this,
            [this](const QStringList& paths) { importFiles(paths); });
    connect(mediaBin, &MediaBinWidget::deleteMediaRequested, this, &MainWindow::onDeleteMedia);
    connect(mediaBin, &MediaBinWidget::documentModified, this, &MainWindow::markDocumentModified);
    connect(timelineWidget, &TimelineWidget::documentModified, this, &MainWindow::markDocumentModified);
    connect(timelineWidget, &TimelineWidget::externalFilesDropped, this,
            &MainWindow::onExternalFilesDroppedOnTimeline);
    // Undoing a media deletion brings entries back, so the bin follows the stack.
    connect(undoStack, &QUndoStack::indexChanged, mediaBin, &MediaBinWidget::refresh);
}

// For changes the undo history does not carry, such as bin entries or relinked paths. Resetting
// the clean mark means that undoing back to the saved position no longer counts as saved; a later
// setClean ends that state.
void MainWindow::markDocumentModified() {
    undoStack->resetClean();
    updateWindowTitle(false);
}

// True means the caller may go on: nothing was unsaved, or the user discarded it or saved it.
// Callers must stop on false before touching the model.
bool MainWindow::promptSaveIfModified() {
    if (!ProjectDocument::hasUnsavedWork(model, undoStack->isClean(), !currentProjectPath.isEmpty()))
        return true;
    const QMessageBox::StandardButton answer = QuestionBox::ask(
        this, QMessageBox::Question, QStringLiteral("Unsaved Changes"),
        QStringLiteral("You have unsaved changes. Do you want to save your project before continuing?"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer == QMessageBox::Discard)
        return true;
    // The result of the save decides. A cancelled Save As dialog or a failed write gives false, so
    // the project is not replaced or closed with its work unsaved.
    if (answer == QMessageBox::Save)
        return saveProject();
    return false;
}

// Without a path this hands over to saveProjectAs, which sets one and calls back here to write.
bool MainWindow::saveProject() {
    if (currentProjectPath.isEmpty())
        return saveProjectAs();
    if (!ProjectDocument::save(model, currentProjectPath)) {
        QMessageBox::critical(this, QStringLiteral("Save Error"),
                              QStringLiteral("Failed to save the project to the specified location."),
                              QMessageBox::Ok);
        return false;
    }
    // Follows the successful write. Marked any earlier, a failed save would leave the stack clean
    // and the next prompt could miss the unsaved work.
    undoStack->setClean();
    updateWindowTitle(true);
    return true;
}

bool MainWindow::saveProjectAs() {
    const std::unique_ptr<QSettings> settings = EditorSettings::open();
    QString startFolder = settings->value(kLastProjectDir).toString();
    // With no remembered folder the dialog opens beside the current project. For a project never
    // saved the string stays empty and the dialog uses its default folder.
    if (startFolder.isEmpty() && !currentProjectPath.isEmpty())
        startFolder = QFileInfo(currentProjectPath).absolutePath();
    const QString chosen =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save Project As"), startFolder, kProjectFilter);
    if (chosen.isEmpty())
        return false;
    const QString path = ProjectDocument::withProjectExtension(chosen);
    settings->setValue(kLastProjectDir, QFileInfo(path).absolutePath());
    // Set before writing: a failed write keeps the name the user chose.
    currentProjectPath = path;
    return saveProject();
}

// Runs on the timer's timeout and again as held work after a drag. The document still counts as
// modified afterwards.
void MainWindow::autoSave() {
    // Half a drag is no state to keep: the copy is written once it has ended.
    if (gestureUnderWay()) {
        // The timer can fire several times during one long drag; the flag lets just the first of
        // them queue a save. The queued work clears it, so a later drag can queue one again.
        if (!autoSaveHeldForGesture) {
            autoSaveHeldForGesture = true;
            afterGesture([this] {
                autoSaveHeldForGesture = false;
                autoSave();
            });
        }
        return;
    }
    // With an empty bin nothing is written, so a copy kept from earlier work is not replaced by an
    // empty project.
    if (model.media.isEmpty())
        return;
    const QString path = ProjectDocument::autosavePath();
    // A failed autosave changes nothing, but the user must learn that the
    // safety copy is not being kept (a full disk, a read-only folder).
    if (!path.isEmpty() && !ProjectDocument::save(model, path))
        statusBar()->showMessage(Translator::tr("Autosave failed: could not write %1").arg(path), 10000);
}

// Ignoring the event keeps the window open. Jobs and the crash handler are shut down after the
// prompt, so a cancelled close leaves both running.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (!promptSaveIfModified()) {
        event->ignore();
        return;
    }
    stopRunningJobs();
    CrashHandler::disable();
    event->accept();
}

// Has to run before the next project's requests are made: queued requests carry media ids, and the
// same ids can name other files there.
void MainWindow::clearWorkerQueues() {
    // Results of jobs already running still arrive; their source path tells
    // them apart from entries of the next project (see mediaForResult).
    waveformGenerator->clearQueue();
    audioAnalyzer->clearQueue();
    thumbnailGenerator->clearQueue();
    proxyGenerator->clearQueue();
    opticalFlowGenerator->clearQueue();
}

// Call it once the model holds the new project, because the bin and the timeline length are taken
// from it.
void MainWindow::refreshPanelsForNewProject() {
    mediaBin->refresh();
    // Selections and hover records name clips, gaps and cuts of the old project.
    timelineWidget->resetForNewProject();
    // -1 stands for no clip. A kept id could match an unrelated clip of the new project.
    if (effectControls)
        effectControls->setTargetClip(-1);
    if (audioTools)
        audioTools->setTargetClips(-1, -1);
    timelineWidget->setDuration(model.duration);
}

void MainWindow::resetPreviewState() {
    // Media and clip ids of the next project repeat those of the last one,
    // so nothing decoded or loaded for it may survive.
    playheadResolver().clearAll();
    shaderImageCache.clear();
    transformEditMode = false;
    editClipId = -1;
    editMaskIndex = -1;
    frameCache.setCapacity(300);
    redrawNeeded = true;
    // Comes after the clearing above, so whatever the seek looks up finds no entry of the old
    // project.
    onSeek(0.0, false);
    timelineWidget->update();
}

void MainWindow::onNewProject() {
    if (gestureUnderWay())
        return;
    if (!promptSaveIfModified())
        return;
    stopRunningJobs();
    setPlaybackState(PlaybackState::Stopped);
    clearWorkerQueues();
    // The commands describe clips of the old project; undone later, they would act on the new one.
    undoStack->clear();
    model.resetForNewProject();
    refreshPanelsForNewProject();
    resetPreviewState();
    currentProjectPath.clear();
    // Set after panels and preview are refreshed, so a change signal raised on the way cannot
    // leave the fresh project marked as modified.
    undoStack->setClean();
    updateWindowTitle(true);
    audioDecoder.updateTimeline(&model);
}

// Just picks the file. The folder is remembered even if the load then fails or is cancelled at the
// save prompt.
void MainWindow::loadProject() {
    if (gestureUnderWay())
        return;
    const std::unique_ptr<QSettings> settings = EditorSettings::open();
    const QString chosen = QFileDialog::getOpenFileName(this, Translator::tr("Load Project"),
                                                        settings->value(kLastProjectDir).toString(),
                                                        Translator::instance().translate(kProjectFilter));
    if (chosen.isEmpty())
        return;
    settings->setValue(kLastProjectDir, QFileInfo(chosen).absolutePath());
    loadProjectFromFile(chosen);
}

// The prompt comes before the read. If the user reopens the current file and answers Save, the
// load sees what was just written.
void MainWindow::loadProjectFromFile(const QString& path) {
    if (gestureUnderWay())
        return;
    if (!promptSaveIfModified())
        return;
    TimelineModel opened;
    const ProjectDocument::LoadResult result = ProjectDocument::load(path, opened);
    if (result.status == ProjectDocument::LoadStatus::Unreadable) {
        QMessageBox::warning(this, Translator::tr("Error"),
                             Translator::tr("Could not open project file:\n") + path);
        return;
    }
    if (result.status == ProjectDocument::LoadStatus::Corrupt) {
        // The open project, its path and its history stay as they were.
        QMessageBox::critical(
            this, Translator::tr("Error"),
            Translator::tr("Failed to parse the project file. It may be corrupted or from a newer version."));
        return;
    }

    // From here on the old project is torn down, so both failures had to be ruled out above.
    stopRunningJobs();
    setPlaybackState(PlaybackState::Stopped);
    clearWorkerQueues();
    // The content moves into the same object, so the &model handed to commands and to the audio
    // decoder still names the current project.
    model = std::move(opened);
    undoStack->clear();
    // Before the panels and the requests below, so they work with the paths the user has just
    // located.
    const int relinked = relinkMissingMedia();
    refreshPanelsForNewProject();
    resetPreviewState();
    refreshAllThumbnails();
    requestMediaAnalyses();
    // An id without an entry, or an entry still flagged missing after relinking, is passed over.
    for (int id : result.proxiesToRemake) {
        if (const MediaSource* entry = model.findMedia(id); entry && !entry->isMissing)
            proxyGenerator->requestProxy(id, entry->path);
    }

    currentProjectPath = path;
    // Must precede markDocumentModified, which takes the clean mark away again. The other way
    // round, a relinked project would count as saved.
    undoStack->setClean();
    if (relinked > 0)
        markDocumentModified(); // the new paths are not in the file yet
    else
        updateWindowTitle(true);
    audioDecoder.updateTimeline(&model);
}

// Returns 0 both when nothing is missing and when the user declines; a positive result makes the
// caller mark the project as modified.
int MainWindow::relinkMissingMedia() {
    const QList<int> missing = MediaRelinker::missingMediaIds(model);
    if (missing.isEmpty())
        return 0;
    const QMessageBox::StandardButton answer =
        QuestionBox::ask(this, QMessageBox::Warning, Translator::tr("Missing Media"),
                         Translator::tr("%1 media file(s) are missing or moved. Do you want to locate them?")
                             .arg(missing.size()),
                         QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return 0;
    // The callback returns an empty string when the user cancels the file dialog.
    return MediaRelinker::relink(model, [this](const MediaSource& entry, const QString& startFolder) {
        return QFileDialog::getOpenFileName(this, Translator::tr("Locate: ") + entry.name, startFolder,
                                            Translator::tr("Media Files (*.*)"));
    });
}

void MainWindow::requestMediaAnalyses() {
    for (const MediaSource& media : std::as_const(model.media)) {
        if (media.isMissing)
            continue;
        // The thumbnail is taken from the middle: a 12 second entry asks for the picture at 6.0
        // seconds.
        thumbnailGenerator->requestBinThumb(media.id, media.path, media.duration * 0.5);
        waveformGenerator->requestWaveform(media.id, media.path);
        if (media.hasAudio)
            audioAnalyzer->requestAnalysis(media.id, media.path);
    }
}
