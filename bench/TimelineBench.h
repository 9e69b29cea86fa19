#pragma once

#include "model/TimelineModel.h"
#include "timeline/TimelineWidget.h"

#include <algorithm>
#include <vector>

// What the timeline benchmarks share: the widget as the main window shows it
// at start, and the mean and 99th percentile of the timed steps.
namespace timelinebench {

inline void showAtStartZoom(TimelineWidget& timeline, TimelineModel& model) {
    timeline.resize(1920, 600);
    timeline.setModel(&model);
    timeline.setDuration(model.duration);
    timeline.followPlayhead = false;
    timeline.setZoom(125);
}

struct Spread {
    double mean = 0.0;
    double p99 = 0.0;
};

inline Spread spreadOf(std::vector<double> milliseconds) {
    Spread spread;
    if (milliseconds.empty())
        return spread;
    std::sort(milliseconds.begin(), milliseconds.end());
    double sum = 0;
    for (double ms : milliseconds)
        sum += ms;
    spread.mean = sum / milliseconds.size();
    spread.p99 = milliseconds[size_t(0.99 * (milliseconds.size() - 1))];
    return spread;
}

} // namespace timelinebench
