#include "model/TimelineCommandBase.h"

#include "model/TimelineModel.h"
#include "model/TransformState.h"

TimelineCommandBase::TimelineCommandBase(TimelineModel* model, const QString& text, QUndoCommand* parent)
    : QUndoCommand(text, parent), model(model) {}

TimelineCommandBase::~TimelineCommandBase() = default;

void TimelineCommandBase::appendClip(const Clip& clip) {
    model->clips.append(clip);
    if (clip.id >= model->nextClipId)
        model->nextClipId = clip.id + 1;
    if (clip.linkId >= model->nextLinkId)
        model->nextLinkId = clip.linkId + 1;
}

void TimelineCommandBase::removeClipsWithIdsOf(QList<Clip>& clips) {
    takeWorkerResultsOfLiveClips(clips);
    QList<int> positions;
    for (const Clip& clip : clips) {
        const int position = model->indexOfClip(clip.id);
        if (position >= 0 && !positions.contains(position))
            positions.append(position);
    }
    model->removeClips(positions);
}

void TimelineCommandBase::restoreClipList(QList<Clip>& clips) {
    takeWorkerResultsOfLiveClips(clips);
    model->clips = clips;
}

void TimelineCommandBase::takeWorkerResultsOfLiveClips(QList<Clip>& copies) const {
    for (Clip& copy : copies)
        takeWorkerResultsOfLiveClip(copy);
}

void TimelineCommandBase::takeWorkerResultsOfLiveClip(Clip& copy) const {
    if (const Clip* live = model->findClip(copy.id))
        copy.keepWorkerResultsOf(*live);
}

void TimelineCommandBase::assignClip(int clipId, const Clip& clip, WorkerResults results) {
    Clip* target = model->findClip(clipId);
    if (!target)
        return;
    if (results == WorkerResults::Written) {
        *target = clip;
        return;
    }
    Clip written = clip;
    written.keepWorkerResultsOf(*target);
    *target = std::move(written);
}

void TimelineCommandBase::applyTransforms(const QList<TransformState>& states) {
    for (const TransformState& state : states) {
        if (Clip* clip = model->findClip(state.clipId))
            state.applyTo(*clip);
    }
}
