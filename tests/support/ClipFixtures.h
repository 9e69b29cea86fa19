#pragma once

#include "model/TimelineModel.h"

// Clips for timeline tests: appended to the model's list with the next id.
namespace ClipFixtures {

inline Clip& appendClip(TimelineModel& model, ClipType type, double start, double duration, int track = 0,
                        int linkId = 0) {
    Clip c;
    c.id = model.nextClipId++;
    c.type = type;
    c.track = track;
    c.start = start;
    c.duration = duration;
    c.linkId = linkId;
    c.mediaId = 1;
    model.clips.append(c);
    return model.clips.last();
}

} // namespace ClipFixtures
