#include "model/AddClipsCommand.h"

#include "model/TimelineModel.h"

AddClipsCommand::AddClipsCommand(TimelineModel* model, const QList<Clip>& clips)
    : TimelineCommandBase(model, QStringLiteral("Add Clips")), clips(clips) {}

void AddClipsCommand::redo() {
    for (const Clip& clip : std::as_const(clips))
        appendClip(clip);
    model->finishEdit();
}

// Removal keeps the order of the rest, so no sort is needed.
void AddClipsCommand::undo() {
    removeClipsWithIdsOf(clips);
    model->updateDuration();
}
