#pragma once

#include "model/Clip.h"
#include "model/TimelineCommandBase.h"

// Sets the volume of an audio track or the opacity of a video track (the
// header slider, pushed once per drag).
class ChangeTrackPropertyCommand : public TimelineCommandBase {
public:
    enum Property : int { Volume = 0, Opacity = 1 }; // any value but 0 acts as Opacity

    ChangeTrackPropertyCommand(TimelineModel* model, ClipType trackType, int trackIndex, Property property,
                               double oldValue, double newValue);

    void undo() override;
    void redo() override;

private:
    void write(double value);

    ClipType trackType;
    int trackIndex;
    Property property;
    double oldValue;
    double newValue;
};
