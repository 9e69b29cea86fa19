#pragma once

// One clip mask of an exported layer, in output pixels.
struct ExportMask {
    int type = 0; // 0 rectangle, 1 ellipse
    bool inverted = false;
    double centerX = 0.0;
    double centerY = 0.0;
    double width = 0.1;     // at least 0.1
    double height = 0.1;    // at least 0.1
    double rotation = 0.0;  // radians, the negative of the on-screen turn
    double feather = 0.001; // at least 0.001
};
