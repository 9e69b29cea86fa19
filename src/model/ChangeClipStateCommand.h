#pragma once

#include "model/Clip.h"
#include "model/TimelineCommandBase.h"

// Writes one whole clip (selection and thumbnail included) before or after an
// edit. Neither sorts nor recomputes the duration: a later finishing command does.
// With a parent it is one step of a grouped edit and is not pushed alone.
class ChangeClipStateCommand : public TimelineCommandBase {
public:
    ChangeClipStateCommand(TimelineModel* model, int clipId, const Clip& before, const Clip& after,
                           QUndoCommand* parent = nullptr);

    void undo() override;
    void redo() override;

    // Writes clip into the model's clip at once; before and after stay as they are.
    void replace(const Clip& clip);

private:
    int clipId;
    Clip before;
    Clip after;
};
