#pragma once

#include "model/TimelineModel.h"

#include <QString>

#include <cstdint>

// Small projects for the audio engine's tests.
namespace AudioTestModels {

inline Clip audioClip(int id, int mediaId, int track, double start, double duration) {
    Clip clip;
    clip.id = id;
    clip.mediaId = mediaId;
    clip.type = ClipType::Audio;
    clip.track = track;
    clip.start = start;
    clip.duration = duration;
    return clip;
}

// A project with the given number of audio tracks (default state) and no media.
inline TimelineModel projectWithTracks(int audioTracks) {
    TimelineModel model;
    model.resetForNewProject();
    model.audioTracks = QList<TimelineModel::TrackState>(audioTracks);
    return model;
}

// What the engine writes for a sum x: the master scale 0.89, then 16 bits.
inline std::int16_t masterSample(float x) {
    const float y = x * 0.89f;
    if (y > 1.0f)
        return 32767;
    return std::int16_t((y < -1.0f ? -1.0f : y) * 32767.0f);
}

} // namespace AudioTestModels
