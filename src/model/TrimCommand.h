#pragma once

#include "model/TimelineCommandBase.h"
#include "model/TrimState.h"

#include <QList>

// Records an edge trim of clips that the timeline already made. Both ways
// leave the list in start order, as every rule that takes the first clip in
// list order expects.
class TrimCommand : public TimelineCommandBase {
public:
    enum Type : int { Start = 0, End = 1 };

    TrimCommand(TimelineModel* model, Type type, const QList<TrimState>& states);

    void undo() override;
    void redo() override;

private:
    Type type;
    QList<TrimState> states;
};
