/*
 * Maps timeline time to source time and back along a straight line through the clip's start and
 * sourceIn, with the playback rate as its slope. The functions take that rate from effectiveRate,
 * so a stored speed of 0 means the same to them and the inverse never divides by zero.
 */
#include "model/TimeMapping.h"

#include "model/Clip.h"
#include "model/TimelineModel.h"

#include <cmath>

namespace TimeMapping {

namespace {
constexpr double smallestRate = 0.0001;
}

double effectiveRate(double speed) {
    // Both bounds are exclusive: 0.0001 stays as it is, while 0.00005 and -0.00005 both become 1.0
    // and play forward.
    return (speed > -smallestRate && speed < smallestRate) ? 1.0 : speed;
}

double effectiveRate(const Clip& clip) {
    return effectiveRate(clip.speed);
}

bool isReversed(const Clip& clip) {
    return effectiveRate(clip) < 0.0;
}

double sourceTimeAt(double sourceIn, double start, double speed, double timelineTime) {
    // With sourceIn 10, start 4 and speed 2, timeline time 7 gives 10 + 3 * 2 = 16; at speed -2 it
    // gives 4.
    return sourceIn + (timelineTime - start) * effectiveRate(speed);
}

double sourceTimeAt(const Clip& clip, double timelineTime, bool stillPicture) {
    if (stillPicture)
        return 0.0;
    return sourceTimeAt(clip.sourceIn, clip.start, clip.speed, timelineTime);
}

double sourceTimeAt(const TimelineModel& model, const Clip& clip, double timelineTime) {
    return sourceTimeAt(clip, timelineTime, model.isStillPicture(clip));
}

// The inverse of sourceTimeAt: a reversed clip shows earlier source later.
double timelineTimeAt(const Clip& clip, double sourceTime) {
    return clip.start + (sourceTime - clip.sourceIn) / effectiveRate(clip);
}

std::optional<double> timelineTimeWithin(const Clip& clip, double sourceTime) {
    const double t = timelineTimeAt(clip, sourceTime);
    // The end is excluded: a clip from 4 to 7 accepts 4 but not 7, which belongs to a clip
    // starting there.
    if (t < clip.start || t >= clip.start + clip.duration)
        return std::nullopt;
    return t;
}

SourceRange sourceRange(const Clip& clip) {
    const double r = effectiveRate(clip);
    const double span = std::abs(r) * clip.duration;
    if (r > 0)
        return {clip.sourceIn, clip.sourceIn + span};
    // For a reversed clip sourceIn is the upper end: sourceIn 10, rate -2 and duration 3 give 4 to
    // 10.
    return {clip.sourceIn - span, clip.sourceIn};
}

bool playsOpticalFlow(const Clip& clip) {
    return clip.interpolation == TimeInterpolation::OpticalFlow && clip.opticalFlowReady;
}

double opticalFlowTimeAt(const Clip& clip, double timelineTime) {
    const double r = effectiveRate(clip);
    double t = (timelineTime - clip.start) * r;
    // Reversed offsets run from 0 downward, so the span lifts them: at rate -2 and duration 3 the
    // time runs from 6 down to 0.
    if (r < 0)
        t += std::abs(r) * clip.duration;
    return t;
}

// Works on the effective rate: a stored 0 plays forward at 1, so its reversal
// must play backward at 1, not stay at a rate that still plays forward.
void reverse(Clip& clip) {
    const double rate = effectiveRate(clip);
    const double span = std::abs(rate) * clip.duration;
    // The anchor moves to the other end so that the same source range plays: sourceIn 10 at rate 2
    // for 3 becomes 16 at rate -2, still covering 10 to 16.
    clip.sourceIn += rate > 0 ? span : -span;
    clip.speed = -rate;
}

} // namespace TimeMapping
