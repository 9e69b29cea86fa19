/*
 * Checks how the audio engine turns a timeline model into its mixing list and then into 16-bit
 * stereo blocks. A test fills a TimelineModel, hands it to updateTimeline, and then reads
 * mixingList or trackGain, or mixes a block and looks at single samples. The engine works from
 * what the last updateTimeline gave it, so a change to the model counts only after another call.
 * The block tests compare with masterSample, the helper that turns an expected sum into the final
 * sample value.
 */
#include "playback/AudioDecoder.h"
#include "playback/AudioMixer.h"
#include "playback/AudioTestModels.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace AudioTestModels;

// One row per clip of the mixing list, in list order: clip id, overlap fade-in, overlap fade-out.
using ListRows = QList<QList<double>>;

// QtTest runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. Each test builds its own model and engine, so gains, readers and live
// values can't carry over from one to the next.
class TestAudioMixingList : public QObject {
    Q_OBJECT

private slots:
    void overlapsAndOrder_data();
    void overlapsAndOrder();
    void fieldsOfAClip();
    void trackGains();
    void nullModelKeepsTheGains();
    void liveParameterReplacesAutomation();
    void mixesOneBlock_data();
    void mixesOneBlock();
    void failedReaderIsRetriedAfterRelinking();
    void deletedClipFallsSilent();
};

namespace {

// Starts from an audio clip and changes only the type, so a row that mixes both kinds tests the
// type filter and nothing else.
Clip videoClip(int id, int track, double start, double duration) {
    Clip clip = audioClip(id, 1, track, start, duration);
    clip.type = ClipType::Video;
    return clip;
}

// The id is stored as a double to share one list type with the fades; the small ids used here
// convert exactly.
ListRows rowsOf(const std::vector<AudioRenderClip>& list) {
    ListRows rows;
    for (const AudioRenderClip& c : list)
        rows.append({double(c.clipId), c.overlapFadeIn, c.overlapFadeOut});
    return rows;
}

// Enabled flag and path are parameters because either can keep an effect out of the list:
// fieldsOfAClip passes a disabled one and one with an empty path.
ClipEffect vstEffect(const QString& path, bool enabled) {
    ClipEffect effect;
    effect.type = EffectType::Vst3Plugin;
    effect.enabled = enabled;
    effect.vst3Path = path;
    return effect;
}

// Frames of one block from timeline frame `from`.
std::vector<std::int16_t> mixedBlock(AudioDecoder& engine, std::int64_t from) {
    // Two values per frame, left and right interleaved, so channel c of frame f is at f * 2 + c.
    std::vector<std::int16_t> out(std::size_t(AudioDecoder::kBlockFrames) * 2);
    engine.mixBlock(from, out.data());
    return out;
}

} // namespace

void TestAudioMixingList::overlapsAndOrder_data() {
    QTest::addColumn<QList<Clip>>("clips");
    QTest::addColumn<ListRows>("expected");

    // Clip 1 runs from 0 to 4 and clip 2 from 3 to 7. The shared second becomes the fade-out of
    // the first and the fade-in of the second.
    QTest::newRow("overlap of one second")
        << QList<Clip>{audioClip(1, 1, 0, 0, 4), audioClip(2, 1, 0, 3, 4)} << ListRows{{1, 0, 1}, {2, 1, 0}};
    // Clip 1 still has one second left when clip 2 starts at 3, but clip 2 lasts only 0.5, so both
    // fades are cut to 0.5.
    QTest::newRow("inside the longer clip: the shorter duration bounds it")
        << QList<Clip>{audioClip(1, 1, 0, 0, 4), audioClip(2, 1, 0, 3, 0.5)}
        << ListRows{{1, 0, 0.5}, {2, 0.5, 0}};
    // The clips share 0.0005 s, which must count as no overlap at all, just like the touching
    // clips in the next row.
    QTest::newRow("overlap of half a millisecond")
        << QList<Clip>{audioClip(1, 1, 0, 0, 4), audioClip(2, 1, 0, 3.9995, 1)}
        << ListRows{{1, 0, 0}, {2, 0, 0}};
    QTest::newRow("touching clips") << QList<Clip>{audioClip(1, 1, 0, 0, 4), audioClip(2, 1, 0, 4, 1)}
                                    << ListRows{{1, 0, 0}, {2, 0, 0}};
    QTest::newRow("other tracks never cross-fade")
        << QList<Clip>{audioClip(1, 1, 0, 0, 4), audioClip(2, 1, 1, 3, 4)} << ListRows{{1, 0, 0}, {2, 0, 0}};
    // Ids are given as 3, 1, 2. Track 0 comes first with its clips at 1 and 5, then track 1, which
    // gives 2, 1, 3.
    QTest::newRow("by track, then by start")
        << QList<Clip>{audioClip(3, 1, 1, 0, 1), audioClip(1, 1, 0, 5, 1), audioClip(2, 1, 0, 1, 1)}
        << ListRows{{2, 0, 0}, {1, 0, 0}, {3, 0, 0}};
    // Clip 2 covers 2 to 3 and bounds its overlap with clip 1 to one second. Clip 3 starts at 5
    // and is compared with clip 2, which has already ended, so it gets no fade although clip 1
    // runs until 10.
    QTest::newRow("only neighbours: a later clip inside the first is not faded")
        << QList<Clip>{audioClip(1, 1, 0, 0, 10), audioClip(2, 1, 0, 2, 1), audioClip(3, 1, 0, 5, 1)}
        << ListRows{{1, 0, 1}, {2, 1, 0}, {3, 0, 0}};
    // The middle clip, 1.5 to 3.5, overlaps the one before until 2 and the one after from 3, so it
    // carries a fade of 0.5 on both sides.
    QTest::newRow("a chain of three")
        << QList<Clip>{audioClip(1, 1, 0, 0, 2), audioClip(2, 1, 0, 1.5, 2), audioClip(3, 1, 0, 3, 2)}
        << ListRows{{1, 0, 0.5}, {2, 0.5, 0.5}, {3, 0.5, 0}};
    // Both video clips overlap the audio clip in time on the same track number. They must neither
    // appear in the list nor cause a fade.
    QTest::newRow("video clips are left out")
        << QList<Clip>{videoClip(7, 0, 0, 4), audioClip(1, 1, 0, 3, 4), videoClip(8, 0, 3.5, 2)}
        << ListRows{{1, 0, 0}};
    QTest::newRow("a track beyond the gains still lists its clips")
        << QList<Clip>{audioClip(1, 1, 40, 0, 4), audioClip(2, 1, 40, 3, 4)}
        << ListRows{{1, 0, 1}, {2, 1, 0}};
}

void TestAudioMixingList::overlapsAndOrder() {
    QFETCH(QList<Clip>, clips);
    QFETCH(ListRows, expected);
    TimelineModel model = projectWithTracks(2);
    model.clips = clips;
    AudioDecoder engine;
    engine.updateTimeline(&model);
    const ListRows rows = rowsOf(engine.mixingList());
    // A failed QCOMPARE leaves the test function, so the loop below can index both lists with the
    // same i.
    QCOMPARE(rows.size(), expected.size());
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i][0], expected[i][0]);
        // The margin absorbs rounding in the overlap arithmetic, yet is far smaller than the
        // 0.0005 s overlap that has to come out as zero.
        QVERIFY2(std::abs(rows[i][1] - expected[i][1]) < 1e-9, qPrintable(QString::number(rows[i][1])));
        QVERIFY2(std::abs(rows[i][2] - expected[i][2]) < 1e-9, qPrintable(QString::number(rows[i][2])));
    }
}

// Gives the fields distinctive values so that a mixed-up or dropped one shows, and covers the
// filtering of the effects.
void TestAudioMixingList::fieldsOfAClip() {
    TimelineModel model = projectWithTracks(3);
    Clip clip = audioClip(5, 9, 2, 1.25, 2.0);
    clip.sourceIn = 0.5;
    // A negative speed must pass through with its sign. It doesn't shift the sample range checked
    // below, which follows from start and duration alone.
    clip.speed = -1.5;
    clip.fadeIn = 0.2;
    clip.fadeOut = 0.3;
    clip.opacity.keyframed = true;
    clip.opacity.keys = {{0.0, 0.25}, {1.0, 0.75}};
    ClipEffect first = vstEffect("/plugins/a.vst3", true);
    first.vst3State = QByteArray("state-a");
    first.customParams.insert("VST_3_gain", AnimatableProperty(0.4));
    // This key lacks the VST_ prefix of the other one; the parameter map is expected to arrive
    // whole, not filtered by name.
    first.customParams.insert("mix", AnimatableProperty(1.0));
    ClipEffect blur;
    blur.type = EffectType::Blur;
    ClipEffect second = vstEffect("/plugins/b.vst3", true);
    // Of the five effects only the first and the last qualify: the others are disabled, not a
    // plug-in, or without a path.
    clip.effects = {first, vstEffect("/plugins/off.vst3", false), blur, vstEffect("", true), second};
    model.clips = {clip};

    AudioDecoder engine;
    engine.updateTimeline(&model);
    const std::vector<AudioRenderClip> list = engine.mixingList();
    QCOMPARE(list.size(), std::size_t(1));
    const AudioRenderClip& r = list.front();
    QCOMPARE(r.clipId, 5);
    QCOMPARE(r.mediaId, 9);
    QCOMPARE(r.track, 2);
    QCOMPARE(r.start, 1.25);
    QCOMPARE(r.sourceIn, 0.5);
    QCOMPARE(r.duration, 2.0);
    QCOMPARE(r.speed, -1.5);
    QCOMPARE(r.fadeIn, 0.2);
    QCOMPARE(r.fadeOut, 0.3);
    QCOMPARE(r.volume, clip.opacity);
    // Sample positions are seconds times 48000: 1.25 s gives 60000, the end at 3.25 s gives
    // 156000, and the source offset of 0.5 s gives 24000.
    QCOMPARE(r.startSample, std::int64_t(60000));
    QCOMPARE(r.endSample, std::int64_t(156000));
    QCOMPARE(r.sourceInSample, std::int64_t(24000));
    // Paths, states and parameters are parallel lists over the accepted plug-ins. The last effect
    // therefore sits at index 1, not 4, and its missing state and parameters still take up an
    // entry.
    QCOMPARE(r.vstPaths, (std::vector<std::string>{"/plugins/a.vst3", "/plugins/b.vst3"}));
    QCOMPARE(r.vstStates, (std::vector<QByteArray>{QByteArray("state-a"), QByteArray()}));
    QCOMPARE(r.vstParams.size(), std::size_t(2));
    QCOMPARE(r.vstParams[0], first.customParams);
    QVERIFY(r.vstParams[1].isEmpty());
}

void TestAudioMixingList::trackGains() {
    TimelineModel model = projectWithTracks(3);
    model.audioTracks[0].volume = 1.0;
    model.audioTracks[1].volume = 0.7;
    model.audioTracks[1].muted = true;
    model.audioTracks[2].volume = 0.5;
    AudioDecoder engine;
    // Before the first timeline arrives, the gains are all 1.
    for (int j = 0; j < AudioDecoder::kTrackCount; ++j)
        QCOMPARE(engine.trackGain(j), 1.0f);
    engine.updateTimeline(&model);
    QCOMPARE(engine.trackGain(0), 1.0f);
    // Muting wins over the volume of 0.7 and is expressed as a gain of 0.
    QCOMPARE(engine.trackGain(1), 0.0f);
    QCOMPARE(engine.trackGain(2), 0.5f);
    // Tracks the model doesn't have drop from the initial 1 to 0.
    for (int j = 3; j < AudioDecoder::kTrackCount; ++j)
        QCOMPARE(engine.trackGain(j), 0.0f);
}

void TestAudioMixingList::nullModelKeepsTheGains() {
    TimelineModel model = projectWithTracks(1);
    model.audioTracks[0].volume = 0.25;
    model.clips = {audioClip(1, 1, 0, 0, 1)};
    AudioDecoder engine;
    engine.updateTimeline(&model);
    QCOMPARE(engine.mixingList().size(), std::size_t(1));
    // A null model empties the list but leaves the gains alone. The 0.25 differs from both the
    // initial 1 and the 0 of an absent track, so it can only be the value kept from the first
    // call.
    engine.updateTimeline(nullptr);
    QVERIFY(engine.mixingList().empty());
    QCOMPARE(engine.trackGain(0), 0.25f);
}

void TestAudioMixingList::liveParameterReplacesAutomation() {
    TimelineModel model = projectWithTracks(1);
    Clip clip = audioClip(4, 1, 0, 0, 2);
    ClipEffect effect = vstEffect("/plugins/a.vst3", true);
    AnimatableProperty automated(0.1);
    automated.keyframed = true;
    automated.keys = {{0.0, 0.1}, {1.0, 0.9}};
    // The id 7 is a prefix of 70, so matching the key by its leading characters without the
    // closing underscore would change this parameter too.
    effect.customParams.insert("VST_70_other", automated);
    effect.customParams.insert("VST_7_gain", automated);
    clip.effects = {effect};
    model.clips = {clip};
    AudioDecoder engine;
    engine.updateTimeline(&model);

    // The arguments are clip id, position among the clip's plug-ins, parameter id and value. 0.25
    // is exact in float and double, which lets the check below compare it directly.
    engine.updateLiveVSTParam(4, 0, 7, 0.25f);
    engine.updateLiveVSTParam(4, 1, 7, 0.5f);  // no such plug-in position
    engine.updateLiveVSTParam(99, 0, 7, 0.5f); // no such clip
    engine.updateLiveVSTState(4, 0, QByteArray("ignored without a live host"));
    const QMap<QString, AnimatableProperty> params = engine.mixingList().front().vstParams.front();
    QCOMPARE(params["VST_7_gain"].base, 0.25);
    // The live value takes effect by switching keyframing off and setting the base; the keys
    // themselves stay in place.
    QVERIFY(!params["VST_7_gain"].keyframed);
    QCOMPARE(params["VST_7_gain"].keys, automated.keys);
    QCOMPARE(params["VST_70_other"], automated);

    // Rebuilding the list from the model discards the live value and brings the automation back.
    engine.updateTimeline(&model);
    QCOMPARE(engine.mixingList().front().vstParams.front()["VST_7_gain"], automated);
}

void TestAudioMixingList::mixesOneBlock_data() {
    QTest::addColumn<double>("level");
    QTest::addColumn<double>("speed");
    QTest::addColumn<int>("track");
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("fadeIn");
    QTest::addColumn<double>("fadeOut");
    QTest::addColumn<int>("frame");
    QTest::addColumn<float>("sum"); // expected sum before the master scale

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The source contributes 0.5 at level 1, and the other sums scale from that: level 2.4 gives
    // 1.2.
    QTest::newRow("master scale") << 1.0 << 1.0 << 0 << 2.0 << 0.0 << 0.0 << 100 << 0.5f;
    QTest::newRow("sum of 1.2 clips high") << 2.4 << 1.0 << 0 << 2.0 << 0.0 << 0.0 << 100 << 1.2f;
    QTest::newRow("sum of -1.2 clips low") << -2.4 << 1.0 << 0 << 2.0 << 0.0 << 0.0 << 100 << -1.2f;
    // The source's 0.5 times the volume of 0.5 set on track 1 gives 0.25.
    QTest::newRow("second track at half") << 1.0 << 1.0 << 1 << 2.0 << 0.0 << 0.0 << 100 << 0.25f;
    QTest::newRow("speed 0.005 is silent") << 1.0 << 0.005 << 0 << 2.0 << 0.0 << 0.0 << 100 << 0.0f;
    QTest::newRow("track 32 has no gain") << 1.0 << 1.0 << 32 << 2.0 << 0.0 << 0.0 << 100 << 0.0f;
    // Converting NaN to an integer is undefined in C++, so it has to become silence before the
    // sample is written.
    QTest::newRow("non-finite level is silence") << nan << 1.0 << 0 << 2.0 << 0.0 << 0.0 << 100 << 0.0f;
    // A fade of 0.05 s spans 2400 frames, so frame 1200 is half way and halves 0.5 to 0.25.
    QTest::newRow("fade-in half way") << 1.0 << 1.0 << 0 << 2.0 << 0.05 << 0.0 << 1200 << 0.25f;
    QTest::newRow("fade-in starts from silence") << 1.0 << 1.0 << 0 << 2.0 << 0.05 << 0.0 << 0 << 0.0f;
    QTest::newRow("fade-out half way") << 1.0 << 1.0 << 0 << 0.05 << 0.0 << 0.05 << 1200 << 0.25f;
    // A fade of 0.001 s would silence frame 0, as in the row on starting from silence. Full level
    // here shows that so short a fade is skipped.
    QTest::newRow("fade of a millisecond is none") << 1.0 << 1.0 << 0 << 2.0 << 0.001 << 0.0 << 0 << 0.5f;
    // The clip ends after 0.05 * 48000 = 2400 frames, so frame 3000 of the same block lies past
    // it.
    QTest::newRow("after the clip's end") << 1.0 << 1.0 << 0 << 0.05 << 0.0 << 0.0 << 3000 << 0.0f;
    QTest::newRow("double speed reads the same level")
        << 1.0 << 2.0 << 0 << 1.0 << 0.0 << 0.0 << 2000 << 0.5f;
}

void TestAudioMixingList::mixesOneBlock() {
    QFETCH(double, level);
    QFETCH(double, speed);
    QFETCH(int, track);
    QFETCH(double, duration);
    QFETCH(double, fadeIn);
    QFETCH(double, fadeOut);
    QFETCH(int, frame);
    QFETCH(float, sum);

    // 40 tracks, so that track 32 exists in the model and its silence can't come from a missing
    // track.
    TimelineModel model = projectWithTracks(40);
    model.audioTracks[1].volume = 0.5;
    const int media = model.addMedia(TestSupport::mediaPath("dc.wav"), 3.0);
    Clip clip = audioClip(1, media, track, 0.0, duration);
    clip.opacity.base = level;
    clip.speed = speed;
    clip.fadeIn = fadeIn;
    clip.fadeOut = fadeOut;
    model.clips = {clip};
    AudioDecoder engine;
    engine.updateTimeline(&model);
    const std::vector<std::int16_t> block = mixedBlock(engine, 0);
    const int expected = masterSample(sum);
    for (int channel = 0; channel < 2; ++channel) {
        const int got = block[std::size_t(frame) * 2 + std::size_t(channel)];
        // One step of tolerance allows for rounding between the engine's arithmetic and the
        // helper's.
        QVERIFY2(std::abs(got - expected) <= 1,
                 qPrintable(QString("%1 instead of %2").arg(got).arg(expected)));
    }
}

void TestAudioMixingList::failedReaderIsRetriedAfterRelinking() {
    TimelineModel model = projectWithTracks(1);
    const int media = model.addMedia(TestSupport::mediaPath("missing-clicks.wav"), 5.0);
    model.clips = {audioClip(1, media, 0, 0.0, 5.0)};
    AudioDecoder engine;
    engine.updateTimeline(&model);
    QCOMPARE(mixedBlock(engine, 0)[0], std::int16_t(0));

    engine.updateTimeline(&model); // the same path again: not retried, still silent
    QCOMPARE(mixedBlock(engine, 0)[0], std::int16_t(0));

    // Only the path changes, while clip and media id stay the same, so the retry has to be
    // triggered by the new path.
    model.media[media].path = TestSupport::mediaPath("clicks.wav");
    engine.updateTimeline(&model);
    // Reads the file through a separate mixer to get the expected sample without going through the
    // engine under test.
    AudioMixer source;
    QVERIFY(source.open(TestSupport::mediaPath("clicks.wav").toStdString()));
    const std::int16_t click = masterSample(source.getAudioSamples(0, 1)[0]);
    // Without this check, a silent first sample would let the comparisons below pass even if the
    // engine still produced nothing.
    QVERIFY(click > 0);
    QCOMPARE(mixedBlock(engine, 0)[0], click);
    // One second further on, so the reopened reader must also deliver at a later position than the
    // start.
    QCOMPARE(mixedBlock(engine, 48000)[0], click);
}

void TestAudioMixingList::deletedClipFallsSilent() {
    TimelineModel model = projectWithTracks(1);
    const int media = model.addMedia(TestSupport::mediaPath("dc.wav"), 3.0);
    Clip clip = audioClip(1, media, 0, 0.0, 2.0);
    clip.effects = {vstEffect("/plugins/a.vst3", true)};
    model.clips = {clip};
    AudioDecoder engine;
    engine.updateTimeline(&model);
    QCOMPARE(mixedBlock(engine, 0)[10], masterSample(0.5f)); // the effect leaves the sound as it is
    model.clips.clear();
    // The same block as before is requested, so sound left over from the removed clip would show
    // up here.
    engine.updateTimeline(&model);
    QCOMPARE(mixedBlock(engine, 0)[10], std::int16_t(0));
}

// Runs without a GUI application. The moc include below is needed because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(TestAudioMixingList)
#include "tst_audiomixinglist.moc"
