// Every file of the damaged-media corpus (tests/fixtures/make_corpus.sh) goes
// through the media probe, each worker and each reader in a child process of
// this program with a time limit: each must end as read or refused, never as
// a crash, a hang or unbounded memory.
#include "analysis/AudioAnalyzer.h"
#include "analysis/ProxyGenerator.h"
#include "analysis/ThumbnailGenerator.h"
#include "analysis/WaveformGenerator.h"
#include "app/MediaProbe.h"
#include "export/RenderPipeline.h"
#include "playback/AudioMixer.h"
#include "playback/VideoDecoder.h"
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QtTest>

#include <cstdio>

#include <sys/resource.h>

using TestSupport::mediaPath;

namespace {

// Shared by the test, which passes it to its child processes, and main(), which recognises a child
// by it.
const char* const kReadOption = "--read";

// Without the memory bound a 16 KB GIF took gigabytes.
qint64 peakMemoryLimitKb() {
    // In kilobytes, the unit Linux uses for ru_maxrss: 1000 * 1024 is about 1 GB, and 2500 * 1024
    // leaves room for the sanitizer's own memory.
    return TestSupport::underSanitizer() ? 2500 * 1024 : 1000 * 1024;
}

void step(const char* reader) {
    std::printf("reading with %s\n", reader);
    // Output to a pipe is buffered, so without the flush a crash would lose the name of the reader
    // that was running.
    std::fflush(stdout);
}

void playSomeFrames(const QString& path, bool isImage, bool loop) {
    VideoDecoder decoder;
    decoder.maxWidth = 1920;
    decoder.maxHeight = 1080;
    if (!decoder.openFile(path.toStdString(), isImage, loop, 0.0, std::string()))
        return;
    decoder.seek(0.0, true, 1.0);
    decoder.play();
    int frames = 0;
    // Ends after ten frames or 1.5 seconds, so a file that opens but never yields a picture cannot
    // hold the loop. The inner loop empties the queue and may take the count past ten.
    for (QDeadlineTimer deadline(1500); frames < 10 && !deadline.hasExpired();) {
        decoder.waitForFrame(20);
        VideoFramePtr frame;
        while (decoder.getNextFrame(frame))
            ++frames;
    }
    decoder.seek(decoder.getDuration() * 0.7, false, 1.0);
    decoder.waitForFrame(200);
    decoder.closeFile();
}

void renderSome(const QString& path, bool isImage, bool loop) {
    RenderPipeline pipeline;
    if (!pipeline.open(path, isImage, loop, 0.0))
        return;
    std::vector<std::uint8_t> picture;
    int stride = 0;
    // Forwards, then back from 1.0 to 0.2, then far ahead to 30.0, which lies past the end of a
    // short file.
    for (double t : {0.0, 1.0, 0.2, 30.0})
        pipeline.getFrame(t, picture, 320, 180, stride);
    pipeline.getAudio(48000);
}

void listenToSome(const QString& path) {
    AudioMixer mixer;
    if (!mixer.open(path.toStdString()))
        return;
    mixer.getAudioSamples(0, 48000);
    // Jumps ahead to position 480000, and the next call goes back to 24000, so reading out of
    // order is covered as well.
    mixer.getAudioSamples(48000 * 10, 4800);
    mixer.getAudioSamples(24000, 4800);
}

// Return values of the readers are ignored, since refusing a damaged file is as good as reading
// it. What counts is reaching the last line, "done", which the parent process looks for.
int readEverything(const QString& path) {
    const bool isImage = MediaProbe::isStillImagePath(path);
    const bool loop = MediaProbe::isGifPath(path);
    step("the media probe");
    MediaProbe::probe(path);
    step("the thumbnail worker");
    ThumbnailGenerator::generate(path, 0.5);
    step("the waveform worker");
    WaveformGenerator::analyze(path);
    step("the beat and spectrum worker");
    AudioAnalyzer::analyzeBeats(path);
    if (ProxyGenerator::acceptsPath(path)) {
        step("the proxy worker");
        // The proxy itself is not needed, so it is deleted at once. When there is no file at the
        // returned path, remove() just returns false.
        QFile::remove(ProxyGenerator::generateProxy({1, path}));
    }
    step("the audio reader");
    listenToSome(path);
    step("the export reader");
    renderSome(path, isImage, loop);
    step("the preview decoder");
    playSomeFrames(path, isImage, loop);
    rusage usage{};
    // ru_maxrss is the highest value since the process started, so one reading at the end covers
    // all the readers above.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak %ld kB\ndone\n", usage.ru_maxrss);
    return 0;
}

} // namespace

class TestDamagedMedia : public QObject {
    Q_OBJECT

private slots:
    void everyReaderReadsOrRefusesEveryFile();
};

void TestDamagedMedia::everyReaderReadsOrRefusesEveryFile() {
    const QDir corpus(mediaPath(QStringLiteral("corpus")));
    QVERIFY2(corpus.exists(QStringLiteral("complete")), "the corpus was not made");
    QStringList paths;
    // QDir::System also lists entries that are not regular files, such as broken links and pipes,
    // which a plain listing leaves out.
    for (const QString& name : corpus.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (name != QLatin1String("complete"))
            paths << corpus.filePath(name);
    }
    // One device never reaches an end, the other ends at once.
    paths << QStringLiteral("/dev/zero") << QStringLiteral("/dev/null");
    // Guards against a shortened corpus passing unnoticed: with the two devices counted, at least
    // 89 entries must come from the folder.
    QVERIFY(paths.size() > 90);

    QList<QStringList> runs;
    for (const QString& path : std::as_const(paths))
        runs.append({QString::fromLatin1(kReadOption), path});
    const int limitMs = TestSupport::underSanitizer() ? 180000 : 60000;
    const QList<TestSupport::ChildRun> results = TestSupport::runChildren(runs, 2, limitMs);

    QStringList failures;
    for (const TestSupport::ChildRun& run : results) {
        if (!run.failure().isEmpty()) {
            failures << run.failure();
            continue;
        }
        // Trimming drops the final newline, so the last element is "done" and not an empty line. A
        // line such as "peak 52340 kB" splits at the spaces, and its second part gives 52340.
        const QByteArrayList lines = run.output.trimmed().split('\n');
        qint64 peakKb = 0;
        for (const QByteArray& line : lines) {
            if (line.startsWith("peak "))
                peakKb = line.split(' ').value(1).toLongLong();
        }
        // Catches a child that exited without an error before finishing. It would have printed no
        // peak, and the 0 kept for it would pass the memory check.
        if (lines.value(lines.size() - 1) != "done")
            failures << run.arguments.join(u' ') + QStringLiteral(" ended early");
        else if (peakKb > peakMemoryLimitKb())
            failures << QStringLiteral("%1 took %2 MB").arg(run.arguments.join(u' ')).arg(peakKb / 1024);
    }
    // Failures are collected first, so one run names all the files that went wrong.
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("\n\n"))));
}

int main(int argc, char** argv) {
    // Checked before Qt Test sees the arguments, as it would reject this option as unknown. Only
    // the child needs a QGuiApplication; the parent just starts processes and reads their output.
    if (argc == 3 && qstrcmp(argv[1], kReadOption) == 0) {
        // Pictures are drawn without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The platform plugin is chosen while this object is built, so the variable has to be set
        // before it.
        QGuiApplication app(argc, argv);
        return readEverything(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestDamagedMedia test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_damagedmedia.moc"
