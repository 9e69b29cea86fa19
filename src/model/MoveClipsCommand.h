#pragma once

#include "model/ClipMoveState.h"
#include "model/TimelineCommandBase.h"

#include <QList>

// Places clips at new starts and tracks (the timeline's move gesture and its
// deletion of a gap); the moved clips then take their place in start order.
class MoveClipsCommand : public TimelineCommandBase {
public:
    MoveClipsCommand(TimelineModel* model, const QList<ClipMoveState>& oldStates,
                     const QList<ClipMoveState>& newStates);

    void undo() override;
    void redo() override;

private:
    void apply(const QList<ClipMoveState>& states);

    QList<ClipMoveState> oldStates;
    QList<ClipMoveState> newStates;
};
