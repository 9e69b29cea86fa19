#pragma once

#include "model/AnimatableProperty.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

// One audio clip as the playback mixer sees it; rebuilt from the project by
// AudioDecoder::updateTimeline.
struct AudioRenderClip {
    int clipId = -1;
    int mediaId = -1;
    double start = 0.0;
    double sourceIn = 0.0;
    double duration = 0.0;
    AnimatableProperty volume{1.0}; // keyed by clip-local seconds
    int track = 0;
    double fadeIn = 0.0;               // applies when > 0.001
    double fadeOut = 0.0;              // applies when > 0.001
    double overlapFadeIn = 0.0;        // cross-fade with the previous clip of the track, 0 = none
    double overlapFadeOut = 0.0;       // cross-fade with the next clip of the track, 0 = none
    double speed = 1.0;                // source seconds per timeline second; negative reads backwards
    std::vector<std::string> vstPaths; // enabled VST3 effects, in effect order
    std::vector<QByteArray> vstStates;
    std::vector<QMap<QString, AnimatableProperty>> vstParams; // keys "VST_<id>_…" are automation
    std::int64_t startSample = 0;
    std::int64_t endSample = 0;
    std::int64_t sourceInSample = 0;
};
