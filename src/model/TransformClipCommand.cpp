/*
 * Swaps the transform values of clips between two stored lists, so undo and redo are the same
 * write with a different list.
 */
#include "model/TransformClipCommand.h"

TransformClipCommand::TransformClipCommand(TimelineModel* model, const QList<TransformState>& oldStates,
                                           const QList<TransformState>& newStates)
    : TimelineCommandBase(model, QStringLiteral("Transform Clip")), oldStates(oldStates),
      newStates(newStates) {}

void TransformClipCommand::undo() {
    applyTransforms(oldStates);
}

void TransformClipCommand::redo() {
    applyTransforms(newStates);
}
