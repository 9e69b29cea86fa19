#pragma once

#include <QList>

#include <cmath>
#include <utility>
#include <vector>

// Times a dragged edge can snap to, sorted once so that each probe costs a
// binary search instead of a pass over every clip. Each time keeps its rank
// (its position in the list it came from, or the given rank): of equally
// near times the lowest rank wins, as a scan of the list in order would pick.
class SnapCandidates {
public:
    SnapCandidates() = default;
    explicit SnapCandidates(const QList<double>& times);
    void add(double time, int rank);
    // Sorts what add() collected; a constructed list is sorted already.
    void finish();

    struct Hit {
        bool found = false;
        double time = 0.0;
        double distance = 0.0;
        int rank = -1;
    };
    // The time nearest to probe (|time - probe|, as computed), lowest rank on a tie.
    Hit nearest(double probe) const;

    // Calls f(time, rank) for every time strictly closer than reach to probe.
    template <typename F> void forEachWithin(double probe, double reach, F&& f) const {
        auto it = lowerBound(probe - reach);
        for (; it != entries.end() && it->first <= probe + reach; ++it)
            if (std::abs(it->first - probe) < reach)
                f(it->first, it->second);
    }

private:
    std::vector<std::pair<double, int>>::const_iterator lowerBound(double time) const;
    std::vector<std::pair<double, int>> entries; // (time, rank), by time then rank
};
