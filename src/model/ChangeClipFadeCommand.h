/*
 * Keeps two lists of fade states, one per direction. Each state names its clip by id, so replaying
 * does not rely on a clip's place in the list.
 */
#pragma once

#include "model/ClipFadeState.h"
#include "model/TimelineCommandBase.h"

#include <QList>

// Sets the fades of clips (the timeline's fade handles).
class ChangeClipFadeCommand : public TimelineCommandBase {
public:
    ChangeClipFadeCommand(TimelineModel* model, const QList<ClipFadeState>& oldStates,
                          const QList<ClipFadeState>& newStates);

    void undo() override;
    void redo() override;

private:
    void apply(const QList<ClipFadeState>& states);

    QList<ClipFadeState> oldStates;
    QList<ClipFadeState> newStates;
};
