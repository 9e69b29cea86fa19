/*
 * Works out which decoder key, file time, frame rate and service rate apply to a clip, switching
 * key, time and rate together when the clip plays its optical-flow render.
 */
#include "playback/ClipPlaybackTiming.h"

#include "model/TimeMapping.h"
#include "model/TimelineModel.h"

#include <cmath>

namespace {
constexpr double fallbackFrameRate = 30.0;
constexpr double smallestServiceRate = 0.001;
} // namespace

int ClipPlaybackTiming::decoderKey(const Clip& clip) {
    return TimeMapping::playsOpticalFlow(clip) ? opticalFlowKey(clip.id) : clip.mediaId;
}

double ClipPlaybackTiming::sourceTime(const TimelineModel& model, const Clip& clip, double t) {
    if (model.isStillPicture(clip))
        return 0.0;
    return TimeMapping::playsOpticalFlow(clip) ? TimeMapping::opticalFlowTimeAt(clip, t)
                                               : TimeMapping::sourceTimeAt(clip, t);
}

double ClipPlaybackTiming::frameRate(const TimelineModel& model, const Clip& clip) {
    if (TimeMapping::playsOpticalFlow(clip)) {
        const double projectRate =
            model.projectSettings.fps > 0.0 ? model.projectSettings.fps : fallbackFrameRate;
        // At 30 fps, an effective rate of 0.5 gives 60 and one of -2 gives 15; the absolute value
        // keeps frame durations positive.
        return projectRate / std::abs(TimeMapping::effectiveRate(clip));
    }
    const MediaSource* media = model.findMedia(clip.mediaId);
    return media && media->fps > 0.0 ? media->fps : fallbackFrameRate;
}

ClipPlaybackTiming::ServiceRate ClipPlaybackTiming::serviceRate(const Clip& clip) {
    if (clip.speed > -smallestServiceRate && clip.speed < smallestServiceRate)
        return {1.0, 0.05};
    const double magnitude = std::abs(clip.speed);
    // Speed -2 keeps its sign and gets slack 0.1, speed 0.5 gets 0.15, and 0.0005 has already
    // returned as rate 1.
    return {clip.speed, magnitude < 1.0 ? 0.15 : 0.05 * magnitude};
}
