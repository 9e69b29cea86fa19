// Whole-export cost of a 10 s 1080p30 project: the editor's export against the
// ffmpeg program encoding the same source with the same encoder settings (the
// floor: the encode alone), and against MLT's melt rendering the same single
// clip and a two-clip project with a one-second cross-fade.
#include "export/Exporter.h"
#include "model/PrivateTempDir.h"
#include "model/TimelineModel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <optional>

namespace {

constexpr int W = 1920;
constexpr int H = 1080;
constexpr int Fps = 30;
constexpr int Frames = 300;
constexpr int Bitrate = 15000000;

struct Figures {
    double seconds = 0.0;
    double peakMegabytes = 0.0;
};

// The peak resident size of a process so far, in megabytes (0 when unknown).
double peakMegabytesOf(const QString& pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0.0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0.0;
}

// Runs a program to its end, sampling its peak memory while it runs.
std::optional<Figures> runProgram(const QString& program, const QStringList& args,
                                  QString* errorText = nullptr) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    if (!process.waitForStarted(10000)) {
        if (errorText)
            *errorText = program + QStringLiteral(" cannot be started");
        return std::nullopt;
    }
    Figures figures;
    const QString pid = QString::number(process.processId());
    while (!process.waitForFinished(20))
        figures.peakMegabytes = std::max(figures.peakMegabytes, peakMegabytesOf(pid));
    figures.seconds = double(timer.nsecsElapsed()) / 1e9;
    const QByteArray output = process.readAll();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (errorText)
            *errorText =
                program + QStringLiteral(" failed: ") + QString::fromUtf8(output.right(300)).trimmed();
        return std::nullopt;
    }
    return figures;
}

// Frames in the first video stream of a file, by decoding it.
int decodedFrames(const QString& path) {
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                 "stream=nb_read_frames", "-of", "csv=p=0", path});
    probe.waitForFinished(60000);
    return probe.readAllStandardOutput().trimmed().toInt();
}

Clip clipOf(TimelineModel& model, int mediaId, ClipType type, double start, double sourceIn,
            double duration) {
    Clip clip;
    clip.id = model.nextClipId++;
    clip.mediaId = mediaId;
    clip.type = type;
    clip.start = start;
    clip.sourceIn = sourceIn;
    clip.duration = duration;
    return clip;
}

// The source as one clip, or as two clips that cross-fade for a second
// around 5 s, picture and sound alike.
TimelineModel projectOf(const QString& source, bool crossFade) {
    TimelineModel model;
    model.resetForNewProject();
    const int media = model.addMedia(source, 10.0);
    for (ClipType type : {ClipType::Video, ClipType::Audio}) {
        if (crossFade) {
            model.clips.append(clipOf(model, media, type, 0.0, 0.0, 5.5));
            model.clips.append(clipOf(model, media, type, 4.5, 4.5, 5.5));
        } else {
            model.clips.append(clipOf(model, media, type, 0.0, 0.0, 10.0));
        }
    }
    model.finishEdit();
    return model;
}

std::optional<Figures> runExporter(TimelineModel& model, const QString& output) {
    Exporter exporter(&model, output, W, H, Fps, Bitrate);
    QEventLoop loop;
    bool success = false;
    QObject::connect(&exporter, &Exporter::finished, &loop, [&](bool ok) {
        success = ok;
        loop.quit();
    });
    // Our own peak from here on: the kernel restarts the high-water mark.
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
    clearRefs.close();
    QElapsedTimer timer;
    timer.start();
    exporter.start();
    loop.exec();
    exporter.wait();
    Figures figures{double(timer.nsecsElapsed()) / 1e9, peakMegabytesOf(QStringLiteral("self"))};
    if (!success)
        return std::nullopt;
    return figures;
}

QStringList meltConsumer(const QString& output) {
    return {"-consumer",
            "avformat:" + output,
            "vcodec=libx264",
            QString("vb=%1").arg(Bitrate),
            QString("maxrate=%1").arg(Bitrate),
            QString("bufsize=%1").arg(2 * Bitrate),
            "threads=1",
            "acodec=aac",
            "ab=192k",
            "ar=48000",
            "channels=2",
            QString("width=%1").arg(W),
            QString("height=%1").arg(H),
            "progressive=1",
            QString("frame_rate_num=%1").arg(Fps),
            "frame_rate_den=1"};
}

void printRow(const char* name, const std::optional<Figures>& figures,
              const std::optional<Figures>& reference, const char* referenceName) {
    if (!figures) {
        std::printf("%-44s %s\n", name, "failed");
        return;
    }
    std::printf("%-44s %8.2f %8.1f %10.0f", name, figures->seconds, Frames / figures->seconds,
                figures->peakMegabytes);
    if (reference)
        std::printf("   %.2fx %s", figures->seconds / reference->seconds, referenceName);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir(QDir(PrivateTempDir::path()).filePath(QStringLiteral("bench_export_XXXXXX")));
    if (PrivateTempDir::path().isEmpty() || !dir.isValid()) {
        std::printf("No private temporary folder: nothing measured.\n");
        return 1;
    }
    const QString source = dir.filePath("source.mp4");
    QString error;
    if (!runProgram("ffmpeg",
                    {"-v",
                     "error",
                     "-y",
                     "-f",
                     "lavfi",
                     "-i",
                     "testsrc2=s=1920x1080:r=30:d=10",
                     "-f",
                     "lavfi",
                     "-i",
                     "sine=frequency=440:sample_rate=48000:d=10",
                     "-c:v",
                     "libx264",
                     "-preset",
                     "veryfast",
                     "-pix_fmt",
                     "yuv420p",
                     "-c:a",
                     "aac",
                     "-shortest",
                     source},
                    &error)) {
        std::printf("The source cannot be made: %s\n", qPrintable(error));
        return 1;
    }

    std::printf(
        "10 s of 1920x1080 at 30 fps, H.264 at 15 Mbit/s with AAC (x264 on one thread, as the editor's "
        "encoder runs it)\n");
    std::printf("%-44s %8s %8s %10s   %s\n", "run", "seconds", "fps", "peak MB", "ratio");

    const QStringList sameEncoder = {"-c:v",       "libx264",
                                     "-threads:v", "1",
                                     "-b:v",       QString::number(Bitrate),
                                     "-maxrate",   QString::number(Bitrate),
                                     "-bufsize",   QString::number(2 * Bitrate),
                                     "-pix_fmt",   "yuv420p",
                                     "-c:a",       "aac",
                                     "-b:a",       "192k",
                                     "-ar",        "48000",
                                     "-ac",        "2",
                                     "-movflags",  "faststart"};
    const auto floor = runProgram("ffmpeg", QStringList{"-v", "error", "-y", "-i", source} + sameEncoder +
                                                QStringList{dir.filePath("ffmpeg.mp4")});
    printRow("ffmpeg, same encoder settings (floor)", floor, std::nullopt, "");
    QStringList autoThreads = sameEncoder;
    autoThreads.removeAt(autoThreads.indexOf("-threads:v") + 1);
    autoThreads.removeAt(autoThreads.indexOf("-threads:v"));
    printRow("ffmpeg, x264 on all threads (for scale)",
             runProgram("ffmpeg", QStringList{"-v", "error", "-y", "-i", source} + autoThreads +
                                      QStringList{dir.filePath("ffmpeg_mt.mp4")}),
             floor, "of the floor");

    TimelineModel single = projectOf(source, false);
    const auto velmoraSingle = runExporter(single, dir.filePath("velmora.mp4"));
    printRow("Velmora, single clip", velmoraSingle, floor, "of the floor");
    TimelineModel crossFade = projectOf(source, true);
    const auto velmoraCross = runExporter(crossFade, dir.filePath("velmora_cross.mp4"));
    printRow("Velmora, two clips with a 1 s cross-fade", velmoraCross, floor, "of the floor");
    if (velmoraSingle && decodedFrames(dir.filePath("velmora.mp4")) != Frames)
        std::printf("  (the single-clip export does not hold %d frames)\n", Frames);

    const QString melt = QStandardPaths::findExecutable(QStringLiteral("melt"));
    if (melt.isEmpty()) {
        std::printf("melt is not installed: no comparison with MLT.\n");
        return 0;
    }
    const QString meltSingleFile = dir.filePath("melt.mp4");
    const auto meltSingle =
        runProgram(melt,
                   QStringList{"-silent", source, "in=0", QString("out=%1").arg(Frames - 1)} +
                       meltConsumer(meltSingleFile),
                   &error);
    if (!meltSingle || decodedFrames(meltSingleFile) <= 0) {
        std::printf("melt cannot render here: %s\n", qPrintable(error));
        return 0;
    }
    printRow("melt, single clip", meltSingle, floor, "of the floor");
    // 165 + 165 frames, 30 of them mixed: a luma dissolve and an audio mix.
    const auto meltCross =
        runProgram(melt,
                   QStringList{"-silent", source, "in=0", "out=164", source, "in=135", "out=299", "-mix",
                               "30", "-mixer", "luma", "-mixer", "mix:-1"} +
                       meltConsumer(dir.filePath("melt_cross.mp4")),
                   &error);
    printRow("melt, two clips with a 1 s cross-fade", meltCross, floor, "of the floor");
    if (!meltCross)
        std::printf("  %s\n", qPrintable(error));

    std::printf("Velmora against melt (seconds, lower is better for Velmora below 1):\n");
    if (velmoraSingle && meltSingle)
        std::printf("  single clip: %.2f\n", velmoraSingle->seconds / meltSingle->seconds);
    if (velmoraCross && meltCross)
        std::printf("  cross-fade:  %.2f\n", velmoraCross->seconds / meltCross->seconds);
    return 0;
}
