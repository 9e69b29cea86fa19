#pragma once

#include <functional>

struct MediaSource;
struct TimelineModel;

// The analysed beats of the timeline's music: every beat of the media of
// each audio clip, at the timeline time where the clip plays it.
class HeardBeats {
public:
    using Visitor = std::function<void(double timelineTime, const MediaSource& media, double mediaBeat)>;

    // In clip order, then in the media's beat order.
    static void forEach(const TimelineModel& model, const Visitor& visit);
};
