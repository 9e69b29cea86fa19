/*
 * Puts back the before or after copy of the trimmed clips. finishEdit comes last in both
 * directions, once the clips hold their new values.
 */
#include "model/TrimCommand.h"

#include "model/TimelineModel.h"

TrimCommand::TrimCommand(TimelineModel* model, Type type, const QList<TrimState>& states)
    : TimelineCommandBase(model, type == Start ? QStringLiteral("Trim Start") : QStringLiteral("Trim End")),
      type(type), states(states) {}

void TrimCommand::undo() {
    assignSnapshots(states, &TrimState::before);
    model->finishEdit();
}

void TrimCommand::redo() {
    assignSnapshots(states, &TrimState::after);
    model->finishEdit();
}
