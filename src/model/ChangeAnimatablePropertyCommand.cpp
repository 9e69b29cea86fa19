/*
 * Undo and redo run the same transform writer with the old or the new snapshot list, so each step
 * sets stored values outright and never has to compute an inverse.
 */
#include "model/ChangeAnimatablePropertyCommand.h"

ChangeAnimatablePropertyCommand::ChangeAnimatablePropertyCommand(TimelineModel* model,
                                                                 const QList<TransformState>& oldStates,
                                                                 const QList<TransformState>& newStates)
    : TimelineCommandBase(model, QStringLiteral("Edit Keyframes")), oldStates(oldStates),
      newStates(newStates) {}

void ChangeAnimatablePropertyCommand::undo() {
    applyTransforms(oldStates);
}

void ChangeAnimatablePropertyCommand::redo() {
    applyTransforms(newStates);
}
