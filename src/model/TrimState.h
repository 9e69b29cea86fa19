#pragma once

#include "model/Clip.h"

// One clip changed by an edge trim: the whole clip at the press and after.
struct TrimState {
    int clipIndex = -1; // position at the press; the commands find the clip by id
    Clip before;
    Clip after;
};
