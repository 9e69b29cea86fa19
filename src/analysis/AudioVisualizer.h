#pragma once

#include <QString>
#include <QStringList>

struct Clip;

// An audio visualizer is a custom-shader effect from the program's
// "visualizers" folder; a clip carries at most one, which the audio tools
// put on, replace or remove.
class AudioVisualizer {
public:
    // Position in clip's effects of its visualizer: the first custom shader
    // whose path lies in a folder named "visualizers" or is one of the listed
    // ones; -1 when it has none.
    static int indexIn(const Clip& clip, const QStringList& listedPaths);

    // Gives clip the visualizer of shaderPath with the shader's default
    // parameters: replaces its visualizer in place (enabled again), or
    // appends one. An empty shaderPath removes the visualizer.
    static void apply(Clip& clip, const QString& shaderPath, const QStringList& listedPaths);
};
