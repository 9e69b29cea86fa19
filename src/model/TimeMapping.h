#pragma once

#include <optional>

struct Clip;
struct TimelineModel;

// The one place that maps timeline time to a clip's source time and back.
// Every subsystem calls these instead of repeating the formulas.
namespace TimeMapping {

// The clip's speed, with a magnitude below 0.0001 counted as 1.
double effectiveRate(const Clip& clip);
double effectiveRate(double speed);
// The clip plays its source backwards.
bool isReversed(const Clip& clip);

// Source time shown at timeline time t (signed rate; reversed clips run
// backwards from sourceIn). Still pictures always show 0.
double sourceTimeAt(const Clip& clip, double timelineTime, bool stillPicture = false);
double sourceTimeAt(const TimelineModel& model, const Clip& clip, double timelineTime);
// The same for callers that keep only a clip's timing fields.
double sourceTimeAt(double sourceIn, double start, double speed, double timelineTime);

// Timeline time at which a source time shows.
double timelineTimeAt(const Clip& clip, double sourceTime);
// The same, for a source time the clip plays: its timeline time lies in
// [start, start + duration). Nothing for a source time outside the clip.
// A reversed clip plays its source backwards, so its moments land where they
// are heard, not mirrored.
std::optional<double> timelineTimeWithin(const Clip& clip, double sourceTime);

// The source range [begin, end] the clip uses.
struct SourceRange {
    double begin = 0.0;
    double end = 0.0;
};
SourceRange sourceRange(const Clip& clip);

// The clip plays its optical-flow render instead of the media.
bool playsOpticalFlow(const Clip& clip);
// Time inside the optical-flow render at timeline time t.
double opticalFlowTimeAt(const Clip& clip, double timelineTime);

// Negates the effective speed and moves sourceIn to the other end of the
// used range, so the clip shows the same frames in the opposite order.
void reverse(Clip& clip);

} // namespace TimeMapping
