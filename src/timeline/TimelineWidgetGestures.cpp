#include "timeline/TimelineWidget.h"

#include "model/ChangeClipFadeCommand.h"
#include "model/ChangeClipStateCommand.h"
#include "model/ChangeTrackPropertyCommand.h"
#include "model/MoveClipsCommand.h"
#include "model/RateStretchCommand.h"
#include "model/RippleShiftCommand.h"
#include "model/RollTrimCommand.h"
#include "model/TimelineModel.h"
#include "model/TrimCommand.h"
#include "timeline/SnapCandidates.h"
#include "timeline/TrimEngine.h"

#include <QMouseEvent>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

// The live step and the release of each gesture. The mouse handlers
// dispatch here by interaction mode; the release handler resets the mode
// afterwards. A drag writes the model at once; the release records the
// change as one undo step whose before image is the clip as it is at the
// release with the press values of the fields the gesture edits, so that
// worker results that arrived during the drag (thumbnails, re-timed
// renders) survive the commit and its undo.

namespace {

constexpr double moveDeadZonePx = 5.0;
// A moved clip butts against a neighbour on its new track this close.
constexpr double magnetReach = 0.1;
constexpr double shortestTransition = 0.1;
constexpr double longestTransition = 5.0;

double levelAt(double x) {
    return std::clamp((x - 35.0) / 70.0, 0.0, 1.0);
}

} // namespace

TrimResult TimelineWidget::computeTrimUpdates(double x, Qt::KeyboardModifiers modifiers) const {
    if (!model)
        return {};
    const TrimEngine::Gesture gesture{interactionMode, dragClipIndex,  dragStartTime, trimParticipants,
                                      rollPartners,    shiftedIndices, &clipsAtPress, hoverLeftEdge};
    const TrimEngine::View view{headerWidth, pixelsPerSecond, scrollX, playhead, snapByDefault};
    return TrimEngine(*model, gesture, view).compute(x, modifiers);
}

double TimelineWidget::getSnappedTime(double t, double thresholdPx, const QList<double>& candidates) const {
    return TrimEngine::snappedTime(t, thresholdPx, pixelsPerSecond, candidates);
}

// A plain press on a clip's body, edge, gain line or fade handle that changed
// nothing and never left the dead zone was a click: the clip and its link
// partners become the selection, also when several clips were selected
// (after a redo, say), so that the inspector shows and edits that clip.
void TimelineWidget::settleClickSelection() {
    if (deferredSelection)
        applyClickSelection(dragClipIndex, Qt::NoModifier);
}

Clip* TimelineWidget::gestureClip() {
    return clipIndexValid(dragClipIndex) ? &model->clips[dragClipIndex] : nullptr;
}

// ---- Scrub ---------------------------------------------------------------------

// The time under the pointer, snapped to clip boundaries and 0 when snapping
// is on (Shift inverts the default); the playhead itself is no candidate.
double TimelineWidget::scrubTime(const QMouseEvent* event) const {
    const int x = pointerPixel(event).x();
    if (bool(event->modifiers() & Qt::ShiftModifier) == snapByDefault)
        return xToTime(x);
    QList<double> candidates = model->getClipBoundariesExcluding({});
    candidates.append(0.0);
    return snappedPointerTime(x, candidates);
}

void TimelineWidget::dragScrub(QMouseEvent* event) {
    const double t = scrubTime(event);
    setPosition(t);
    queueScrubSeek(t);
}

void TimelineWidget::releaseScrub(QMouseEvent* event) {
    const double t = scrubTime(event);
    setPosition(t);
    finishScrub(t);
}

// ---- Edge gestures -------------------------------------------------------------

void TimelineWidget::writeTrimResult(const TrimResult& result) {
    for (const auto& [index, clip] : result.clips)
        if (clipIndexValid(index))
            TrimEngine::applyEdgeEdit(model->clips[index], clip);
    if (interactionMode == InteractionMode::RippleTrimStart) {
        const size_t followers = std::min(shiftedIndices.size(), rippleStartsAtPress.size());
        for (size_t k = 0; k < followers; ++k)
            if (clipIndexValid(shiftedIndices[k]))
                model->clips[shiftedIndices[k]].start = rippleStartsAtPress[k] - result.commonDelta;
    }
    model->updateDuration();
}

void TimelineWidget::dragTrim(QMouseEvent* event) {
    if (!insideMoveDeadZone(pointerPixel(event)))
        deferredSelection = false; // a drag, not a click
    writeTrimResult(computeTrimUpdates(pointerPixel(event).x(), event->modifiers()));
    update();
}

// Writes the result into the model and returns, for each edited clip, its
// state before (the live clip with the press values of the edited fields)
// and after.
template <typename State> QList<State> TimelineWidget::commitEdgeClips(const TrimResult& result) {
    QList<State> states;
    for (const auto& [index, edited] : result.clips) {
        if (!clipIndexValid(index))
            continue;
        Clip& live = model->clips[index];
        Clip before = live;
        TrimEngine::applyEdgeEdit(before, clipsAtPress[index]);
        TrimEngine::applyEdgeEdit(live, edited);
        states.append(State{index, before, live});
    }
    return states;
}

// A clip set to optical-flow re-timing whose render no longer matches asks
// for a new one once the edit is in the model.
void TimelineWidget::requestNewRenders(const TrimResult& result) {
    QList<int> stale;
    for (const auto& [index, edited] : result.clips) {
        const auto press = clipsAtPress.find(index);
        if (edited.interpolation != TimeInterpolation::OpticalFlow || edited.opticalFlowReady ||
            press == clipsAtPress.end())
            continue;
        const Clip& before = press->second;
        const bool retimed = TrimEngine::sourceRangeChanged(before, edited) ||
                             std::abs(before.speed - edited.speed) >= cutTolerance;
        if (before.opticalFlowReady || retimed)
            stale.append(edited.id);
    }
    for (int id : stale)
        emit interpolationChanged(id, int(TimeInterpolation::OpticalFlow));
}

// Whether an edge gesture's result leaves every clip where the press found it.
bool TimelineWidget::trimChangesNothing(const TrimResult& result) const {
    return std::all_of(result.clips.begin(), result.clips.end(), [this](const auto& entry) {
        const auto press = clipsAtPress.find(entry.first);
        if (press == clipsAtPress.end())
            return false;
        const Clip& a = press->second;
        const Clip& b = entry.second;
        return std::abs(a.start - b.start) < cutTolerance && std::abs(a.duration - b.duration) < cutTolerance &&
               std::abs(a.sourceIn - b.sourceIn) < cutTolerance && std::abs(a.speed - b.speed) < cutTolerance;
    });
}

// A click on an edge that trimmed nothing selects its clip as a plain click
// would, once the (empty) step is in: the step may have re-sorted the list.
void TimelineWidget::settleEdgeClick(bool click, int grabbedId) {
    if (!click)
        return;
    dragClipIndex = model->indexOfClip(grabbedId);
    settleClickSelection();
}

void TimelineWidget::releaseTrim(QMouseEvent* event) {
    const TrimResult result = computeTrimUpdates(pointerPixel(event).x(), event->modifiers());
    const bool click = deferredSelection && trimChangesNothing(result);
    const int grabbedId = clipIndexValid(dragClipIndex) ? model->clips[dragClipIndex].id : -1;
    if (undoStack && !result.clips.empty()) {
        if (interactionMode == InteractionMode::RateStretch)
            undoStack->push(new RateStretchCommand(model, commitEdgeClips<RateStretchState>(result)));
        else
            undoStack->push(new TrimCommand(
                model, interactionMode == InteractionMode::TrimEnd ? TrimCommand::End : TrimCommand::Start,
                commitEdgeClips<TrimState>(result)));
        emit editCompleted();
    } else {
        writeTrimResult(result);
    }
    requestNewRenders(result);
    settleEdgeClick(click, grabbedId);
}

void TimelineWidget::releaseRippleTrim(QMouseEvent* event) {
    const TrimResult result = computeTrimUpdates(pointerPixel(event).x(), event->modifiers());
    const bool click = deferredSelection && trimChangesNothing(result);
    const int grabbedId = clipIndexValid(dragClipIndex) ? model->clips[dragClipIndex].id : -1;
    if (undoStack && !result.clips.empty()) {
        const QList<TrimState> trims = commitEdgeClips<TrimState>(result);
        QList<RippleShiftState> shifts;
        const size_t followers = std::min(shiftedIndices.size(), rippleStartsAtPress.size());
        for (size_t k = 0; k < followers; ++k) {
            const int index = shiftedIndices[k];
            if (!clipIndexValid(index))
                continue;
            const RippleShiftState shift{index, rippleStartsAtPress[k],
                                         rippleStartsAtPress[k] - result.commonDelta};
            model->clips[index].start = shift.newStart;
            shifts.append(shift);
        }
        undoStack->push(new RippleShiftCommand(model, trims, shifts));
        emit editCompleted();
    } else {
        writeTrimResult(result);
    }
    requestNewRenders(result);
    settleEdgeClick(click, grabbedId);
}

void TimelineWidget::releaseRoll(QMouseEvent* event) {
    const TrimResult result = computeTrimUpdates(pointerPixel(event).x(), event->modifiers());
    if (undoStack && !result.clips.empty()) {
        QList<RollState> states;
        const size_t pairs = std::min(trimParticipants.size(), rollPartners.size());
        for (size_t k = 0; k < pairs; ++k) {
            const int left = trimParticipants[k];
            const int right = rollPartners[k];
            if (!result.clips.count(left) || !result.clips.count(right) || !clipIndexValid(left) ||
                !clipIndexValid(right))
                continue;
            RollState state{left, right, model->clips[left], model->clips[right], {}, {}};
            TrimEngine::applyEdgeEdit(state.leftBefore, clipsAtPress[left]);
            TrimEngine::applyEdgeEdit(state.rightBefore, clipsAtPress[right]);
            TrimEngine::applyEdgeEdit(model->clips[left], result.clips.at(left));
            TrimEngine::applyEdgeEdit(model->clips[right], result.clips.at(right));
            state.leftAfter = model->clips[left];
            state.rightAfter = model->clips[right];
            states.append(state);
        }
        undoStack->push(new RollTrimCommand(model, states));
        emit editCompleted();
    } else {
        writeTrimResult(result);
    }
    requestNewRenders(result);
}

// ---- Move ----------------------------------------------------------------------

bool TimelineWidget::insideMoveDeadZone(const QPointF& pos) const {
    return std::abs(pos.x() - dragStartX) < moveDeadZonePx && std::abs(pos.y() - dragStartY) < moveDeadZonePx;
}

// Clips of the grabbed clip's kind follow the pointer's row; video rows run
// in reverse track order. A kind without tracks keeps its clips' tracks.
void TimelineWidget::moveToTrack(const QPointF& pos) {
    const ClipType kind = dragClipBefore.type;
    const int tracks = int(model->tracksOf(kind).size());
    if (tracks == 0)
        return;
    const double blockTop = kind == ClipType::Video ? videoBlockTop() : audioBlockTop();
    const int row = int(std::floor((pos.y() - blockTop) / trackHeight));
    const int target = std::clamp(kind == ClipType::Video ? tracks - 1 - row : row, 0, tracks - 1);
    const int trackDelta = target - dragClipBefore.track;
    for (const MoveOrigin& origin : moveOrigins) {
        if (!clipIndexValid(origin.clipIndex))
            continue;
        Clip& c = model->clips[origin.clipIndex];
        if (c.type == kind)
            c.track = std::clamp(origin.track + trackDelta, 0, tracks - 1);
    }
}

// The one start or end of a moved clip nearest to another clip's boundary,
// time 0 or the playhead decides; ties go to the earlier clip and candidate,
// and a start before an end.
double TimelineWidget::snapMoveDelta(double dt) const {
    QList<double> times =
        model->getClipBoundariesExcluding(QList<int>(shiftedIndices.begin(), shiftedIndices.end()));
    times.append(0.0);
    times.append(playhead);
    const SnapCandidates candidates(times);
    double tolerance = TrimEngine::snapThresholdPx / pixelsPerSecond;
    double delta = dt;
    for (const MoveOrigin& origin : moveOrigins) {
        if (!clipIndexValid(origin.clipIndex))
            continue;
        const double start = origin.start;
        const double end = origin.start + model->clips[origin.clipIndex].duration;
        const SnapCandidates::Hit byStart = candidates.nearest(start + dt);
        const SnapCandidates::Hit byEnd = candidates.nearest(end + dt);
        const bool endFirst = byEnd.distance < byStart.distance ||
                              (byEnd.distance == byStart.distance && byEnd.rank < byStart.rank);
        const SnapCandidates::Hit& hit = endFirst ? byEnd : byStart;
        if (hit.found && hit.distance < tolerance) {
            delta = hit.time - (endFirst ? end : start);
            tolerance = hit.distance;
        }
    }
    return delta;
}

double TimelineWidget::clampMoveDelta(double delta) const {
    for (int index : shiftedIndices)
        if (clipIndexValid(index) && model->clips[index].start + delta < 0.0)
            delta = -model->clips[index].start;
    return delta;
}

// Butts the moved clips against the nearest neighbour on their new tracks
// within 0.1 s, unless that would put a clip before time 0. Ties go to the
// earlier moved clip, then the earlier neighbour, a start butt before an end
// butt.
double TimelineWidget::magneticMoveDelta(double delta) const {
    std::vector<char> moving(size_t(model->clips.size()), 0);
    double earliest = std::numeric_limits<double>::infinity();
    for (int index : shiftedIndices) {
        if (!clipIndexValid(index))
            continue;
        moving[size_t(index)] = 1;
        earliest = std::min(earliest, model->clips[index].start);
    }
    // The standing clips' ends and starts, per kind and track.
    std::map<std::pair<int, int>, std::pair<SnapCandidates, SnapCandidates>> standing;
    for (int j = 0; j < model->clips.size(); ++j) {
        if (moving[size_t(j)])
            continue;
        const Clip& c = model->clips[j];
        auto& [ends, starts] = standing[{int(c.type), c.track}];
        ends.add(c.end(), j);
        starts.add(c.start, j);
    }
    for (auto& [track, edges] : standing) {
        edges.first.finish();
        edges.second.finish();
    }

    double best = 1000.0;
    double result = delta;
    for (int index : shiftedIndices) {
        if (!clipIndexValid(index))
            continue;
        const Clip& c = model->clips[index];
        const auto track = standing.find({int(c.type), c.track});
        if (track == standing.end())
            continue;
        const double newStart = c.start + delta;
        const double newEnd = newStart + c.duration;
        // The best butt of this clip: (distance, neighbour, end butt second).
        double clipBest = magnetReach;
        int clipRank = -1;
        bool clipEndButt = false;
        double clipCandidate = 0.0;
        auto consider = [&](double distance, int rank, bool endButt, double candidate) {
            if (earliest + candidate < 0.0)
                return;
            if (clipRank == -1 || distance < clipBest ||
                (distance == clipBest && (rank < clipRank || (rank == clipRank && !endButt)))) {
                clipBest = distance;
                clipRank = rank;
                clipEndButt = endButt;
                clipCandidate = candidate;
            }
        };
        track->second.first.forEachWithin(newStart, magnetReach, [&](double otherEnd, int j) {
            consider(std::abs(newStart - otherEnd), j, false, otherEnd - c.start);
        });
        track->second.second.forEachWithin(newEnd, magnetReach, [&](double otherStart, int j) {
            consider(std::abs(newEnd - otherStart), j, true, otherStart - c.duration - c.start);
        });
        if (clipRank != -1 && clipBest < best) {
            best = clipBest;
            result = clipCandidate;
        }
    }
    return result;
}

void TimelineWidget::dragMove(QMouseEvent* event) {
    const QPointF pos = pointerPixel(event);
    if (insideMoveDeadZone(pos)) {
        // Back inside after a drag: the clips return to their press places,
        // as the release will leave them.
        const bool displaced =
            std::any_of(moveOrigins.begin(), moveOrigins.end(), [this](const MoveOrigin& o) {
                return clipIndexValid(o.clipIndex) && (model->clips[o.clipIndex].start != o.start ||
                                                       model->clips[o.clipIndex].track != o.track);
            });
        if (displaced) {
            restoreDragPositions();
            model->updateDuration();
            update();
        }
        return;
    }
    deferredSelection = false;
    restoreDragPositions();
    moveToTrack(pos);
    const double dt = (pos.x() - headerWidth + scrollX) / pixelsPerSecond - dragStartTime;
    double delta = (event->modifiers() & Qt::ShiftModifier) ? dt : snapMoveDelta(dt);
    delta = magneticMoveDelta(clampMoveDelta(delta));
    for (const MoveOrigin& origin : moveOrigins)
        if (clipIndexValid(origin.clipIndex))
            model->clips[origin.clipIndex].start = origin.start + delta;
    model->updateDuration();
    update();
}

void TimelineWidget::releaseMove(QMouseEvent* event) {
    if (insideMoveDeadZone(pointerPixel(event))) {
        // A click, or a drag brought back to where it began: nothing moved.
        restoreDragPositions();
        model->updateDuration();
        settleClickSelection();
        return;
    }
    QList<ClipMoveState> before;
    QList<ClipMoveState> after;
    bool changed = false;
    for (const MoveOrigin& origin : moveOrigins) {
        if (!clipIndexValid(origin.clipIndex))
            continue;
        const Clip& c = model->clips[origin.clipIndex];
        before.append({c.id, origin.start, origin.track});
        after.append({c.id, c.start, c.track});
        changed = changed || std::abs(c.start - origin.start) > cutTolerance || c.track != origin.track;
    }
    if (!changed) {
        restoreDragPositions();
        model->updateDuration();
        return;
    }
    if (undoStack) {
        restoreDragPositions();
        undoStack->push(new MoveClipsCommand(model, before, after));
    } else {
        model->finishEdit(); // the list stays in start order, as the command leaves it
    }
    emit editCompleted();
}

// ---- Track level -----------------------------------------------------------------

void TimelineWidget::dragTrackLevel(QMouseEvent* event) {
    TimelineModel::TrackState* track = model->findTrack(levelTrack.type, levelTrack.index);
    if (!track)
        return;
    (levelTrack.type == ClipType::Video ? track->opacity : track->volume) = levelAt(pointerPixel(event).x());
    emit trackPropertyChanged();
    update();
}

void TimelineWidget::releaseTrackLevel(QMouseEvent*) {
    const TimelineModel::TrackState* track = model->findTrack(levelTrack.type, levelTrack.index);
    if (undoStack && track) {
        const bool video = levelTrack.type == ClipType::Video;
        const double level = video ? track->opacity : track->volume;
        if (std::abs(level - levelBefore) > cutTolerance)
            undoStack->push(new ChangeTrackPropertyCommand(model, levelTrack.type, levelTrack.index,
                                                           video ? ChangeTrackPropertyCommand::Opacity
                                                                 : ChangeTrackPropertyCommand::Volume,
                                                           levelBefore, level));
    }
    emit editCompleted();
}

// ---- Fades ---------------------------------------------------------------------

void TimelineWidget::dragFade(QMouseEvent* event) {
    Clip* clip = gestureClip();
    if (!clip) {
        interactionMode = InteractionMode::None;
        return;
    }
    if (!insideMoveDeadZone(pointerPixel(event)))
        deferredSelection = false; // a drag, not a click
    const double dT = xToTimeUnclamped(pointerPixel(event).x()) - dragStartTime;
    // Dragging the fade-out handle left lengthens the fade.
    if (interactionMode == InteractionMode::FadeIn)
        clip->fadeIn = std::min(clip->duration, std::max(0.0, fadeAtPress + dT));
    else
        clip->fadeOut = std::min(clip->duration, std::max(0.0, fadeAtPress - dT));
    update();
}

void TimelineWidget::releaseFade(QMouseEvent*) {
    Clip* clip = gestureClip();
    if (!clip || !undoStack)
        return;
    const ClipFadeState before{clip->id, dragClipBefore.fadeIn, dragClipBefore.fadeOut};
    const ClipFadeState after{clip->id, clip->fadeIn, clip->fadeOut};
    if (std::abs(after.fadeIn - before.fadeIn) <= cutTolerance &&
        std::abs(after.fadeOut - before.fadeOut) <= cutTolerance) {
        // Released where it began: the clip is left exactly as before.
        clip->fadeIn = before.fadeIn;
        clip->fadeOut = before.fadeOut;
        settleClickSelection();
        return;
    }
    undoStack->push(new ChangeClipFadeCommand(model, {before}, {after}));
    emit editCompleted();
}

// ---- Transition length ---------------------------------------------------------

void TimelineWidget::dragTransition(QMouseEvent* event) {
    double dT = xToTimeUnclamped(pointerPixel(event).x()) - dragStartTime;
    if (hoverTransitionResizeLeft)
        dT = -dT;
    // The box is centred on the cut, so each side moves by half the change.
    const double length =
        std::clamp(transitionDurationAtPress + 2.0 * dT, shortestTransition, longestTransition);
    Clip* clip = model->findClip(selectedTransitionClipId);
    if (clip) {
        (selectedTransitionIsIn ? clip->inTransition : clip->outTransition).duration = length;
        const int neighbour = selectedTransitionIsIn ? neighbourAt(*clip, clip->start, true)
                                                     : neighbourAt(*clip, clip->end(), false);
        if (neighbour >= 0)
            (selectedTransitionIsIn ? model->clips[neighbour].outTransition
                                    : model->clips[neighbour].inTransition)
                .duration = length;
    }
    update();
}

void TimelineWidget::releaseTransition(QMouseEvent*) {
    const Clip* clip = model->findClip(selectedTransitionClipId);
    if (!clip || !undoStack)
        return;
    auto* parent = new QUndoCommand(QStringLiteral("Resize Transition"));
    Clip before = *clip;
    (selectedTransitionIsIn ? before.inTransition : before.outTransition).duration =
        transitionDurationAtPress;
    new ChangeClipStateCommand(model, clip->id, before, *clip, parent);
    // The neighbour holds the other half of the same cut.
    const Clip& neighbourAtPress =
        selectedTransitionIsIn ? transitionNeighbourBefore : transitionNeighbourAfter;
    if (neighbourAtPress.id != -1) {
        if (const Clip* neighbour = model->findClip(neighbourAtPress.id)) {
            Clip neighbourBefore = *neighbour;
            if (selectedTransitionIsIn)
                neighbourBefore.outTransition.duration = neighbourAtPress.outTransition.duration;
            else
                neighbourBefore.inTransition.duration = neighbourAtPress.inTransition.duration;
            new ChangeClipStateCommand(model, neighbour->id, neighbourBefore, *neighbour, parent);
        }
    }
    undoStack->push(parent);
    emit editCompleted();
}

// ---- Gain line -----------------------------------------------------------------

void TimelineWidget::dragGain(QMouseEvent* event) {
    Clip* clip = gestureClip();
    if (!clip)
        return;
    if (!insideMoveDeadZone(pointerPixel(event)))
        deferredSelection = false; // a drag, not a click
    // The line stays on the clip's own row wherever the pointer goes.
    const int top = trackTop(clip->type, clip->track);
    const double v = 1.0 - (pointerPixel(event).y() - top - 5.0) / (trackHeight - 10.0);
    clip->opacity.base = std::clamp(v, 0.0, 1.0);
    if (clip->isAudio())
        emit trackPropertyChanged(); // the audio engine takes the new volume
    update();
}

void TimelineWidget::releaseGain(QMouseEvent*) {
    Clip* clip = gestureClip();
    if (!clip || !undoStack)
        return;
    const double pressed = dragClipBefore.opacity.base;
    if (std::abs(clip->opacity.base - pressed) <= cutTolerance) {
        clip->opacity.base = pressed;
        settleClickSelection();
        return;
    }
    Clip before = *clip;
    before.opacity.base = pressed;
    undoStack->push(new ChangeClipStateCommand(model, clip->id, before, *clip));
    emit editCompleted();
}
