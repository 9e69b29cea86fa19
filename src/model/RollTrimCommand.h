#pragma once

#include "model/RollState.h"
#include "model/TimelineCommandBase.h"

#include <QList>

// Records roll edits: the cut between two clips moved. No sort.
class RollTrimCommand : public TimelineCommandBase {
public:
    RollTrimCommand(TimelineModel* model, const QList<RollState>& states);

    void undo() override;
    void redo() override;

private:
    void writePair(const Clip& left, const Clip& right);

    QList<RollState> states;
};
