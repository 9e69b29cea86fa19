// The audio engine played through SDL: the disk driver writes the exact
// samples played to a file, an unknown driver leaves no device at all.
#include "playback/AudioDecoder.h"
#include "playback/AudioMixer.h"
#include "playback/AudioTestModels.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

using namespace AudioTestModels;

class TestAudioDecoder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pausedEngineHoldsOneBlock();
    void playsTheExactSamples_data();
    void playsTheExactSamples();
    void overlappingClipsCrossFade();
    void clockHoldsAcrossPause();
    void clockRunsOnBetweenRequests_data();
    void clockRunsOnBetweenRequests();
    void seeksWhilePlayingNeverSilence();
    void relinkedMediaIsReadAgain();
    void withoutDeviceTheWallClockKeepsTime();

private:
    QTemporaryDir dir;
    int runs = 0;
};

namespace {

constexpr qint64 kSecond = 48000;
constexpr qint64 kDeviceFrames = 2048; // the device buffer: silence while paused comes in these

// What the disk driver wrote during one run.
struct DiskRun {
    std::vector<std::int16_t> samples; // interleaved stereo, the whole file
    qint64 framesBeforePlay = 0;       // file length just before play()
    qint64 framesAfterPlay = 0;        // file length just after play() returned
    int underruns = 0;
    float peakLeft = 0.0f;
};

qint64 frameCount(const DiskRun& run) {
    return qint64(run.samples.size() / 2);
}

QList<qint64> nonZeroFrames(const DiskRun& run) {
    QList<qint64> frames;
    for (qint64 f = 0; f < frameCount(run); ++f) {
        if (run.samples[std::size_t(f) * 2] != 0 || run.samples[std::size_t(f) * 2 + 1] != 0)
            frames.append(f);
    }
    return frames;
}

std::vector<std::int16_t> readSamples(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<std::int16_t> samples(std::size_t(bytes.size()) / 2);
    std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    return samples;
}

float firstSampleOf(const char* name) {
    AudioMixer reader;
    if (!reader.open(TestSupport::mediaPath(name).toStdString()))
        return 0.0f;
    return reader.getAudioSamples(0, 1)[0];
}

// The file frame at which the played stream starts, given a frame of the
// stream the test knows: the paused device writes silence in whole device
// buffers, and at most one of them was still on its way when play() came.
// The test thread may be held up around play() on a busy machine, so the
// buffers written meanwhile are allowed for: up to the file length seen
// just after play() returned.
bool locateStream(const DiskRun& run, qint64 fileFrame, qint64 streamFrame, qint64& streamStart) {
    streamStart = fileFrame - streamFrame;
    const qint64 silence = streamStart - run.framesBeforePlay;
    return silence >= 0 && silence % kDeviceFrames == 0 && streamStart <= run.framesAfterPlay + kDeviceFrames;
}

// Standard output of this process into a file while the object lives.
class StdoutCapture {
public:
    explicit StdoutCapture(const QString& path) : path(path) {
        std::fflush(stdout);
        saved = ::dup(STDOUT_FILENO);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    QString finish() {
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QString path;
    int saved = -1;
};

} // namespace

void TestAudioDecoder::initTestCase() {
    QVERIFY(dir.isValid());
    qputenv("SDL_AUDIODRIVER", "disk");
}

// Runs an engine on the disk driver from `from` until the clock passes
// `until`, with `during` called on every poll (for edits while playing).
static void playOnDisk(const TimelineModel& model, double from, double until, const QString& file,
                       DiskRun& run, const std::function<void(AudioDecoder&)>& during = {}) {
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(file));
    // The disk device takes a buffer every 150 ms instead of every 43 ms, so
    // the mixing thread has three times as long to keep the ring filled: on
    // a loaded machine a thread can wait well over 130 ms for a processor,
    // and an underrun would then shift the samples this checks. Keeping up
    // in real time is measured by the playback benchmark.
    qputenv("SDL_DISKAUDIODELAY", "150");
    const auto realTimeAgain = qScopeGuard([] { qunsetenv("SDL_DISKAUDIODELAY"); });
    {
        AudioDecoder engine;
        QVERIFY(engine.hasOutputDevice());
        engine.updateTimeline(&model);
        engine.seek(from);
        QVERIFY(TestSupport::waitFor([&] {
            return !engine.seekPending() && engine.getDebugStats().ringFill == AudioDecoder::kBlockFrames;
        }));
        run.framesBeforePlay = QFileInfo(file).size() / 4;
        engine.play();
        run.framesAfterPlay = QFileInfo(file).size() / 4;
        QVERIFY(TestSupport::waitFor(
            [&] {
                if (during)
                    during(engine);
                return engine.getAudioClock() >= until;
            },
            15000));
        engine.pause();
        run.underruns = engine.getDebugStats().underruns;
        float right = 0.0f;
        engine.getPeaks(run.peakLeft, right);
    }
    run.samples = readSamples(file);
}

void TestAudioDecoder::pausedEngineHoldsOneBlock() {
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(dir.filePath("paused.raw")));
    AudioDecoder engine;
    QVERIFY(engine.hasOutputDevice());
    QVERIFY(TestSupport::waitFor([&] { return engine.getDebugStats().ringFill == 4096; }));
    QCOMPARE(engine.getDebugStats().ringSize, 65536);
    QCOMPARE(engine.getAudioClock(), 0.0);
    engine.seek(2.5);
    QCOMPARE(engine.getAudioClock(), 2.5); // before the mixing thread ran
    QVERIFY(TestSupport::waitFor([&] { return !engine.seekPending(); }));
    QCOMPARE(engine.getAudioClock(), 2.5);
    QVERIFY(TestSupport::waitFor([&] { return engine.getDebugStats().ringFill == 4096; }));
    QCOMPARE(engine.getDebugStats().underruns, 0);
}

void TestAudioDecoder::playsTheExactSamples_data() {
    QTest::addColumn<double>("trackVolume");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("sourceIn");
    QTest::addColumn<bool>("withPlugin");
    QTest::addColumn<QList<double>>("clickTimes"); // timeline seconds
    QTest::addColumn<float>("scale");

    // The click track placed at 1.0 s: clicks at 1.0 s and 2.0 s.
    QTest::newRow("clicks") << 1.0 << false << 1.0 << 0.0 << false << QList<double>{1.0, 2.0} << 1.0f;
    QTest::newRow("track at half volume")
        << 0.5 << false << 1.0 << 0.0 << false << QList<double>{1.0, 2.0} << 0.5f;
    QTest::newRow("muted track") << 1.0 << true << 1.0 << 0.0 << false << QList<double>{} << 0.0f;
    QTest::newRow("VST3 effect entry")
        << 1.0 << false << 1.0 << 0.0 << true << QList<double>{1.0, 2.0} << 1.0f;
    // Backwards from source 2.25 s: source 2 s at 1.25 s, source 1 s at 2.25 s.
    QTest::newRow("speed -1") << 1.0 << false << -1.0 << 2.25 << false << QList<double>{1.25, 2.25} << 1.0f;
}

void TestAudioDecoder::playsTheExactSamples() {
    QFETCH(double, trackVolume);
    QFETCH(bool, muted);
    QFETCH(double, speed);
    QFETCH(double, sourceIn);
    QFETCH(bool, withPlugin);
    QFETCH(QList<double>, clickTimes);
    QFETCH(float, scale);

    TimelineModel model = projectWithTracks(1);
    model.audioTracks[0].volume = trackVolume;
    model.audioTracks[0].muted = muted;
    Clip clip = audioClip(1, model.addMedia(TestSupport::mediaPath("clicks.wav"), 5.0), 0, 1.0, 2.0);
    clip.speed = speed;
    clip.sourceIn = sourceIn;
    if (withPlugin) {
        ClipEffect effect;
        effect.type = EffectType::Vst3Plugin;
        effect.vst3Path = dir.filePath("no-such-effect.vst3");
        effect.vst3State = QByteArray("saved state");
        AnimatableProperty automation(0.2);
        automation.keyframed = true;
        automation.keys = {{0.0, 0.0}, {1.0, 1.0}};
        effect.customParams.insert("VST_3_gain", automation);
        clip.effects = {effect};
    }
    model.clips = {clip};

    // The block mixed while paused reaches the clip, so its reader opens before play.
    const double from = 0.95;
    const double until = 2.35;
    DiskRun run;
    playOnDisk(model, from, until, dir.filePath(QString("exact-%1.raw").arg(++runs)), run);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(run.underruns, 0);
    QVERIFY(frameCount(run) >= run.framesBeforePlay + qint64((until - from) * kSecond));

    const QList<qint64> found = nonZeroFrames(run);
    QCOMPARE(found.size(), clickTimes.size());
    const std::int16_t value = masterSample(firstSampleOf("clicks.wav") * scale);
    QCOMPARE(run.peakLeft, float(value) / 32768.0f);
    if (clickTimes.isEmpty())
        return;
    qint64 streamStart = 0;
    const qint64 firstClick = AudioMixer::secondsToSamples(clickTimes.front() - from);
    QVERIFY2(locateStream(run, found.front(), firstClick, streamStart),
             qPrintable(QString("first click at file frame %1, %2 frames before play, %3 after")
                            .arg(found.front())
                            .arg(run.framesBeforePlay)
                            .arg(run.framesAfterPlay)));
    for (int i = 0; i < clickTimes.size(); ++i) {
        QCOMPARE(found[i] - streamStart, AudioMixer::secondsToSamples(clickTimes[i] - from));
        QCOMPARE(run.samples[std::size_t(found[i]) * 2], value);
        QCOMPARE(run.samples[std::size_t(found[i]) * 2 + 1], value);
    }
}

// A at 0.5 s for 1 s (level 0.5 from the constant source) and B at 1 s for
// 1 s (level 0.25): over their half-second overlap A falls and B rises linearly.
void TestAudioDecoder::overlappingClipsCrossFade() {
    TimelineModel model = projectWithTracks(1);
    const int media = model.addMedia(TestSupport::mediaPath("dc.wav"), 3.0);
    Clip a = audioClip(1, media, 0, 0.5, 1.0);
    Clip b = audioClip(2, media, 0, 1.0, 1.0);
    b.opacity.base = 0.5;
    model.clips = {a, b};
    const double from = 0.45;
    DiskRun run;
    playOnDisk(model, from, 2.1, dir.filePath("crossfade.raw"), run);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(run.underruns, 0);
    const QList<qint64> found = nonZeroFrames(run);
    QVERIFY(!found.isEmpty());
    qint64 streamStart = 0;
    QVERIFY(locateStream(run, found.front(), AudioMixer::secondsToSamples(0.5 - from), streamStart));

    const auto expectedAt = [](double t) {
        double sum = 0.0;
        if (t >= 0.5 && t < 1.5)
            sum += 0.5 * (t < 1.0 ? 1.0 : (1.5 - t) / 0.5);
        if (t >= 1.0 && t < 2.0)
            sum += 0.25 * (t < 1.5 ? (t - 1.0) / 0.5 : 1.0);
        return double(masterSample(float(sum)));
    };
    int worst = 0;
    for (qint64 f = 0; f < qint64(1.6 * kSecond); ++f) {
        const double t = from + double(f) / kSecond;
        const std::size_t index = std::size_t(streamStart + f) * 2;
        worst = std::max(worst, int(std::abs(run.samples[index] - expectedAt(t))));
        QCOMPARE(run.samples[index], run.samples[index + 1]);
    }
    QVERIFY2(worst <= 2, qPrintable(QString("off by %1").arg(worst)));
}

// Stopping and starting again keeps the clock where it was.
void TestAudioDecoder::clockHoldsAcrossPause() {
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(dir.filePath("clock.raw")));
    AudioDecoder engine;
    QVERIFY(engine.hasOutputDevice());
    engine.seek(1.0);
    engine.play();
    QVERIFY(TestSupport::waitFor([&] { return engine.getAudioClock() >= 1.3; }));
    // The sound really plays on for as long as this thread takes between two
    // readings (long on a loaded machine): only a jump beyond that is wrong.
    QElapsedTimer between;
    between.start();
    const double beforePause = engine.getAudioClock();
    engine.pause();
    const double paused = engine.getAudioClock();
    const double pausing = double(between.restart()) / 1000.0;
    QVERIFY2(paused >= beforePause && paused - beforePause < 0.05 + pausing,
             qPrintable(QString("%1 then %2").arg(beforePause).arg(paused)));
    engine.play();
    const double resumed = engine.getAudioClock();
    const double resuming = double(between.elapsed()) / 1000.0;
    QVERIFY2(resumed >= paused && resumed - paused < 0.05 + resuming,
             qPrintable(QString("%1 then %2").arg(paused).arg(resumed)));
    QVERIFY(TestSupport::waitFor([&] { return engine.getAudioClock() >= resumed + 0.1; }));
}

void TestAudioDecoder::clockRunsOnBetweenRequests_data() {
    QTest::addColumn<QByteArray>("driver");
    // The device takes 2048 frames (43 ms) at a time, the wall clock about 10 ms.
    QTest::newRow("device") << QByteArray("disk");
    QTest::newRow("wall clock") << QByteArray("nosuchdriver");
}

// Read far more often than the consumer takes frames, the clock moves on in
// small steps and never backwards, so that pictures can follow it frame by frame.
void TestAudioDecoder::clockRunsOnBetweenRequests() {
    QFETCH(QByteArray, driver);
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(dir.filePath("between.raw")));
    qputenv("SDL_AUDIODRIVER", driver);
    StdoutCapture capture(dir.filePath("between.txt")); // the no-device warning
    AudioDecoder engine;
    capture.finish();
    qputenv("SDL_AUDIODRIVER", "disk");
    engine.seek(1.0);
    engine.play();
    QVERIFY(TestSupport::waitFor([&] { return engine.getAudioClock() > 1.1; }));

    std::vector<double> readings;
    QElapsedTimer wall;
    wall.start();
    qint64 lastReadNs = -1;
    while (wall.elapsed() < 600) {
        // One reading every 0.2 ms.
        if (wall.nsecsElapsed() - lastReadNs < 200000)
            continue;
        lastReadNs = wall.nsecsElapsed();
        readings.push_back(engine.getAudioClock());
    }
    const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    engine.pause();

    std::vector<double> steps;
    for (std::size_t i = 1; i < readings.size(); ++i) {
        QVERIFY2(readings[i] >= readings[i - 1],
                 qPrintable(QStringLiteral("%1 after %2").arg(readings[i]).arg(readings[i - 1])));
        if (readings[i] > readings[i - 1])
            steps.push_back(readings[i] - readings[i - 1]);
    }
    QVERIFY(steps.size() >= 10);
    std::sort(steps.begin(), steps.end());
    const double medianStep = steps[steps.size() / 2];
    QVERIFY2(medianStep < 0.004, qPrintable(QStringLiteral("median step %1 s").arg(medianStep)));
    // Ahead of the frames handed over by one block at most: it keeps real time.
    const double advance = readings.back() - readings.front();
    QVERIFY2(advance < wallSeconds + double(AudioDecoder::kDeviceBufferFrames) / 48000.0 + 0.05,
             qPrintable(QStringLiteral("clock %1 s in %2 s").arg(advance).arg(wallSeconds)));
}

// Seeks land while the device drains the ring; playback must always resume
// with the sound of the new position.
void TestAudioDecoder::seeksWhilePlayingNeverSilence() {
    TimelineModel model = projectWithTracks(1);
    model.clips = {audioClip(1, model.addMedia(TestSupport::mediaPath("clicks.wav"), 5.0), 0, 1.0, 3.0)};
    const QString file = dir.filePath("seeks.raw");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(file));
    {
        AudioDecoder engine;
        QVERIFY(engine.hasOutputDevice());
        engine.updateTimeline(&model);
        engine.play();
        for (int i = 0; i < 12; ++i) {
            const double target = 0.3 + 0.25 * (i % 5);
            engine.seek(target);
            QVERIFY(TestSupport::waitFor([&] { return engine.getAudioClock() > target + 0.01; }));
            const AudioDebugStats stats = engine.getDebugStats();
            QVERIFY(stats.ringFill >= 0 && stats.ringFill <= 12288);
        }
        engine.seek(0.9);
        QVERIFY(TestSupport::waitFor([&] { return engine.getAudioClock() >= 2.1; }, 15000));
        engine.pause();
    }
    DiskRun run;
    run.samples = readSamples(file);
    const QList<qint64> found = nonZeroFrames(run);
    QVERIFY(found.size() >= 2);
    QCOMPARE(found.back() - found[found.size() - 2], kSecond);
    const std::int16_t value = masterSample(firstSampleOf("clicks.wav"));
    QCOMPARE(run.samples[std::size_t(found.back()) * 2], value);
}

// The media was missing when playback reached the clip; relinked while
// playing, the clip sounds from the next block on.
void TestAudioDecoder::relinkedMediaIsReadAgain() {
    TimelineModel model = projectWithTracks(1);
    const int media = model.addMedia(dir.filePath("moved-away.wav"), 5.0);
    model.clips = {audioClip(1, media, 0, 1.0, 3.0)};
    bool relinked = false;
    const auto relink = [&](AudioDecoder& engine) {
        if (relinked || engine.getAudioClock() < 1.15)
            return;
        model.media[media].path = TestSupport::mediaPath("clicks.wav");
        engine.updateTimeline(&model);
        relinked = true;
    };
    const double from = 0.9;
    DiskRun run;
    playOnDisk(model, from, 2.1, dir.filePath("relink.raw"), run, relink);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(relinked);
    const QList<qint64> found = nonZeroFrames(run);
    QCOMPARE(found.size(), 1); // the click at 1 s was due before the relink, the one at 2 s after
    qint64 streamStart = 0;
    QVERIFY(locateStream(run, found.front(), AudioMixer::secondsToSamples(2.0 - from), streamStart));
    QCOMPARE(run.samples[std::size_t(found.front()) * 2], masterSample(firstSampleOf("clicks.wav")));
}

void TestAudioDecoder::withoutDeviceTheWallClockKeepsTime() {
    TimelineModel model = projectWithTracks(1);
    model.clips = {audioClip(1, model.addMedia(TestSupport::mediaPath("clicks.wav"), 5.0), 0, 1.0, 3.0)};
    qputenv("SDL_AUDIODRIVER", "nosuchdriver");
    StdoutCapture capture(dir.filePath("stdout.txt"));
    auto engine = std::make_unique<AudioDecoder>();
    const QString printed = capture.finish();
    qputenv("SDL_AUDIODRIVER", "disk");
    QCOMPARE(
        printed,
        QString("[AudioDecoder] WARNING: SDL failed to open hardware audio device. Starting Dummy Clock.\n"));
    QVERIFY(!engine->hasOutputDevice());

    engine->updateTimeline(&model);
    engine->seek(0.5);
    engine->play();
    QVERIFY(TestSupport::waitFor([&] { return engine->getAudioClock() > 0.55; }));
    const double startClock = engine->getAudioClock();
    QElapsedTimer wall;
    wall.start();
    QVERIFY(TestSupport::waitFor([&] { return wall.elapsed() >= 800; }));
    const double clockAdvance = engine->getAudioClock() - startClock;
    const double wallAdvance = double(wall.elapsed()) / 1000.0;
    QVERIFY2(std::abs(clockAdvance - wallAdvance) < 0.05 + 0.05 * wallAdvance,
             qPrintable(QString("clock %1 s, wall %2 s").arg(clockAdvance).arg(wallAdvance)));

    // The ring is consumed silently: the click at 1 s went through, mixing goes on.
    float left = 0.0f;
    float right = 0.0f;
    engine->getPeaks(left, right);
    QCOMPARE(left, float(masterSample(firstSampleOf("clicks.wav"))) / 32768.0f);
    const AudioDebugStats stats = engine->getDebugStats();
    QCOMPARE(stats.underruns, 0);
    QVERIFY(stats.ringFill > 0 && stats.ringFill <= 12288);
}

QTEST_GUILESS_MAIN(TestAudioDecoder)
#include "tst_audiodecoder.moc"
