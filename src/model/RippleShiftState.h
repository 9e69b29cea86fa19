#pragma once

// A clip that a ripple start trim moved along its track.
struct RippleShiftState {
    int clipIndex = -1; // position in the clip list when the gesture began
    double oldStart = 0.0;
    double newStart = 0.0;
};
