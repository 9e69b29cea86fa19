/*
 * Receives what the background workers produce and stores it in the model, then refreshes the view
 * that shows it. Jobs can outlive the project or clip they were started for, so results are
 * matched by id and source path before anything is written. Replacing a project also raises a
 * generation number and cancels the tracker and subtitle runs. Optical flow is requested from here
 * as well, when a clip is switched to that interpolation and has no finished flow file yet.
 */
#include "app/MainWindow.h"

#include "analysis/AudioAnalyzer.h"
#include "analysis/ObjectTracker.h"
#include "analysis/OpticalFlowGenerator.h"
#include "analysis/ProxyGenerator.h"
#include "analysis/ThumbnailGenerator.h"
#include "analysis/WaveformGenerator.h"
#include "app/AutoSubtitleRun.h"
#include "inspector/EffectControlsWidget.h"
#include "model/TimeMapping.h"
#include "panels/MediaBinWidget.h"
#include "playback/ClipPlaybackTiming.h"
#include "timeline/TimelineWidget.h"
#include "widgets/Translator.h"

#include <QStatusBar>

#include <cmath>

namespace {

// Copies element by element, as the workers deliver std::vector while the model keeps QList.
template <typename T> QList<T> toList(const std::vector<T>& values) {
    return QList<T>(values.cbegin(), values.cend());
}

} // namespace

void MainWindow::stopRunningJobs() {
    // Raised even when no tracker is running, because a finished job's signal may still be waiting
    // for delivery and must count as outdated.
    ++projectGeneration;
    if (objectTracker && objectTracker->isRunning()) {
        objectTracker->cancel();
        effectControls->setTrackingProgress(-1);
    }
    // A cancelled run may still be transcribing beside a newer one.
    for (AutoSubtitleRun* run : findChildren<AutoSubtitleRun*>(Qt::FindDirectChildrenOnly))
        run->abandon();
}

void MainWindow::connectWorkerResults() {
    connect(thumbnailGenerator, &ThumbnailGenerator::clipThumbnailReady, this,
            &MainWindow::onClipThumbnailReady);
    connect(thumbnailGenerator, &ThumbnailGenerator::binThumbnailReady, this,
            &MainWindow::onBinThumbnailReady);
    connect(waveformGenerator, &WaveformGenerator::waveformReady, this, &MainWindow::onWaveformReady);
    connect(audioAnalyzer, &AudioAnalyzer::analysisReady, this, &MainWindow::onAnalysisReady);
    connect(proxyGenerator, &ProxyGenerator::proxyReady, this, &MainWindow::onProxyReady);
    connect(opticalFlowGenerator, &OpticalFlowGenerator::opticalFlowReady, this,
            &MainWindow::onOpticalFlowReady);
    connect(timelineWidget, &TimelineWidget::interpolationChanged, this, &MainWindow::onInterpolationChanged);
}

MediaSource* MainWindow::mediaForResult(int mediaId, const QString& sourcePath) {
    // A job that ran while the project was replaced reports an id that the
    // next project may use for another file.
    MediaSource* entry = model.findMedia(mediaId);
    // Both must match: if id 7 was a.mp4 and now names b.mp4, a late result for a.mp4 yields
    // nullptr and the caller drops it.
    return entry && entry->path == sourcePath ? entry : nullptr;
}

// A clip has no path of its own here, so the check goes through its media entry. A null return
// covers a deleted clip, a missing entry and a different file alike.
Clip* MainWindow::clipForResult(int clipId, const QString& sourcePath) {
    Clip* clip = model.findClip(clipId);
    if (!clip)
        return nullptr;
    const MediaSource* entry = model.findMedia(clip->mediaId);
    return entry && entry->path == sourcePath ? clip : nullptr;
}

void MainWindow::onClipThumbnailReady(int clipId, const QImage& image, const QString& sourcePath) {
    Clip* clip = clipForResult(clipId, sourcePath);
    if (!clip)
        return;
    clip->thumbnail = image;
    clip->thumbnailReady = true;
    timelineWidget->update();
}

void MainWindow::onBinThumbnailReady(int mediaId, const QImage& image, const QString& sourcePath) {
    // The entry is looked up just as a test; the picture goes to the bin, not into the model.
    if (mediaForResult(mediaId, sourcePath))
        mediaBin->updateThumbnail(mediaId, image);
}

void MainWindow::onWaveformReady(int mediaId, const std::vector<std::uint8_t>& peaks,
                                 const QString& sourcePath) {
    MediaSource* entry = mediaForResult(mediaId, sourcePath);
    if (!entry)
        return;
    entry->waveform = toList(peaks);
    entry->waveformReady = true;
    timelineWidget->update();
}

void MainWindow::onAnalysisReady(int mediaId, const std::vector<double>& beats, const std::vector<float>& low,
                                 const std::vector<float>& mid, const std::vector<float>& high,
                                 const std::vector<std::vector<float>>& spectrum, const QString& sourcePath) {
    MediaSource* entry = mediaForResult(mediaId, sourcePath);
    if (!entry)
        return;
    entry->beatMarkers = toList(beats);
    entry->energyLow = toList(low);
    entry->energyMid = toList(mid);
    entry->energyHigh = toList(high);
    // Emptied first because the frames are appended one by one; a second analysis would otherwise
    // lengthen the first.
    entry->spectrum.clear();
    entry->spectrum.reserve(qsizetype(spectrum.size()));
    for (const std::vector<float>& frame : spectrum)
        entry->spectrum.append(toList(frame));
    // Set after the lists are filled, so the entry is not marked ready with partial data.
    entry->analysisReady = true;
    timelineWidget->update();
}

void MainWindow::onProxyReady(int mediaId, const QString& proxyPath, const QString& sourcePath) {
    MediaSource* entry = mediaForResult(mediaId, sourcePath);
    if (!entry)
        return;
    entry->proxyPath = proxyPath;
    entry->proxyReady = true;
    // The proxy path and flag are stored before this call, so the reload can find them in the
    // entry.
    reloadMediaDecoders(mediaId);
}

void MainWindow::onOpticalFlowReady(int clipId, const QString& outPath, const QString& sourcePath) {
    Clip* clip = clipForResult(clipId, sourcePath);
    if (!clip)
        return;
    clip->opticalFlowPath = outPath;
    clip->opticalFlowReady = true;
    // The clip's decoder and the frames cached under its optical flow key may stem from an earlier
    // flow file, so both are dropped before the seek draws the preview again.
    activeDecoders.erase(clipId);
    frameCache.clearMedia(ClipPlaybackTiming::opticalFlowKey(clipId));
    redrawNeeded = true;
    onSeek(playheadTime, false);
    statusBar()->showMessage(Translator::tr("Optical Flow Applied Successfully!"), 3000);
}

void MainWindow::onInterpolationChanged(int clipId, int mode) {
    const Clip* clip = model.findClip(clipId);
    if (!clip)
        return;
    // Other modes, and a flow file that is already there, need nothing generated; a redraw at the
    // playhead is enough.
    if (mode != int(TimeInterpolation::OpticalFlow) || clip->opticalFlowReady) {
        redrawNeeded = true;
        onSeek(playheadTime, false);
        return;
    }
    const MediaSource* entry = model.findMedia(clip->mediaId);
    if (!entry)
        return;
    const TimeMapping::SourceRange range = TimeMapping::sourceRange(*clip);
    const double rate = std::abs(TimeMapping::effectiveRate(*clip));
    // Takes the start and length of the source range, not its end. The frame rate is set so that
    // the clip has one frame per project frame: at 30 fps and rate 0.5 it asks for 60 per source
    // second, so a 4 s clip showing 2 s of source gets 120 frames.
    opticalFlowGenerator->requestOpticalFlow(clipId, entry->path, range.begin, range.end - range.begin,
                                             model.projectSettings.fps / rate);
    statusBar()->showMessage(
        Translator::tr("Generating Optical Flow Proxy... Playback will update when finished."), 5000);
}

void MainWindow::refreshAllThumbnails() {
    // Bin thumbnails stay queued: only the timeline's own requests are redone.
    thumbnailGenerator->clearClipRequests();
    for (const Clip& clip : std::as_const(model.clips)) {
        // Clips that already have their picture are skipped, so repeated calls queue just what is
        // still lacking.
        if (clip.type != ClipType::Video || clip.thumbnailReady)
            continue;
        const MediaSource* media = model.findMedia(clip.mediaId);
        if (!media || !media->hasVideo || media->path.isEmpty() || media->isMissing)
            continue;
        // Asks for sourceIn plus half the clip's duration: 3 and 4 give second 5.
        thumbnailGenerator->requestClipThumb(clip.id, media->path, clip.sourceIn + clip.duration * 0.5);
    }
    // Callers also rely on this step: besides the thumbnails, the audio decoder is given the
    // current timeline.
    audioDecoder.updateTimeline(&model);
}
