// Cost of reading a clip's sound through the source audio reader: sequential
// blocks as the mixing thread asks for them, and the jumps of a seek.
#include "model/PrivateTempDir.h"
#include "playback/AudioMixer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// codecArgs is split at every space, so no single argument in it may contain one. The path is
// appended on its own and may. The codec arguments follow the input and therefore apply to the
// output file.
bool makeSource(const QString& path, const QString& codecArgs) {
    QStringList args{"-hide_banner", "-loglevel", "error",
                     "-nostdin",     "-y",        "-f",
                     "lavfi",        "-i",        "sine=frequency=440:sample_rate=44100:d=60",
                     "-ac",          "2"};
    args += codecArgs.split(' ');
    args << path;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", args);
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0;
}

// One reader serves the whole function, so the jumps start from where the sequential pass left it,
// close to 60 s.
void measure(const char* label, const QString& path) {
    AudioMixer reader;
    if (!reader.open(path.toStdString())) {
        std::printf("%s: could not open\n", label);
        return;
    }
    const int block = 1024;
    // Positions count at 48000 per second although the files hold 44100. Of the 2,880,000 frames
    // 2812 whole blocks are read; the last half block is left out.
    const std::int64_t total = 60 * 48000;
    QElapsedTimer clock;
    qint64 worstNs = 0;
    clock.start();
    for (std::int64_t pos = 0; pos + block <= total; pos += block) {
        QElapsedTimer one;
        one.start();
        reader.getAudioSamples(pos, block);
        // The first block counts too, so any start-up work of the reader shows in the worst
        // figure.
        worstNs = std::max(worstNs, one.nsecsElapsed());
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    std::printf("%s: 60 s read sequentially in %.3f s (%.0fx real time), worst block %.2f ms\n", label,
                seconds, 60.0 / seconds, double(worstNs) / 1e6);

    struct Jump {
        const char* name;
        std::int64_t position;
    };
    // The order matters, since each name gives the distance from the position before: from about
    // 60 s to 30 s, on to 50 s, then to 0.
    for (const Jump& jump :
         {Jump{"backward 30 s", 30 * 48000}, Jump{"forward 20 s", 50 * 48000}, Jump{"to the start", 0}}) {
        QElapsedTimer one;
        one.start();
        reader.getAudioSamples(jump.position, block);
        std::printf("%s:   jump %s: %.2f ms\n", label, jump.name, double(one.nsecsElapsed()) / 1e6);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(PrivateTempDir::filePath("bench-audiomixer-XXXXXX"));
    if (!dir.isValid()) {
        std::printf("no private temporary folder\n");
        return 1;
    }
    const QString wav = dir.filePath("source.wav");
    const QString aac = dir.filePath("source.m4a");
    // Both files hold the same tone at the same rate, so a difference between their results comes
    // from the format.
    if (!makeSource(wav, "-c:a pcm_s16le") || !makeSource(aac, "-c:a aac -b:a 192k")) {
        std::printf("ffmpeg could not make the source files\n");
        return 1;
    }
    measure("44.1 kHz PCM", wav);
    measure("44.1 kHz AAC", aac);
    return 0;
}
