#pragma once

#include "model/Clip.h"
#include "model/TimelineCommandBase.h"

// Mutes or unmutes an audio track, hides or shows a video track. Undo and
// redo both flip the flag, so no old value is kept.
class ToggleTrackStateCommand : public TimelineCommandBase {
public:
    enum StateType : int { Mute = 0, Visibility = 1 }; // any value but 0 acts as Visibility

    ToggleTrackStateCommand(TimelineModel* model, ClipType trackType, int trackIndex, StateType stateType);

    void undo() override;
    void redo() override;

private:
    void flip();

    ClipType trackType;
    int trackIndex;
    StateType stateType;
};
