#pragma once

// One clip mask resolved at the playhead, in project pixels of the canvas
// (origin top-left, y down) with the clip transform already applied.
struct RenderMaskState {
    int type = 0; // 0 = rectangle, anything else = ellipse
    bool inverted = false;
    float center[2] = {0.0f, 0.0f};
    float size[2] = {0.1f, 0.1f}; // full width and height, never below 0.1
    // Radians turning a canvas offset into the mask's own axes: the negative
    // of the on-screen rotation (mask plus clip rotation).
    float rotation = 0.0f;
    float feather = 0.0f; // soft edge width in project pixels; below 0.001 the edge is hard

    friend bool operator==(const RenderMaskState&, const RenderMaskState&) = default;
};
