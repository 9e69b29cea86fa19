#include "model/SplitCommand.h"

#include "model/TimeMapping.h"
#include "model/TimelineModel.h"

#include <QSet>

#include <algorithm>

namespace {

// No clip is cut closer than this to its own start or end.
constexpr double cutMargin = 0.02;
// A selected clip ending this close after the cut lies wholly before it.
constexpr double endTolerance = 0.001;

bool isCutAt(const Clip& clip, double time) {
    return clip.start + cutMargin < time && clip.end() - cutMargin > time;
}

} // namespace

SplitCommand::SplitCommand(TimelineModel* model, double time)
    : TimelineCommandBase(model, QStringLiteral("Split Clip")) {
    QList<int> toCut;
    for (int position : candidatePositions(time)) {
        const Clip& clip = model->clips[position];
        if (isCutAt(clip, time))
            toCut.append(position);
        else if (clip.selected && clip.end() <= time + endTolerance)
            deselectedIds.append(clip.id);
    }
    // Later positions first: they receive the lower new ids.
    QMap<int, int> rightLinkOf;
    for (auto position = toCut.crbegin(); position != toCut.crend(); ++position)
        actions.append(cut(*position, time, rightLinkOf));
    hasChanges = !actions.isEmpty() || !deselectedIds.isEmpty();
}

// Ascending positions: the selected clips with their link partners, or, with
// nothing selected, every clip that spans the time.
QList<int> SplitCommand::candidatePositions(double time) const {
    const QList<int> selected = model->getSelectedIndices();
    QList<int> candidates;
    if (selected.isEmpty()) {
        for (int i = 0; i < model->clips.size(); ++i) {
            if (isCutAt(model->clips[i], time))
                candidates.append(i);
        }
        return candidates;
    }
    QSet<int> linkIds;
    for (int position : selected) {
        if (model->clips[position].linkId != 0)
            linkIds.insert(model->clips[position].linkId);
    }
    for (int i = 0; i < model->clips.size(); ++i) {
        const Clip& clip = model->clips[i];
        if (clip.selected || (clip.linkId != 0 && linkIds.contains(clip.linkId)))
            candidates.append(i);
    }
    return candidates;
}

SplitCommand::SplitAction SplitCommand::cut(int position, double time, QMap<int, int>& rightLinkOf) {
    const Clip& clip = model->clips[position];
    const double offset = time - clip.start;
    SplitAction action{position, clip, clip, clip};

    action.left.duration = offset;
    action.left.fadeOut = 0.0;
    action.left.outTransition.type = ClipTransition::None;
    action.left.selected = false;

    Clip& right = action.right;
    right.id = model->nextClipId++;
    right.start = time;
    right.sourceIn = TimeMapping::sourceTimeAt(clip, time);
    right.duration = clip.duration - offset;
    right.fadeIn = 0.0;
    right.inTransition.type = ClipTransition::None;
    right.selected = true;
    right.thumbnail = QImage();
    right.thumbnailReady = false;
    right.shiftKeyframes(offset);
    // The right halves of one group form a new group; the two halves of a
    // clip are never linked to each other.
    if (clip.linkId != 0) {
        if (!rightLinkOf.contains(clip.linkId))
            rightLinkOf.insert(clip.linkId, model->nextLinkId++);
        right.linkId = rightLinkOf.value(clip.linkId);
    }
    return action;
}

void SplitCommand::redo() {
    if (!hasChanges)
        return;
    // Left parts first, while the look-up's pointers hold; appending moves the list.
    QList<const Clip*> rights;
    {
        const QHash<int, Clip*> byId = clipsById();
        for (const SplitAction& action : std::as_const(actions)) {
            Clip* clip = byId.value(action.whole.id);
            if (!clip)
                continue;
            *clip = action.left;
            rights.append(&action.right);
        }
    }
    for (const Clip* right : std::as_const(rights))
        appendClip(*right);
    setSelectedOfDeselected(false);
    model->finishEdit();
}

void SplitCommand::undo() {
    if (!hasChanges)
        return;
    setSelectedOfDeselected(true);
    QList<Clip> rights;
    rights.reserve(actions.size());
    for (const SplitAction& action : std::as_const(actions))
        rights.append(action.right);
    // The right halves come back on redo with what the workers gave them;
    // the left half is a timing edit and takes the whole clip's picture.
    removeClipsWithIdsOf(rights);
    for (qsizetype i = 0; i < rights.size(); ++i)
        actions[i].right = rights[i];
    const QHash<int, Clip*> byId = clipsById();
    for (const SplitAction& action : std::as_const(actions)) {
        if (Clip* clip = byId.value(action.left.id))
            *clip = action.whole;
    }
    model->finishEdit();
}

void SplitCommand::setSelectedOfDeselected(bool selected) {
    for (Clip& clip : model->clips) {
        if (deselectedIds.contains(clip.id))
            clip.selected = selected;
    }
}
