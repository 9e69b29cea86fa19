#include "timeline/SnapCandidates.h"

#include <algorithm>
#include <cmath>

SnapCandidates::SnapCandidates(const QList<double>& times) {
    entries.reserve(size_t(times.size()));
    for (int i = 0; i < times.size(); ++i)
        entries.emplace_back(times[i], i);
    finish();
}

void SnapCandidates::add(double time, int rank) {
    entries.emplace_back(time, rank);
}

void SnapCandidates::finish() {
    std::sort(entries.begin(), entries.end());
}

std::vector<std::pair<double, int>>::const_iterator SnapCandidates::lowerBound(double time) const {
    return std::lower_bound(entries.begin(), entries.end(), time,
                            [](const std::pair<double, int>& e, double t) { return e.first < t; });
}

SnapCandidates::Hit SnapCandidates::nearest(double probe) const {
    Hit best;
    auto consider = [&](std::vector<std::pair<double, int>>::const_iterator it) {
        // The first entry of a run of equal times has the lowest rank.
        it = lowerBound(it->first);
        const double distance = std::abs(it->first - probe);
        if (!best.found || distance < best.distance || (distance == best.distance && it->second < best.rank))
            best = {true, it->first, distance, it->second};
    };
    const auto above = lowerBound(probe);
    if (above != entries.end())
        consider(above);
    if (above != entries.begin())
        consider(std::prev(above));
    return best;
}
