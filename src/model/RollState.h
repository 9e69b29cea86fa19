#pragma once

#include "model/Clip.h"

// The two clips on either side of a cut moved by a roll edit.
struct RollState {
    int leftIndex = -1; // positions at the press; the command finds the clips by id
    int rightIndex = -1;
    Clip leftBefore;
    Clip rightBefore;
    Clip leftAfter;
    Clip rightAfter;
};
