#pragma once

#include "model/RateStretchState.h"
#include "model/TimelineCommandBase.h"

#include <QList>

// Records a rate stretch (speed and length changed together) that the
// timeline already made. Like the trims it leaves the list in start order.
class RateStretchCommand : public TimelineCommandBase {
public:
    RateStretchCommand(TimelineModel* model, const QList<RateStretchState>& states);

    void undo() override;
    void redo() override;

private:
    QList<RateStretchState> states;
};
