/*
 * Undo and redo share one routine that writes absolute tracks and starts, from the old or the new
 * list, so neither depends on where the clips are now.
 */
#include "model/MoveClipsCommand.h"

#include "model/TimelineModel.h"

MoveClipsCommand::MoveClipsCommand(TimelineModel* model, const QList<ClipMoveState>& oldStates,
                                   const QList<ClipMoveState>& newStates)
    : TimelineCommandBase(model, QStringLiteral("Move Clips")), oldStates(oldStates), newStates(newStates) {}

void MoveClipsCommand::undo() {
    apply(oldStates);
}

void MoveClipsCommand::redo() {
    apply(newStates);
}

void MoveClipsCommand::apply(const QList<ClipMoveState>& states) {
    const QHash<int, Clip*> byId = clipsById();
    for (const ClipMoveState& state : states) {
        if (Clip* clip = byId.value(state.clipId)) {
            clip->track = state.track;
            clip->start = state.start;
        }
    }
    // Called once after the whole list is written, and also when none of the clips was found.
    model->finishEdit();
}
