/*
 * Brings media files into the project, from a file dialog or a drop on the timeline, and deletes
 * them again. Both ways in go through importFiles, which probes each file, enters it in the model
 * and the bin and queues its background work; a drop then turns the returned ids into clips. The
 * clips of a drop and the deletion of media are undo commands, while the import itself is not.
 */
#include "app/MainWindow.h"

#include "analysis/AudioAnalyzer.h"
#include "analysis/ProxyGenerator.h"
#include "analysis/ThumbnailGenerator.h"
#include "analysis/WaveformGenerator.h"
#include "app/MediaProbe.h"
#include "model/AddClipsCommand.h"
#include "model/DeleteMediaCommand.h"
#include "model/DroppedMediaClips.h"
#include "panels/MediaBinWidget.h"
#include "timeline/TimelineWidget.h"
#include "widgets/EditorSettings.h"
#include "widgets/QuestionBox.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUndoStack>

namespace {

const QString kLastMediaDir = QStringLiteral("Paths/LastMediaDir");

} // namespace

void MainWindow::importMedia() {
    if (gestureUnderWay())
        return;
    const std::unique_ptr<QSettings> settings = EditorSettings::open();
    const QStringList paths = QFileDialog::getOpenFileNames(
        this, QStringLiteral("Import Media"), settings->value(kLastMediaDir).toString(),
        QStringLiteral(
            "Media Files (*.mp4 *.mkv *.webm *.wmv *.mov *.flv *.avi *.gif *.jpg *.png *.jpeg *.mp3 "
            "*.wav *.aac *.m4a)"));
    if (paths.isEmpty())
        return;
    settings->setValue(kLastMediaDir, QFileInfo(paths.first()).absolutePath());
    importFiles(paths);
}

// Returns the ids in the order of the paths, without a place for files left out. For a, b, a with
// b unreadable, the result is the id of a twice. Callers check for a gesture under way themselves.
QList<int> MainWindow::importFiles(const QStringList& paths) {
    QList<int> ids;
    // A path named again in the same list is the same media: probed, shown and queued once.
    QHash<QString, int> imported;
    for (const QString& path : paths) {
        if (const auto again = imported.constFind(path); again != imported.constEnd()) {
            ids.append(again.value());
            continue;
        }
        // Files FFmpeg cannot read, or without a duration, are left out silently.
        const std::optional<MediaProbe> probe = MediaProbe::probe(path);
        if (!probe)
            continue;
        const int id = model.addMedia(path, probe->duration);
        MediaSource* entry = model.findMedia(id);
        if (!entry)
            continue;
        // The entry is filled in before the bin shows it and before queueImportWork goes by its
        // hasAudio.
        probe->applyTo(*entry);
        mediaBin->addMedia(id);
        queueImportWork(*entry);
        ids.append(id);
        imported.insert(path, id);
    }
    if (!paths.isEmpty())
        audioDecoder.updateTimeline(&model);
    // Importing pushes no command, yet the project has changed.
    if (!ids.isEmpty())
        markDocumentModified();
    return ids;
}

// The bin picture is taken from the middle of the medium, at 5 s for one of 10 s. Waveform and
// proxy are decided by the path, the audio analysis by the entry, so a file may get one without
// the other.
void MainWindow::queueImportWork(const MediaSource& entry) {
    thumbnailGenerator->requestBinThumb(entry.id, entry.path, entry.duration * 0.5);
    const bool wantsWaveformAndProxy = MediaProbe::wantsWaveformAndProxy(entry.path);
    if (wantsWaveformAndProxy)
        waveformGenerator->requestWaveform(entry.id, entry.path);
    if (entry.hasAudio)
        audioAnalyzer->requestAnalysis(entry.id, entry.path);
    if (wantsWaveformAndProxy)
        proxyGenerator->requestProxy(entry.id, entry.path);
}

void MainWindow::onExternalFilesDroppedOnTimeline(const QStringList& paths, double dropTime, int trackType,
                                                  int trackIndex) {
    if (gestureUnderWay())
        return;
    const QList<int> ids = importFiles(paths);
    if (ids.isEmpty())
        return;
    const QList<Clip> clips = DroppedMediaClips::build(model, ids, dropTime, trackType, trackIndex);
    // The files stay imported even when no clip comes of them.
    if (clips.isEmpty() || !undoStack)
        return;
    // Done before the push, so that the new clips keep the selection they were built with.
    for (Clip& clip : model.clips)
        clip.selected = false;
    undoStack->push(new AddClipsCommand(&model, clips));
    onClipsDropped();
    // The inspector and the audio tools leave the deselected clips.
    onTimelineSelectionChanged();
}

void MainWindow::onDeleteMedia(const QList<int>& mediaIds, const QStringList& folders) {
    if (gestureUnderWay())
        return;
    // The question comes only when clips would go too, with No as its default; unused media are
    // deleted without one.
    if (!DeleteMediaCommand::clipsUsing(model, mediaIds).isEmpty()) {
        const QMessageBox::StandardButton answer = QuestionBox::ask(
            this, QMessageBox::Warning, QStringLiteral("Media in Use"),
            QStringLiteral("The selected media files are currently used in the timeline.\n"
                           "Deleting them will also remove their clips from the timeline.\n\n"
                           "Are you sure you want to delete them?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
        if (playbackState == PlaybackState::Playing)
            setPlaybackState(PlaybackState::Stopped);
    }
    // One step: undo brings back the clips and their media entries.
    undoStack->push(new DeleteMediaCommand(&model, mediaIds, folders));
    // Frames of deleted media would otherwise go on taking up the cache's byte limit.
    for (int id : mediaIds)
        frameCache.clearMedia(id);
    mediaBin->refresh();
    audioDecoder.updateTimeline(&model);
    redrawNeeded = true;
    // Seeking to the same time refreshes the picture and pulls the playhead back if the timeline
    // became shorter: at 50 s with a duration now of 20 s, onSeek clamps it to 21 s.
    onSeek(playheadTime, false);
}
