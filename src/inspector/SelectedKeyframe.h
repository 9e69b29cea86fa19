#pragma once

#include <compare>

// One selected key on the keyframe lanes: its lane's property index and its
// clip-local time. Ordered by index, then time.
struct SelectedKeyframe {
    int propIndex = 0;
    double time = 0.0;

    friend auto operator<=>(const SelectedKeyframe&, const SelectedKeyframe&) = default;
};
