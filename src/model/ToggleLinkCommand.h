#pragma once

#include "model/Clip.h"
#include "model/TimelineCommandBase.h"

#include <QList>

// Links the given clips into one new group, or, when any of them is linked
// already, unlinks them all. Only the link values change.
class ToggleLinkCommand : public TimelineCommandBase {
public:
    ToggleLinkCommand(TimelineModel* model, const QList<int>& indices);

    void undo() override;
    void redo() override;

private:
    void writeLinks(const QList<Clip>& clips);

    QList<int> indices; // positions at construction
    QList<Clip> oldClips;
    QList<Clip> newClips;
};
