#pragma once

// Frame size and rate of the project: the canvas of preview and export.
struct ProjectSettings {
    int width = 1920;
    int height = 1080;
    double fps = 30.0;

    friend bool operator==(const ProjectSettings&, const ProjectSettings&) = default;
};
