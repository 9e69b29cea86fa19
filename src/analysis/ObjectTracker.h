#pragma once

#include "analysis/TrackedTransform.h"

#include <QLineF>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QThread>

#include <opencv2/core.hpp>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

class RenderPipeline;

// Follows a line drawn on a clip through the clip's source frames: both ends
// are tracked by their own CSRT tracker, forward and then backward from the
// frame the line was drawn on, and the smoothed, thinned motion of the line
// comes back as a sparse map of keys. One job at a time on its own thread;
// the owner sets the cancel flag and waits before it goes.
class ObjectTracker : public QThread {
    Q_OBJECT

public:
    // The working picture every source frame is fitted into.
    static constexpr int kWorkWidth = 854;
    static constexpr int kWorkHeight = 480;
    // The reference units of lines and offsets: the picture fitted into this.
    static constexpr double kReferenceWidth = 1920.0;
    static constexpr double kReferenceHeight = 1080.0;
    static constexpr double kSampleStep = 1.0 / 30.0;
    // Every sampled frame stays in memory for the job (about 37 MB per
    // second): longer spans are refused.
    static constexpr double kMaxSpanSeconds = 30.0;
    static constexpr double kShortestLine = 5.0;

    struct FrameData {
        double time = 0.0;
        cv::Mat image; // kWorkWidth x kWorkHeight, BGR
    };
    struct Point2D {
        double t = 0.0;
        double v = 0.0;
    };
    // The line on the reference frame, in working pixels.
    struct StartGeometry {
        QPointF p1;
        QPointF p2;
        double angle = 0.0;  // radians
        double length = 1.0; // at least 1
        QPointF centre;
    };
    using Progress = std::function<void(int)>;

    explicit ObjectTracker(QObject* parent = nullptr);

    // Stores the job and clears the cancel flag; only while the thread is idle.
    void setupTracking(int clipId, const QString& mediaPath, double start, double end, double refTime,
                       QLineF line);
    void cancel() { cancelled = true; }

    // The steps of a job, each usable on its own.
    // Decodes [start, end] every kSampleStep; sampling ends early at the first frame that cannot be read.
    static std::vector<FrameData> sampleFrames(RenderPipeline& source, double start, double end,
                                               const Progress& progress, const std::atomic_bool& cancelled);
    static int nearestFrame(const std::vector<FrameData>& frames, double time);
    static StartGeometry startGeometry(QLineF referenceLine);
    // The 64 x 64 box around a working point, cut to the picture.
    static QRect startBox(QPointF working);
    static TrackedTransform transformOf(QPointF p1, QPointF p2, const StartGeometry& start);
    // Tracks from the reference frame towards `direction` (+1 later, -1
    // earlier), writing each frame's transform into raw. False when cancelled.
    // OpenCV errors are thrown as cv::Exception.
    static bool trackPass(const std::vector<FrameData>& frames, int reference, int direction,
                          const StartGeometry& start, TrackingResult& raw, const Progress& progress,
                          int progressBase, const std::atomic_bool& cancelled);
    static QList<Point2D> smoothed(const QList<Point2D>& points);
    static void rdpSimplify(const QList<Point2D>& points, double tolerance, QList<Point2D>& out);
    // Smoothing, thinning and the merge of the four channels.
    static TrackingResult simplified(const TrackingResult& raw);

signals:
    void progressUpdated(int percent);
    void trackingFinished(int clipId, QPointF initialCenter, QMap<double, TrackedTransform> results);
    void trackingError(const QString& message);

protected:
    void run() override;

private:
    bool runJob();

    int clipId = -1;
    QString mediaPath;
    double startTime = 0.0;
    double endTime = 0.0;
    double refTime = 0.0;
    QLineF line;
    std::atomic_bool cancelled{false};
};
