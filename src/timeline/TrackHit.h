#pragma once

#include "model/Clip.h"

// The track row under a y of the timeline. A miss is {video, -1, false}.
struct TrackHit {
    ClipType type = ClipType::Video;
    int index = -1;
    bool valid = false;
};
