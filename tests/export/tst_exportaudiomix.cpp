/*
 * Runs the export's audio mix over small timelines and checks the 16-bit stereo samples it hands
 * to its sink. A typical test builds a TimelineModel with audioProject and addAudio, lets mix()
 * step the frame assembler and the mix through the frames together, and compares the samples
 * collected in MixOutput with values from level(). Tests that need per-frame sample counts, the
 * computed cross-fades or the assembler's readers use ExportAudioMix directly. Positions are
 * sample frames at 48 kHz, so one second on the timeline is index 48000.
 */
#include "ExportProjectFixture.h"
#include "export/ExportAudioMix.h"
#include "export/ExportFrameAssembler.h"
#include "model/TimelineModel.h"
#include "playback/AudioMixer.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

constexpr int Fps = 30;
// One video frame covers 48000 / 30 = 1600 sample frames. That is no multiple of 1024, so chunks
// run across the borders of video frames.
constexpr int Rate = 48000;
constexpr int FrameSize = 1024;

TimelineModel audioProject(int tracks = 1) {
    TimelineModel model;
    model.resetForNewProject();
    model.audioTracks = QList<TimelineModel::TrackState>(tracks);
    return model;
}

Clip& addAudio(TimelineModel& model, const QString& file, double start, double duration, int track = 0) {
    Clip& clip =
        ExportProjectFixture::addClip(model, TestSupport::mediaPath(file), start, duration, track, false);
    clip.type = ClipType::Audio;
    return clip;
}

// Everything the mix hands on, as interleaved 16-bit samples, checked for
// chunk size and seamless time stamps on the way.
struct MixOutput {
    // Left and right alternate, so sample frame n sits at 2n and 2n + 1. The accessors below take
    // frame numbers and do no range check.
    std::vector<std::int16_t> samples;
    // The mix's own count, without the silence that fills the last chunk; frames() includes it.
    std::int64_t samplesMixed = 0;
    int chunks = 0;
    bool chunksSeamless = true;

    int left(std::int64_t frame) const { return samples[std::size_t(frame) * 2]; }
    int right(std::int64_t frame) const { return samples[std::size_t(frame) * 2 + 1]; }
    std::int64_t frames() const { return std::int64_t(samples.size() / 2); }
    // Looks at both channels over frames from (included) to to (excluded). Widening to int first
    // keeps the absolute value of -32768 representable.
    int peak(std::int64_t from, std::int64_t to) const {
        int best = 0;
        for (std::int64_t i = from * 2; i < to * 2; ++i)
            best = std::max(best, std::abs(int(samples[std::size_t(i)])));
        return best;
    }
};

// Runs the mix the way the export's frame loop does.
MixOutput mix(const TimelineModel& model, int frames, bool flush = true) {
    MixOutput out;
    // Declared before the mix that is handed it, so it is also destroyed after the mix.
    ExportFrameAssembler assembler(model, 64, 36);
    std::int64_t expectedPts = 0;
    ExportAudioMix audio(model, assembler, Fps, FrameSize,
                         [&](const std::uint8_t* bytes, int count, std::int64_t pts) {
                             ++out.chunks;
                             // A chunk is 1024 frames of two 2-byte samples, 4096 bytes. Time
                             // stamps count sample frames: 0, 1024, 2048 and so on.
                             if (count != FrameSize * 4 || pts != expectedPts)
                                 out.chunksSeamless = false;
                             expectedPts = pts + FrameSize;
                             const auto* s = reinterpret_cast<const std::int16_t*>(bytes);
                             // count is in bytes while s steps in 16-bit samples, so 4096 bytes
                             // append 2048 values.
                             out.samples.insert(out.samples.end(), s, s + count / 2);
                         });
    for (int i = 0; i < frames; ++i) {
        // The assembler takes a time and the mix a frame number; both must mean the same frame,
        // and the audio is mixed before endFrame closes it.
        assembler.startFrame(double(i) / Fps);
        audio.mixFrameAudio(i);
        assembler.endFrame();
    }
    // Samples that do not fill a chunk come out only with the flush: 60 frames give 96000 samples,
    // which is 93 whole chunks and 768 left over.
    if (flush)
        audio.flushAudio();
    out.samplesMixed = audio.samplesMixed();
    return out;
}

// The 16-bit value expected for a source level, with the factor 0.89 on the mix's output and the
// fraction cut off: level(0.5) is 14581.
int level(double value) {
    return int(0.89 * value * 32767.0);
}

// Frames where the left channel is not silent.
QList<std::int64_t> soundingFrames(const MixOutput& out) {
    QList<std::int64_t> frames;
    for (std::int64_t i = 0; i < out.frames(); ++i)
        if (out.left(i) != 0)
            frames.append(i);
    return frames;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the rows for the slot of
// the same name, which then runs once per row.
class TestExportAudioMix : public QObject {
    Q_OBJECT

private slots:
    void spansFollowTheFrameClockAndChunksAreWhole();
    void levelsFollowVolumeMuteAndFailedPlugins_data();
    void levelsFollowVolumeMuteAndFailedPlugins();
    void overlapFadesFromNeighbours_data();
    void overlapFadesFromNeighbours();
    void crossFadeReplacesOwnFadeWithoutStep();
    void ownFadesAndKeyframedLevelAreLinear();
    void speedStartAndDirectionPlaceTheSource_data();
    void speedStartAndDirectionPlaceTheSource();
    void loudMixClipsAndNonFiniteSamplesAreSilenced();
    void missingMediaIsSilentAndReadersArePooled();
};

void TestExportAudioMix::spansFollowTheFrameClockAndChunksAreWhole() {
    TimelineModel model = audioProject();
    addAudio(model, "dc.wav", 0.0, 3.0);

    // The frame clock's double arithmetic gives 1599 then 1601 around frame 30.
    ExportFrameAssembler assembler(model, 64, 36);
    ExportAudioMix audio(model, assembler, Fps, FrameSize, [](const std::uint8_t*, int, std::int64_t) {});
    QList<std::int64_t> spans;
    std::int64_t before = 0;
    for (int i = 0; i < 32; ++i) {
        audio.mixFrameAudio(i);
        // samplesMixed() is a running total, so the difference to the previous one is this frame's
        // span.
        spans.append(audio.samplesMixed() - before);
        before = audio.samplesMixed();
    }
    QCOMPARE(spans[0], 1600);
    QCOMPARE(spans[29], 1600);
    QCOMPARE(spans[30], 1599);
    // The long span makes up for the short one: 1599 + 1601 = 3200, the same as two regular spans,
    // so sound does not drift from picture.
    QCOMPARE(spans[31], 1601);

    const MixOutput out = mix(model, 300);
    QCOMPARE(out.samplesMixed, 480000);
    QVERIFY(out.chunksSeamless);
    // 480000 is not a multiple of 1024: the last chunk is completed with silence.
    QCOMPARE(out.frames(), std::int64_t((480000 + FrameSize - 1) / FrameSize) * FrameSize);
    // The clip's range is half-open: sample 143999 still has the full level and 144000 is silent.
    QCOMPARE(out.left(3 * Rate - 1), level(0.5));
    QCOMPARE(out.left(3 * Rate), 0); // the clip ends at 3 s
    QCOMPARE(out.left(480000 - 1), 0);
    QCOMPARE(out.left(out.frames() - 1), 0);
}

void TestExportAudioMix::levelsFollowVolumeMuteAndFailedPlugins_data() {
    QTest::addColumn<double>("volume");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<bool>("withPlugin");
    QTest::addColumn<double>("expectedPeak");
    // The peak is a fraction of full scale: a source peak of 0.5 times 0.89 is 0.445, and track
    // volume 0.5 halves that to 0.2225.
    QTest::newRow("full volume") << 1.0 << false << false << 0.445;
    QTest::newRow("track volume 0.5") << 0.5 << false << false << 0.2225;
    QTest::newRow("muted") << 1.0 << true << false << 0.0;
    QTest::newRow("plug-in that does not load") << 1.0 << false << true << 0.445;
}

void TestExportAudioMix::levelsFollowVolumeMuteAndFailedPlugins() {
    QFETCH(double, volume);
    QFETCH(bool, muted);
    QFETCH(bool, withPlugin);
    QFETCH(double, expectedPeak);
    TimelineModel model = audioProject();
    model.audioTracks[0].volume = volume;
    model.audioTracks[0].muted = muted;
    Clip& clip = addAudio(model, "sine1k.wav", 0.0, 2.0);
    if (withPlugin) {
        ClipEffect effect;
        effect.type = EffectType::Vst3Plugin;
        // Nothing can be loaded from this path, so neither the state nor the parameter below may
        // change the sound.
        effect.vst3Path = QStringLiteral("/nonexistent/Gain.vst3");
        effect.vst3State = QByteArray("state");
        effect.customParams.insert(QStringLiteral("VST_7_Gain"), AnimatableProperty(0.1));
        clip.effects = {effect};
    }
    const MixOutput out = mix(model, 60);
    QCOMPARE(out.samplesMixed, 96000);
    QVERIFY(std::abs(out.peak(0, 96000) / 32767.0 - expectedPeak) < 0.001);
    // The tolerance above would let a residue of about 32 steps pass as silence; a muted track has
    // to give exact zeros, and the other rows must not.
    QCOMPARE(out.peak(0, 96000) == 0, muted);
}

void TestExportAudioMix::overlapFadesFromNeighbours_data() {
    QTest::addColumn<double>("secondStart");
    QTest::addColumn<double>("secondDuration");
    QTest::addColumn<double>("expectedFade");
    // The fade lasts from the second start to the earlier end: min(2.0, 3.5) - 1.5 = 0.5. For the
    // shorter clip inside it is min(2.0, 1.25) - 1.0 = 0.25.
    QTest::newRow("half a second") << 1.5 << 2.0 << 0.5;
    // The clips share only 0.0005 s, 24 samples, which gives no fade at all.
    QTest::newRow("too short to count") << 1.9995 << 2.0 << 0.0;
    QTest::newRow("shorter clip inside") << 1.0 << 0.25 << 0.25;
    QTest::newRow("touching") << 2.0 << 2.0 << 0.0;
}

void TestExportAudioMix::overlapFadesFromNeighbours() {
    QFETCH(double, secondStart);
    QFETCH(double, secondDuration);
    QFETCH(double, expectedFade);
    TimelineModel model = audioProject(2);
    // A clip on another track overlaps both and takes no fade from them.
    addAudio(model, "dc.wav", secondStart, secondDuration);
    // Added after its neighbour although it starts earlier; the check on track0[0].start shows
    // that the list is ordered by start and not by insertion.
    addAudio(model, "dc.wav", 0.0, 2.0);
    addAudio(model, "dc.wav", 0.0, 3.0, 1);
    const auto byTrack = ExportAudioMix::buildAudioClipList(model);
    const std::vector<AudioRenderClip>& track0 = byTrack.at(0);
    QCOMPARE(track0.size(), std::size_t(2));
    QCOMPARE(track0[0].start, 0.0);
    // Both sides of the overlap get the same length. With different lengths the two gains would
    // not add up to 1 throughout.
    QVERIFY(std::abs(track0[0].overlapFadeOut - expectedFade) < 1e-9);
    QVERIFY(std::abs(track0[1].overlapFadeIn - expectedFade) < 1e-9);
    QCOMPARE(track0[0].overlapFadeIn, 0.0);
    QCOMPARE(track0[1].overlapFadeOut, 0.0);
    QCOMPARE(byTrack.at(1)[0].overlapFadeIn, 0.0);
}

void TestExportAudioMix::crossFadeReplacesOwnFadeWithoutStep() {
    TimelineModel model = audioProject();
    // The first clip has a long fade-out of its own; the overlap's cross-fade
    // takes its place, so the sum of both stays level through the overlap.
    Clip& first = addAudio(model, "dc.wav", 0.0, 2.0);
    // This spans the whole clip: if it applied, the sample at 0.5 s would already be down to 0.75
    // of its level.
    first.fadeOut = 2.0;
    addAudio(model, "dc.wav", 1.5, 2.0);
    const MixOutput out = mix(model, 105);

    const int steady = level(0.5);
    QCOMPARE(out.left(Rate / 2), steady); // before the overlap the own fade-out does not apply
    // The 3 s searched hold the whole overlap, 1.5 s to 2 s, and both its edges, but stop short of
    // the second clip's end at 3.5 s, where the sound does drop. A step of 2 leaves room for
    // rounding.
    int largestStep = 0;
    for (std::int64_t i = 1; i < 3 * Rate; ++i)
        largestStep = std::max(largestStep, std::abs(out.left(i) - out.left(i - 1)));
    QVERIFY2(largestStep <= 2, qPrintable(QString::number(largestStep)));
    for (std::int64_t i : {std::int64_t(1.5 * Rate), std::int64_t(1.75 * Rate), std::int64_t(2 * Rate - 1)})
        QVERIFY(std::abs(out.left(i) - steady) <= 2);
}

void TestExportAudioMix::ownFadesAndKeyframedLevelAreLinear() {
    TimelineModel model = audioProject();
    Clip& clip = addAudio(model, "dc.wav", 0.0, 3.0);
    clip.fadeIn = 1.0;
    clip.fadeOut = 0.5;
    // The level falls from 1 to 0.5 between 1 s and 2 s of clip time.
    clip.opacity.keyframed = true;
    // Pairs of clip time and level; for an audio clip the opacity is its volume. Outside the keys
    // the nearest one holds, so 0.25 s has level 1 and 2.25 s has 0.5.
    clip.opacity.keys = {{1.0, 1.0}, {2.0, 0.5}};
    const MixOutput out = mix(model, 90);

    const auto near = [&](double seconds, double gain) {
        return std::abs(out.left(std::int64_t(seconds * Rate)) - level(0.5 * gain)) <= 2;
    };
    QCOMPARE(out.left(0), 0);
    QVERIFY(near(0.25, 0.25));
    QVERIFY(near(0.5, 0.5));
    QVERIFY(near(1.5, 0.75));
    QVERIFY(near(2.25, 0.5));
    QVERIFY(near(2.75, 0.5 * 0.5)); // half way through the fade-out at level 0.5
    QVERIFY(std::abs(out.left(3 * Rate - 1)) <= 2);
    QCOMPARE(out.right(Rate / 2), out.left(Rate / 2));
}

void TestExportAudioMix::speedStartAndDirectionPlaceTheSource_data() {
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("sourceIn");
    QTest::addColumn<double>("speed");
    QTest::addColumn<QList<std::int64_t>>("clicks");
    // clicks10.wav sounds exactly at source samples 0, 48000, 96000, ...
    QTest::newRow("rate 1") << 0.0 << 0.0 << 1.0 << QList<std::int64_t>{0, 48000};
    // Source second n is heard at n / 2 s. The clip's 1.9 s cover 3.8 s of source and so the
    // clicks 0 to 3.
    QTest::newRow("rate 2") << 0.0 << 0.0 << 2.0 << QList<std::int64_t>{0, 24000, 48000, 72000};
    // Played backwards, 1.9 s lead from source 3 s to 1.1 s, past the clicks at 3 s and 2 s.
    QTest::newRow("rate -1 from 3 s") << 0.0 << 3.0 << -1.0 << QList<std::int64_t>{0, 48000};
    QTest::newRow("rate 0 plays at 1") << 0.0 << 0.0 << 0.0 << QList<std::int64_t>{0, 48000};
    // The clip starts at sample 24480, inside frame 15's span of 24000 to 25600. The click at
    // source 1 s comes 0.5 s later, at 1.01 * 48000 = 48480.
    QTest::newRow("starts inside a span") << 0.51 << 0.5 << 1.0 << QList<std::int64_t>{48480};
    QTest::newRow("source in-point") << 0.0 << 0.5 << 1.0 << QList<std::int64_t>{24000, 72000};
}

void TestExportAudioMix::speedStartAndDirectionPlaceTheSource() {
    QFETCH(double, start);
    QFETCH(double, sourceIn);
    QFETCH(double, speed);
    QFETCH(QList<std::int64_t>, clicks);
    TimelineModel model = audioProject();
    Clip& clip = addAudio(model, "clicks10.wav", start, 1.9 - start);
    clip.sourceIn = sourceIn;
    clip.speed = speed;
    const MixOutput out = mix(model, 60);
    // Compares the whole list, so a click that is one sample off or smeared over two samples
    // fails.
    QCOMPARE(soundingFrames(out), clicks);
    // The mono click file reaches both channels at -3 dB.
    QVERIFY(std::abs(out.left(clicks[0]) - level(0.9 * M_SQRT1_2)) <= 1);
}

void TestExportAudioMix::loudMixClipsAndNonFiniteSamplesAreSilenced() {
    TimelineModel model = audioProject(3);
    for (int track = 0; track < 3; ++track)
        addAudio(model, "dc.wav", 0.0, 0.5, track);
    // Follows directly on track 0's first clip, so the second half second holds this file alone.
    // Touching clips get no cross-fade that would change its level.
    addAudio(model, "nonfinite.wav", 0.5, 0.5);
    const MixOutput out = mix(model, 30);

    // Three times 0.5 is over full scale and clips at 32767.
    QCOMPARE(out.left(100), 32767);
    // The infinite stretch (and the sample that blends into it) is silent;
    // the rest of the file sounds at its level.
    const std::int64_t base = Rate / 2;
    QCOMPARE(out.left(base + 500), level(0.25));
    for (std::int64_t i = base + 1000; i < base + 2000; ++i) {
        if (out.left(i) != 0 || out.right(i) != 0)
            QFAIL(qPrintable(QString("sample %1 is %2").arg(i).arg(out.left(i))));
    }
    QCOMPARE(out.left(base + 2500), level(0.25));
}

void TestExportAudioMix::missingMediaIsSilentAndReadersArePooled() {
    TimelineModel model = audioProject();
    Clip& missing = addAudio(model, "dc.wav", 0.0, 0.5);
    // The clip stays on the timeline with an id that the model's media no longer contain.
    model.media.remove(missing.mediaId);
    addAudio(model, "dc.wav", 1.0, 0.5);
    addAudio(model, "dc.wav", 2.0, 0.5);

    ExportFrameAssembler assembler(model, 64, 36);
    std::vector<std::int16_t> samples;
    ExportAudioMix audio(model, assembler, Fps, FrameSize,
                         [&](const std::uint8_t* bytes, int count, std::int64_t) {
                             const auto* s = reinterpret_cast<const std::int16_t*>(bytes);
                             samples.insert(samples.end(), s, s + count / 2);
                         });
    std::size_t mostReaders = 0;
    // The pointers serve only to tell readers apart and are not dereferenced, as a reader may have
    // changed hands by the time they are compared.
    std::map<int, const AudioMixer*> readerOf;
    for (int i = 0; i < 75; ++i) {
        assembler.startFrame(double(i) / Fps);
        audio.mixFrameAudio(i);
        mostReaders = std::max(mostReaders, assembler.clipAudioReaders().size());
        for (const auto& [clipId, reader] : assembler.clipAudioReaders())
            readerOf[clipId] = reader.get();
        assembler.endFrame();
    }
    // Guards the indexing below. Without a flush only whole chunks arrive: 75 frames mix 120000
    // sample frames, of which 117 chunks, 119808 frames, are handed on.
    QVERIFY(samples.size() >= std::size_t(2 * Rate * 2));
    QCOMPARE(samples[std::size_t(Rate / 4) * 2], std::int16_t(0));
    QCOMPARE(int(samples[std::size_t(Rate + Rate / 4) * 2]), level(0.5));
    QCOMPARE(mostReaders, std::size_t(1));
    // The second clip's reader went back to the pool and served the third.
    QCOMPARE(readerOf.size(), std::size_t(3));
    QCOMPARE(readerOf[2], readerOf[3]);
    // The clip without media has an entry of its own, which is not the reader that the second clip
    // uses.
    QVERIFY(readerOf[1] != readerOf[2]);
}

// No window system is needed here, so the test runs with a plain QCoreApplication.
QTEST_GUILESS_MAIN(TestExportAudioMix)
#include "tst_exportaudiomix.moc"
