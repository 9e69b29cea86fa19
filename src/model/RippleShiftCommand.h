#pragma once

#include "model/RippleShiftState.h"
#include "model/TimelineCommandBase.h"
#include "model/TrimState.h"

#include <QList>

// Records a ripple start trim: the trimmed clips and the clips behind them
// that moved along their tracks. No sort.
class RippleShiftCommand : public TimelineCommandBase {
public:
    RippleShiftCommand(TimelineModel* model, const QList<TrimState>& trimStates,
                       const QList<RippleShiftState>& shifts);

    void undo() override;
    void redo() override;

private:
    void applyStarts(double RippleShiftState::*start);

    QList<TrimState> trimStates;
    QList<RippleShiftState> shifts;
    // Id of the clip each shift names, taken from its position when the
    // command is built (the list still has the order of the gesture's press).
    // Later commands may reorder the list, so undo and redo go by these ids.
    QList<int> shiftedIds;
};
