/*
 * Samples a clip's covering zoom over its length and thins the samples to a small set of keys. For
 * each sample time, the canvas corners are mapped back into the picture's own coordinates, and the
 * zoom is bisected until all four fall inside. The samples then go through a greedy pass that
 * stretches each straight segment as far as the tolerances allow. Nothing is kept between calls.
 */
#include "viewer/AutoFillZoom.h"

#include "model/Clip.h"
#include "viewer/ClipLayerEvaluator.h"
#include "viewer/LayerTransform.h"

#include <QMatrix4x4>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kEdgeTolerance = 1.0001;
constexpr int kBisectionRounds = 20;
// What a kept segment may zoom less than a sample needs, and more.
constexpr double kAllowedShortfall = 0.0001;
constexpr double kAllowedExcess = 0.005;
// A key at least this often, which bounds the work of the thinning.
constexpr int kLongestSegment = 600;

struct Sample {
    double t;
    double v;
};

// Tests only the samples strictly between from and to, so neighbours always hold. The limits are
// lopsided: with the line at 1.2000, a sample of 1.2003 fails because the line zooms too little,
// while 1.1960 passes and 1.1940 fails as too much excess.
bool segmentHolds(const std::vector<Sample>& s, int from, int to) {
    const Sample& a = s[from];
    const Sample& b = s[to];
    for (int i = from + 1; i < to; ++i) {
        const double ip = a.v + (s[i].t - a.t) / (b.t - a.t) * (b.v - a.v);
        if (s[i].v - kAllowedShortfall > ip || std::abs(s[i].v - ip) > kAllowedExcess)
            return false;
    }
    return true;
}

} // namespace

bool AutoFillZoom::covers(const Clip& clip, double local, double zoom, QSize fitted, QSize project) {
    // The compositor's placement with the zoom in place of the auto scale, without corner pin.
    LayerTransform::Placement p = ClipLayerEvaluator::placementAt(clip, local);
    p.scaleX = clip.scaleX.getValue(local) * zoom;
    p.scaleY = clip.scaleY.getValue(local) * zoom;
    p.hasCornerPin = false;
    bool invertible = false;
    const QMatrix4x4 inverse =
        LayerTransform::modelMatrix(p, fitted, project.width(), project.height()).inverted(&invertible);
    if (!invertible)
        return false;
    const double w = project.width();
    const double h = project.height();
    for (const QPointF corner : {QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h)}) {
        const QPointF u = inverse.map(corner);
        // Written as a negated comparison so that a NaN coordinate counts as not covered.
        if (!(std::abs(u.x()) <= kEdgeTolerance && std::abs(u.y()) <= kEdgeTolerance))
            return false;
    }
    return true;
}

double AutoFillZoom::zoomAt(const Clip& clip, double local, QSize fitted, QSize project) {
    if (covers(clip, local, 1.0, fitted, project))
        return 1.0;
    // lo is known not to cover; hi is only assumed to. Twenty halvings shrink the span of 49 to
    // about 0.00005, and returning hi rather than lo keeps to the covering side.
    double lo = 1.0;
    double hi = kLargestZoom;
    for (int round = 0; round < kBisectionRounds; ++round) {
        const double mid = (lo + hi) / 2.0;
        (covers(clip, local, mid, fitted, project) ? hi : lo) = mid;
    }
    return hi * kMargin;
}

QMap<double, double> AutoFillZoom::keysFor(const Clip& clip, QSize picture, QSize project, double frameRate) {
    QMap<double, double> samples;
    if (project.width() < 1 || project.height() < 1)
        return samples;
    const QSize fitted = picture.width() >= 1 && picture.height() >= 1
                             ? LayerTransform::fittedSize(picture.width(), picture.height(), project.width(),
                                                          project.height())
                             : project;
    const double rate = frameRate >= 1.0 ? frameRate : 30.0;
    double step = 1.0 / rate;
    const double duration = std::max(clip.duration, 0.0);
    double wanted = std::ceil(rate * duration);
    // The negation also catches a NaN count. For example, 1000 s at 30 fps wants 30000 samples, so
    // the step becomes 1000 / 20000 = 0.05 s.
    if (!(wanted <= kMaxSamples)) {
        wanted = kMaxSamples;
        step = duration / kMaxSamples;
    }
    const int count = int(wanted);
    // Both ends are sampled, and the last time is clamped: 1.01 s at 30 fps gives 31 steps, the
    // last at 1.01 instead of 1.033.
    for (int i = 0; i <= count; ++i) {
        const double t = std::min(i * step, duration);
        samples.insert(t, zoomAt(clip, t, fitted, project));
    }
    return thinned(samples);
}

QMap<double, double> AutoFillZoom::thinned(const QMap<double, double>& samples) {
    if (samples.size() < 3)
        return samples;
    std::vector<Sample> s;
    s.reserve(samples.size());
    for (auto it = samples.cbegin(); it != samples.cend(); ++it)
        s.push_back({it.key(), it.value()});
    QMap<double, double> kept;
    const int last = int(s.size()) - 1;
    int anchor = 0;
    kept.insert(s[0].t, s[0].v);
    while (anchor < last) {
        // The farthest end whose straight segment keeps the promise for every sample it passes.
        int end = anchor + 1;
        while (end < last && end - anchor < kLongestSegment && segmentHolds(s, anchor, end + 1))
            ++end;
        kept.insert(s[end].t, s[end].v);
        anchor = end;
    }
    return kept;
}
