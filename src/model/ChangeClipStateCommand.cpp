/*
 * Hands one of two stored clip copies, or one given by the caller, to the same assignment by id,
 * so all three paths write alike.
 */
#include "model/ChangeClipStateCommand.h"

ChangeClipStateCommand::ChangeClipStateCommand(TimelineModel* model, int clipId, const Clip& before,
                                               const Clip& after, QUndoCommand* parent)
    : TimelineCommandBase(model, QStringLiteral("Change Clip State"), parent), clipId(clipId), before(before),
      after(after) {}

void ChangeClipStateCommand::undo() {
    assignClip(clipId, before);
}

void ChangeClipStateCommand::redo() {
    assignClip(clipId, after);
}

void ChangeClipStateCommand::replace(const Clip& clip) {
    assignClip(clipId, clip);
}
