#include "timeline/TrimEngine.h"

#include "model/TimeMapping.h"
#include "model/TimelineModel.h"
#include "timeline/SnapCandidates.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

// Changes below this are none.
constexpr double noChange = 0.001;
// A delta this close to the pointer's was not limited by any clip.
constexpr double unlimited = 1e-9;
constexpr double shortestTrim = 0.1;
// Ripple and roll keep more of a clip: the cut must stay graspable.
constexpr double shortestRollOrRipple = 0.5;
// Source lengths assumed when a clip's media is not in the table.
constexpr double unknownTrimSource = 99999.0;
constexpr double unknownRollSource = 9999.0;
constexpr double stillLength = 999999.0;
constexpr double slowestStretch = 0.01;
constexpr double fastestStretch = 100.0;
// The stretch's speed ratios, as multiples of the clip's natural length:
// the edge positions at 0.25x, 0.5x, 1x, 2x and 4x.
constexpr double speedRatioLengths[] = {4.0, 2.0, 1.0, 0.5, 0.25};

// The first pass of the trims and the roll: the smallest change of all
// participants, and none when it would go against the pointer. change(k)
// gives the k-th participant's change, or nothing when that participant
// cannot take part, which stops the whole gesture.
template <typename Change> double sharedDelta(size_t count, double delta, Change change) {
    double common = delta;
    for (size_t k = 0; k < count; ++k) {
        const std::optional<double> c = change(k);
        if (!c)
            return 0.0;
        if (std::abs(*c) < std::abs(common))
            common = *c;
        if (delta * common < 0.0)
            common = 0.0;
    }
    return common;
}

// Copies the key times of every keyframable value; the two clips have the
// same structure because one is a copy of the other made during the gesture.
void copyKeyTimes(Clip& target, const Clip& source) {
    std::vector<const AnimatableProperty*> from;
    source.forEachAnimatable([&from](const AnimatableProperty& p) { from.push_back(&p); });
    std::vector<AnimatableProperty*> to;
    target.forEachAnimatable([&to](AnimatableProperty& p) { to.push_back(&p); });
    if (from.size() != to.size())
        return;
    for (size_t i = 0; i < to.size(); ++i)
        if (to[i]->keys != from[i]->keys)
            to[i]->keys = from[i]->keys;
}

} // namespace

TrimEngine::TrimEngine(const TimelineModel& model, const Gesture& gesture, const View& view)
    : model(model), gesture(gesture), view(view) {}

double TrimEngine::snappedTime(double t, double thresholdPx, double pixelsPerSecond,
                               const QList<double>& candidates) {
    const SnapCandidates::Hit hit = SnapCandidates(candidates).nearest(t);
    return hit.found && hit.distance < thresholdPx / pixelsPerSecond ? hit.time : t;
}

double TrimEngine::snappedPointerTime(double t, double pointerPx, double thresholdPx, double pixelsPerSecond,
                                      const QList<double>& candidates) {
    QList<double> pixels;
    pixels.reserve(candidates.size());
    for (double c : candidates)
        pixels.append(c * pixelsPerSecond);
    const SnapCandidates::Hit hit = SnapCandidates(pixels).nearest(pointerPx);
    return hit.found && hit.distance < thresholdPx ? candidates[hit.rank] : t;
}

void TrimEngine::applyEdgeEdit(Clip& target, const Clip& edited) {
    target.start = edited.start;
    target.duration = edited.duration;
    target.sourceIn = edited.sourceIn;
    target.speed = edited.speed;
    target.thumbnailReady = edited.thumbnailReady;
    target.opticalFlowReady = edited.opticalFlowReady;
    copyKeyTimes(target, edited);
}

bool TrimEngine::sourceRangeChanged(const Clip& a, const Clip& b) {
    const TimeMapping::SourceRange ra = TimeMapping::sourceRange(a);
    const TimeMapping::SourceRange rb = TimeMapping::sourceRange(b);
    return std::abs(ra.begin - rb.begin) >= noChange || std::abs(ra.end - rb.end) >= noChange;
}

const Clip* TrimEngine::pressClip(int index) const {
    if (index < 0 || index >= model.clips.size() || !gesture.clipsAtPress)
        return nullptr;
    const auto it = gesture.clipsAtPress->find(index);
    return it == gesture.clipsAtPress->end() ? nullptr : &it->second;
}

bool TrimEngine::isStill(const Clip& clip) const {
    return clip.isImage || clip.isGif;
}

double TrimEngine::sourceAfterIn(const Clip& clip, double missing) const {
    const MediaSource* media = model.findMedia(clip.mediaId);
    return media ? media->duration - clip.sourceIn : missing;
}

double TrimEngine::baseEdge() const {
    if (gesture.dragClipIndex < 0 || !gesture.clipsAtPress)
        return 0.0;
    const auto it = gesture.clipsAtPress->find(gesture.dragClipIndex);
    if (it == gesture.clipsAtPress->end())
        return 0.0;
    const Clip& grabbed = it->second;
    switch (gesture.mode) {
    case InteractionMode::TrimEnd:
    case InteractionMode::Roll:
        return grabbed.end();
    case InteractionMode::TrimStart:
    case InteractionMode::RippleTrimStart:
        return grabbed.start;
    case InteractionMode::RateStretch:
        return gesture.leftStretch ? grabbed.start : grabbed.end();
    default:
        return 0.0;
    }
}

// Where the grabbed edge would go: the pointer's movement since the press,
// snapped to the other clips' boundaries, time 0 and the playhead.
double TrimEngine::proposedEdge(double x, Qt::KeyboardModifiers modifiers) const {
    const double pointerTime = (std::trunc(x) - view.headerWidth + view.scrollX) / view.pixelsPerSecond;
    const double raw = pointerTime - gesture.dragStartTime + baseEdge();
    const bool snapping = bool(modifiers & Qt::ShiftModifier) != view.snapByDefault;
    if (!snapping || gesture.mode == InteractionMode::None)
        return raw;
    QList<int> excluded(gesture.participants.begin(), gesture.participants.end());
    if (gesture.mode == InteractionMode::RippleTrimStart)
        excluded.append(QList<int>(gesture.rippleFollowers.begin(), gesture.rippleFollowers.end()));
    if (gesture.mode == InteractionMode::Roll)
        excluded.append(QList<int>(gesture.rollPartners.begin(), gesture.rollPartners.end()));
    QList<double> candidates = model.getClipBoundariesExcluding(excluded);
    candidates.append(0.0);
    candidates.append(view.playhead);
    const double snapped = snappedTime(raw, snapThresholdPx, view.pixelsPerSecond, candidates);
    if (gesture.mode == InteractionMode::RateStretch)
        return snapToSpeedRatios(raw, snapped);
    return snapped;
}

// A speed ratio wins over a boundary only when it is nearer to the pointer.
double TrimEngine::snapToSpeedRatios(double raw, double snapped) const {
    const Clip* grabbed = pressClip(gesture.dragClipIndex);
    if (!grabbed)
        return snapped;
    const double naturalLength = std::abs(TimeMapping::effectiveRate(*grabbed)) * grabbed->duration;
    const double boundaryMove = std::abs(snapped - raw);
    const bool boundarySnapped = boundaryMove >= unlimited;
    double best = snapped;
    double bestDistance = snapThresholdPx / view.pixelsPerSecond;
    for (double k : speedRatioLengths) {
        const double position =
            gesture.leftStretch ? grabbed->end() - k * naturalLength : grabbed->start + k * naturalLength;
        const double distance = std::abs(position - raw);
        if (distance < bestDistance && (!boundarySnapped || distance < boundaryMove)) {
            best = position;
            bestDistance = distance;
        }
    }
    return best;
}

TrimResult TrimEngine::compute(double x, Qt::KeyboardModifiers modifiers) const {
    const double edge = proposedEdge(x, modifiers);
    const double delta = edge - baseEdge();
    TrimResult result;
    switch (gesture.mode) {
    case InteractionMode::TrimEnd:
        result = endTrim(delta);
        break;
    case InteractionMode::TrimStart:
        result = startTrim(delta);
        break;
    case InteractionMode::RippleTrimStart:
        result = rippleTrim(delta);
        break;
    case InteractionMode::Roll:
        result = roll(edge, delta);
        break;
    case InteractionMode::RateStretch:
        return rateStretch(edge, delta);
    default:
        return {{}, delta};
    }
    markStaleOpticalFlow(result);
    return result;
}

// A re-timed render covers the source range it was made for; playing a
// trimmed clip from it would run past its end or show the wrong frames.
void TrimEngine::markStaleOpticalFlow(TrimResult& result) const {
    for (auto& [index, clip] : result.clips) {
        const Clip* before = pressClip(index);
        if (before && clip.interpolation == TimeInterpolation::OpticalFlow &&
            sourceRangeChanged(*before, clip))
            clip.opticalFlowReady = false;
    }
}

// ---- End trim ----------------------------------------------------------------

TrimResult TrimEngine::endTrim(double delta) const {
    // A reversed clip plays its source backwards from sourceIn: its end
    // reaches towards source time 0.
    auto maxLength = [this](const Clip& p) {
        if (isStill(p))
            return stillLength;
        const double rate = TimeMapping::effectiveRate(p);
        const double source = rate < 0.0 ? p.sourceIn : sourceAfterIn(p, unknownTrimSource);
        return source / std::abs(rate);
    };
    // The limits stop only the change they guard against: a clip already
    // shorter than the floor or longer than its media keeps its length.
    auto newLength = [&](const Clip& p, double d) {
        return std::max(std::min(shortestTrim, p.duration),
                        std::min(std::max(maxLength(p), p.duration), p.duration + d));
    };

    const double common =
        sharedDelta(gesture.participants.size(), delta, [&](size_t k) -> std::optional<double> {
            const Clip* p = pressClip(gesture.participants[k]);
            if (!p || std::abs(newLength(*p, delta) - p->duration) < noChange)
                return std::nullopt; // a clip that cannot change holds the others
            return newLength(*p, delta) - p->duration;
        });

    TrimResult result{{}, common};
    for (int index : gesture.participants) {
        const Clip* p = pressClip(index);
        if (!p)
            continue;
        Clip c = *p;
        const double length = newLength(*p, common);
        if (std::abs(length - p->duration) >= noChange) {
            // Unlimited, the edge lands exactly where the pointer put it.
            c.duration =
                std::abs(common - delta) < unlimited ? (p->start + p->duration + delta) - p->start : length;
            c.thumbnailReady = false;
        }
        result.clips[index] = c;
    }
    return result;
}

// ---- Start trim --------------------------------------------------------------

namespace {
struct StartShift {
    double shift;
    double duration;
    double sourceIn;
};
} // namespace

TrimResult TrimEngine::startTrim(double delta) const {
    auto shiftOf = [this](const Clip& p, double d) {
        const double rate = TimeMapping::effectiveRate(p);
        StartShift s{d, p.duration - d, 0.0};
        // The floor only stops shortening: a clip already below it keeps its length.
        if (s.duration < shortestTrim && d > 0.0) {
            s.shift = std::max(0.0, p.duration - shortestTrim);
            s.duration = std::min(shortestTrim, p.duration);
        }
        s.sourceIn = p.sourceIn + rate * s.shift;
        if (isStill(p))
            return s;
        // Forward clips stop at source time 0; reversed ones, whose in-point
        // is the upper end of their range, at the media's end. An in-point
        // already beyond its limit is not moved further out, nor back.
        const MediaSource* media = model.findMedia(p.mediaId);
        const bool pastSource = rate >= 0.0 ? s.sourceIn < std::min(0.0, p.sourceIn)
                                            : (media && s.sourceIn > std::max(media->duration, p.sourceIn));
        if (pastSource) {
            const double limit = rate >= 0.0 ? std::min(0.0, p.sourceIn) : std::max(media->duration, p.sourceIn);
            s.shift = (limit - p.sourceIn) / rate;
            s.sourceIn = limit;
            s.duration = p.duration - s.shift;
        }
        return s;
    };

    const double common =
        sharedDelta(gesture.participants.size(), delta, [&](size_t k) -> std::optional<double> {
            const Clip* p = pressClip(gesture.participants[k]);
            if (!p)
                return std::nullopt;
            const StartShift s = shiftOf(*p, delta);
            if (std::abs(s.sourceIn - p->sourceIn) < noChange && std::abs(s.shift) < noChange)
                return std::nullopt;
            return s.shift;
        });

    TrimResult result{{}, common};
    for (int index : gesture.participants) {
        const Clip* p = pressClip(index);
        if (!p)
            continue;
        Clip c = *p;
        const StartShift s = shiftOf(*p, common);
        if (std::abs(s.sourceIn - p->sourceIn) >= noChange || std::abs(s.shift) >= noChange) {
            if (std::abs(common - delta) < unlimited) {
                c.start = p->start + delta;
                c.duration = p->end() - c.start;
                c.sourceIn = p->sourceIn + TimeMapping::effectiveRate(*p) * delta;
            } else {
                c.start = p->start + s.shift;
                c.sourceIn = s.sourceIn;
                c.duration = s.duration;
            }
            c.thumbnailReady = false;
            // Keys stay on the same frames of content.
            c.shiftKeyframes(s.shift);
        }
        result.clips[index] = c;
    }
    return result;
}

// ---- Ripple start trim ---------------------------------------------------------

TrimResult TrimEngine::rippleTrim(double delta) const {
    // The clip keeps its start and loses (or regains) material at its head.
    // The floor only stops shortening and the in-point limit only
    // lengthening, so a clip already below the floor is never lengthened
    // and no in-point goes below its source.
    auto shiftOf = [this](const Clip& p, double d) {
        const double rate = TimeMapping::effectiveRate(p);
        double shift = std::min(d, std::max(0.0, p.duration - shortestRollOrRipple));
        if (!isStill(p)) {
            if (rate >= 0.0)
                shift = std::max(shift, std::min(0.0, -p.sourceIn / rate));
            else if (const MediaSource* media = model.findMedia(p.mediaId))
                shift = std::max(shift, std::min(0.0, (media->duration - p.sourceIn) / rate));
        }
        return shift;
    };

    double common = delta;
    for (int index : gesture.participants) {
        const Clip* p = pressClip(index);
        const double shift = p ? shiftOf(*p, delta) : 0.0;
        if (std::abs(shift) < std::abs(common))
            common = shift;
    }

    TrimResult result{{}, common};
    for (int index : gesture.participants) {
        const Clip* p = pressClip(index);
        if (!p)
            continue;
        Clip c = *p;
        const double shift = shiftOf(*p, common);
        if (std::abs(shift) >= noChange) {
            c.duration = p->duration - shift;
            c.sourceIn = p->sourceIn + TimeMapping::effectiveRate(*p) * shift;
            c.thumbnailReady = false;
            c.shiftKeyframes(shift);
        }
        result.clips[index] = c;
    }
    return result;
}

// ---- Roll ----------------------------------------------------------------------

namespace {
struct RollShift {
    double shift;
    double left;
    double right;
};
} // namespace

TrimResult TrimEngine::roll(double edge, double delta) const {
    // Each limit stops only the change it guards against, so none moves the
    // cut against the pointer: a clip already below the floor or beyond its
    // media keeps what it has.
    auto shiftOf = [this](const Clip& l, const Clip& r, double d) {
        RollShift s{d, 0.0, 0.0};
        const double leftRate = TimeMapping::effectiveRate(l);
        double maxLeft = stillLength;
        if (!isStill(l)) {
            const double source = leftRate < 0.0 ? l.sourceIn : sourceAfterIn(l, unknownRollSource);
            maxLeft = source / std::abs(leftRate);
        }
        s.shift = std::min(s.shift, std::max(0.0, maxLeft - l.duration));
        if (!isStill(r)) {
            const double rightRate = TimeMapping::effectiveRate(r);
            const MediaSource* media = model.findMedia(r.mediaId);
            if (rightRate >= 0.0)
                s.shift = std::max(s.shift, std::min(0.0, -r.sourceIn / rightRate));
            else if (media)
                s.shift = std::max(s.shift, std::min(0.0, (media->duration - r.sourceIn) / rightRate));
        }
        s.shift = std::max(s.shift, -std::max(0.0, l.duration - shortestRollOrRipple));
        s.shift = std::min(s.shift, std::max(0.0, r.duration - shortestRollOrRipple));
        s.left = l.duration + s.shift;
        s.right = r.duration - s.shift;
        return s;
    };
    const size_t pairs = std::min(gesture.participants.size(), gesture.rollPartners.size());

    const double common = sharedDelta(pairs, delta, [&](size_t k) -> std::optional<double> {
        const Clip* l = pressClip(gesture.participants[k]);
        const Clip* r = pressClip(gesture.rollPartners[k]);
        if (!l || !r)
            return std::nullopt;
        return shiftOf(*l, *r, delta).left - l->duration;
    });

    TrimResult result{{}, common};
    const bool exact = std::abs(common - delta) < unlimited;
    for (size_t k = 0; k < pairs; ++k) {
        const Clip* l = pressClip(gesture.participants[k]);
        const Clip* r = pressClip(gesture.rollPartners[k]);
        if (!l || !r)
            continue;
        Clip left = *l;
        Clip right = *r;
        const RollShift s = shiftOf(*l, *r, common);
        if (std::abs(s.shift) >= noChange) {
            const double rightRate = TimeMapping::effectiveRate(*r);
            if (exact) {
                left.duration = edge - l->start;
                right.start = edge;
                right.sourceIn = r->sourceIn + rightRate * (edge - r->start);
                right.duration = r->end() - edge;
            } else {
                left.duration = s.left;
                right.start = r->start + s.shift;
                right.sourceIn = r->sourceIn + rightRate * s.shift;
                right.duration = s.right;
            }
            left.thumbnailReady = false;
            right.thumbnailReady = false;
            right.shiftKeyframes(right.start - r->start);
        }
        result.clips[gesture.participants[k]] = left;
        result.clips[gesture.rollPartners[k]] = right;
    }
    return result;
}

// ---- Rate stretch ----------------------------------------------------------------

TrimResult TrimEngine::rateStretch(double edge, double delta) const {
    TrimResult result{{}, delta};
    for (int index : gesture.participants) {
        const Clip* p = pressClip(index);
        if (!p)
            continue;
        // A stored speed of 0 plays at 1; stretching it must not give a
        // clip without length.
        const double rate = TimeMapping::effectiveRate(*p);
        const double source = rate * p->duration;
        const double wanted = gesture.leftStretch ? p->duration - delta : p->duration + delta;
        // The limits stop only the change they guard against: a clip already
        // shorter than the floor, or faster or slower than the limits, stays so.
        const double length = std::max(std::min(shortestTrim, p->duration), wanted);
        const double speed = source / length;
        const double sign = speed < 0.0 ? -1.0 : 1.0;
        const double limitedSpeed =
            sign * std::clamp(std::abs(speed), std::min(slowestStretch, std::abs(rate)),
                              std::max(fastestStretch, std::abs(rate)));
        const double newLength = source / limitedSpeed;

        Clip c = *p;
        if (std::abs(newLength - p->duration) >= noChange || std::abs(limitedSpeed - p->speed) >= noChange) {
            const bool limited = length != wanted || limitedSpeed != speed;
            if (!limited) {
                if (gesture.leftStretch)
                    c.start = edge;
                c.duration = gesture.leftStretch ? p->end() - edge : edge - p->start;
                c.speed = source / c.duration;
            } else {
                c.duration = newLength;
                c.speed = limitedSpeed;
                if (gesture.leftStretch)
                    c.start = p->end() - newLength;
            }
            c.thumbnailReady = false;
        }
        // The re-timed render was made for the old speed.
        c.opticalFlowReady = false;
        result.clips[index] = c;
    }
    return result;
}
