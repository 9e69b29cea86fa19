#pragma once

#include "model/Clip.h"

#include <QUndoCommand>

struct TimelineModel;

// The audio tools' whole-clip edit (visualizer and plug-in changes): writes
// one clip's after or before state. It never moves or resizes a clip, so it
// neither sorts nor recomputes the duration; two never merge.
class ChangeClipStateCommand_Audio : public QUndoCommand {
public:
    ChangeClipStateCommand_Audio(TimelineModel* model, int clipId, const Clip& before, const Clip& after);

    void undo() override;
    void redo() override;

private:
    void write(const Clip& state);

    TimelineModel* model;
    int clipId;
    Clip before;
    Clip after;
};
