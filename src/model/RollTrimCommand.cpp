/*
 * Writes the recorded clips on both sides of each cut back by id, undo from the before pair and
 * redo from the after pair.
 */
#include "model/RollTrimCommand.h"

#include "model/TimelineModel.h"

RollTrimCommand::RollTrimCommand(TimelineModel* model, const QList<RollState>& states)
    : TimelineCommandBase(model, QStringLiteral("Roll Edit")), states(states) {}

void RollTrimCommand::undo() {
    for (const RollState& state : std::as_const(states))
        writePair(state.leftBefore, state.rightBefore);
    model->updateDuration();
}

void RollTrimCommand::redo() {
    for (const RollState& state : std::as_const(states))
        writePair(state.leftAfter, state.rightAfter);
    model->updateDuration();
}

// One pass over the list writes both sides of a cut, wherever they stand.
void RollTrimCommand::writePair(const Clip& left, const Clip& right) {
    for (Clip& clip : model->clips) {
        // The whole clip is replaced, not only its timing; an id that is absent from the list
        // changes nothing.
        if (clip.id == left.id)
            clip = left;
        if (clip.id == right.id)
            clip = right;
    }
}
