#pragma once

#include "model/Clip.h"
#include "model/TimelineCommandBase.h"

#include <QList>

// Adds clips whose ids (and link groups) the caller took from the counters.
class AddClipsCommand : public TimelineCommandBase {
public:
    AddClipsCommand(TimelineModel* model, const QList<Clip>& clips);

    void undo() override;
    void redo() override;

private:
    QList<Clip> clips;
};
