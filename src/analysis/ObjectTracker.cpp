/*
 * Follows the two ends of a line through a clip and turns their motion into move, scale and
 * rotation keys. runJob() first reads all sample frames into memory, then tracks forwards and
 * backwards from the frame nearest the reference time, and finally smooths and thins the result.
 * Tracking happens in small working pixels, while the line and the emitted offsets are in
 * reference units. setupTracking() fills plain members that run() reads, so it belongs before the
 * thread is started.
 */
#include "analysis/ObjectTracker.h"

#include "export/RenderPipeline.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/tracking.hpp>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

constexpr int kBoxSide = 64;
constexpr int kSmoothingRadius = 5;
// After a last step of 10 pixels, a lost point moves 10, 9.5, then 9.025 pixels, so the whole
// drift stays below 20 times that step.
constexpr double kLostPointDamping = 0.95;
constexpr double kSameTime = 0.0001;
// Thinning tolerances of dx, dy (reference units), scale (ratio), rotation (degrees).
constexpr double kTolerances[4] = {1.0, 1.0, 0.01, 0.1};

// Factors from reference units to working pixels; transformOf() divides by them to get back.
constexpr double workScaleX = ObjectTracker::kWorkWidth / ObjectTracker::kReferenceWidth;
constexpr double workScaleY = ObjectTracker::kWorkHeight / ObjectTracker::kReferenceHeight;

double distance(QPointF a, QPointF b) {
    return std::hypot(b.x() - a.x(), b.y() - a.y());
}

cv::Rect toCv(QRect r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

// Perpendicular distance from p to the line through a and b in the (t, v) plane.
double offLine(const ObjectTracker::Point2D& p, const ObjectTracker::Point2D& a, const ObjectTracker::Point2D& b) {
    const double dt = b.t - a.t;
    const double dv = b.v - a.v;
    const double length = std::hypot(dt, dv);
    // When both ends coincide there is no line and the division below would be by zero, so the
    // distance to that single point counts.
    if (length == 0.0)
        return std::hypot(p.t - a.t, p.v - a.v);
    // The cross product is twice the area of the triangle, and dividing by its base gives the
    // height. For a = (0, 0), b = (2, 5) and p = (1, 0) that is 5 / 5.39 = 0.93.
    return std::abs(dv * p.t - dt * p.v + b.t * a.v - b.v * a.t) / length;
}

double valueAt(const QList<ObjectTracker::Point2D>& points, double t, double fallback) {
    for (const ObjectTracker::Point2D& p : points) {
        if (std::abs(p.t - t) < kSameTime)
            return p.v;
    }
    return fallback;
}

// One tracked end of the line: where it is and how it last moved.
struct TrackedPoint {
    QPointF at;
    QPointF velocity;

    void follow(bool found, const cv::Rect& box) {
        if (found) {
            // The centre of the found box is the new position; the step from the old one is kept
            // as the velocity in case the next frame loses the point.
            const QPointF next(box.x + box.width / 2.0, box.y + box.height / 2.0);
            velocity = next - at;
            at = next;
        } else {
            // Lost: coast on the last motion, slowing down.
            at += velocity;
            velocity *= kLostPointDamping;
        }
    }
};

} // namespace

ObjectTracker::ObjectTracker(QObject* parent) : QThread(parent) {}

void ObjectTracker::setupTracking(int clipId, const QString& mediaPath, double start, double end, double refTime,
                                  QLineF line) {
    this->clipId = clipId;
    this->mediaPath = mediaPath;
    startTime = start;
    endTime = end;
    this->refTime = refTime;
    this->line = line;
    // Clears a cancellation left from an earlier job, which would otherwise end the new one at its
    // first check.
    cancelled = false;
}

void ObjectTracker::run() {
    // An OpenCV failure (a tracker started on an empty box throws) ends the job, not the program.
    try {
        runJob();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[ObjectTracker] %s\n", e.what());
        emit trackingError(QStringLiteral("Tracking could not follow this line."));
    }
}

bool ObjectTracker::runJob() {
    if (line.length() < kShortestLine) {
        emit trackingError(QStringLiteral("A valid tracking line is required."));
        return false;
    }
    // All sampled frames are held in memory at once, so the span sets how much a job needs.
    if (endTime - startTime > kMaxSpanSeconds) {
        emit trackingError(QStringLiteral("Tracking follows at most 30 seconds of a clip; trim or split it first."));
        return false;
    }
    RenderPipeline source;
    if (!source.open(mediaPath, false, false, 0.0)) {
        emit trackingError(QStringLiteral("Failed to open media for tracking."));
        return false;
    }
    const Progress progress = [this](int percent) { emit progressUpdated(percent); };
    const std::vector<FrameData> frames = sampleFrames(source, startTime, endTime, progress, cancelled);
    // A cancelled job ends without a finished or an error signal. This check has to come before
    // the one for no frames, because cancelling early also leaves the list empty.
    if (cancelled)
        return false;
    if (frames.empty()) {
        emit trackingError(QStringLiteral("No frame of the clip could be read for tracking."));
        return false;
    }
    const int reference = nearestFrame(frames, refTime);
    const StartGeometry start = startGeometry(line);
    TrackingResult raw;
    // trackPass() starts one frame away from the reference and never writes the reference itself,
    // so its entry is made here.
    raw.insert(frames[reference].time, TrackedTransform{});
    // Reading reports up to about 50 percent, the forward pass covers 50 to 75 and the backward
    // pass 75 to 100. With the reference at frame 0 there is no backward pass.
    if (!trackPass(frames, reference, +1, start, raw, progress, 50, cancelled))
        return false;
    if (reference > 0 && !trackPass(frames, reference, -1, start, raw, progress, 75, cancelled))
        return false;
    emit trackingFinished(clipId, line.center(), simplified(raw));
    return true;
}

std::vector<ObjectTracker::FrameData> ObjectTracker::sampleFrames(RenderPipeline& source, double start, double end,
                                                                  const Progress& progress,
                                                                  const std::atomic_bool& cancelled) {
    std::vector<FrameData> frames;
    std::vector<std::uint8_t> rgba;
    const double span = end - start;
    for (double t = start; t <= end;) {
        if (cancelled)
            return frames;
        int stride = 0;
        // A failed read ends the sampling but keeps the frames read so far, so tracking covers
        // just that part.
        if (!source.getFrame(t, rgba, kWorkWidth, kWorkHeight, stride))
            break;
        // This only wraps the rgba buffer, which the next read overwrites; cvtColor() then gives
        // the frame pixels of its own.
        const cv::Mat picture(kWorkHeight, kWorkWidth, CV_8UC4, rgba.data(), size_t(stride));
        FrameData frame;
        frame.time = t;
        cv::cvtColor(picture, frame.image, cv::COLOR_RGBA2BGR);
        frames.push_back(std::move(frame));
        t += kSampleStep;
        // A span of one instant is sampled at once: half of the work is done.
        progress(span > 0.0 ? int((t - start) / span * 50.0) : 50);
    }
    return frames;
}

int ObjectTracker::nearestFrame(const std::vector<FrameData>& frames, double time) {
    int best = 0;
    for (int i = 1; i < int(frames.size()); ++i) {
        // The strict comparison lets the earlier frame win a tie. The list must not be empty,
        // since index 0 is returned without a check.
        if (std::abs(frames[i].time - time) < std::abs(frames[best].time - time))
            best = i;
    }
    return best;
}

ObjectTracker::StartGeometry ObjectTracker::startGeometry(QLineF referenceLine) {
    StartGeometry g;
    g.p1 = QPointF(referenceLine.x1() * workScaleX, referenceLine.y1() * workScaleY);
    g.p2 = QPointF(referenceLine.x2() * workScaleX, referenceLine.y2() * workScaleY);
    g.angle = std::atan2(g.p2.y() - g.p1.y(), g.p2.x() - g.p1.x());
    // transformOf() divides by this length, so it is kept at 1 or more.
    g.length = std::max(1.0, distance(g.p1, g.p2));
    g.centre = (g.p1 + g.p2) / 2.0;
    return g;
}

QRect ObjectTracker::startBox(QPointF working) {
    // The box is centred on the point and cut at the picture's edge: a point at (100, 20) gives a
    // box from y = -12, which becomes y = 0 with a height of 52. A point far enough outside leaves
    // an empty box.
    const QRect box(int(working.x() - kBoxSide / 2), int(working.y() - kBoxSide / 2), kBoxSide, kBoxSide);
    return box.intersected(QRect(0, 0, kWorkWidth, kWorkHeight));
}

TrackedTransform ObjectTracker::transformOf(QPointF p1, QPointF p2, const StartGeometry& start) {
    TrackedTransform t;
    const QPointF centre = (p1 + p2) / 2.0;
    t.dx = (centre.x() - start.centre.x()) / workScaleX;
    t.dy = (centre.y() - start.centre.y()) / workScaleY;
    double turn = std::atan2(p2.y() - p1.y(), p2.x() - p1.x()) - start.angle;
    // The difference of two angles can leave the half-turn range: from 170 to -170 degrees it is
    // -340, and adding a full turn gives the real turn of 20 degrees.
    while (turn > std::numbers::pi)
        turn -= 2.0 * std::numbers::pi;
    while (turn < -std::numbers::pi)
        turn += 2.0 * std::numbers::pi;
    t.rotation = turn * 180.0 / std::numbers::pi;
    t.scale = distance(p1, p2) / start.length;
    return t;
}

bool ObjectTracker::trackPass(const std::vector<FrameData>& frames, int reference, int direction,
                              const StartGeometry& start, TrackingResult& raw, const Progress& progress,
                              int progressBase, const std::atomic_bool& cancelled) {
    // The number of frames on this side of the reference: with 10 frames and reference 3, 6
    // forwards and 3 backwards. None is a success, not an error.
    const int count = direction > 0 ? int(frames.size()) - 1 - reference : reference;
    if (count <= 0)
        return true;
    const cv::Mat& first = frames[reference].image;
    // Trackers carry state from frame to frame, so each pass makes its own pair and starts both on
    // the reference frame.
    cv::Ptr<cv::Tracker> trackers[2] = {cv::TrackerCSRT::create(), cv::TrackerCSRT::create()};
    trackers[0]->init(first, toCv(startBox(start.p1)));
    trackers[1]->init(first, toCv(startBox(start.p2)));
    TrackedPoint points[2] = {{start.p1, {}}, {start.p2, {}}};
    for (int j = 1; j <= count; ++j) {
        if (cancelled)
            return false;
        const FrameData& frame = frames[reference + direction * j];
        // Both trackers see the frame before either point moves.
        cv::Rect boxes[2];
        bool found[2];
        for (int k = 0; k < 2; ++k)
            found[k] = trackers[k]->update(frame.image, boxes[k]);
        for (int k = 0; k < 2; ++k)
            points[k].follow(found[k], boxes[k]);
        // Each transform is measured against the start geometry, not the previous frame, so the
        // entries do not have to be added up. Both passes fill the same map.
        raw.insert(frame.time, transformOf(points[0].at, points[1].at, start));
        progress(progressBase + int(double(j) / count * 25.0));
    }
    return true;
}

QList<ObjectTracker::Point2D> ObjectTracker::smoothed(const QList<Point2D>& points) {
    QList<Point2D> out;
    const int n = int(points.size());
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        // The window shrinks at the ends instead of padding: the first of many points is the mean
        // of 6 values, one in the middle the mean of 11.
        const int from = std::max(0, i - kSmoothingRadius);
        const int to = std::min(n - 1, i + kSmoothingRadius);
        double sum = 0.0;
        for (int k = from; k <= to; ++k)
            sum += points[k].v;
        out.append({points[i].t, sum / (to - from + 1)});
    }
    return out;
}

// Thins a curve by recursion: the two ends stay, and the point farthest from the line between them
// splits the curve if it exceeds the tolerance. With values 0, 0, 5, 0, 0 at times 0 to 4 and
// tolerance 1, the point at time 2 splits it; in each half the middle point is 0.93 off and goes,
// which leaves times 0, 2 and 4.
void ObjectTracker::rdpSimplify(const QList<Point2D>& points, double tolerance, QList<Point2D>& out) {
    if (points.size() <= 2) {
        out.append(points);
        return;
    }
    const Point2D& first = points.first();
    const Point2D& last = points.last();
    qsizetype farthest = 0;
    double farthestDistance = -1.0;
    for (qsizetype i = 1; i + 1 < points.size(); ++i) {
        const double d = offLine(points[i], first, last);
        if (d > farthestDistance) {
            farthestDistance = d;
            farthest = i;
        }
    }
    if (farthestDistance <= tolerance) {
        out.append(first);
        out.append(last);
        return;
    }
    QList<Point2D> left;
    rdpSimplify(points.mid(0, farthest + 1), tolerance, left);
    // The left half has at least two points, because farthest is 1 or more here, so there is a
    // last one to remove.
    left.removeLast(); // the farthest point starts the right half
    out.append(left);
    rdpSimplify(points.mid(farthest), tolerance, out);
}

TrackingResult ObjectTracker::simplified(const TrackingResult& raw) {
    std::array<QList<Point2D>, 4> channels; // dx, dy, scale, rotation
    for (auto it = raw.cbegin(); it != raw.cend(); ++it) {
        channels[0].append({it.key(), it->dx});
        channels[1].append({it.key(), it->dy});
        channels[2].append({it.key(), it->scale});
        channels[3].append({it.key(), it->rotation});
    }
    std::array<QList<Point2D>, 4> smooth;
    // Smoothing comes before thinning, so that jitter between frames does not produce keys of its
    // own.
    for (int c = 0; c < 4; ++c)
        smooth[c] = smoothed(channels[c]);
    TrackingResult result;
    for (int c = 0; c < 4; ++c) {
        QList<Point2D> kept;
        rdpSimplify(smooth[c], kTolerances[c], kept);
        // A time kept by one channel becomes a key for all four, with the other values read from
        // their smoothed curves. A later channel that keeps the same time adds nothing, since that
        // key is already complete.
        for (const Point2D& p : kept) {
            if (result.contains(p.t))
                continue;
            TrackedTransform value;
            value.dx = valueAt(smooth[0], p.t, 0.0);
            value.dy = valueAt(smooth[1], p.t, 0.0);
            value.scale = valueAt(smooth[2], p.t, 1.0);
            value.rotation = valueAt(smooth[3], p.t, 0.0);
            result.insert(p.t, value);
        }
    }
    return result;
}
