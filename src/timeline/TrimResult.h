#pragma once

#include "model/Clip.h"

#include <map>

// What an edge gesture makes of the clips it edits, by clip-list position:
// every participant (both clips of each rolled cut), also those that did not
// change, and the shift they all received after their limits.
struct TrimResult {
    std::map<int, Clip> clips;
    double commonDelta = 0.0;
};
