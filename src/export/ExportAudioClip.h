#pragma once

#include "model/AnimatableProperty.h"

#include <QMap>
#include <QString>

#include <string>
#include <vector>

struct Clip;

// One audio clip of the timeline as the export mixes it, copied from the
// project when the export starts.
struct ExportAudioClip {
    int clipId = -1;
    int mediaId = -1;
    int track = 0;
    double start = 0.0;
    double sourceIn = 0.0;
    double duration = 0.0;
    double fadeIn = 0.0;
    double fadeOut = 0.0;
    // Cross-fade lengths from overlaps with the neighbours on the track (0 = none).
    double autoFadeIn = 0.0;
    double autoFadeOut = 0.0;
    double rate = 1.0;
    // One entry per enabled VST3 effect, in stack order, in all three lists.
    std::vector<std::string> vstPaths;
    std::vector<std::vector<char>> vstStates;
    std::vector<QMap<QString, AnimatableProperty>> vstParams;
    AnimatableProperty gain{1.0};

    static ExportAudioClip fromClip(const Clip& clip);

    double end() const { return start + duration; }
    // Fade weight at clip time t, by the rule playback uses (AudioFade).
    double fadeWeight(double t) const;
};
