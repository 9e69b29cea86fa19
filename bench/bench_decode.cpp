// Decode throughput of a 10 s 1080p30 H.264 file through VideoDecoder to
// RGBA, beside the ffmpeg program decoding the same file with the same
// thread count to a null output, and the time from an accurate seek request
// to the frame of the target: on that file, and on a 20 s 1080p file with a
// group of 250 pictures, directly and through its editing proxy. Each seek
// is paired with the same seek by a plain FFmpeg loop (the same codec
// threads, non-reference pictures skipped until half a second before the
// target, the target's picture converted to RGBA): what the decoder spends
// beyond decoding from the key frame shows as the difference.
#include "analysis/ProxyGenerator.h"
#include "model/PrivateTempDir.h"
#include "playback/FrameScaler.h"
#include "playback/VideoDecoder.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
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

// Made once per user and kept in the private temporary folder.
QString makeVideo(const QString& name, const QStringList& arguments) {
    const QString path = PrivateTempDir::filePath(name);
    if (path.isEmpty() || QFileInfo(path).size() > 0)
        return path;
    const QString partial = path + QStringLiteral(".partial.mp4");
    if (!runFfmpeg(arguments + QStringList{partial}) || !QFile::rename(partial, path))
        return {};
    return path;
}

QString makeSource() {
    return makeVideo(QStringLiteral("bench-decode-1080p30.mp4"),
                     {"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=10", "-c:v", "libx264", "-preset",
                      "medium", "-b:v", "15M", "-pix_fmt", "yuv420p", "-g", "60"});
}

QString makeLongGroupSource() {
    return makeVideo(QStringLiteral("bench-decode-1080p30-gop250.mp4"),
                     {"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=20", "-c:v", "libx264", "-preset",
                      "veryfast", "-b:v", "15M", "-pix_fmt", "yuv420p", "-g", "250", "-keyint_min", "250",
                      "-sc_threshold", "0"});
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

struct SeekTimes {
    std::vector<double> all;      // sorted
    std::vector<double> backward; // sorted: targets before the previous one
    std::vector<double> plain;    // sorted: the same seeks by the plain FFmpeg loop
};

// The plain loop: seek to the key frame before the target, decode on, skip
// non-reference pictures until half a second before it, convert its picture.
class PlainSeeker {
public:
    explicit PlainSeeker(const QString& path) {
        input = ff::openInput(path);
        if (!input)
            return;
        stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (stream >= 0)
            codec = ff::openDecoder(input->streams[stream], nullptr, VideoDecoder::codecThreadCount());
    }

    // Milliseconds to the target's picture in RGBA, or a negative value when it never came.
    double seek(double target) {
        if (!codec)
            return -1.0;
        QElapsedTimer timer;
        timer.start();
        const double timeBase = av_q2d(input->streams[stream]->time_base);
        avcodec_flush_buffers(codec.get());
        if (av_seek_frame(input.get(), -1, int64_t(target * AV_TIME_BASE), AVSEEK_FLAG_BACKWARD) < 0)
            return -1.0;
        ff::Packet packet = ff::makePacket();
        ff::Frame frame = ff::makeFrame();
        const double half = 0.55 / frameRate;
        while (av_read_frame(input.get(), packet.get()) >= 0) {
            if (packet->stream_index != stream) {
                av_packet_unref(packet.get());
                continue;
            }
            const double time = double(packet->pts) * timeBase;
            codec->skip_frame = time < target - 0.5 ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            avcodec_send_packet(codec.get(), packet.get());
            av_packet_unref(packet.get());
            while (avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
                const bool reached = double(frame->best_effort_timestamp) * timeBase >= target - half;
                if (reached) {
                    pixels.resize(std::size_t(frame->width) * frame->height * 4);
                    std::uint8_t* const planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
                    const int strides[4] = {frame->width * 4, 0, 0, 0};
                    scaler.scale(frame.get(), frame->width, frame->height, AV_PIX_FMT_RGBA, SWS_FAST_BILINEAR,
                                 planes, strides);
                }
                av_frame_unref(frame.get());
                if (reached)
                    return timer.nsecsElapsed() / 1e6;
            }
        }
        return -1.0;
    }

private:
    ff::InputContext input;
    ff::CodecContext codec;
    int stream = -1;
    FrameScaler scaler;
    std::vector<std::uint8_t> pixels;
};

// Paused, from the frames of the previous target: the time from a request to
// the frame that shows the target, for the reached targets.
SeekTimes seekMilliseconds(const QString& path, const QString& proxy, const std::vector<double>& targets) {
    PlainSeeker plain(proxy.isEmpty() ? path : proxy);
    VideoDecoder decoder;
    if (!decoder.openFile(path.toStdString(), false, false, 0.0, proxy.toStdString()))
        return {};
    decoder.maxWidth = 1920;
    decoder.maxHeight = 1080;
    decoder.waitForFrame(5000);
    const double half = 0.55 / frameRate;
    SeekTimes times;
    double previous = 0.0;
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
        if (reached) {
            times.all.push_back(timer.nsecsElapsed() / 1e6);
            if (target < previous)
                times.backward.push_back(times.all.back());
        }
        previous = target;
        if (const double ms = plain.seek(target); ms >= 0.0)
            times.plain.push_back(ms);
        // Let the window finish so that the next request starts from an idle decoder.
        QElapsedTimer settling;
        settling.start();
        while ((decoder.windowActive || decoder.waitForFrame(0)) && settling.elapsed() < 10000) {
            VideoFramePtr frame;
            decoder.getNextFrame(frame);
            decoder.waitForFrame(20);
        }
    }
    std::sort(times.all.begin(), times.all.end());
    std::sort(times.backward.begin(), times.backward.end());
    std::sort(times.plain.begin(), times.plain.end());
    return times;
}

double percentile(const std::vector<double>& sorted, double share) {
    return sorted.empty() ? 0.0 : sorted[std::size_t(share * double(sorted.size() - 1) + 0.5)];
}

// The same 20 targets on every run: spread over the file, in both directions.
std::vector<double> randomTargets(double duration, int count) {
    std::mt19937 generator(20231);
    std::uniform_real_distribution<double> within(0.0, duration - 0.6);
    std::vector<double> targets;
    for (int i = 0; i < count; ++i)
        targets.push_back(std::round(within(generator) * frameRate) / frameRate);
    return targets;
}

void printSeeks(const char* what, const SeekTimes& times, std::size_t requested) {
    std::printf("  accurate seek to the target's frame, %s: median %.1f ms, 90th percentile %.1f ms (%zu of %zu);"
                " backward ones median %.1f ms (%zu)\n",
                what, percentile(times.all, 0.5), percentile(times.all, 0.9), times.all.size(), requested,
                percentile(times.backward, 0.5), times.backward.size());
    std::printf("    the plain FFmpeg loop on the same targets:     median %.1f ms, 90th percentile %.1f ms (%zu)\n",
                percentile(times.plain, 0.5), percentile(times.plain, 0.9), times.plain.size());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    av_log_set_level(AV_LOG_ERROR);
    const QString source = makeSource();
    const QString longGroup = makeLongGroupSource();
    if (source.isEmpty() || longGroup.isEmpty()) {
        std::fprintf(stderr, "bench_decode: cannot make the 1080p test files\n");
        return 1;
    }
    const QString proxy = ProxyGenerator::generateProxy({1, longGroup});
    if (proxy.isEmpty()) {
        std::fprintf(stderr, "bench_decode: cannot make the editing proxy\n");
        return 1;
    }
    int frames = 0;
    const double ours = decodeThroughVideoDecoder(source, &frames);
    const double reference = decodeThroughFfmpegProgram(source);
    const std::vector<double> shortTargets = {7.3, 2.1, 9.6, 4.4, 0.9, 6.2, 8.8, 3.3,
                                              5.5, 1.7, 9.1, 0.4, 6.9, 2.8, 8.0};
    const SeekTimes seeks = seekMilliseconds(source, QString(), shortTargets);
    const std::vector<double> longTargets = randomTargets(20.0, 20);
    const SeekTimes longSeeks = seekMilliseconds(longGroup, QString(), longTargets);
    const SeekTimes proxySeeks = seekMilliseconds(longGroup, proxy, longTargets);
    QFile::remove(proxy);

    std::printf("decode 1920x1080 H.264, %d codec threads\n", VideoDecoder::codecThreadCount());
    std::printf("  VideoDecoder to RGBA:   %7.1f fps (%d frames)\n", ours, frames);
    std::printf("  ffmpeg to null output:  %7.1f fps\n", reference);
    std::printf("  ratio:                  %7.2f\n", reference > 0.0 ? ours / reference : 0.0);
    printSeeks("10 s, key frame every 60", seeks, shortTargets.size());
    printSeeks("20 s, key frame every 250", longSeeks, longTargets.size());
    printSeeks("the same through its editing proxy", proxySeeks, longTargets.size());
    const bool allReached = seeks.all.size() == shortTargets.size() &&
                            longSeeks.all.size() == longTargets.size() &&
                            proxySeeks.all.size() == longTargets.size();
    return frames >= frameCount && allReached ? 0 : 1;
}
