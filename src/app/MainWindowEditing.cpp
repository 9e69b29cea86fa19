/*
 * Turns edit actions and timeline signals into undo steps, selection changes and refreshes.
 * gestureUnderWay joins the drags of timeline, preview and effect controls, and the edit actions
 * connected here do nothing while one lasts. Other work can wait in afterGesture until
 * runWorkHeldForGesture runs it. Keyboard focus decides whether Delete means bin entries,
 * keyframes or timeline items. After a clip edit, the preview, timeline or audio is brought up to
 * date from the model.
 */
#include "app/MainWindow.h"

#include "inspector/EffectControlsWidget.h"
#include "inspector/KeyframeTimelineWidget.h"
#include "model/ClipEdits.h"
#include "model/DeleteCommand.h"
#include "model/LocalRateEditCommand.h"
#include "model/SplitCommand.h"
#include "model/TransformClipCommand.h"
#include "panels/AudioToolsWidget.h"
#include "panels/MediaBinWidget.h"
#include "timeline/TimelineWidget.h"
#include "viewer/VideoWidget.h"

#include <QAction>
#include <QApplication>
#include <QToolButton>
#include <QUndoStack>

#include <algorithm>

void MainWindow::connectEditActions() {
    // The strings must match the keys in actions. An unknown key yields a null action, for which
    // connect prints a warning and the command stays dead.
    const std::pair<const char*, void (MainWindow::*)()> handlers[] = {
        {"Undo", &MainWindow::onUndo},
        {"Redo", &MainWindow::onRedo},
        {"Delete", &MainWindow::onDelete},
        {"Ripple Delete", &MainWindow::onLiftDelete},
        {"Split Clip", &MainWindow::onSplit},
        {"Select All", &MainWindow::onSelectAll},
        {"Deselect All", &MainWindow::onDeselectAll},
        {"Link/Unlink Audio/Video", &MainWindow::onToggleLink},
        {"Flip H", &MainWindow::onFlipHorizontal},
        {"Flip V", &MainWindow::onFlipVertical},
        {"Reverse Clip", &MainWindow::onReverseClip},
    };
    for (const auto& [id, slot] : handlers)
        connect(actions.value(QString::fromLatin1(id)), &QAction::triggered, this, slot);

    connect(flipHButton, &QToolButton::clicked, this, &MainWindow::onFlipHorizontal);
    connect(flipVButton, &QToolButton::clicked, this, &MainWindow::onFlipVertical);
    connect(timelineWidget, &TimelineWidget::selectionChanged, this, &MainWindow::onTimelineSelectionChanged);
    connect(timelineWidget, &TimelineWidget::clipsDropped, this, &MainWindow::onClipsDropped);
    connect(timelineWidget, &TimelineWidget::liftDeleteRequested, this, &MainWindow::onLiftDelete);
    connect(timelineWidget, &TimelineWidget::deleteRequested, this, &MainWindow::onDelete);
    connect(timelineWidget, &TimelineWidget::splitRequested, this, &MainWindow::onSplit);
    connect(timelineWidget, &TimelineWidget::reverseRequested, this, &MainWindow::onReverseClip);
}

// effectControls may be null, in which case it counts as having no drag.
bool MainWindow::gestureUnderWay() const {
    return timelineWidget->gestureInProgress() || previewDragUnderWay() ||
           (effectControls && effectControls->gestureInProgress());
}

// Runs the work at once or holds it, in order of arrival. Held work outlives the caller, so it
// must not capture references to the caller's locals.
void MainWindow::afterGesture(std::function<void()> work) {
    if (gestureUnderWay())
        workHeldForGesture.push_back(std::move(work));
    else
        work();
}

void MainWindow::runWorkHeldForGesture() {
    // A held result may itself wait again if a new drag began in between.
    while (!workHeldForGesture.empty() && !gestureUnderWay()) {
        // Moved out and erased before it runs, because the work may call afterGesture and grow
        // this vector, which would invalidate a reference to its front.
        const std::function<void()> work = std::move(workHeldForGesture.front());
        workHeldForGesture.erase(workHeldForGesture.begin());
        work();
    }
}

// Covers the same three places as gestureUnderWay. The preview drag ends as if the button had been
// released, undo step included.
void MainWindow::endGestures() {
    timelineWidget->endGesture();
    if (previewDragUnderWay())
        onPreviewRelease();
    if (effectControls)
        effectControls->endGesture();
}

// The focus normally sits on a child inside the bin, hence the ancestor test. focusWidget is null
// when no widget of the application has the focus.
bool MainWindow::mediaBinHasFocus() const {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == mediaBin || mediaBin->isAncestorOf(focus));
}

bool MainWindow::keyframeLanesHaveFocus() const {
    const QWidget* focus = QApplication::focusWidget();
    return focus && focus == effectControls->keyframeTimeline;
}

void MainWindow::stopIfPlaying() {
    if (playbackState == PlaybackState::Playing)
        setPlaybackState(PlaybackState::Stopped);
}

// The first selected clip of each kind, in list order, becomes the target. With audio 7, video 3
// and video 5 selected, the effect controls get 3 and the audio tools get 3 and 7; with audio 7
// alone, the effect controls get 7.
void MainWindow::onTimelineSelectionChanged() {
    int videoId = -1;
    int audioId = -1;
    bool editedClipSelected = false;
    for (const Clip& clip : std::as_const(model.clips)) {
        if (!clip.selected)
            continue;
        // A reference, so the assignment below fills videoId or audioId itself. Once that holds an
        // id, later clips of the same kind leave it alone.
        int& first = clip.isVideo() ? videoId : audioId;
        if (first < 0)
            first = clip.id;
        editedClipSelected |= clip.id == editClipId;
    }
    if (effectControls)
        effectControls->setTargetClip(videoId >= 0 ? videoId : audioId);
    if (audioTools)
        audioTools->setTargetClips(videoId, audioId);
    // The handles belong to the edited clip; they go when it leaves the selection.
    if (transformEditMode && (!editedClipSelected || model.clips.isEmpty())) {
        // editClipId stays set, because onPreviewRelease still needs it to push the undo step of a
        // drag under way.
        transformEditMode = false;
        videoWidget->update();
    }
}

// Also called after a paste, to bring length, drawing and thumbnails in line with the changed clip
// list.
void MainWindow::onClipsDropped() {
    redrawNeeded = true;
    timelineWidget->setDuration(model.duration);
    timelineWidget->update();
    // Also hands the audio engine the new clip list.
    refreshAllThumbnails();
    onSeek(playheadTime, false);
}

void MainWindow::onSelectAll() {
    if (gestureUnderWay())
        return;
    if (mediaBinHasFocus()) {
        mediaBin->selectAll();
        return;
    }
    bool changed = false;
    for (Clip& clip : model.clips) {
        // Reads the old flag before the next line overwrites it; in the other order changed would
        // stay false and the repaint would be skipped.
        changed |= !clip.selected;
        clip.selected = true;
    }
    if (changed)
        timelineWidget->update();
}

void MainWindow::onDeselectAll() {
    if (gestureUnderWay())
        return;
    if (mediaBinHasFocus()) {
        mediaBin->clearSelection();
        return;
    }
    bool changed = false;
    for (Clip& clip : model.clips) {
        changed |= clip.selected;
        clip.selected = false;
    }
    if (changed)
        timelineWidget->update();
}

void MainWindow::onToggleLink() {
    if (!gestureUnderWay())
        timelineWidget->toggleLinkSelection();
}

// Playback stops first, so clips do not change while they play. At the start of the history undo
// does nothing, so no check is needed.
void MainWindow::onUndo() {
    if (gestureUnderWay())
        return;
    stopIfPlaying();
    undoStack->undo();
    audioDecoder.updateTimeline(&model);
}

void MainWindow::onRedo() {
    if (gestureUnderWay())
        return;
    stopIfPlaying();
    undoStack->redo();
    audioDecoder.updateTimeline(&model);
}

// Pushed whatever the selection, so a split with nothing to cut is still an
// entry of the history.
void MainWindow::onSplit() {
    if (gestureUnderWay())
        return;
    // Stopping settles the playhead where the cut goes.
    stopIfPlaying();
    undoStack->push(new SplitCommand(&model, playheadTime));
    timelineWidget->update();
}

// ripple closes the gaps left by the deleted clips. Without targets nothing is pushed, so unlike
// onSplit this adds no empty entry to the history.
void MainWindow::deleteTargetsOfSelection(bool ripple) {
    const QList<int> targets = ClipEdits::deleteTargets(model, playheadTime);
    if (!targets.isEmpty())
        undoStack->push(new DeleteCommand(&model, targets, ripple));
}

// Closes the gaps it leaves; "Ripple Delete" (onLiftDelete) leaves them.
void MainWindow::onDelete() {
    if (gestureUnderWay())
        return;
    if (mediaBinHasFocus()) {
        mediaBin->deleteSelectedItems();
        return;
    }
    if (keyframeLanesHaveFocus()) {
        effectControls->keyframeTimeline->deleteKeyframes();
        return;
    }
    stopIfPlaying();
    // Tried in turn: a deleted transition ends the call before the gap is looked at, and clips are
    // deleted when neither applied.
    if (timelineWidget->deleteSelectedTransition() || timelineWidget->deleteSelectedGap())
        return;
    deleteTargetsOfSelection(true);
}

// Has no focus test and skips transitions and gaps, so it acts on clips even while the bin has the
// focus.
void MainWindow::onLiftDelete() {
    if (gestureUnderWay())
        return;
    stopIfPlaying();
    deleteTargetsOfSelection(false);
}

void MainWindow::pushFlip(bool horizontal) {
    if (gestureUnderWay())
        return;
    const ClipEdits::Flip flip = ClipEdits::flipSelection(
        model, horizontal ? ClipEdits::FlipAxis::Horizontal : ClipEdits::FlipAxis::Vertical);
    // An empty list means no clip to flip, so the history gets no entry. Otherwise push runs the
    // command's redo at once.
    if (flip.before.isEmpty())
        return;
    undoStack->push(new TransformClipCommand(&model, flip.before, flip.after));
    onSeek(playheadTime, false);
}

void MainWindow::onFlipHorizontal() {
    pushFlip(true);
}

void MainWindow::onFlipVertical() {
    pushFlip(false);
}

void MainWindow::onReverseClip() {
    if (gestureUnderWay())
        return;
    LocalRateEditCommand* command = LocalRateEditCommand::reversingSelection(&model);
    // Null means there is nothing to reverse, and push must not be given null. Once pushed, the
    // command belongs to the stack.
    if (!command)
        return;
    undoStack->push(command);
    // push has already run redo, so audio and preview are updated from the reversed clips.
    audioDecoder.updateTimeline(&model);
    onSeek(playheadTime, false);
}
