// Real-time playback of the main window: 20 s of a project with three 1080p30
// video tracks over each other and four audio clips, played with SDL's dummy
// driver ("bench_playback 1": the first video track alone; "bench_playback 3
// 20": all three beside 20 busy threads, a machine loaded by other work).
// Prints the load average, the distinct frames shown per second for each
// video clip, the size the preview shows them at, the cost of each
// render tick together with the repaint of the window it caused (median, 99th
// percentile and share above 16 ms, over all ticks), the audio underruns and
// the peak memory.
#include "app/MainWindow.h"
#include "model/PrivateTempDir.h"
#include "timeline/TimelineWidget.h"
#include "viewer/VideoWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr double seconds = 20.0;

bool makeMedia(const QStringList& arguments) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + arguments);
    return ffmpeg.waitForFinished(600000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
           ffmpeg.exitCode() == 0;
}

int addClip(TimelineModel& model, const QString& path, ClipType type, int track, bool isVideo) {
    const int media = model.addMedia(path, seconds);
    MediaSource& source = *model.findMedia(media);
    source.hasVideo = isVideo;
    source.hasAudio = !isVideo;
    source.fps = 30.0;
    source.width = isVideo ? 1920 : 0;
    source.height = isVideo ? 1080 : 0;
    Clip clip;
    clip.id = model.nextClipId++;
    clip.mediaId = media;
    clip.type = type;
    clip.track = track;
    clip.duration = seconds;
    clip.opacity.base = isVideo && track > 0 ? 0.5 : 1.0; // upper tracks blend, so all three show
    model.clips.append(clip);
    return clip.id;
}

// Threads that only compute, at the priority of ordinary work, until destroyed.
class BusyThreads {
public:
    explicit BusyThreads(int count) {
        for (int i = 0; i < count; ++i)
            threads.emplace_back([this] {
                volatile double sink = 1.0;
                while (!stop.load(std::memory_order_relaxed))
                    for (int k = 0; k < 100000; ++k)
                        sink = sink * 1.0000001 + 1e-9;
            });
    }
    ~BusyThreads() {
        stop = true;
        for (std::thread& thread : threads)
            thread.join();
    }

private:
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};

// Times the window repaints (each one paints the changed widgets and flushes
// the whole window) and the preview's own paints, inside a tick or not.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (recording && event->type() == QEvent::LayoutRequest)
            ++layoutRequests;
        const bool flush = window && receiver == window && event->type() == QEvent::UpdateRequest;
        const bool paint = event->type() == QEvent::Paint;
        const bool previewPaint = preview && receiver == preview && paint;
        if (recording && paint && !previewPaint) {
            QElapsedTimer timer;
            timer.start();
            const bool result = QApplication::notify(receiver, event);
            otherPaintMs[receiver->metaObject()->className()] += double(timer.nsecsElapsed()) / 1e6;
            return result;
        }
        if (!recording || (!flush && !previewPaint))
            return QApplication::notify(receiver, event);
        QElapsedTimer timer;
        timer.start();
        const bool result = QApplication::notify(receiver, event);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (previewPaint) {
            previewPaintMs.push_back(ms);
            previewPainted = true;
        }
        else if (inTick)
            ++tickFlushes;
        else
            otherFlushMs.push_back(ms);
        return result;
    }

    QWidget* window = nullptr;
    QWidget* preview = nullptr;
    bool recording = false;
    bool inTick = false;
    bool previewPainted = false;
    int tickFlushes = 0;
    int layoutRequests = 0; // each one lays the window out again, repainting all of it
    std::vector<double> otherFlushMs;
    std::vector<double> previewPaintMs;
    std::map<QString, double> otherPaintMs; // the other widgets' paints, summed by class
};

double percentile(std::vector<double> values, double share) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::size_t(share * double(values.size() - 1) + 0.5)];
}

QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readLine()).section(QLatin1Char(' '), 0, 2);
}

double peakMemoryMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("SDL_AUDIODRIVER", "dummy");
    TimedApplication app(argc, argv);
    // "bench_playback 1" plays the first video track alone.
    const int tracks = argc > 1 ? std::clamp(QString::fromLocal8Bit(argv[1]).toInt(), 1, 3) : 3;
    // The second argument: busy threads beside the playback.
    const int busyThreads = argc > 2 ? std::clamp(QString::fromLocal8Bit(argv[2]).toInt(), 0, 256) : 0;
    QTemporaryDir dir(PrivateTempDir::path() + QStringLiteral("/bench_playback_XXXXXX"));
    QStringList videos;
    const char* sources[] = {"testsrc2", "smptehdbars", "testsrc"};
    for (int i = 0; i < tracks; ++i) {
        const QString path = dir.filePath(QStringLiteral("video%1.mp4").arg(i));
        const QString input = QStringLiteral("%1=s=1920x1080:r=30:d=%2").arg(sources[i]).arg(seconds);
        if (!makeMedia({"-f", "lavfi", "-i", input, "-c:v", "libx264", "-preset", "veryfast", "-g", "30",
                        "-pix_fmt", "yuv420p", path})) {
            std::printf("playback: could not make the test video\n");
            return 1;
        }
        videos << path;
    }
    const QString audio = dir.filePath(QStringLiteral("tone.m4a"));
    if (!makeMedia({"-f", "lavfi", "-i",
                    QStringLiteral("sine=frequency=330:sample_rate=48000:d=%1").arg(seconds), "-c:a", "aac",
                    audio})) {
        std::printf("playback: could not make the test audio\n");
        return 1;
    }

    MainWindow window;
    window.show();
    app.window = &window;
    app.preview = window.videoWidget;
    TimelineModel& model = window.model;
    model.resetForNewProject();
    model.videoTracks = QList<TimelineModel::TrackState>(tracks);
    model.audioTracks = QList<TimelineModel::TrackState>(4);
    std::vector<int> videoClips;
    for (int i = 0; i < tracks; ++i)
        videoClips.push_back(addClip(model, videos[i], ClipType::Video, i, true));
    for (int i = 0; i < 4; ++i)
        addClip(model, audio, ClipType::Audio, i, false);
    model.finishEdit();
    window.timelineWidget->setDuration(model.duration);
    window.refreshAllThumbnails();
    window.onSeek(0.0, false);

    // Each tick is timed with the repaint it caused: the window's timer drives
    // this wrapper instead of the tick, which sends the window's pending update
    // request (painting every widget the tick changed, the preview included,
    // and flushing the window) before the time is taken.
    QObject::disconnect(window.renderTimer, &QTimer::timeout, &window, &MainWindow::renderLoop);
    std::vector<double> tickMs;
    std::vector<double> pictureTickMs; // the ticks that painted the preview
    std::vector<double> otherTickMs;
    std::vector<double> pictureLoopMs; // of those, the tick itself before its repaint
    std::map<int, std::vector<double>> shownPts;
    QElapsedTimer tick;
    QObject::connect(window.renderTimer, &QTimer::timeout, &window, [&] {
        tick.start();
        app.inTick = true;
        app.previewPainted = false;
        window.renderLoop();
        const double loopMs = double(tick.nsecsElapsed()) / 1e6;
        QCoreApplication::sendPostedEvents(&window, QEvent::UpdateRequest);
        app.inTick = false;
        app.recording = window.isPlaying;
        if (!window.isPlaying)
            return;
        tickMs.push_back(double(tick.nsecsElapsed()) / 1e6);
        (app.previewPainted ? pictureTickMs : otherTickMs).push_back(tickMs.back());
        if (app.previewPainted)
            pictureLoopMs.push_back(loopMs);
        for (int id : videoClips) {
            auto found = window.lastFrames.find(id);
            if (found != window.lastFrames.end() && found->second &&
                (shownPts[id].empty() || shownPts[id].back() != found->second->pts))
                shownPts[id].push_back(found->second->pts);
        }
    });

    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000)
        app.processEvents(QEventLoop::AllEvents, 20);
    const int underrunsBefore = window.audioDecoder.getDebugStats().underruns;
    std::printf("playback: %d busy threads, load average before %s\n", busyThreads,
                qPrintable(loadAverage()));
    auto busy = std::make_unique<BusyThreads>(busyThreads);
    QElapsedTimer wall;
    wall.start();
    window.togglePlayPause();
    while (window.isPlaying && wall.elapsed() < 60000)
        app.processEvents(QEventLoop::WaitForMoreEvents); // idles between events, as the editor does
    const double played = wall.nsecsElapsed() / 1e9;
    const QString loadAfter = loadAverage();
    busy.reset();

    app.recording = false;
    const auto slow = std::count_if(tickMs.begin(), tickMs.end(), [](double ms) { return ms > 16.0; });
    const auto at = [&](double share) { return percentile(tickMs, share); };
    std::printf("playback: %.1f s of timeline in %.1f s wall, %zu ticks\n", model.duration, played,
                tickMs.size());
    for (int i = 0; i < tracks; ++i)
        std::printf("playback: video track %d: %.1f distinct frames/s\n", i,
                    double(shownPts[videoClips[std::size_t(i)]].size()) / played);
    std::printf("playback: tick with its repaint: median %.1f ms, 99th "
                "percentile %.1f ms, over 16 ms %.1f %%\n",
                at(0.5), at(0.99), tickMs.empty() ? 0.0 : 100.0 * double(slow) / double(tickMs.size()));
    std::printf("playback: ticks painting the preview: %zu, median %.1f ms; the others: %zu, median "
                "%.1f ms\n",
                pictureTickMs.size(), percentile(pictureTickMs, 0.5), otherTickMs.size(),
                percentile(otherTickMs, 0.5));
    std::printf("playback: of a tick painting the preview, the tick before its repaint: median %.1f ms\n",
                percentile(pictureLoopMs, 0.5));
    std::printf("playback: preview paint: %zu, median %.1f ms, 99th percentile %.1f ms\n",
                app.previewPaintMs.size(), percentile(app.previewPaintMs, 0.5),
                percentile(app.previewPaintMs, 0.99));
    std::printf("playback: window repaints: %d in ticks, %zu outside them (median %.1f ms, 99th "
                "percentile %.1f ms)\n",
                app.tickFlushes, app.otherFlushMs.size(), percentile(app.otherFlushMs, 0.5),
                percentile(app.otherFlushMs, 0.99));
    std::printf("playback: layout requests while playing: %d\n", app.layoutRequests);
    std::printf("playback: other widgets' paints per second of play:");
    for (const auto& [name, ms] : app.otherPaintMs) {
        if (ms / played >= 0.5)
            std::printf(" %s %.1f ms", qPrintable(name), ms / played);
    }
    std::printf("\n");
    std::printf("playback: audio underruns %d\n",
                window.audioDecoder.getDebugStats().underruns - underrunsBefore);
    std::printf("playback: peak memory %.0f MiB\n", peakMemoryMiB());
    std::printf("playback: window %dx%d, preview %dx%d, load average after %s\n", window.width(),
                window.height(), window.videoWidget->width(), window.videoWidget->height(),
                qPrintable(loadAfter));
    return 0;
}
