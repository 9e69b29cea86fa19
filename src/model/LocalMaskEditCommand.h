#pragma once

#include "model/ChangeClipStateCommand.h"

// A whole-clip change made on the preview's masks or by the object tracker:
// undo writes the clip as it was, redo as it became; a clip no longer there
// is skipped. Only its name differs from a whole-clip state change.
class LocalMaskEditCommand : public ChangeClipStateCommand {
public:
    LocalMaskEditCommand(TimelineModel* model, int clipId, const Clip& before, const Clip& after,
                         QUndoCommand* parent = nullptr);
};
