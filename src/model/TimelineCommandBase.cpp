/*
 * Shared ways for edit commands to write clip copies into the model and take them out again. Clips
 * are matched by id, mostly through a hash of pointers built on the spot, because positions shift
 * as the list changes. Copies take over the worker results of the live clips they replace, unless
 * a write asks for the snapshot's own. Nothing here sorts the clips or recomputes the duration, so
 * the caller has to.
 */
#include "model/TimelineCommandBase.h"

#include "model/TimelineModel.h"
#include "model/TransformState.h"

#include <QSet>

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
    // Has to come before the removal, as the results are read from clips still in the list.
    takeWorkerResultsOfLiveClips(clips);
    QSet<int> ids;
    ids.reserve(clips.size());
    for (const Clip& clip : clips)
        ids.insert(clip.id);
    // The first clip with each id goes, as a look-up by id finds it.
    QList<int> positions;
    for (int i = 0; i < model->clips.size(); ++i) {
        // remove() succeeds once per id, so a second clip with the same id stays.
        if (ids.remove(model->clips[i].id))
            positions.append(i);
    }
    model->removeClips(positions);
}

QHash<int, Clip*> TimelineCommandBase::clipsById() const {
    QHash<int, Clip*> byId;
    byId.reserve(model->clips.size());
    // Walking the list non-const detaches it first, so the pointers lead into the model's own
    // storage.
    for (Clip& clip : model->clips) {
        if (!byId.contains(clip.id))
            byId.insert(clip.id, &clip);
    }
    return byId;
}

void TimelineCommandBase::restoreClipList(QList<Clip>& clips) {
    takeWorkerResultsOfLiveClips(clips);
    model->clips = clips;
}

void TimelineCommandBase::takeWorkerResultsOfLiveClips(QList<Clip>& copies) const {
    const QHash<int, Clip*> byId = clipsById();
    for (Clip& copy : copies) {
        if (const Clip* live = byId.value(copy.id))
            copy.keepWorkerResultsOf(*live);
    }
}

void TimelineCommandBase::takeWorkerResultsOfLiveClip(Clip& copy) const {
    if (const Clip* live = model->findClip(copy.id))
        copy.keepWorkerResultsOf(*live);
}

void TimelineCommandBase::assignClip(int clipId, const Clip& clip, WorkerResults results) {
    if (Clip* target = model->findClip(clipId))
        writeClip(*target, clip, results);
}

void TimelineCommandBase::writeClip(Clip& target, const Clip& clip, WorkerResults results) {
    if (results == WorkerResults::Written) {
        target = clip;
        return;
    }
    // Built aside because target holds the results to keep until the last line overwrites it.
    Clip written = clip;
    written.keepWorkerResultsOf(target);
    target = std::move(written);
}

void TimelineCommandBase::applyTransforms(const QList<TransformState>& states) {
    const QHash<int, Clip*> byId = clipsById();
    for (const TransformState& state : states) {
        if (Clip* clip = byId.value(state.clipId))
            state.applyTo(*clip);
    }
}
