#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QUndoCommand>

struct Clip;
struct TimelineModel;
struct TransformState;

// Base of every undoable edit of clips and tracks. Commands hold copies of
// what they write and find clips by id; the model outlives them. None merges
// with another, so each push stays one entry of the history.
class TimelineCommandBase : public QUndoCommand {
public:
    TimelineCommandBase(TimelineModel* model, const QString& text, QUndoCommand* parent = nullptr);
    ~TimelineCommandBase() override;

protected:
    // Appends a copy of clip and raises the id counters past its ids, so that
    // a clip put back never shares an id with one handed out later.
    void appendClip(const Clip& clip);
    // Removes the clips with the ids of these copies; ids no longer there are
    // skipped. Each copy first takes the worker results its clip holds, so
    // that putting the copies back brings what the clips had.
    void removeClipsWithIdsOf(QList<Clip>& clips);
    // Writes the whole list over the model's clips; each copy of a clip that
    // is still there keeps the worker results that clip holds now.
    void restoreClipList(QList<Clip>& clips);
    // Each copy whose clip is in the model takes that clip's worker results.
    void takeWorkerResultsOfLiveClips(QList<Clip>& copies) const;
    void takeWorkerResultsOfLiveClip(Clip& copy) const;
    // Whether a whole-clip write takes the fields the background workers
    // fill from the snapshot. Only edits of a clip's timing do: the picture
    // and the render belong to the span the snapshot shows. Every other
    // snapshot is older than what the workers may have delivered since.
    enum class WorkerResults { Kept, Written };
    // Writes the whole clip over the first clip with that id; nothing when none has it.
    void assignClip(int clipId, const Clip& clip, WorkerResults results = WorkerResults::Kept);
    static void writeClip(Clip& target, const Clip& clip, WorkerResults results = WorkerResults::Kept);
    // Writes the chosen whole-clip snapshot of every state over the clip with
    // its id; these are edge edits, which change the clip's timing.
    template <typename State> void assignSnapshots(const QList<State>& states, Clip State::*snapshot) {
        const QHash<int, Clip*> byId = clipsById();
        for (const State& state : states) {
            if (Clip* target = byId.value((state.*snapshot).id))
                *target = state.*snapshot;
        }
    }
    // The first clip with each id, found in one walk of the list so that a
    // command over many clips never walks it per clip. Valid until clips are
    // added or removed.
    QHash<int, Clip*> clipsById() const;
    // Copies each snapshot's seven transform values into the clip with its id.
    void applyTransforms(const QList<TransformState>& states);

    TimelineModel* const model;
};
