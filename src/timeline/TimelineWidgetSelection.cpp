/*
 * Keeps the selection of clips, gaps and transitions, and carries out the edits that act on it.
 * Clip selection lives in the selected flag of the model's clips, while the anchor, the gap and
 * the chosen transition are widget members in which a negative value means none. Clicks go through
 * applyClickSelection, which builds on clearSelection, selectRange and selectLinkGroups. Deleting
 * and linking push commands on the undo stack, but selection changes and restoreDragPositions
 * write to the model directly and cannot be undone.
 */
#include "timeline/TimelineWidget.h"

#include "model/ChangeClipStateCommand.h"
#include "model/MoveClipsCommand.h"
#include "model/TimelineModel.h"
#include "model/ToggleLinkCommand.h"

#include <QSet>
#include <QUndoStack>

#include <cmath>

void TimelineWidget::clearSelection() {
    if (!model)
        return;
    // Remembers whether any clip was selected, so that clearing an already empty selection sends
    // no signal. A gap and clips cleared together send one signal, not two.
    bool deselected = false;
    for (Clip& c : model->clips) {
        deselected = deselected || c.selected;
        c.selected = false;
    }
    selectionAnchorId = -1;
    if (gapStart >= 0.0) {
        gapStart = -1.0;
        emit selectionChanged();
    } else if (deselected) {
        emit selectionChanged();
    }
    update();
}

void TimelineWidget::applyClickSelection(int index, Qt::KeyboardModifiers modifiers) {
    if (!clipIndexValid(index))
        return;
    // Shift is tested first, so Shift with Ctrl also selects a range but returns before the link
    // groups are added. Without a usable anchor the clicked clip is selected alone and becomes the
    // anchor.
    if (modifiers & Qt::ShiftModifier) {
        if (!model->findClip(selectionAnchorId)) {
            clearSelection();
            model->clips[index].selected = true;
            selectionAnchorId = model->clips[index].id;
        } else {
            selectRange(index);
        }
        if (modifiers & Qt::ControlModifier) {
            emit selectionChanged();
            update();
            return;
        }
    } else if (modifiers & Qt::ControlModifier) {
        Clip& clicked = model->clips[index];
        // The whole link group takes the clicked clip's new state instead of each member flipping,
        // so a partly selected group ends up uniform. Other clips and a selected gap are left as
        // they are.
        const bool selected = !clicked.selected;
        clicked.selected = selected;
        selectionAnchorId = clicked.id;
        if (clicked.linkId != 0)
            for (Clip& c : model->clips)
                if (c.linkId == clicked.linkId)
                    c.selected = selected;
        emit selectionChanged();
        update();
        return;
    } else {
        clearSelection();
        model->clips[index].selected = true;
        selectionAnchorId = model->clips[index].id;
    }
    selectLinkGroups();
    emit selectionChanged();
    update();
}

// The range lies on the clicked clip's track, from the anchor's start to the
// clicked clip's; the next Shift click starts over at its own clip.
void TimelineWidget::selectRange(int index) {
    // Both values are read before clearSelection, which resets selectionAnchorId and would make
    // the anchor lookup fail. The caller must have checked that the anchor exists, as the result
    // is dereferenced here.
    const Clip clicked = model->clips[index];
    const double anchorStart = model->findClip(selectionAnchorId)->start;
    clearSelection();
    // Only start times count: with an anchor at 2 and a click on a clip at 8, one running from 1
    // to 5 stays out. An anchor on another track supplies its time but is not selected itself.
    const double low = std::min(anchorStart, clicked.start) - cutTolerance;
    const double high = std::max(anchorStart, clicked.start) + cutTolerance;
    for (Clip& c : model->clips)
        if (c.type == clicked.type && c.track == clicked.track && c.start >= low && c.start <= high)
            c.selected = true;
}

void TimelineWidget::selectLinkGroups() {
    // Groups are collected first and applied in a second pass, so members that come earlier in the
    // list are reached too. Since 0 is never inserted, unlinked clips are not pulled in.
    QSet<int> groups;
    for (const Clip& c : model->clips)
        if (c.selected && c.linkId != 0)
            groups.insert(c.linkId);
    for (Clip& c : model->clips)
        if (groups.contains(c.linkId))
            c.selected = true;
}

void TimelineWidget::restoreDragPositions() {
    // Origins refer to clips by index, so an index that is no longer valid is skipped. Only track
    // and start are put back.
    for (const MoveOrigin& origin : moveOrigins) {
        if (!clipIndexValid(origin.clipIndex))
            continue;
        Clip& c = model->clips[origin.clipIndex];
        c.track = origin.track;
        c.start = origin.start;
    }
}

void TimelineWidget::selectGap(const TrackHit& track, double start, double end) {
    // Compared before the members are overwritten; selecting the same gap again sends no signal.
    const bool changed = gapStart != start || gapEnd != end || gapTrack.type != track.type ||
                         gapTrack.index != track.index;
    gapStart = start;
    gapEnd = end;
    gapTrack = {track.type, track.index};
    if (changed)
        emit selectionChanged();
}

void TimelineWidget::clearGap() {
    gapStart = -1.0;
    emit selectionChanged();
}

bool TimelineWidget::gapStillEmpty() const {
    // Clips that merely touch an edge do not count. For a gap from 4 to 6, one ending at 4 or
    // starting at 6 is fine, while one from 5 to 7 fills it.
    for (const Clip& c : model->clips)
        if (c.type == gapTrack.type && c.track == gapTrack.index && c.start < gapEnd - cutTolerance &&
            c.end() > gapStart + cutTolerance)
            return false;
    return true;
}

bool TimelineWidget::deleteSelectedGap() {
    if (!model || !undoStack || gapStart < 0.0 || gapStart >= gapEnd)
        return false;
    // An undo may have put a clip into the gap since it was selected.
    if (!gapStillEmpty()) {
        gapStart = -1.0;
        update();
        return false;
    }
    // Later clips of every track move, so that linked video and audio stay in step.
    const double length = gapEnd - gapStart;
    QList<ClipMoveState> before;
    QList<ClipMoveState> after;
    for (const Clip& c : model->clips) {
        // For a gap from 4 to 6, clips starting at 6 and 9 move to 4 and 7. The tolerance includes
        // a clip whose start lies a rounding error before the gap's end.
        if (c.start >= gapEnd - cutTolerance) {
            before.append({c.id, c.start, c.track});
            after.append({c.id, c.start - length, c.track});
        }
    }
    // With nothing after the gap no command is pushed, but the gap is still cleared and the call
    // returns true. Otherwise push() runs the command, which is what moves the clips.
    if (!before.isEmpty()) {
        undoStack->push(new MoveClipsCommand(model, before, after));
        emit editCompleted();
    }
    gapStart = -1.0;
    update();
    return true;
}

bool TimelineWidget::deleteSelectedTransition() {
    if (!model || !undoStack || selectedTransitionClipId == -1)
        return false;
    const Clip* found = model->findClip(selectedTransitionClipId);
    if (!found)
        return false;
    const Clip clip = *found;
    // An undo may have taken the transition away since it was selected.
    if ((selectedTransitionIsIn ? clip.inTransition : clip.outTransition).type == ClipTransition::None) {
        selectedTransitionClipId = -1;
        update();
        return false;
    }
    // Both changes become children of one command, so a single undo brings back both halves of the
    // cut. The children run when the parent is pushed, and the stack then owns them all.
    auto* parent = new QUndoCommand(QStringLiteral("Delete Transition"));
    Clip without = clip;
    (selectedTransitionIsIn ? without.inTransition : without.outTransition).type = ClipTransition::None;
    new ChangeClipStateCommand(model, clip.id, clip, without, parent);
    // The neighbour's half of the same cut goes with it.
    const int neighbour = selectedTransitionIsIn ? neighbourAt(clip, clip.start, true)
                                                 : neighbourAt(clip, clip.end(), false);
    // The neighbour's side is the opposite one: removing a clip's in transition clears the out
    // transition of the clip before it.
    if (neighbour >= 0) {
        const Clip other = model->clips[neighbour];
        Clip otherWithout = other;
        (selectedTransitionIsIn ? otherWithout.outTransition : otherWithout.inTransition).type =
            ClipTransition::None;
        new ChangeClipStateCommand(model, other.id, other, otherWithout, parent);
    }
    undoStack->push(parent);
    selectedTransitionClipId = -1;
    emit editCompleted();
    update();
    return true;
}

void TimelineWidget::toggleLinkSelection() {
    if (!model || !undoStack)
        return;
    const QList<int> indices = model->getSelectedIndices();
    if (indices.isEmpty())
        return;
    undoStack->push(new ToggleLinkCommand(model, indices));
    clearSelection();
    update();
}

void TimelineWidget::resetForNewProject() {
    // The ids and times kept here belong to the old project, and an old id could match a clip in
    // the new one, so all of them go back to none.
    endGesture();
    selectionAnchorId = -1;
    selectedTransitionClipId = -1;
    selectedTransitionIsIn = false;
    gapStart = -1.0;
    gapEnd = -1.0;
    resetHover();
    update();
}
