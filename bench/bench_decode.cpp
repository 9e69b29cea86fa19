// Decode throughput of a 10 s 1080p30 H.264 file through VideoDecoder to
// RGBA, beside the ffmpeg program decoding the same file with the same
// thread count to a null output, and the time from an accurate seek request
// to the frame of the target.
#include "model/PrivateTempDir.h"
#include "playback/VideoDecoder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int frameCount = 300;
constexpr double frameRate = 30.0;

bool runFfmpeg(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

QString makeSource() {
    const QString path = PrivateTempDir::filePath(QStringLiteral("bench-decode-1080p30.mp4"));
    if (path.isEmpty() || QFileInfo(path).size() > 0)
        return path;
    const QString partial = path + QStringLiteral(".partial.mp4");
    if (!runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=10", "-c:v", "libx264", "-preset",
                    "medium", "-b:v", "15M", "-pix_fmt", "yuv420p", "-g", "60", partial}) ||
        !QFile::rename(partial, path))
        return {};
    return path;
}

double decodeThroughVideoDecoder(const QString& path, int* frames) {
    VideoDecoder decoder;
    if (!decoder.openFile(path.toStdString(), false, false, 0.0, ""))
        return 0.0;
    QElapsedTimer timer;
    timer.start();
    decoder.play();
    *frames = 0;
    double lastPts = -1.0;
    while (*frames < frameCount && timer.elapsed() < 60000) {
        decoder.waitForFrame(100);
        VideoFramePtr frame;
        while (decoder.getNextFrame(frame)) {
            ++*frames;
            lastPts = frame->pts;
        }
        if (lastPts >= (frameCount - 1) / frameRate)
            break;
    }
    return *frames / (timer.nsecsElapsed() / 1e9);
}

double decodeThroughFfmpegProgram(const QString& path) {
    QElapsedTimer timer;
    timer.start();
    const QString threads = QString::number(VideoDecoder::codecThreadCount());
    if (!runFfmpeg({"-threads", threads, "-i", path, "-an", "-f", "null", "-"}))
        return 0.0;
    return frameCount / (timer.nsecsElapsed() / 1e9);
}

// Paused, each request far from the last decoded frame: a demuxer seek and a window.
double medianSeekMilliseconds(const QString& path, int* measured) {
    VideoDecoder decoder;
    if (!decoder.openFile(path.toStdString(), false, false, 0.0, ""))
        return 0.0;
    decoder.waitForFrame(5000);
    const double targets[] = {7.3, 2.1, 9.6, 4.4, 0.9, 6.2, 8.8, 3.3, 5.5, 1.7, 9.1, 0.4, 6.9, 2.8, 8.0};
    const double half = 0.55 / frameRate;
    std::vector<double> times;
    for (double target : targets) {
        decoder.flushQueue();
        QElapsedTimer timer;
        timer.start();
        decoder.seek(target, true, 1.0);
        bool reached = false;
        while (!reached && timer.elapsed() < 10000) {
            decoder.waitForFrame(50);
            VideoFramePtr frame;
            while (!reached && decoder.getNextFrame(frame))
                reached = std::abs(frame->pts - target) <= half;
        }
        if (reached)
            times.push_back(timer.nsecsElapsed() / 1e6);
        // Let the window finish so that the next request starts from an idle decoder.
        QElapsedTimer settling;
        settling.start();
        while ((decoder.windowActive || decoder.waitForFrame(0)) && settling.elapsed() < 10000) {
            VideoFramePtr frame;
            decoder.getNextFrame(frame);
            decoder.waitForFrame(20);
        }
    }
    *measured = int(times.size());
    if (times.empty())
        return 0.0;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString source = makeSource();
    if (source.isEmpty()) {
        std::fprintf(stderr, "bench_decode: cannot make the 1080p test file\n");
        return 1;
    }
    int frames = 0;
    const double ours = decodeThroughVideoDecoder(source, &frames);
    const double reference = decodeThroughFfmpegProgram(source);
    int seeks = 0;
    const double seekMs = medianSeekMilliseconds(source, &seeks);

    std::printf("decode 1920x1080 H.264, %d codec threads\n", VideoDecoder::codecThreadCount());
    std::printf("  VideoDecoder to RGBA:   %7.1f fps (%d frames)\n", ours, frames);
    std::printf("  ffmpeg to null output:  %7.1f fps\n", reference);
    std::printf("  ratio:                  %7.2f\n", reference > 0.0 ? ours / reference : 0.0);
    std::printf("  accurate seek to the target's frame, median of %d: %.1f ms\n", seeks, seekMs);
    return frames >= frameCount && seeks > 0 ? 0 : 1;
}
