/*
 * Turns mouse input on the timeline into gestures. A left press runs the hover hit test, and what
 * lies under the pointer decides which InteractionMode starts and which clip state is copied as it
 * stood at the press. Moves and the release are then dispatched on that mode, and the release puts
 * it back to None. The hover fields carry the hit test's result to the press code, so updateHover
 * has to run before pressTimeArea. Clips under a gesture are mostly held as indices into
 * model->clips, which hold good while that list keeps its order. Panning runs beside this with its
 * own flag.
 */
#include "timeline/TimelineWidget.h"

#include "model/RemoveTrackCommand.h"
#include "model/TimelineModel.h"
#include "model/ToggleTrackStateCommand.h"

#include <QMouseEvent>
#include <QUndoStack>

#include <algorithm>
#include <cmath>

namespace {

// In seconds, and compared with a strict less-than: an end at 10.0 and a start at 10.00005 form
// one cut, while a start at 10.0002 does not.
constexpr double rollTolerance = 0.0001;
constexpr int edgeTolerancePx = 8;
constexpr int transitionResizeZone = 4;
constexpr int fadeZoneHeight = 15;
constexpr int gainLineReach = 5;

// Both ends count, so 95 to 118 covers 24 pixels.
bool inRange(int value, int low, int high) {
    return value >= low && value <= high;
}

// One of the two keys is enough. Callers that treat Ctrl differently from Shift test that flag
// themselves.
bool shiftOrCtrl(Qt::KeyboardModifiers modifiers) {
    return modifiers & (Qt::ShiftModifier | Qt::ControlModifier);
}

} // namespace

// Also covers a missing model and the -1 that the hover fields use for "nothing". It checks the
// range only, not that the index still names the same clip.
bool TimelineWidget::clipIndexValid(int index) const {
    return model && index >= 0 && index < model->clips.size();
}

// Indices come out in ascending list order. The hit tests depend on that: they walk the result
// backwards to meet the topmost clip first. Without a model the list is empty.
QList<int> TimelineWidget::clipsOnTrack(ClipType type, int track) const {
    QList<int> indices;
    for (int i = 0; model && i < model->clips.size(); ++i)
        if (model->clips[i].type == type && model->clips[i].track == track)
            indices.append(i);
    return indices;
}

// The offset is cut to whole pixels before the header is added. With 100 px per second and scrollX
// 30, a clip starting at 2.5 s lies 220 px right of the header. Truncation goes towards zero, so
// an offset of -10.7 becomes -10.
double TimelineWidget::clipLeft(const Clip& clip) const {
    return headerWidth + std::trunc(clip.start * pixelsPerSecond - scrollX);
}

// Truncated apart from the left edge, so left plus width can fall a pixel short of the true end:
// an offset of 0.5 px and a length of 10.5 px give 0 and 10, though the clip ends at 11.
double TimelineWidget::clipWidth(const Clip& clip) const {
    return std::trunc(clip.duration * pixelsPerSecond);
}

QPoint TimelineWidget::pointerPixel(const QMouseEvent* event) {
    const QPointF pos = event->position();
    return QPoint(int(std::floor(pos.x())), int(std::floor(pos.y())));
}

// ---- Mouse handlers -------------------------------------------------------

void TimelineWidget::mousePressEvent(QMouseEvent* event) {
    if (!model)
        return;
    // Another button pressed during a gesture starts nothing: no menu, no pan.
    if (interactionMode != InteractionMode::None) {
        event->accept();
        return;
    }
    const QPoint pos = pointerPixel(event);
    // Stored after the check above, so a second button cannot overwrite the position that
    // endGesture would use for the running gesture.
    gestureLastPos = event->position();
    gestureLastModifiers = event->modifiers();
    // Handled before the header test, so a pan can start over the track headers too. It leaves
    // interactionMode at None.
    if (event->button() == Qt::MiddleButton) {
        panning = true;
        panLastY = pos.y();
        event->accept();
        return;
    }
    if (pos.x() < headerWidth) {
        if (event->button() == Qt::LeftButton)
            pressHeader(pos);
        return;
    }
    if (event->button() == Qt::RightButton) {
        showContextMenu(event);
        return;
    }
    if (event->button() == Qt::LeftButton) {
        // What lies under the press now, not what the last movement saw:
        // an edit from the keyboard may have changed the clips since.
        updateHover(pos);
        pressTimeArea(pos, event->modifiers());
    } else {
        update();
    }
}

void TimelineWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!model)
        return;
    const QPoint pos = pointerPixel(event);
    // A move with the button up means its release went elsewhere: the pan
    // stops, and a gesture ends as that release at its last position would.
    if (panning && !(event->buttons() & Qt::MiddleButton))
        panning = false;
    // This runs before gestureLastPos is updated below, so the gesture ends where the button was
    // last seen down and not at the current pointer.
    if (interactionMode != InteractionMode::None && !(event->buttons() & Qt::LeftButton)) {
        endGesture();
        return;
    }
    if (panning) {
        // Scrolling is relative to the previous move, not to the press: from scrollY 30, moving
        // down 10 px gives 20. panLastY advances even when the value is held at 0, so reversing
        // direction scrolls again at once.
        scrollY = std::max(0.0, scrollY - (pos.y() - panLastY));
        panLastY = pos.y();
        update();
        event->accept();
        return;
    }
    if (interactionMode != InteractionMode::None) {
        gestureLastPos = event->position();
        gestureLastModifiers = event->modifiers();
    }
    switch (interactionMode) {
    case InteractionMode::None:
        if (pos.x() < headerWidth) {
            setCursor(Qt::ArrowCursor);
        } else {
            // Plain hovering can send many moves, so a repaint is asked for only when the
            // highlighted line changes.
            const int gainBefore = hoverGainClip;
            updateHover(pos);
            if (hoverGainClip != gainBefore)
                update(); // the hovered gain line is highlighted
        }
        break;
    case InteractionMode::Scrub:
        if (pos.x() < headerWidth || getTrackFromY(pos.y()).valid)
            setCursor(Qt::ArrowCursor);
        dragScrub(event);
        break;
    case InteractionMode::TrimEnd:
    case InteractionMode::TrimStart:
    case InteractionMode::RippleTrimStart:
    case InteractionMode::Roll:
    case InteractionMode::RateStretch:
        dragTrim(event);
        break;
    case InteractionMode::Move:
        dragMove(event);
        break;
    case InteractionMode::TrackLevel:
        dragTrackLevel(event);
        break;
    case InteractionMode::FadeIn:
    case InteractionMode::FadeOut:
        dragFade(event);
        break;
    case InteractionMode::TransitionResize:
        dragTransition(event);
        break;
    case InteractionMode::Gain:
        dragGain(event);
        break;
    }
}

void TimelineWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (!model)
        return;
    // Ends the pan alone; a left-button gesture that is under way keeps its mode.
    if (event->button() == Qt::MiddleButton) {
        panning = false;
        event->accept();
        return;
    }
    // A gesture is the left button's; only its release ends it.
    if (interactionMode != InteractionMode::None && event->button() != Qt::LeftButton)
        return;
    switch (interactionMode) {
    case InteractionMode::None:
        break;
    case InteractionMode::Scrub:
        releaseScrub(event);
        break;
    case InteractionMode::TrimEnd:
    case InteractionMode::TrimStart:
    case InteractionMode::RateStretch:
        releaseTrim(event);
        break;
    case InteractionMode::RippleTrimStart:
        releaseRippleTrim(event);
        break;
    case InteractionMode::Roll:
        releaseRoll(event);
        break;
    case InteractionMode::Move:
        releaseMove(event);
        break;
    case InteractionMode::TrackLevel:
        releaseTrackLevel(event);
        break;
    case InteractionMode::FadeIn:
    case InteractionMode::FadeOut:
        releaseFade(event);
        break;
    case InteractionMode::TransitionResize:
        releaseTransition(event);
        break;
    case InteractionMode::Gain:
        releaseGain(event);
        break;
    }
    // Reset after the handler has run, because some handlers serve several modes and can still
    // read here which one it was.
    interactionMode = InteractionMode::None;
    // Not every press sets this flag: a press on the gain line of an unselected clip, for one,
    // leaves it as it is. Left over from an earlier gesture, it would be taken for part of the
    // next.
    deferredSelection = false;
    setCursor(Qt::ArrowCursor);
    update();
}

// Finishes a gesture whose real release did not arrive, by building a left release from the last
// stored position and modifiers. Going through mouseReleaseEvent gives it the same handler and the
// same reset as a real one. Without a gesture it does nothing.
void TimelineWidget::endGesture() {
    if (interactionMode == InteractionMode::None)
        return;
    QMouseEvent release(QEvent::MouseButtonRelease, gestureLastPos, mapToGlobal(gestureLastPos), Qt::LeftButton,
                        Qt::NoButton, gestureLastModifiers);
    mouseReleaseEvent(&release);
}

// ---- Track headers --------------------------------------------------------

void TimelineWidget::pressHeader(const QPoint& pos) {
    const TrackHit hit = getTrackFromY(pos.y());
    if (!hit.valid)
        return;
    const int x = pos.x();
    // Relative to the track's top, so the same zones serve each track.
    const int ly = pos.y() - trackTop(hit.type, hit.index);
    // This zone shares the row ly = 25 with the level zone for x from 95 to 105. Being tested
    // first, removal wins there, so the order of the branches matters.
    if (inRange(x, 95, 118) && inRange(ly, 5, 25)) {
        // Drops and placements put new clips on track 0 of a kind; without
        // any track of that kind they would exist but never be drawn.
        if (undoStack && model->tracksOf(hit.type).size() > 1)
            undoStack->push(new RemoveTrackCommand(model, hit.type, hit.index));
    } else if (inRange(x, 5, 30) && inRange(ly, 25, 48)) {
        if (undoStack)
            undoStack->push(new ToggleTrackStateCommand(model, hit.type, hit.index,
                                                        hit.type == ClipType::Video
                                                            ? ToggleTrackStateCommand::Visibility
                                                            : ToggleTrackStateCommand::Mute));
    } else if (inRange(x, 35, 105) && inRange(ly, 25, 48)) {
        TimelineModel::TrackState* track = model->findTrack(hit.type, hit.index);
        if (!track)
            return;
        // Set once the track is known to exist; the early return above leaves no gesture running.
        interactionMode = InteractionMode::TrackLevel;
        levelTrack = {hit.type, hit.index};
        // A reference into the model: the assignment below changes the track directly, without an
        // undo command, so levelBefore has to be read first.
        double& level = hit.type == ClipType::Video ? track->opacity : track->volume;
        levelBefore = level;
        // The 70 px from x = 35 to x = 105 map to 0 to 1; a press at x = 70 gives 0.5.
        level = std::clamp((x - 35) / 70.0, 0.0, 1.0);
        emit trackPropertyChanged();
    } else {
        return;
    }
    update();
}

// ---- Left press in the time area ------------------------------------------

void TimelineWidget::pressTimeArea(const QPoint& pos, Qt::KeyboardModifiers modifiers) {
    // Tries targets in order: transition, gain line, fade handle, roll point, edge, clip body,
    // empty spot. updateHover stops at its first hit, so at most one of the first four is set, and
    // the order among them here decides nothing.
    const double t = xToTime(pos.x());
    const TrackHit hit = getTrackFromY(pos.y());
    // The ruler and the area outside the tracks both scrub. A press on the ruler keeps the clip
    // selection; one below it clears the selection unless Shift or Ctrl is held.
    if (!hit.valid || pos.y() <= rulerHeight) {
        if (!shiftOrCtrl(modifiers) && pos.y() > rulerHeight)
            clearSelection();
        startScrub(t);
        return;
    }
    const double pressTime = xToTimeUnclamped(pos.x());
    // Transitions are remembered by clip id, unlike the other hover targets, so the id is looked
    // up again instead of being range-checked.
    if (hoverTransitionClipId != -1 && model->findClip(hoverTransitionClipId)) {
        pressTransition(pressTime);
        return;
    }
    selectedTransitionClipId = -1;

    if (clipIndexValid(hoverGainClip)) {
        interactionMode = InteractionMode::Gain;
        dragClipIndex = hoverGainClip;
        dragStartX = pos.x();
        dragStartY = pos.y();
        dragStartTime = pressTime;
        dragClipBefore = model->clips[dragClipIndex];
        // An unselected clip is selected at once. If it was already selected, the click is only
        // marked as deferred, so that pressing one of several selected clips does not drop the
        // others right away.
        if (!dragClipBefore.selected)
            applyClickSelection(dragClipIndex, modifiers);
        else
            deferredSelection = !shiftOrCtrl(modifiers);
    } else if (clipIndexValid(hoverFadeClip)) {
        dragClipIndex = hoverFadeClip;
        dragStartX = pos.x();
        dragStartY = pos.y();
        dragStartTime = pressTime;
        dragClipBefore = model->clips[dragClipIndex];
        interactionMode = hoverFadeIsIn ? InteractionMode::FadeIn : InteractionMode::FadeOut;
        fadeAtPress = hoverFadeIsIn ? dragClipBefore.fadeIn : dragClipBefore.fadeOut;
        deferredSelection = !shiftOrCtrl(modifiers);
    } else if (hoverRoll && clipIndexValid(rollLeftClip) && clipIndexValid(rollRightClip) &&
               !(modifiers & Qt::ControlModifier)) {
        pressRoll(pos, pressTime);
    } else if (hoverLeftEdge && clipIndexValid(hoverClip)) {
        pressLeftEdge(pos, pressTime, modifiers);
    } else if (hoverRightEdge && clipIndexValid(hoverClip)) {
        dragStartTime = pressTime;
        dragClipIndex = hoverClip;
        dragStartX = pos.x();
        dragStartY = pos.y();
        deferredSelection = !shiftOrCtrl(modifiers);
        // Linked clips that end at the same time are trimmed along with this one. Those that end
        // elsewhere stay out of the gesture.
        captureClipsAtPress(linkedPartners(hoverClip, false, true));
        interactionMode =
            (modifiers & Qt::ControlModifier) ? InteractionMode::RateStretch : InteractionMode::TrimEnd;
    } else {
        const int body = clipBodyAt(hit, t);
        if (body >= 0)
            pressClipBody(body, pos, pressTime, modifiers);
        else
            pressEmptySpot(hit, t, modifiers);
        return;
    }
    update();
}

void TimelineWidget::startScrub(double t) {
    // The mode goes first, so that moving the playhead does not scroll.
    interactionMode = InteractionMode::Scrub;
    setPosition(t);
    queueScrubSeek(t);
}

void TimelineWidget::pressTransition(double pressTime) {
    clearSelection();
    selectedTransitionClipId = hoverTransitionClipId;
    selectedTransitionIsIn = hoverTransitionIsIn;
    // A press in the middle of the box only selects the transition: the mode stays None and the
    // following moves just hover.
    if (hoverTransitionResizeLeft || hoverTransitionResizeRight) {
        // Dereferenced unchecked: the caller has just found a clip with this id, and other callers
        // must do the same.
        const Clip& clip = *model->findClip(selectedTransitionClipId);
        interactionMode = InteractionMode::TransitionResize;
        dragStartTime = pressTime;
        dragClipBefore = clip;
        transitionDurationAtPress =
            selectedTransitionIsIn ? clip.inTransition.duration : clip.outTransition.duration;
        // Both are emptied first, since only the side of the cut that matters is filled below. A
        // clip from an earlier gesture would otherwise pass for a neighbour.
        transitionNeighbourBefore = Clip();
        transitionNeighbourAfter = Clip();
        if (selectedTransitionIsIn) {
            const int before = neighbourAt(clip, clip.start, true);
            if (before >= 0)
                transitionNeighbourBefore = model->clips[before];
        } else {
            const int after = neighbourAt(clip, clip.end(), false);
            if (after >= 0)
                transitionNeighbourAfter = model->clips[after];
        }
    }
    update();
}

void TimelineWidget::pressRoll(const QPoint& pos, double pressTime) {
    interactionMode = InteractionMode::Roll;
    dragStartTime = pressTime;
    dragStartX = pos.x();
    dragClipIndex = rollLeftClip;
    trimParticipants.clear();
    rollPartners.clear();
    clipsAtPress.clear();
    // trimParticipants and rollPartners are filled in step: entry k of the second is the clip that
    // follows entry k of the first. A clip with no neighbour after its end is left out of both,
    // which keeps the pairs matched.
    for (int participant : linkedPartners(rollLeftClip, false, true)) {
        const Clip& left = model->clips[participant];
        const int partner = neighbourAt(left, left.end(), false);
        if (partner < 0)
            continue;
        trimParticipants.push_back(participant);
        rollPartners.push_back(partner);
        clipsAtPress[participant] = left;
        clipsAtPress[partner] = model->clips[partner];
    }
}

void TimelineWidget::pressLeftEdge(const QPoint& pos, double pressTime, Qt::KeyboardModifiers modifiers) {
    dragStartTime = pressTime;
    dragClipIndex = hoverClip;
    dragStartX = pos.x();
    dragStartY = pos.y();
    deferredSelection = !shiftOrCtrl(modifiers);
    // Has to come before the ripple test below, which reads the trimParticipants filled here.
    captureClipsAtPress(linkedPartners(hoverClip, true, false));
    if (modifiers & Qt::ControlModifier) {
        interactionMode = InteractionMode::RateStretch;
    } else if (rippleEdit && trimParticipants.size() >= 2) {
        interactionMode = InteractionMode::RippleTrimStart;
        collectRippleFollowers();
    } else {
        interactionMode = InteractionMode::TrimStart;
    }
}

// Every other clip on a participant's track that starts after it follows a
// ripple start trim.
void TimelineWidget::collectRippleFollowers() {
    // The two lists run in parallel: rippleStartsAtPress[k] is the original start of clip
    // shiftedIndices[k].
    shiftedIndices.clear();
    rippleStartsAtPress.clear();
    for (int i = 0; i < model->clips.size(); ++i) {
        if (std::find(trimParticipants.begin(), trimParticipants.end(), i) != trimParticipants.end())
            continue;
        const Clip& clip = model->clips[i];
        // One matching participant is enough, and each clip is tested once, so none is listed
        // twice. The tolerance keeps out a clip that starts together with the participant.
        const bool follows = std::any_of(trimParticipants.begin(), trimParticipants.end(), [&](int p) {
            const Clip& participant = model->clips[p];
            return participant.type == clip.type && participant.track == clip.track &&
                   clip.start >= participant.start + cutTolerance;
        });
        if (follows) {
            shiftedIndices.push_back(i);
            rippleStartsAtPress.push_back(clip.start);
        }
    }
}

int TimelineWidget::clipBodyAt(const TrackHit& hit, double t) const {
    // Backwards, so the clip drawn on top wins. The start belongs to a clip and the end does not:
    // with clips at 0 to 5 and 5 to 9, t = 5 finds the second.
    for (int i = int(model->clips.size()) - 1; i >= 0; --i) {
        const Clip& c = model->clips[i];
        if (c.type == hit.type && c.track == hit.index && c.start <= t && t < c.end())
            return i;
    }
    return -1;
}

void TimelineWidget::pressClipBody(int index, const QPoint& pos, double pressTime,
                                   Qt::KeyboardModifiers modifiers) {
    gapStart = -1.0;
    hoverClip = index;
    const bool selected = model->clips[index].selected;
    // For a clip that is already selected, Ctrl acts as a click and starts no drag, while Shift
    // leaves the selection alone and goes on to the move.
    if (shiftOrCtrl(modifiers) && selected) {
        if (modifiers & Qt::ControlModifier) {
            applyClickSelection(index, modifiers);
            update();
            return;
        }
        deferredSelection = false;
    } else if (selected) {
        // A click on one of several selected clips selects it alone, but
        // only once the release shows it was no drag.
        deferredSelection = true;
    } else {
        // Applied at the press, not the release, because the list of clips to move is built from
        // the selection below.
        applyClickSelection(index, modifiers);
        deferredSelection = false;
    }
    dragStartTime = pressTime;
    dragClipBefore = model->clips[index];
    interactionMode = InteractionMode::Move;
    dragClipIndex = index;
    dragStartX = pos.x();
    dragStartY = pos.y();
    shiftedIndices.clear();
    moveOrigins.clear();
    // The whole selection moves together, so each clip's start and track are noted before anything
    // shifts.
    for (int i : model->getSelectedIndices()) {
        shiftedIndices.push_back(i);
        moveOrigins.push_back({i, model->clips[i].start, model->clips[i].track});
    }
    update();
}

void TimelineWidget::pressEmptySpot(const TrackHit& hit, double t, Qt::KeyboardModifiers modifiers) {
    hoverClip = -1;
    // With no clip before the spot, the gap begins at time 0. The -1 below means no clip follows,
    // and then there is no gap to select.
    double latestEndBefore = 0.0;
    double earliestStartAfter = -1.0;
    for (int i : clipsOnTrack(hit.type, hit.index)) {
        const Clip& c = model->clips[i];
        if (c.end() <= t)
            latestEndBefore = std::max(latestEndBefore, c.end());
        if (c.start >= t && (earliestStartAfter < 0.0 || c.start < earliestStartAfter))
            earliestStartAfter = c.start;
    }
    if (!shiftOrCtrl(modifiers))
        clearSelection();
    // With clips at 0 to 4 and 9 to 12, a press at 6 selects the gap from 4 to 9. A press at 15
    // has nothing after it, so it clears a gap selected earlier.
    if (earliestStartAfter >= 0.0 && earliestStartAfter > latestEndBefore)
        selectGap(hit, latestEndBefore, earliestStartAfter);
    else if (gapStart >= 0.0)
        clearGap();
    startScrub(t);
}

// ---- Hover hit test -------------------------------------------------------

void TimelineWidget::resetHover() {
    // hoverFadeIsIn is not reset, as it has a meaning only while hoverFadeClip is set.
    hoverTransitionClipId = -1;
    hoverTransitionIsIn = false;
    hoverTransitionResizeLeft = false;
    hoverTransitionResizeRight = false;
    hoverFadeClip = -1;
    hoverGainClip = -1;
    hoverRoll = false;
    rollLeftClip = -1;
    rollRightClip = -1;
    hoverLeftEdge = false;
    hoverRightEdge = false;
    hoverClip = -1;
}

void TimelineWidget::updateHover(const QPoint& pos) {
    // Each test below fills its own fields, sets the cursor and returns true on a hit, which ends
    // the search. Clearing everything first is what keeps two kinds of target from being set
    // together.
    resetHover();
    const TrackHit hit = getTrackFromY(pos.y());
    if (!hit.valid) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    // Topmost first: a later clip of the list is drawn over an earlier one.
    QList<int> track = clipsOnTrack(hit.type, hit.index);
    const int top = trackTop(hit.type, hit.index);
    if (hoverTransitionBox(track, pos, top))
        return;
    // Fade handles react only in the top strip of the track. They are tested before the gain line,
    // so a handle wins where the two meet.
    if (pos.y() >= top && pos.y() <= top + fadeZoneHeight && hoverFadeHandle(track, pos))
        return;
    if (hoverGainLine(track, pos, top))
        return;
    // The edge tests compare in pixels: a pointer exactly 8 px from an edge
    // is then reliably outside, whatever rounding the seconds would carry.
    const double contentX = pos.x() - headerWidth + scrollX;
    if (hoverRollPoint(track, contentX))
        return;
    hoverEdgeOrBody(track, contentX);
}

// contentX is in pixels from time 0, with header and scrolling already taken out. At 100 px per
// second a time of 2 s lies at 200, so 193 to 207 are near and 192 and 208 are not.
bool TimelineWidget::nearTime(double contentX, double t) const {
    return std::abs(contentX - t * pixelsPerSecond) < edgeTolerancePx;
}

bool TimelineWidget::hoverTransitionBox(const QList<int>& track, const QPoint& pos, int top) {
    for (auto it = track.crbegin(); it != track.crend(); ++it) {
        const Clip& c = model->clips[*it];
        // The in side is tested first and wins if both boxes of one clip cover the pointer.
        for (bool isIn : {true, false}) {
            const ClipTransition& transition = isIn ? c.inTransition : c.outTransition;
            if (transition.type == ClipTransition::None)
                continue;
            const double cut = isIn ? c.start : c.end();
            const QRect box = transitionBox(cut, transition.duration, top);
            // The box is tested first: it is cheap, the neighbour search is not.
            if (!box.contains(pos) || neighbourAt(c, cut, isIn) < 0)
                continue;
            hoverTransitionClipId = c.id;
            hoverTransitionIsIn = isIn;
            // QRect::right() would be one less than this. For a box at 100 with width 40 the value
            // is 140, so pixels 100 to 104 resize on the left and 136 to 139 on the right. In a
            // very narrow box the left zone wins.
            const int boxRight = box.left() + box.width();
            if (pos.x() - box.left() <= transitionResizeZone)
                hoverTransitionResizeLeft = true;
            else if (boxRight - pos.x() <= transitionResizeZone)
                hoverTransitionResizeRight = true;
            setCursor(hoverTransitionResizeLeft || hoverTransitionResizeRight ? Qt::SizeHorCursor
                                                                              : Qt::PointingHandCursor);
            return true;
        }
    }
    return false;
}

bool TimelineWidget::hoverFadeHandle(const QList<int>& track, const QPoint& pos) {
    const Overlaps overlaps = computeOverlaps();
    const int x = pos.x();
    for (auto it = track.crbegin(); it != track.crend(); ++it) {
        const Clip& c = model->clips[*it];
        const double left = clipLeft(c);
        const double w = clipWidth(c);
        // Handles are held inside the clip when a fade is longer than it. With the left edge at
        // 100, a width of 200 and 50 px per second, a 1 s fade-in puts its handle at 150, and a 5
        // s fade-out stops at 100 instead of 50.
        const double inX = left + std::min(std::trunc(c.fadeIn * pixelsPerSecond), w);
        const double outX = std::max(left, left + w - std::trunc(c.fadeOut * pixelsPerSecond));
        // A start or end that overlaps another clip offers no fade handle. If both handles are in
        // reach, the fade-in is taken.
        bool hitIn = !overlaps.overlapStartIds.contains(c.id) && std::abs(x - inX) < handleSize && x >= left;
        bool hitOut = !hitIn && !overlaps.overlapEndIds.contains(c.id) && std::abs(x - outX) < handleSize &&
                      x <= left + w;
        if (hitIn || hitOut) {
            hoverFadeClip = *it;
            hoverFadeIsIn = hitIn;
            setCursor(Qt::PointingHandCursor);
            return true;
        }
    }
    return false;
}

bool TimelineWidget::hoverGainLine(const QList<int>& track, const QPoint& pos, int top) {
    for (auto it = track.crbegin(); it != track.crend(); ++it) {
        const Clip& c = model->clips[*it];
        const double left = clipLeft(c);
        if (pos.x() < left || pos.x() > left + clipWidth(c))
            continue;
        // A clip whose line is out of reach does not block the search, so the line of a clip
        // beneath it can still be hit.
        if (std::abs(pos.y() - gainLineY(c, top)) <= gainLineReach) {
            hoverGainClip = *it;
            setCursor(Qt::SizeVerCursor);
            return true;
        }
    }
    return false;
}

// A cut can be rolled between linked clips, or between two unlinked pieces
// of one source that still play on from each other at speed 1.
bool TimelineWidget::hoverRollPoint(const QList<int>& track, double contentX) {
    for (int i : track) {
        const Clip& left = model->clips[i];
        if (!nearTime(contentX, left.end()))
            continue; // no cut near the pointer; saves the inner scan
        for (int j : track) {
            const Clip& right = model->clips[j];
            if (j == i || std::abs(left.end() - right.start) >= rollTolerance)
                continue;
            // Both clips need some link, not the same one. A linked clip next to an unlinked one
            // meets neither condition and cannot be rolled.
            const bool linked = left.linkId != 0 && right.linkId != 0;
            // A left piece with sourceIn 2 and duration 3 has to be followed by a right piece with
            // sourceIn 5, within cutTolerance.
            const bool continuous = left.linkId == 0 && right.linkId == 0 && left.mediaId == right.mediaId &&
                                    std::abs(left.sourceIn + left.duration - right.sourceIn) <= cutTolerance;
            if (linked || continuous) {
                hoverRoll = true;
                rollLeftClip = i;
                rollRightClip = j;
                setCursor(Qt::SplitHCursor);
                return true;
            }
        }
    }
    return false;
}

void TimelineWidget::hoverEdgeOrBody(const QList<int>& track, double contentX) {
    const double t = std::max(0.0, contentX / pixelsPerSecond);
    for (auto it = track.crbegin(); it != track.crend(); ++it) {
        const Clip& c = model->clips[*it];
        // The start is tested first, so a clip too narrow to tell its edges apart is grabbed by
        // its left one.
        if (nearTime(contentX, c.start))
            hoverLeftEdge = true;
        else if (nearTime(contentX, c.end()))
            hoverRightEdge = true;
        // An edge ends the search, a body does not. The edge of a lower clip therefore beats the
        // body of one above it, and replaces the hoverClip noted earlier.
        if (hoverLeftEdge || hoverRightEdge) {
            hoverClip = *it;
            setCursor(Qt::SizeHorCursor);
            return;
        }
        if (hoverClip == -1 && c.start <= t && t < c.end())
            hoverClip = *it;
    }
    setCursor(Qt::ArrowCursor);
}

// ---- Gesture participants -------------------------------------------------

std::vector<int> TimelineWidget::linkedPartners(int index, bool matchStart, bool matchEnd) const {
    // The clip itself comes first, even if the index is invalid or the clip is unlinked (linkId
    // 0), so the result is never empty.
    std::vector<int> result{index};
    if (!clipIndexValid(index) || model->clips[index].linkId == 0)
        return result;
    const Clip& clip = model->clips[index];
    for (int i = 0; i < model->clips.size(); ++i) {
        const Clip& other = model->clips[i];
        if (i == index || other.linkId != clip.linkId)
            continue;
        const bool startAligned = std::abs(other.start - clip.start) <= cutTolerance;
        const bool endAligned = std::abs(other.end() - clip.end()) <= cutTolerance;
        // Each flag that is set demands that alignment; with neither set, all clips of the link
        // group match. For video from 2 to 8 linked to audio from 2 to 7, matching starts includes
        // the audio and matching ends does not.
        if (matchStart ? (startAligned && (!matchEnd || endAligned)) : (!matchEnd || endAligned))
            result.push_back(i);
    }
    return result;
}

void TimelineWidget::captureClipsAtPress(const std::vector<int>& indices) {
    // Replaces what the previous gesture left behind. clipsAtPress is keyed by list index and
    // skips invalid ones, so it can hold fewer entries than trimParticipants.
    trimParticipants = indices;
    clipsAtPress.clear();
    for (int i : indices)
        if (clipIndexValid(i))
            clipsAtPress[i] = model->clips[i];
}
