// Background worker speeds: audio analysis as a multiple of real time on ten
// minutes of AAC, proxy pictures per second from a 1080p source, and the time
// from a request to the first thumbnail.
#include "analysis/AudioAnalyzer.h"
#include "analysis/ProxyGenerator.h"
#include "analysis/ThumbnailGenerator.h"
#include "model/PrivateTempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Puts the caller's inputs and output path after the shared options, and reports success only for
// a normal exit with code 0 within five minutes.
bool makeMedia(const QStringList& arguments) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + arguments);
    return ffmpeg.waitForFinished(300000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
           ffmpeg.exitCode() == 0;
}

void benchAnalysis(const QString& dir) {
    const QString audio = dir + "/ten_minutes.m4a";
    const double seconds = 600.0;
    if (!makeMedia({"-f", "lavfi", "-i", "sine=frequency=220:sample_rate=48000:d=600", "-c:a", "aac", "-b:a",
                    "128k", audio})) {
        std::printf("analysis: could not make the test audio\n");
        return;
    }
    QElapsedTimer timer;
    timer.start();
    // Runs on the calling thread without an abort flag, so the time holds decoding, analysis and
    // post-processing but no queueing.
    const AudioAnalyzer::AnalysisResult r = AudioAnalyzer::analyzeBeats(audio);
    const double elapsed = timer.nsecsElapsed() / 1e9;
    // eLow has one entry per analysis window, 60 per second, so ten minutes should give close to
    // 36000. A count of 0 means that nothing was analysed.
    std::printf("analysis: %zu frames of 10 min AAC in %.2f s = %.1fx real time\n", r.eLow.size(), elapsed,
                seconds / elapsed);
}

void benchProxy(const QString& dir) {
    const QString video = dir + "/hd.mp4";
    // Has to match the generated video: 30 pictures per second for 10 seconds.
    const int frames = 300;
    if (!makeMedia({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=10", "-c:v", "libx264", "-preset",
                    "ultrafast", "-pix_fmt", "yuv420p", video})) {
        std::printf("proxy: could not make the test video\n");
        return;
    }
    QElapsedTimer timer;
    timer.start();
    const QString proxy = ProxyGenerator::generateProxy({1, video});
    const double elapsed = timer.nsecsElapsed() / 1e9;
    std::printf("proxy: %d 1080p pictures in %.2f s = %.0f pictures/s%s\n", frames, elapsed, frames / elapsed,
                proxy.isEmpty() ? " (FAILED)" : "");
    // The temporary folder only clears what lies inside it, so the proxy is removed explicitly.
    QFile::remove(proxy);

    ThumbnailGenerator thumbnails;
    QEventLoop loop;
    bool arrived = false;
    // Connected before the request is made, so the signal cannot be missed. With the loop as
    // context, the handler runs on the loop's thread and goes away with it.
    QObject::connect(&thumbnails, &ThumbnailGenerator::binThumbnailReady, &loop, [&] {
        arrived = true;
        loop.quit();
    });
    // Ends the wait after 30 seconds if no picture comes; arrived then stays false and the line
    // says so.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    timer.restart();
    thumbnails.requestBinThumb(1, video, 5.0);
    loop.exec();
    std::printf("thumbnail: first picture after %.1f ms%s\n", timer.nsecsElapsed() / 1e6,
                arrived ? "" : " (none arrived)");
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    benchAnalysis(dir.path());
    benchProxy(dir.path());
    return 0;
}
