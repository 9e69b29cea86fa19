#pragma once

#include "model/Clip.h"

// One clip whose speed and length a rate stretch changed.
struct RateStretchState {
    int clipIndex = -1; // position at the press; the command finds the clip by id
    Clip before;
    Clip after;
};
