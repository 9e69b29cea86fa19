#pragma once

#include <algorithm>

// The fade rule that playback and export share, so a project sounds the same
// in both: fades are linear in gain, an overlap's cross-fade length replaces
// the clip's own fade on that side, and the weight stays within [0, 1], so a
// cross-fade never steps.
struct AudioFade {
    static constexpr double shortest = 0.001; // shorter fades and overlaps count as none

    double duration = 0.0;
    double fadeIn = 0.0;
    double fadeOut = 0.0;
    double overlapIn = 0.0;
    double overlapOut = 0.0;

    // Weight at clip time t (seconds from the clip's start).
    double weightAt(double t) const {
        const double inLength = overlapIn > shortest ? overlapIn : fadeIn;
        const double outLength = overlapOut > shortest ? overlapOut : fadeOut;
        double g = 1.0;
        bool faded = false;
        if (inLength > shortest && t < inLength) {
            g = t / inLength;
            faded = true;
        }
        if (outLength > shortest && t > duration - outLength) {
            g *= (duration - t) / outLength;
            faded = true;
        }
        return faded ? std::clamp(g, 0.0, 1.0) : g;
    }

    // Cross-fade length of two neighbours of one track in start order: their
    // overlap, bounded by either clip's length; 0 when that is too short.
    static double overlapOf(double firstStart, double firstDuration, double secondStart,
                            double secondDuration) {
        const double firstEnd = firstStart + firstDuration;
        if (secondStart >= firstEnd)
            return 0.0;
        const double overlap = std::min({firstDuration, secondDuration, firstEnd - secondStart});
        return overlap > shortest ? overlap : 0.0;
    }
};
