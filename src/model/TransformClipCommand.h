#pragma once

#include "model/TimelineCommandBase.h"
#include "model/TransformState.h"

#include <QList>

// Rewrites the seven transform values of clips (the flip actions).
class TransformClipCommand : public TimelineCommandBase {
public:
    TransformClipCommand(TimelineModel* model, const QList<TransformState>& oldStates,
                         const QList<TransformState>& newStates);

    void undo() override;
    void redo() override;

private:
    QList<TransformState> oldStates;
    QList<TransformState> newStates;
};
