#pragma once

#include "model/TimelineCommandBase.h"
#include "model/TransformState.h"

#include <QList>

// Rewrites the seven transform values of clips: value and keyframe edits of
// the transform in the inspector.
class ChangeAnimatablePropertyCommand : public TimelineCommandBase {
public:
    ChangeAnimatablePropertyCommand(TimelineModel* model, const QList<TransformState>& oldStates,
                                    const QList<TransformState>& newStates);

    void undo() override;
    void redo() override;

private:
    QList<TransformState> oldStates;
    QList<TransformState> newStates;
};
