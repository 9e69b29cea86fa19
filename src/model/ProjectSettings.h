#pragma once

#include <cmath>

// Frame size and rate of the project: the canvas of preview and export.
struct ProjectSettings {
    int width = 1920;
    int height = 1080;
    double fps = 30.0;

    // Whether switching to the other format changes anything: frame rates
    // closer than a thousandth count as the same rate.
    bool differsFrom(const ProjectSettings& other) const {
        return width != other.width || height != other.height || std::abs(fps - other.fps) > 0.001;
    }

    friend bool operator==(const ProjectSettings&, const ProjectSettings&) = default;
};
