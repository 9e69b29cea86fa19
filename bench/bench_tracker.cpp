// Object tracker costs: milliseconds per sampled frame (decode, fit to
// 854 x 480, colour conversion) and per tracked frame (two CSRT updates),
// and the memory the kept frames take per second of span.
#include "analysis/ObjectTracker.h"
#include "export/RenderPipeline.h"
#include "model/PrivateTempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>
#include <sys/resource.h>

namespace {

// Writes five seconds of a 160 x 160 test pattern crossing a black picture. It starts at x 400 and
// moves 200 pixels per second, with its top edge fixed at y 460.
bool makeMedia(const QString& path) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                  "color=c=black:s=1920x1080:r=30:d=5", "-f", "lavfi", "-i", "testsrc=s=160x160:r=30:d=5",
                  "-filter_complex", "[0][1]overlay=x='400+200*t':y=460:shortest=1,format=yuv420p", "-c:v",
                  "libx264", "-preset", "ultrafast", path});
    // A failed start, a timeout after five minutes, a crash and a non-zero exit code all count as
    // failure.
    return ffmpeg.waitForFinished(300000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// On Linux this is in kilobytes and is a high-water mark that never falls, so only the difference
// of two readings tells what a step added.
long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString dir = PrivateTempDir::path();
    const QString video = dir + "/bench_tracker.mp4";
    if (dir.isEmpty() || !makeMedia(video)) {
        std::printf("tracker: could not make the test video\n");
        return 1;
    }
    const double span = 5.0;
    RenderPipeline source;
    if (!source.open(video, false, false, 0.0)) {
        std::printf("tracker: could not open the test video\n");
        return 1;
    }
    std::atomic_bool cancelled{false};
    // Read after the source is open, so the cost of opening it is not charged to the sampled
    // frames.
    const long before = peakKilobytes();
    QElapsedTimer timer;
    timer.start();
    const auto frames = ObjectTracker::sampleFrames(source, 0.0, span, [](int) {}, cancelled);
    const double sampleMs = timer.nsecsElapsed() / 1e6;
    const long after = peakKilobytes();

    TrackingResult raw;
    // The line runs through the centre of the pattern in the first frame: that covers x 400 to 560
    // and y 460 to 620, with its centre at (480, 540).
    const auto start = ObjectTracker::startGeometry(QLineF(440, 540, 520, 540));
    timer.restart();
    // Goes forward from frame 0, whose geometry is given. That is why the per-frame figure below
    // divides by one frame fewer than were sampled.
    ObjectTracker::trackPass(frames, 0, +1, start, raw, [](int) {}, 50, cancelled);
    const double trackMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    // Returns a separate result and leaves raw whole, so both counts can be printed.
    const TrackingResult keys = ObjectTracker::simplified(raw);
    const double simplifyMs = timer.nsecsElapsed() / 1e6;

    std::printf("tracker: %zu frames sampled, %.2f ms per sampled frame\n", frames.size(),
                sampleMs / double(frames.size()));
    std::printf("tracker: %zu frames tracked, %.2f ms per tracked frame (two CSRT trackers)\n",
                frames.size() - 1, trackMs / double(frames.size() - 1));
    std::printf("tracker: smoothing and thinning %lld samples to %lld keys in %.2f ms\n",
                static_cast<long long>(raw.size()), static_cast<long long>(keys.size()), simplifyMs);
    std::printf("tracker: peak memory grew %.1f MB while sampling, %.1f MB per second of span\n",
                (after - before) / 1024.0, (after - before) / 1024.0 / span);
    return 0;
}
