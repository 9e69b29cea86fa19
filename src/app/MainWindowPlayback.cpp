#include "app/MainWindow.h"

#include "analysis/ThumbnailGenerator.h"
#include "app/VUMeterWidget.h"
#include "inspector/EffectControlsWidget.h"
#include "model/SaturatingCast.h"
#include "panels/AudioToolsWidget.h"
#include "timeline/TimelineWidget.h"
#include "viewer/RenderLayerBuilder.h"
#include "viewer/VideoWidget.h"
#include "widgets/EditorSettings.h"
#include "widgets/Translator.h"

#include <QAction>
#include <QDateTime>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The audio clock may be this far from the picture before the audio is re-seeked.
constexpr double audioResyncThreshold = 0.1;
// Stopping snaps the picture to the sound when they are this close.
constexpr double stopSnapThreshold = 0.2;
constexpr qint64 decoderWaitLimitMs = 1000;
constexpr double playheadMoveThreshold = 0.001;
constexpr double sameTimeThreshold = 0.0001;
constexpr double rewindMargin = 0.05;
// While playing, the widgets around the preview repaint at least this often
// when no new picture comes (a still, a pause in the video, audio alone).
constexpr qint64 playheadDisplayIntervalMs = 40;

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

double frameRateOf(const ProjectSettings& settings) {
    return settings.fps < 1.0 ? 30.0 : settings.fps;
}

} // namespace

void MainWindow::connectPlaybackEngine() {
    const QVariant budgetMiB = EditorSettings::open()->value(QString::fromLatin1(PlaybackMemory::kSettingKey),
                                                             PlaybackMemory::kDefaultMiB);
    playbackMemory = PlaybackMemory::fromMiB(budgetMiB.toLongLong());
    frameCache.setByteLimit(playbackMemory.cacheBytes());
    connect(renderTimer, &QTimer::timeout, this, &MainWindow::renderLoop);
    connect(accurateSeekTimer, &QTimer::timeout, this, &MainWindow::triggerAccurateSeek);
    connect(idleCacheTimer, &QTimer::timeout, this, &MainWindow::onIdleCacheTriggered);
    connect(debugTimer, &QTimer::timeout, this, &MainWindow::debugLoop);
    connect(timelineWidget, &TimelineWidget::seekRequested, this, &MainWindow::onSeek);
    connect(timelineWidget, &TimelineWidget::trackPropertyChanged, this, &MainWindow::onTrackPropertyChanged);
    connect(effectControls, &EffectControlsWidget::seekRequested, this, &MainWindow::onSeek);
    if (playButton)
        connect(playButton, &QPushButton::clicked, this, &MainWindow::togglePlayPause);
}

PlayheadResolver MainWindow::playheadResolver() {
    return PlayheadResolver(
        model, PlayheadResolver::withinMemory(
                   {activeDecoders, decoderPool, seekTargets, lastFrames, frameCache, failedOpens}, playbackMemory, model));
}

void MainWindow::resolvePlayheadState(bool, bool force, bool fast) {
    playheadResolver().resolve(RenderLayerBuilder::activeClips(model, playheadTime), playheadTime,
                               playbackState == PlaybackState::Playing, force, fast);
    if (!playheadDisplaysHeld)
        showPlayheadAround();
}

void MainWindow::showPlayheadAround() {
    timelineWidget->setPosition(playheadTime);
    updateTimeLabel();
    if (effectControls)
        effectControls->updatePlayheadTime(playheadTime);
    if (audioTools)
        audioTools->updatePlayheadTime(playheadTime);
}

void MainWindow::dispatchSeekInternal(double time, bool fast, bool) {
    resolvePlayheadState(false, true, fast);
    playheadResolver().recordSeekTargets(RenderLayerBuilder::activeClips(model, time), time);
}

void MainWindow::reloadMediaDecoders(int mediaId) {
    playheadResolver().reloadMedia(mediaId);
    // The timeline's pictures of the medium's clips are out of date as well.
    for (Clip& clip : model.clips) {
        if (clip.mediaId == mediaId)
            clip.thumbnailReady = false;
    }
    redrawNeeded = true;
    onSeek(playheadTime, false);
    if (const MediaSource* media = model.findMedia(mediaId))
        thumbnailGenerator->requestBinThumb(mediaId, media->path, 2.5);
    refreshAllThumbnails();
}

void MainWindow::renderLoop() {
    runWorkHeldForGesture();
    const bool gesture = previewDragUnderWay();
    bool renderDue = redrawNeeded.exchange(false) || gesture || isPlaying ||
                     std::abs(playheadTime - lastRenderedPlayhead) > playheadMoveThreshold;

    if (pendingScrubTime >= 0.0 && nowMs() - lastFastSeekMs >= scrubThrottleMs) {
        dispatchSeekInternal(pendingScrubTime, true, false);
        lastFastSeekMs = nowMs();
        pendingScrubTime = -1.0;
    }
    if (playbackState == PlaybackState::Playing)
        advancePlayheadFromAudioClock();

    const bool visible = RenderLayerBuilder::somethingVisible(model, playheadTime);
    // Every clip of its active range is serviced, so the incoming clip of a
    // transition gets fresh frames before its own start.
    if (!gesture && playheadResolver().serviceDecoders(RenderLayerBuilder::activeClipIds(model, playheadTime),
                                                       isPlaying, scrubMode, visible))
        renderDue = true;
    bool newPicture = false;
    if (renderDue) {
        lastRenderedPlayhead = playheadTime;
        newPicture = composeFrame();
    }
    if (!isPlaying) {
        // Every tick, so the meter falls back to silence once the sound stops.
        feedMeter();
        showCapturedCanvas();
        return;
    }
    // Every repaint flushes the whole window: the playhead's widgets and the
    // meter repaint in the flush of the preview's next picture, not in one
    // of their own between two pictures.
    if (newPicture || nowMs() - lastPlayheadDisplayMs >= playheadDisplayIntervalMs) {
        lastPlayheadDisplayMs = nowMs();
        showPlayheadAround();
        feedMeter();
        showCapturedCanvas();
    }
}

void MainWindow::advancePlayheadFromAudioClock() {
    if (waitingForDecoders) {
        const bool settled =
            !playheadResolver().anyDecoderSeeking() || nowMs() - waitStartMs > decoderWaitLimitMs;
        if (settled) {
            waitingForDecoders = false;
            if (std::abs(audioDecoder.getAudioClock() - playheadTime) > audioResyncThreshold)
                audioDecoder.seek(playheadTime);
            audioDecoder.play();
        }
    }
    const double clock = audioDecoder.getAudioClock();
    if (!waitingForDecoders && clock >= 0.0)
        playheadTime = clock;
    if (playheadTime >= model.duration) {
        playheadTime = model.duration;
        setPlaybackState(PlaybackState::Stopped);
    } else {
        playheadDisplaysHeld = true;
        resolvePlayheadState(true, false, false);
        playheadDisplaysHeld = false;
    }
}

bool MainWindow::composeFrame() {
    std::vector<RenderLayer> layers;
    if (RenderLayerBuilder::somethingVisible(model, playheadTime)) {
        const RenderLayerBuilder::HeldFrame held{previewDragUnderWay(), editClipId, dragHeldFrame};
        layers = RenderLayerBuilder::build(model, playheadTime, lastFrames, held, shaderImageCache);
    }
    const bool changed =
        videoWidget->renderComposition(layers, model.projectSettings.width, model.projectSettings.height);
    scopesDirty = true;
    return changed;
}

void MainWindow::feedMeter() {
    float left = 0.0f;
    float right = 0.0f;
    audioDecoder.getPeaks(left, right);
    if (vuMeter)
        vuMeter->setLevels(left, right);
}

void MainWindow::onSeek(double time, bool fast) {
    redrawNeeded = true;
    const double oldPlayhead = playheadTime;
    const double requested = std::isnan(time) ? 0.0 : time;
    playheadTime = std::min(model.duration + 1.0, std::max(requested, 0.0));

    // Re-seeking the same time while stopped refreshes without scrolling the view.
    const bool sameTime = std::abs(requested - oldPlayhead) <= sameTimeThreshold && !isPlaying;
    const bool follow = timelineWidget->followPlayhead;
    if (sameTime)
        timelineWidget->followPlayhead = false;
    timelineWidget->setPosition(playheadTime);
    timelineWidget->followPlayhead = follow;

    updateTimeLabel();
    if (effectControls)
        effectControls->updatePlayheadTime(playheadTime);
    idleCacheTimer->stop();

    if (isPlaying) {
        if (fast)
            accurateSeekTimer->stop();
        audioDecoder.seek(playheadTime);
        waitingForDecoders = true;
        waitStartMs = nowMs();
        dispatchSeekInternal(time, true, false);
        return;
    }
    if (fast) {
        accurateSeekTimer->stop();
        scrubMode = true;
        pendingScrubTime = time;
        lastScrubTime = -1.0;
        if (nowMs() - lastFastSeekMs >= scrubThrottleMs) {
            dispatchSeekInternal(time, true, false);
            lastFastSeekMs = nowMs();
            pendingScrubTime = -1.0;
        }
        lastScrubTime = playheadTime;
        accurateSeekTimer->start(200);
    } else {
        scrubMode = false;
        pendingScrubTime = -1.0;
        accurateSeekTimer->stop();
        dispatchSeekInternal(time, false, false);
    }
    if (playbackState == PlaybackState::Stopped)
        idleCacheTimer->start(500);
}

void MainWindow::relabelPlayPause(const char* english) {
    const QString text = Translator::instance().translate(QString::fromUtf8(english));
    if (QAction* action = actions.value(QStringLiteral("Play/Pause")))
        action->setText(text);
    if (playButton)
        playButton->setText(text);
}

void MainWindow::setPlaybackState(PlaybackState state) {
    const PlaybackState wanted =
        state == PlaybackState::Playing ? PlaybackState::Playing : PlaybackState::Stopped;
    if (wanted == playbackState)
        return;
    redrawNeeded = true;
    playbackState = wanted;
    isPlaying = wanted == PlaybackState::Playing;

    if (isPlaying) {
        idleCacheTimer->stop();
        relabelPlayPause("Pause");
        scrubMode = false;
        if (playheadResolver().startPlayback(playheadTime)) {
            // The sound waits until the pictures are there.
            waitingForDecoders = true;
            waitStartMs = nowMs();
            audioDecoder.pause();
        } else {
            waitingForDecoders = false;
            if (std::abs(audioDecoder.getAudioClock() - playheadTime) > audioResyncThreshold)
                audioDecoder.seek(playheadTime);
            audioDecoder.play();
        }
        if (!renderTimer->isActive())
            renderTimer->start(16);
        return;
    }

    relabelPlayPause("Play");
    audioDecoder.pause();
    playheadResolver().pauseAll();
    // The picture stops where the sound stopped, never past the end.
    const double clock = audioDecoder.getAudioClock();
    if (std::abs(clock - playheadTime) < stopSnapThreshold)
        playheadTime = std::min(clock, model.duration);
    resolvePlayheadState(false, false, false);
    idleCacheTimer->start(500);
}

void MainWindow::togglePlayPause() {
    if (playbackState == PlaybackState::Playing) {
        setPlaybackState(PlaybackState::Stopped);
        return;
    }
    if (playheadTime >= model.duration - rewindMargin)
        onSeek(0.0, false);
    setPlaybackState(PlaybackState::Playing);
}

void MainWindow::onArrowKeyStep(int direction, bool repeat) {
    if (playbackState == PlaybackState::Playing)
        setPlaybackState(PlaybackState::Stopped);
    const double fps = frameRateOf(model.projectSettings);
    double step = 1.0 / fps;
    if (repeat)
        step *= direction == -1 ? 4.0 : 2.0;
    // std::round rounds halves away from zero, so the playhead lands on the frame grid.
    double t = std::round((playheadTime + direction * step) * fps) / fps;
    t = t > 0.0 ? t : 0.0;
    t = std::min(t, model.duration + 1.0);
    onSeek(t, repeat);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        if (cancelTrackingLine())
            return event->accept();
        if (transformEditMode) {
            transformEditMode = false;
            videoWidget->update(); // the handles go at once
        }
        event->accept();
        return;
    case Qt::Key_Right:
    case Qt::Key_Left:
        // Frame steps never interrupt playback.
        if (!isPlaying)
            onArrowKeyStep(event->key() == Qt::Key_Right ? 1 : -1, event->isAutoRepeat());
        event->accept();
        return;
    default:
        QMainWindow::keyPressEvent(event);
    }
}

void MainWindow::keyReleaseEvent(QKeyEvent* event) {
    const bool arrow = event->key() == Qt::Key_Left || event->key() == Qt::Key_Right;
    if (!event->isAutoRepeat() && arrow && !isPlaying)
        onSeek(playheadTime, false);
    QMainWindow::keyReleaseEvent(event);
}

void MainWindow::updateTimeLabel() {
    if (!timeLabel)
        return;
    double fps = model.projectSettings.fps;
    if (!(fps >= 1.0))
        fps = 30.0;
    // A project file may hold any rate and duration: held at the integers' range.
    const qint64 framesPerSecond = saturatingCast<qint64>(std::round(fps));
    const qint64 total = saturatingCast<qint64>(std::round(fps * playheadTime));
    const qint64 frames = total % framesPerSecond;
    const qint64 seconds = total / framesPerSecond;
    const QString text = QStringLiteral("%1:%2.%3")
                             .arg(seconds / 60, 2, 10, QLatin1Char('0'))
                             .arg(seconds % 60, 2, 10, QLatin1Char('0'))
                             .arg(frames, 2, 10, QLatin1Char('0'));
    if (text.size() != timeLabel->text().size())
        fitTimeLabel(text);
    timeLabel->setText(text);
}

void MainWindow::fitTimeLabel(const QString& text) {
    // A label whose size follows its text asks the window to lay out again
    // (and to repaint all of it) whenever a digit changes its width: held at
    // the size of the widest digit in every digit's place, a time that keeps
    // its count of characters changes nothing but the label's own pixels.
    timeLabel->ensurePolished();
    const QFontMetrics metrics = timeLabel->fontMetrics();
    QChar widestDigit = QLatin1Char('0');
    for (char digit = '1'; digit <= '9'; ++digit) {
        if (metrics.horizontalAdvance(QLatin1Char(digit)) > metrics.horizontalAdvance(widestDigit))
            widestDigit = QLatin1Char(digit);
    }
    QString widest = text;
    for (QChar& character : widest) {
        if (character.isDigit())
            character = widestDigit;
    }
    const QMargins margins = timeLabel->contentsMargins();
    const int frame = 2 * timeLabel->margin();
    const int textWidth = std::max(metrics.horizontalAdvance(widest), metrics.boundingRect(widest).width());
    timeLabel->setFixedSize(textWidth + margins.left() + margins.right() + frame,
                            metrics.height() + margins.top() + margins.bottom() + frame);
}

void MainWindow::triggerAccurateSeek() {
    if (!isPlaying && lastScrubTime >= 0.0) {
        onSeek(lastScrubTime, false);
        lastScrubTime = -1.0;
    }
}

// Nothing is precomputed while idle; the timer marks the moment for it.
void MainWindow::onIdleCacheTriggered() {}

void MainWindow::debugLoop() {
    const AudioDebugStats stats = audioDecoder.getDebugStats();
    // Only news is printed: underruns that grew, or a ring running low while playing.
    const bool newUnderruns = stats.underruns > reportedUnderruns;
    const bool runningLow = isPlaying && stats.ringFill < stats.ringSize / 4;
    reportedUnderruns = stats.underruns;
    if (!newUnderruns && !runningLow)
        return;
    std::printf("[AUDIO DBG] Underruns=%d Ring=%d/%d\n", stats.underruns, stats.ringFill, stats.ringSize);
    std::fflush(stdout);
}

void MainWindow::onTrackPropertyChanged() {
    redrawNeeded = true;
    audioDecoder.updateTimeline(&model);
    resolvePlayheadState(false, false, false);
}
