/*
 * Puts whole before or after snapshots of the stretched clips back into the model, so undo and
 * redo differ only in the snapshot they name.
 */
#include "model/RateStretchCommand.h"

#include "model/TimelineModel.h"

RateStretchCommand::RateStretchCommand(TimelineModel* model, const QList<RateStretchState>& states)
    : TimelineCommandBase(model, QStringLiteral("Speed Change")), states(states) {}

void RateStretchCommand::undo() {
    assignSnapshots(states, &RateStretchState::before);
    model->finishEdit();
}

void RateStretchCommand::redo() {
    assignSnapshots(states, &RateStretchState::after);
    model->finishEdit();
}
