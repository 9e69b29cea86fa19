/*
 * Cuts a clip into slices that follow the beats of the music. The output of candidateBeats is
 * meant for thinned, which sorts the beats and keeps one per group, and slices then lays a copy of
 * the target on each interval between the kept beats. The model is only read; the new clips are
 * returned, and nextClipId is the one thing changed for the caller.
 */
#include "analysis/VelocityBeatSync.h"

#include "analysis/HeardBeats.h"
#include "model/ClipTransition.h"
#include "model/TimelineModel.h"

#include <algorithm>

namespace {

constexpr double beatEnvelopeRate = 60.0;
constexpr double shortestLeadIn = 0.1;
constexpr double slowestSpeed = 0.25;
constexpr double fastestSpeed = 4.0;

// 2.5 seconds into the media reads entry 150. A beat outside the envelope gets strength 0, so it
// stays a candidate but loses to any beat with positive energy.
float lowEnergyAt(const MediaSource& media, double beat) {
    const int index = int(beat * beatEnvelopeRate);
    return index >= 0 && index < media.energyLow.size() ? media.energyLow[index] : 0.0f;
}

} // namespace

std::vector<VelocityBeatSync::BeatInfo> VelocityBeatSync::candidateBeats(const TimelineModel& model,
                                                                         const Clip& target) {
    std::vector<BeatInfo> beats;
    HeardBeats::forEach(model, [&](double t, const MediaSource& media, double beat) {
        if (t >= target.start && t <= target.end())
            beats.push_back({t, lowEnergyAt(media, beat)});
    });
    return beats;
}

std::vector<double> VelocityBeatSync::thinned(std::vector<BeatInfo> beats, double minGap) {
    std::stable_sort(beats.begin(), beats.end(),
                     [](const BeatInfo& a, const BeatInfo& b) { return a.time < b.time; });
    std::vector<double> kept;
    if (beats.empty())
        return kept;
    double groupStart = beats.front().time;
    BeatInfo chosen = beats.front();
    for (std::size_t i = 1; i < beats.size(); ++i) {
        // The gap is measured from the group's first beat, not from the chosen one. With minGap
        // 0.3, beats at 1.0, 1.2 and 1.35 form the groups {1.0, 1.2} and {1.35}. A positive minGap
        // also merges beats at equal times, so slices gets no empty interval.
        if (beats[i].time - groupStart < minGap) {
            if (beats[i].strength > chosen.strength)
                chosen = beats[i];
            continue;
        }
        kept.push_back(chosen.time);
        groupStart = beats[i].time;
        chosen = beats[i];
    }
    // The last group has no later beat to close it.
    kept.push_back(chosen.time);
    return kept;
}

QList<Clip> VelocityBeatSync::slices(const TimelineModel& model, const Clip& target,
                                     const std::vector<double>& beats, double cycleIn, double cycleOut,
                                     int& nextClipId) {
    QList<Clip> made;
    if (beats.size() < 2)
        return made;
    // With the target at 10 and the first beat at 10.5, the lead-in lasts 0.5 seconds. At 0.1
    // seconds or less there is none, and the first slice still begins on the beat.
    if (beats.front() - target.start > shortestLeadIn) {
        Clip leadIn = target;
        leadIn.id = nextClipId++;
        leadIn.duration = beats.front() - target.start;
        leadIn.speed = 1.0;
        leadIn.outTransition.type = ClipTransition::None;
        leadIn.selected = false;
        made.append(leadIn);
    }
    const double cycle = cycleOut - cycleIn;
    const MediaSource* media = model.findMedia(target.mediaId);
    double sourcePosition = cycleIn;
    int cycleSlices = 0;
    for (std::size_t i = 0; i + 1 < beats.size(); ++i) {
        const double interval = beats[i + 1] - beats[i];
        // A 1-second cycle over a 0.5-second interval plays at speed 2 and uses 1 second of
        // source. Over 0.2 seconds it would need speed 5, so it plays at speed 1 and uses 0.2
        // seconds.
        double speed = cycle / interval;
        double advance = cycle;
        if (speed > fastestSpeed || speed < slowestSpeed) {
            speed = 1.0;
            advance = interval;
        }
        // The whole slice must fit in the media. When the media is not found, no limit applies.
        if (media && sourcePosition + advance > media->duration)
            break;
        Clip slice = target;
        slice.id = nextClipId++;
        slice.start = beats[i];
        slice.sourceIn = sourcePosition;
        slice.duration = interval;
        slice.speed = speed;
        slice.selected = true;
        slice.inTransition.type = ClipTransition::None;
        slice.outTransition.type = ClipTransition::None;
        slice.fadeIn = 0.0;
        slice.fadeOut = 0.0;
        made.append(slice);
        ++cycleSlices;
        // The next slice goes on from here instead of returning to cycleIn.
        sourcePosition += advance;
    }
    // A lead-in alone would only shorten the clip.
    if (cycleSlices == 0)
        made.clear();
    return made;
}
