/*
 * Finds quiet stretches in a waveform envelope and builds the shorter clips that remain without
 * them. The steps run in order: detect turns envelope bytes into regions, keptStretches inverts
 * those into what survives, and pieces applies the survivors to each clip it is given. They share
 * no state; regions and stretches are in source seconds, and speedFactor converts to and from
 * timeline durations.
 */
#include "analysis/SilenceRemoval.h"

#include "model/Clip.h"
#include "model/ClipTransition.h"
#include "model/TimeMapping.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double envelopeStepsPerSecond = 100.0;
// Less than this left after the last silence is no piece of its own.
constexpr double shortestLastPiece = 0.01;

// Source seconds used up per timeline second, without the direction of play.
double speedFactor(const Clip& clip) {
    return std::abs(TimeMapping::effectiveRate(clip));
}

} // namespace

std::vector<SilenceRemoval::Region> SilenceRemoval::detect(const QList<std::uint8_t>& envelope, const Clip& clip,
                                                           const Settings& settings) {
    const double s = speedFactor(clip);
    const int first = std::max(0, int(envelopeStepsPerSecond * clip.sourceIn));
    const int stop = std::min(int(envelope.size()),
                              int((s * clip.duration + clip.sourceIn) * envelopeStepsPerSecond));
    // Scales the percentage to the envelope's byte range: 2 % gives 5.1, cut to 5, so bytes 0 to 5
    // count as silent.
    const std::uint8_t threshold = std::uint8_t(int(settings.thresholdPercent / 100.0 * 255.0) & 0xFF);
    const int minimumLength = int(settings.minDuration * envelopeStepsPerSecond);
    const int padding = int(settings.padding * envelopeStepsPerSecond);

    std::vector<Region> regions;
    if (first > stop)
        return regions;
    bool inRun = false;
    int runStart = 0;
    // Runs one step past the last so that a silence reaching the end is closed too; testing i <
    // stop first keeps that step from reading the envelope.
    for (int i = first; i <= stop; ++i) {
        const bool silent = i < stop && envelope[i] <= threshold;
        if (silent) {
            if (!inRun) {
                inRun = true;
                runStart = i;
            }
            continue;
        }
        if (!inRun)
            continue;
        inRun = false;
        // The minimum applies after padding. With the defaults, steps 200 to 300 shrink to 215 to
        // 285, and those 70 steps pass the minimum of 50; a run of 70 shrinks to 40 and is
        // dropped.
        const int start = runStart + padding;
        const int end = i - padding;
        if (end - start >= minimumLength)
            regions.push_back({start / envelopeStepsPerSecond, end / envelopeStepsPerSecond});
    }
    return regions;
}

std::vector<SilenceRemoval::KeptRegion> SilenceRemoval::keptStretches(const Clip& clip,
                                                                      const std::vector<Region>& cut) {
    std::vector<KeptRegion> kept;
    double cursor = clip.sourceIn;
    // Relies on regions in time order without overlap. A region that starts at the cursor leaves
    // no stretch before it.
    for (const Region& region : cut) {
        if (region.start > cursor)
            kept.push_back({cursor, region.start});
        cursor = region.end;
    }
    const double end = clip.sourceIn + clip.duration * speedFactor(clip);
    if (cursor < end - shortestLastPiece)
        kept.push_back({cursor, end});
    return kept;
}

QList<Clip> SilenceRemoval::pieces(const QList<Clip>& clips, const Clip& analysed,
                                   const std::vector<KeptRegion>& kept, bool ripple, int& nextClipId) {
    QList<Clip> made;
    for (const Clip& old : clips) {
        const double f = speedFactor(old);
        double runningStart = old.start;
        for (std::size_t k = 0; k < kept.size(); ++k) {
            const double offset = kept[k].start - analysed.sourceIn;
            Clip piece = old;
            piece.id = nextClipId++;
            piece.sourceIn = old.sourceIn + offset;
            // At speed 2, a stretch from 2 s to 6 s of source lasts 2 s on the timeline; without
            // ripple it starts 1 s after the old clip if sourceIn is 0.
            piece.duration = (kept[k].end - kept[k].start) / f;
            if (ripple) {
                piece.start = runningStart;
                runningStart += piece.duration;
            } else {
                piece.start = old.start + offset / f;
            }
            // Only the outer ends keep the old transitions: the first piece its in, the last its
            // out.
            if (k > 0)
                piece.inTransition.type = ClipTransition::None;
            if (k + 1 < kept.size())
                piece.outTransition.type = ClipTransition::None;
            piece.selected = true;
            made.append(piece);
        }
    }
    return made;
}
