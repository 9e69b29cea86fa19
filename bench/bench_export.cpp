// Whole-export cost of a 10 s 1080p30 project, a single clip, two clips
// with a one-second cross-fade, and three layers (the clip, the same source
// at half size, translucent, blurred and sliding, and a title over both):
// the editor's export (this program run again as a process of its own)
// against the ffmpeg program making the same file with the same encoder
// settings and its own filters, and against MLT's melt rendering the same
// project. Every side keeps x264's automatic threads, as the editor does.
// "bench_export new-user" times a new user's 30 s project of three sources
// against its length instead.
#include "export/Exporter.h"
#include "model/PrivateTempDir.h"
#include "model/TimelineModel.h"
#include "playback/GeneratedMedia.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr int W = 1920;
constexpr int H = 1080;
constexpr int Fps = 30;
constexpr int Frames = 300;
constexpr int Bitrate = 15000000;

struct Figures {
    double seconds = 0.0;
    double peakMegabytes = 0.0;
    // Processor time of all the process's threads: on a shared machine it
    // varies less with the load than the wall time does.
    double processorSeconds = 0.0;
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

// The processor time a process has used so far, in seconds (0 when unknown).
double processorSecondsOf(const QString& pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0.0;
    // The fields after the command name, which is in parentheses: user and
    // system time are the 12th and 13th of them, in clock ticks.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0.0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Runs a program to its end, sampling its peak memory and processor time while it runs.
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
    while (!process.waitForFinished(20)) {
        figures.peakMegabytes = std::max(figures.peakMegabytes, peakMegabytesOf(pid));
        figures.processorSeconds = std::max(figures.processorSeconds, processorSecondsOf(pid));
    }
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

// The layered project: the source full frame on track 0; on track 1 the same
// source from 2 s at half size, opacity 0.7, blurred, sliding from left to
// right by position keys; on track 2 a white outlined title; the source's
// sound under all of it.
constexpr double layerOpacity = 0.7;
constexpr double layerBlur = 0.1; // 7 x 7 samples 1.67 pixels apart
constexpr double slideFrom = -400.0;
constexpr double slideTo = 400.0;

TimelineModel layeredProjectOf(const QString& source) {
    TimelineModel model;
    model.resetForNewProject();
    model.videoTracks = QList<TimelineModel::TrackState>(3);
    const int media = model.addMedia(source, 10.0);
    model.clips.append(clipOf(model, media, ClipType::Video, 0.0, 0.0, 10.0));
    model.clips.append(clipOf(model, media, ClipType::Audio, 0.0, 0.0, 10.0));
    Clip layer = clipOf(model, media, ClipType::Video, 0.0, 2.0, 8.0);
    layer.track = 1;
    layer.scaleX.base = layer.scaleY.base = 0.5;
    layer.opacity.base = layerOpacity;
    layer.posX.keyframed = true;
    layer.posX.keys = {{0.0, slideFrom}, {8.0, slideTo}};
    ClipEffect blur;
    blur.type = EffectType::Blur;
    blur.blurRadius.base = layerBlur;
    layer.effects.append(blur);
    model.clips.append(layer);
    TextProperties title;
    title.text = QStringLiteral("Velmora");
    const int text = GeneratedMedia::addTextMedia(model, title, 10.0, QStringLiteral("Title"));
    Clip titleClip = clipOf(model, text, ClipType::Video, 0.0, 0.0, 10.0);
    titleClip.track = 2;
    model.clips.append(titleClip);
    model.finishEdit();
    return model;
}

// The same with ffmpeg's filters: scale, box blur, alpha, a sliding overlay and drawtext.
QStringList ffmpegLayered() {
    const QString slide = QStringLiteral("480+(%1)+(%2)*t/8").arg(slideFrom).arg(slideTo - slideFrom);
    const QString graph =
        QStringLiteral("[1:v]trim=2:10,setpts=PTS-STARTPTS,scale=960:540,boxblur=5,format=yuva420p,"
                       "colorchannelmixer=aa=%1[top];"
                       "[0:v][top]overlay=x='%2':y=270:eof_action=pass,"
                       "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:text=Velmora:"
                       "fontsize=72:fontcolor=white:borderw=3:bordercolor=black:shadowx=5:shadowy=5:"
                       "shadowcolor=black@0.6:x=(w-text_w)/2:y=(h-text_h)/2[v]")
            .arg(layerOpacity)
            .arg(slide);
    return {"-filter_complex", graph, "-map", "[v]", "-map", "0:a"};
}

// A new user's first project, 30 s: three different 1080p30 sources on
// three video tracks (the first full frame, the second at half size in the
// upper left and blurred, the third at 40 % in the lower right), a white
// outlined title over them, and the sound of each source on its own track.
constexpr double newUserLength = 30.0;

TimelineModel newUserProjectOf(const QStringList& sources) {
    TimelineModel model;
    model.resetForNewProject();
    model.videoTracks = QList<TimelineModel::TrackState>(4);
    model.audioTracks = QList<TimelineModel::TrackState>(3);
    const double scales[] = {1.0, 0.5, 0.4};
    const double positions[][2] = {{0.0, 0.0}, {-480.0, -270.0}, {576.0, 324.0}};
    for (int i = 0; i < 3; ++i) {
        const int media = model.addMedia(sources[i], newUserLength);
        Clip video = clipOf(model, media, ClipType::Video, 0.0, 0.0, newUserLength);
        video.track = i;
        video.scaleX.base = video.scaleY.base = scales[i];
        video.posX.base = positions[i][0];
        video.posY.base = positions[i][1];
        if (i == 1) {
            ClipEffect blur;
            blur.type = EffectType::Blur;
            blur.blurRadius.base = layerBlur;
            video.effects.append(blur);
        }
        model.clips.append(video);
        Clip sound = clipOf(model, media, ClipType::Audio, 0.0, 0.0, newUserLength);
        sound.track = i;
        model.clips.append(sound);
    }
    TextProperties title;
    title.text = QStringLiteral("Velmora");
    const int text = GeneratedMedia::addTextMedia(model, title, newUserLength, QStringLiteral("Title"));
    Clip titleClip = clipOf(model, text, ClipType::Video, 0.0, 0.0, newUserLength);
    titleClip.track = 3;
    model.clips.append(titleClip);
    model.finishEdit();
    return model;
}

bool runExporter(TimelineModel& model, const QString& output) {
    Exporter exporter(&model, output, W, H, Fps, Bitrate);
    QEventLoop loop;
    bool success = false;
    QObject::connect(&exporter, &Exporter::finished, &loop, [&](bool ok) {
        success = ok;
        loop.quit();
    });
    exporter.start();
    loop.exec();
    exporter.wait();
    return success;
}

QStringList meltConsumer(const QString& output) {
    return {"-consumer",
            "avformat:" + output,
            "vcodec=libx264",
            QString("vb=%1").arg(Bitrate),
            QString("maxrate=%1").arg(Bitrate),
            QString("bufsize=%1").arg(2 * Bitrate),
            // Automatic threads, as the editor's encoder runs x264.
            "threads=0",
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

// The editor's encoder settings for the ffmpeg program; x264 keeps its
// automatic threads, as in the editor.
QStringList ffmpegEncoder() {
    return {"-c:v",      "libx264", "-b:v", QString::number(Bitrate), "-maxrate", QString::number(Bitrate),
            "-bufsize",  QString::number(2 * Bitrate), "-pix_fmt", "yuv420p", "-c:a", "aac",
            "-b:a",      "192k",    "-ar", "48000", "-ac", "2", "-movflags", "faststart"};
}

// The cross-fade project as one ffmpeg filter graph: 0-5.5 s and 4.5-10 s
// of the source, dissolved and mixed over the second they share.
QStringList ffmpegCrossFade() {
    return {"-filter_complex",
            "[0:v]trim=0:5.5,setpts=PTS-STARTPTS[v0];[1:v]trim=4.5:10,setpts=PTS-STARTPTS[v1];"
            "[v0][v1]xfade=transition=fade:duration=1:offset=4.5[v];"
            "[0:a]atrim=0:5.5,asetpts=PTS-STARTPTS[a0];[1:a]atrim=4.5:10,asetpts=PTS-STARTPTS[a1];"
            "[a0][a1]acrossfade=d=1[a]",
            "-map", "[v]", "-map", "[a]"};
}

// One way of making a project's file: a program and its arguments.
struct Contender {
    Contender(QString label, QString command, QStringList args, QString file)
        : name(std::move(label)), program(std::move(command)), arguments(std::move(args)),
          output(std::move(file)) {}
    QString name;
    QString program;
    QStringList arguments;
    QString output;
    std::vector<Figures> runs;
    int frames = -1;
    QString error;
};

// The median of one figure over the runs.
double medianOf(const std::vector<Figures>& runs, double Figures::*figure) {
    std::vector<double> values;
    for (const Figures& figures : runs)
        values.push_back(figures.*figure);
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double medianSeconds(const std::vector<Figures>& runs) {
    return medianOf(runs, &Figures::seconds);
}

double medianProcessorSeconds(const std::vector<Figures>& runs) {
    return medianOf(runs, &Figures::processorSeconds);
}

double peakMegabytes(const std::vector<Figures>& runs) {
    double peak = 0.0;
    for (const Figures& figures : runs)
        peak = std::max(peak, figures.peakMegabytes);
    return peak;
}

// Runs the contenders in turn, round after round (A B C A B C ...), so that
// the machine's load falls on all of them alike; a failed run ends that contender.
void runInterleaved(std::vector<Contender>& contenders, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        for (Contender& contender : contenders) {
            if (!contender.error.isEmpty())
                continue;
            QFile::remove(contender.output);
            const auto figures = runProgram(contender.program, contender.arguments, &contender.error);
            if (!figures)
                continue;
            contender.runs.push_back(*figures);
            contender.frames = decodedFrames(contender.output);
        }
    }
}

// The machine's load averages over 1, 5 and 15 minutes.
QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
                                          : QStringLiteral("unknown");
}

// The ratio of each round's two runs, which met the same load, and their median.
QString pairRatios(const std::vector<Figures>& ours, const std::vector<Figures>& theirs) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i)
        ratios.push_back(ours[i].seconds / theirs[i].seconds);
    QStringList texts;
    for (double ratio : ratios)
        texts << QString::number(ratio, 'f', 2);
    std::sort(ratios.begin(), ratios.end());
    if (ratios.empty())
        return QString();
    return texts.join(QLatin1Char(' ')) + QStringLiteral(", median ") +
           QString::number(ratios[ratios.size() / 2], 'f', 2);
}

void printContenders(const char* project, const std::vector<Contender>& contenders, const QString& loadBefore) {
    std::printf("%s (load %s before, %s after)\n", project, qPrintable(loadBefore), qPrintable(loadAverage()));
    const Contender& velmora = contenders.front();
    for (const Contender& contender : contenders) {
        if (!contender.error.isEmpty()) {
            std::printf("  %-34s failed: %s\n", qPrintable(contender.name), qPrintable(contender.error));
            continue;
        }
        const double seconds = medianSeconds(contender.runs);
        const double processor = medianProcessorSeconds(contender.runs);
        std::printf("  %-34s %8.2f %8.1f %8.1f %10.0f %7d", qPrintable(contender.name), seconds, Frames / seconds,
                    processor, peakMegabytes(contender.runs), contender.frames);
        if (&contender != &velmora && velmora.error.isEmpty())
            std::printf("   Velmora %.2fx (pairs %s), processor time %.2fx", medianSeconds(velmora.runs) / seconds,
                        qPrintable(pairRatios(velmora.runs, contender.runs)),
                        processor > 0.0 ? medianProcessorSeconds(velmora.runs) / processor : 0.0);
        if (contender.frames != Frames)
            std::printf("   (not %d frames: not comparable)", Frames);
        std::printf("\n");
    }
}

// Child mode: one export of the project, as a process of its own (the new
// user's project takes its three sources separated by commas).
int exportOnce(const QString& source, const QString& kind, const QString& output) {
    TimelineModel model = kind == QLatin1String("new-user") ? newUserProjectOf(source.split(QLatin1Char(',')))
                          : kind == QLatin1String("layered")
                              ? layeredProjectOf(source)
                              : projectOf(source, kind == QLatin1String("cross-fade"));
    return runExporter(model, output) ? 0 : 1;
}

// "bench_export new-user [rounds]": the new user's project against its own length.
int measureNewUserProject(const QDir& dir, int rounds) {
    const QStringList patterns = {"testsrc2=s=1920x1080:r=30", "testsrc=s=1920x1080:r=30",
                                  "gradients=s=1920x1080:r=30:speed=0.05"};
    QStringList sources;
    for (int i = 0; i < 3; ++i) {
        sources << dir.filePath(QString("source%1.mp4").arg(i));
        QString error;
        if (!runProgram("ffmpeg",
                        {"-v", "error", "-y", "-f", "lavfi", "-i",
                         patterns[i] + QString(":d=%1").arg(newUserLength), "-f", "lavfi", "-i",
                         QString("sine=frequency=%1:sample_rate=48000:d=%2").arg(220 * (i + 1)).arg(newUserLength),
                         "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                         sources.last()},
                        &error)) {
            std::printf("The sources cannot be made: %s\n", qPrintable(error));
            return 1;
        }
    }
    std::printf("A new user's 30 s project: three 1080p30 layers (one blurred), a title, three sound clips;\n"
                "exported at 1920x1080, 30 fps, 15 Mbit/s (the export dialog's defaults).\n");
    const QString output = dir.filePath("velmora_new_user.mp4");
    for (int round = 0; round < rounds; ++round) {
        const QString before = loadAverage();
        QString error;
        QFile::remove(output);
        const auto figures = runProgram(QCoreApplication::applicationFilePath(),
                                        {"--export-once", sources.join(QLatin1Char(',')), "new-user", output}, &error);
        if (!figures) {
            std::printf("  export failed: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("  %6.2f s for %.0f s (%.2fx its length), %.1f processor seconds, %d frames, peak %.0f MB;"
                    " load %s before, %s after\n",
                    figures->seconds, newUserLength, figures->seconds / newUserLength, figures->processorSeconds,
                    decodedFrames(output), figures->peakMegabytes, qPrintable(before), qPrintable(loadAverage()));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 5 && arguments[1] == QLatin1String("--export-once"))
        return exportOnce(arguments[2], arguments[3], arguments[4]);

    QTemporaryDir dir(QDir(PrivateTempDir::path()).filePath(QStringLiteral("bench_export_XXXXXX")));
    if (PrivateTempDir::path().isEmpty() || !dir.isValid()) {
        std::printf("No private temporary folder: nothing measured.\n");
        return 1;
    }
    if (arguments.size() > 1 && arguments[1] == QLatin1String("new-user"))
        return measureNewUserProject(QDir(dir.path()), arguments.size() > 2 ? std::max(1, arguments[2].toInt()) : 2);
    const QString source = dir.filePath("source.mp4");
    QString error;
    if (!runProgram("ffmpeg",
                    {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=10", "-f", "lavfi",
                     "-i", "sine=frequency=440:sample_rate=48000:d=10", "-c:v", "libx264", "-preset", "veryfast",
                     "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", source},
                    &error)) {
        std::printf("The source cannot be made: %s\n", qPrintable(error));
        return 1;
    }
    const QString melt = QStandardPaths::findExecutable(QStringLiteral("melt"));
    const QString self = QCoreApplication::applicationFilePath();
    const QStringList ffmpegInput = {"-v", "error", "-y", "-i", source};

    std::vector<Contender> single = {
        {"Velmora", self, {"--export-once", source, "single", dir.filePath("velmora.mp4")},
         dir.filePath("velmora.mp4")},
        {"ffmpeg, same encode", "ffmpeg", ffmpegInput + ffmpegEncoder() + QStringList{dir.filePath("ffmpeg.mp4")},
         dir.filePath("ffmpeg.mp4")}};
    std::vector<Contender> crossFade = {
        {"Velmora", self, {"--export-once", source, "cross-fade", dir.filePath("velmora_cross.mp4")},
         dir.filePath("velmora_cross.mp4")},
        {"ffmpeg, same encode", "ffmpeg",
         ffmpegInput + QStringList{"-i", source} + ffmpegCrossFade() + ffmpegEncoder() +
             QStringList{dir.filePath("ffmpeg_cross.mp4")},
         dir.filePath("ffmpeg_cross.mp4")}};
    std::vector<Contender> layered = {
        {"Velmora", self, {"--export-once", source, "layered", dir.filePath("velmora_layered.mp4")},
         dir.filePath("velmora_layered.mp4")},
        {"ffmpeg, same encode, own filters", "ffmpeg",
         ffmpegInput + QStringList{"-i", source} + ffmpegLayered() + ffmpegEncoder() +
             QStringList{dir.filePath("ffmpeg_layered.mp4")},
         dir.filePath("ffmpeg_layered.mp4")}};
    if (!melt.isEmpty()) {
        single.push_back({"melt", melt,
                          QStringList{"-silent", source, "in=0", QString("out=%1").arg(Frames - 1)} +
                              meltConsumer(dir.filePath("melt.mp4")),
                          dir.filePath("melt.mp4")});
        // 165 + 165 frames, 30 of them mixed: a luma dissolve and an audio mix.
        crossFade.push_back({"melt", melt,
                             QStringList{"-silent", source, "in=0", "out=164", source, "in=135", "out=299", "-mix",
                                         "30", "-mixer", "luma", "-mixer", "mix:-1"} +
                                 meltConsumer(dir.filePath("melt_cross.mp4")),
                             dir.filePath("melt_cross.mp4")});
    }

    // "bench_export layered" measures the layered project alone; a number after it sets the rounds.
    const bool layeredOnly = arguments.size() > 1 && arguments[1] == QLatin1String("layered");
    const int Rounds = layeredOnly && arguments.size() > 2 ? std::max(1, arguments[2].toInt()) : 3;
    std::printf("10 s of 1920x1080 at 30 fps, H.264 at 15 Mbit/s with AAC; x264 on its automatic threads on\n"
                "every side. Whole processes timed, %d interleaved rounds, medians; the machine may be shared,\n"
                "so single figures are noisy.\n",
                Rounds);
    std::printf("  %-34s %8s %8s %8s %10s %7s   %s\n", "run", "seconds", "fps", "cpu s", "peak MB", "frames",
                "ratio");
    if (!layeredOnly) {
        QString load = loadAverage();
        runInterleaved(single, Rounds);
        printContenders("Single clip", single, load);
        load = loadAverage();
        runInterleaved(crossFade, Rounds);
        printContenders("Two clips with a 1 s cross-fade", crossFade, load);
    }
    const QString load = loadAverage();
    runInterleaved(layered, Rounds);
    printContenders("Three layers: the clip, a half-size translucent blurred slide, a title", layered, load);
    if (melt.isEmpty())
        std::printf("melt is not installed: no comparison with MLT.\n");
    return 0;
}
