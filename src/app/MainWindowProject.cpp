/*
 * Opens a project: the JSON is read, the queued analysis work and the undo stack are cleared, and
 * the model is filled from the document. If the model accepts it, the panels, decoders and caches
 * are reset, thumbnails and analyses are requested anew, and the path becomes the current project.
 * The order matters, since the requests and the preview refresh read the new model.
 */
#include "app/MainWindow.h"

#include "analysis/AudioAnalyzer.h"
#include "analysis/AudioToolsWidget.h"
#include "analysis/ThumbnailGenerator.h"
#include "analysis/WaveformGenerator.h"
#include "app/Translator.h"
#include "inspector/EffectControlsWidget.h"
#include "panels/MediaBinWidget.h"
#include "timeline/TimelineWidget.h"

#include <QFile>
#include <QJsonDocument>
#include <QMessageBox>
#include <QUndoStack>

namespace {

QString translated(const char* english) {
    return Translator::instance().translate(QString::fromUtf8(english));
}

} // namespace

void MainWindow::loadProjectFromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QMessageBox::warning(this, translated("Error"), translated("Could not open project file:\n") + path);
        return;
    }
    // A document that does not parse reads as an empty project, which the
    // model refuses below.
    const QJsonObject document = QJsonDocument::fromJson(file.readAll()).object();

    waveformGenerator->clearQueue();
    audioAnalyzer->clearQueue();
    thumbnailGenerator->clearQueue();
    // The commands describe edits to the clips about to be replaced, so they go before the model
    // changes.
    undoStack->clear();

    if (!model.fromJson(document)) {
        QMessageBox::critical(
            this, translated("Error"),
            translated("Failed to parse the project file. It may be corrupted or from a newer version."));
        return;
    }

    mediaBin->refresh();
    effectControls->setTargetClip(-1);
    audioTools->setTargetClips(-1, -1);
    timelineWidget->setDuration(model.duration);

    activeDecoders.clear();
    decoderPool.clear();
    seekTargets.clear();
    lastFrames.clear();
    shaderImageCache.clear();
    frameCache.clearAll();
    frameCache.setCapacity(300);
    redrawNeeded = true;
    playheadTime = 0.0;
    timelineWidget->setPosition(0.0);
    refreshPreviewAtPlayhead();
    refreshAllThumbnails();
    requestMediaAnalyses();

    // Reached only after the model accepted the document, so a refused file leaves the current
    // path and title alone.
    currentProjectPath = path;
    undoStack->setClean();
    updateWindowTitle(true);
    audioDecoder.updateTimeline(&model);
}

void MainWindow::requestMediaAnalyses() {
    for (const MediaSource& media : std::as_const(model.media)) {
        // The bin picture is taken from the middle: a 10 s entry asks for second 5.
        thumbnailGenerator->requestBinThumb(media.id, media.path, media.duration * 0.5);
        waveformGenerator->requestWaveform(media.id, media.path);
        if (media.hasAudio)
            audioAnalyzer->requestAnalysis(media.id, media.path);
    }
}
