/*
 * Turns a line drawn on the preview into a motion-tracking job and the job's results into
 * keyframes on the clip. The start request stores what to track and puts the video widget into
 * tracking mode; the finished line is converted to tracker units and starts the worker thread. Its
 * results are mapped back to project units and clip time and pushed as one undo step. Every run
 * that reports back is checked against the project it was started for. Manual tracking and mask
 * selection share the transform editing state kept in the window.
 */
#include "app/MainWindow.h"

#include "analysis/ObjectTracker.h"
#include "inspector/EffectControlsWidget.h"
#include "model/LocalMaskEditCommand.h"
#include "model/TimeMapping.h"
#include "viewer/LayerTransform.h"
#include "viewer/VideoWidget.h"
#include "widgets/Translator.h"

#include <QAction>
#include <QStatusBar>
#include <QUndoStack>

#include <cmath>
#include <numbers>

namespace {

constexpr int kNoticeMs = 5000;

// The tracker measures in the picture fitted into 1920 x 1080; the clip's
// unturned, unscaled frame holds the picture fitted into the project.
struct TrackerUnits {
    QSizeF fitted;    // in the project
    QSizeF reference; // in the tracker's units
    QSizeF project;

    // Without a usable media size the project size stands in, because the conversions below divide
    // by sizes derived from the picture. A 1440 x 1080 picture in a 1280 x 720 project gives
    // fitted 960 x 720 and reference 1440 x 1080.
    TrackerUnits(const MediaSource* media, QSize projectSize) : project(projectSize) {
        QSize picture = media ? QSize(media->width, media->height) : QSize();
        if (picture.width() < 1 || picture.height() < 1)
            picture = projectSize;
        fitted = LayerTransform::fittedSize(picture.width(), picture.height(), projectSize.width(),
                                            projectSize.height());
        reference = LayerTransform::fittedSize(picture.width(), picture.height(),
                                               int(ObjectTracker::kReferenceWidth),
                                               int(ObjectTracker::kReferenceHeight));
    }
    // Takes off the project's side bars, scales, then adds the tracker's bars. With the sizes
    // above, (160, 0) becomes (0, 0) in the picture and (240, 0) in the tracker; the centre (640,
    // 360) lands on (960, 540).
    QPointF toReference(QPointF canvas) const {
        const QPointF inPicture = canvas - QPointF(project.width() - fitted.width(), project.height() - fitted.height()) / 2.0;
        return QPointF(inPicture.x() * reference.width() / fitted.width(),
                       inPicture.y() * reference.height() / fitted.height()) +
               QPointF(ObjectTracker::kReferenceWidth - reference.width(),
                       ObjectTracker::kReferenceHeight - reference.height()) / 2.0;
    }
    // Exact inverse of toReference, so a change to one must be made in the other: (960, 540) comes
    // back as (640, 360).
    QPointF fromReference(QPointF units) const {
        const QPointF inPicture = units - QPointF(ObjectTracker::kReferenceWidth - reference.width(),
                                                  ObjectTracker::kReferenceHeight - reference.height()) / 2.0;
        return QPointF(inPicture.x() * fitted.width() / reference.width(),
                       inPicture.y() * fitted.height() / reference.height()) +
               QPointF(project.width() - fitted.width(), project.height() - fitted.height()) / 2.0;
    }
};

// The scale is used as a divisor, so values closer to zero than 0.001 count as 1. The sign is
// kept: -0.5 stays -0.5, so a mirrored clip is still converted correctly.
double heldScale(double scale) {
    return std::abs(scale) < 0.001 ? 1.0 : scale;
}

// Rotates about the origin; 90 degrees take (1, 0) to (0, 1). Callers subtract the pivot first.
QPointF turned(QPointF v, double degrees) {
    const double a = degrees * std::numbers::pi / 180.0;
    return {v.x() * std::cos(a) - v.y() * std::sin(a), v.x() * std::sin(a) + v.y() * std::cos(a)};
}

} // namespace

void MainWindow::connectTracking() {
    connect(objectTracker, &ObjectTracker::trackingFinished, this, &MainWindow::onTrackingFinished);
    // A job started for an earlier project reports to nobody.
    connect(objectTracker, &ObjectTracker::progressUpdated, this, [this](int percent) {
        if (trackingJobIsCurrent())
            effectControls->setTrackingProgress(percent);
    });
    // Errors pass the same test as progress; the finished signal is tested inside
    // onTrackingFinished.
    connect(objectTracker, &ObjectTracker::trackingError, this, [this](const QString& message) {
        if (trackingJobIsCurrent())
            endTrackingRun(message);
    });
    connect(videoWidget, &VideoWidget::trackingLineComplete, this, &MainWindow::onTrackingLineSelected);
    connect(effectControls, &EffectControlsWidget::maskSelected, this, &MainWindow::onMaskSelected);
    connect(effectControls, &EffectControlsWidget::startTrackingRequested, this,
            &MainWindow::onStartTrackingRequested);
    connect(effectControls, &EffectControlsWidget::manualTrackToggled, this, &MainWindow::onManualTrackToggled);
}

void MainWindow::endTrackingRun(const QString& english) {
    statusBar()->showMessage(Translator::instance().translate(english), kNoticeMs);
    effectControls->setTrackingProgress(-1);
}

// No job starts here. The three choices wait in the window until onTrackingFinished writes the
// keys, while the completed line leads to onTrackingLineSelected.
void MainWindow::onStartTrackingRequested(int clipId, bool trackPos, bool trackRot, bool trackScale) {
    if (gestureUnderWay())
        return;
    trackPosFlag = trackPos;
    trackRotFlag = trackRot;
    trackScaleFlag = trackScale;
    videoWidget->enterTrackingMode(clipId);
}

void MainWindow::onTrackingLineSelected(int clipId, QLineF line) {
    // A running job is never reconfigured; its own run ends in the panel.
    if (objectTracker->isRunning()) {
        statusBar()->showMessage(Translator::instance().translate(QStringLiteral("Tracking is already running.")),
                                 kNoticeMs);
        return;
    }
    const Clip* clip = model.findClip(clipId);
    const MediaSource* media = clip ? model.findMedia(clip->mediaId) : nullptr;
    if (!clip || !media) {
        endTrackingRun(QStringLiteral("The clip to track is no longer in the project."));
        return;
    }
    // The end is exclusive: at exactly clip->end() the clip is no longer under the playhead and
    // the request is refused.
    if (playheadTime < clip->start || playheadTime >= clip->end()) {
        endTrackingRun(QStringLiteral("Put the playhead on the clip to track it."));
        return;
    }
    // The clip's properties are read in time counted from its start: a clip at 2 s with the
    // playhead at 3.5 s gives 1.5.
    const double t = playheadTime - clip->start;
    const double w = model.projectSettings.width;
    const double h = model.projectSettings.height;
    const QPointF position(w / 2.0 + clip->posX.getValue(t), h / 2.0 + clip->posY.getValue(t));
    // The whole scale the picture is drawn with, auto scale included.
    const double autoScale = clip->autoScale.getValue(t);
    const double sx = heldScale(clip->scaleX.getValue(t) * autoScale);
    const double sy = heldScale(clip->scaleY.getValue(t) * autoScale);
    const double rotation = clip->rotation.getValue(t);
    const TrackerUnits units(media, QSize(int(w), int(h)));
    // Undoes the clip's placement in reverse: move to its centre, turn back, divide by the scale.
    // Turning must come before the division, as the scale runs along the picture's own axes. In a
    // 1920 x 1080 project, with the clip centred at (1060, 540), scale 2 and no rotation, the
    // point (1260, 540) becomes (1060, 540) in the unscaled frame.
    const auto intoPicture = [&](QPointF p) {
        const QPointF q = turned(p - position, -rotation);
        return units.toReference(QPointF(q.x() / sx + w / 2.0, q.y() / sy + h / 2.0));
    };
    const TimeMapping::SourceRange range = TimeMapping::sourceRange(*clip);
    trackingRate = std::abs(TimeMapping::effectiveRate(*clip));
    // stopRunningJobs raises projectGeneration, so the number noted here ties the job to the
    // project it began in.
    trackingGeneration = projectGeneration;
    // The job is set up before start, while the thread is known to be idle from the check at the
    // top.
    objectTracker->setupTracking(clip->id, media->path, range.begin, range.end,
                                 TimeMapping::sourceTimeAt(*clip, playheadTime),
                                 QLineF(intoPicture(line.p1()), intoPicture(line.p2())));
    objectTracker->start(QThread::InheritPriority);
}

void MainWindow::onTrackingFinished(int clipId, QPointF initialCenter, QMap<double, TrackedTransform> results) {
    // The clip id may name a clip of the project that replaced the tracked one.
    if (!trackingJobIsCurrent())
        return;
    // Its command holds the whole clip, which a drag is changing right now.
    if (gestureUnderWay()) {
        // The captures are copies, so the results outlive this call. Running the whole method
        // again repeats the project and clip checks, since either may have changed by the end of
        // the gesture.
        afterGesture([=, this] { onTrackingFinished(clipId, initialCenter, results); });
        return;
    }
    const Clip* clip = model.findClip(clipId);
    if (!clip) {
        endTrackingRun(QStringLiteral("The tracked clip is no longer in the project."));
        return;
    }
    if (results.isEmpty()) {
        endTrackingRun(QStringLiteral("Tracking found nothing to follow."));
        return;
    }
    Clip after = *clip;
    ClipTracker& tracker = after.tracker;
    tracker.enabled = true;
    // All four channels are emptied so that keys of an earlier run cannot mix with the new ones; a
    // channel whose flag is off receives none.
    for (AnimatableProperty* channel : {&tracker.offsetX, &tracker.offsetY, &tracker.scale, &tracker.rotation}) {
        channel->keyframed = true;
        channel->keys.clear();
    }
    const TrackerUnits units(model.findMedia(clip->mediaId),
                             QSize(model.projectSettings.width, model.projectSettings.height));
    const QPointF canvasCentre(model.projectSettings.width / 2.0, model.projectSettings.height / 2.0);
    for (auto it = results.cbegin(); it != results.cend(); ++it) {
        // Where the clip shows that source frame, also when it plays backwards.
        const double k = TimeMapping::timelineTimeAt(*clip, it.key()) - clip->start;
        // Allows 0.01 s of slack at both ends: for a 4 s clip a key at 4.005 is kept and one at
        // 4.02 is dropped.
        if (k < -0.01 || k > clip->duration + 0.01)
            continue;
        if (trackPosFlag) {
            // The stored offset is the tracked point's distance from the canvas centre, not its
            // movement since the first frame. With the 1280 x 720 example, an initial centre of
            // (960, 540) and dx 30 give (660, 360), stored as (20, 0).
            const QPointF point =
                units.fromReference(initialCenter + QPointF(it->dx, it->dy)) - canvasCentre;
            tracker.offsetX.keys.insert(k, point.x());
            tracker.offsetY.keys.insert(k, point.y());
        }
        if (trackScaleFlag)
            tracker.scale.keys.insert(k, it->scale);
        if (trackRotFlag)
            tracker.rotation.keys.insert(k, it->rotation);
    }
    // The command gets the clip before and after, so undo brings back the earlier tracker keys
    // too.
    undoStack->push(new LocalMaskEditCommand(&model, clip->id, *clip, after));
    effectControls->setTrackingProgress(100);
    onSeek(playheadTime, false);
}

void MainWindow::onManualTrackToggled(bool on) {
    manualTrackMode = on;
    // A clip already being edited keeps its state; otherwise the first selected clip enters
    // transform editing with a centred pivot and no mask. Switching off clears just the mode flag.
    if (on && editClipId == -1) {
        const QList<int> selected = model.getSelectedIndices();
        if (!selected.isEmpty()) {
            const Clip& clip = model.clips[selected.first()];
            transformEditMode = true;
            pivotOffsetX = 0.0;
            pivotOffsetY = 0.0;
            editMaskIndex = -1;
            editClipId = clip.id;
            dragStartClip = clip;
        }
    }
    videoWidget->update();
}

void MainWindow::onMaskSelected(int maskIndex) {
    if (!transformEditMode)
        return;
    editMaskIndex = maskIndex;
    videoWidget->update();
}

void MainWindow::toggleManualTrack() {
    if (gestureUnderWay())
        return;
    const QList<int> selected = model.getSelectedIndices();
    if (selected.isEmpty())
        return;
    const Clip* clip = model.findClip(model.clips[selected.first()].id);
    // The new state is the opposite of the first selected clip's tracker.enabled, not of
    // manualTrackMode, and it is handed to the panel.
    effectControls->setManualTrackMode(!clip->tracker.enabled);
}

// An abandoned line drawing ends the inspector's run as well.
bool MainWindow::cancelTrackingLine() {
    // The return value tells the caller whether there was a line to abandon.
    if (!videoWidget->isAwaitingTrackingLine())
        return false;
    videoWidget->cancelTrackingMode();
    effectControls->setTrackingProgress(-1);
    return true;
}

// Blocks until the thread has ended, unlike stopRunningJobs, which cancels without waiting. The
// cancel must come first, or the wait would last for the rest of the job.
void MainWindow::stopTracker() {
    if (objectTracker && objectTracker->isRunning()) {
        objectTracker->cancel();
        objectTracker->wait();
    }
}
