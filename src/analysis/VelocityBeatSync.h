#pragma once

#include <QList>

#include <vector>

struct Clip;
struct TimelineModel;

// Re-times a clip of a repeating action so that each cycle of it (a marked
// stretch of its source) lasts one beat interval of the music under it.
class VelocityBeatSync {
public:
    // One beat of an audio clip under the target, at the timeline time where
    // it is heard, with the low-band energy of its media there.
    struct BeatInfo {
        double time = 0.0;
        float strength = 0.0f;
    };

    // The analysed beats of every audio clip that fall on the target (ends included).
    static std::vector<BeatInfo> candidateBeats(const TimelineModel& model, const Clip& target);

    // Groups the beats (sorted by time) that start within minGap of a group's
    // first beat and keeps the strongest of each (the earliest on a tie).
    static std::vector<double> thinned(std::vector<BeatInfo> beats, double minGap);

    // The slices: an optional lead-in at normal speed, then one slice per
    // beat interval that plays one cycle (cycleIn to cycleIn + cycle length
    // onward) at the speed that fits it, or the interval at speed 1 when that
    // speed would be outside 0.25 to 4. Ids come from nextClipId. Stops where
    // the media would run out.
    static QList<Clip> slices(const TimelineModel& model, const Clip& target, const std::vector<double>& beats,
                              double cycleIn, double cycleOut, int& nextClipId);
};
