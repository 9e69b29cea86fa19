// The preview and the export resolve every clip by one rule: the layers the
// preview composes and those the export composes carry the same values, and
// the playback engine's blocks hold the same samples as the export's mix.
#include "ParityProjects.h"
#include "export/ExportAudioMix.h"
#include "export/ExportFrameAssembler.h"
#include "model/TimeMapping.h"
#include "playback/AudioDecoder.h"
#include "playback/AudioMixer.h"
#include "support/TestSupport.h"
#include "viewer/RenderLayerBuilder.h"

#include <QtTest>

#include <cmath>
#include <cstdlib>
#include <functional>

using namespace ParityProjects;

using SoundSetup = std::function<void(TimelineModel&, const QString& media)>;
Q_DECLARE_METATYPE(SoundSetup)

namespace {

// The preview's frames carry their clip's id as time stamp, so a layer tells its clip.
std::map<int, VideoFramePtr> framesForAll(const TimelineModel& model) {
    // The pixels do not matter to the comparison, so each clip gets a tiny opaque white picture:
    // two pixels of four bytes make the stride of 8, and two such rows make the 16 bytes.
    std::map<int, VideoFramePtr> frames;
    for (const Clip& clip : model.clips) {
        auto frame = std::make_shared<VideoFrame>();
        frame->width = 2;
        frame->height = 2;
        frame->stride = 8;
        frame->pixels.assign(16, 255);
        frame->pts = clip.id;
        frame->valid = true;
        frames[clip.id] = frame;
    }
    return frames;
}

// The tolerance itself still counts as close. A NaN on either side makes the comparison false, so
// it is reported as a difference.
bool close(double a, double b, double tolerance = 1e-3) {
    return std::abs(a - b) <= tolerance;
}

// Empty when the two layers agree; else the first field that differs.
QString differenceOf(const RenderLayer& p, const RenderCmd& e) {
    const auto field = [](const char* name, double preview, double exported) {
        return QStringLiteral("%1: preview %2, export %3").arg(name).arg(preview).arg(exported);
    };
    // The clip is checked before any value, so a wrong layer order is reported as such and not as
    // a puzzling difference in position or opacity.
    if (int(p.frame->pts) != e.clipId)
        return field("clip", p.frame->pts, e.clipId);
    // Flags and modes are widened to double so that one table serves them all. The tolerance of
    // 1e-5 is far below 1, so whole numbers still have to match exactly.
    const std::pair<const char*, std::pair<double, double>> scalars[] = {
        {"opacity", {p.opacity, e.opacity}},
        {"posX", {p.posX, e.posX}},
        {"posY", {p.posY, e.posY}},
        {"scaleX", {p.scaleX, e.scaleX}},
        {"scaleY", {p.scaleY, e.scaleY}},
        {"rotation", {p.rotation, e.rotation}},
        {"trackX", {p.trackX, e.trackX}},
        {"trackY", {p.trackY, e.trackY}},
        {"trackScale", {p.trackScale, e.trackScale}},
        {"trackRotation", {p.trackRotation, e.trackRotation}},
        {"trackMode", {p.trackMode, e.trackMode}},
        {"hasCornerPin", {p.hasCornerPin, e.hasCornerPin}},
    };
    for (const auto& [name, values] : scalars)
        if (!close(values.first, values.second, 1e-5))
            return field(name, values.first, values.second);
    // The eight values are compared even when neither layer has a corner pin, so both sides must
    // also agree on what they leave there. They get the wider default tolerance of 1e-3.
    for (int i = 0; i < 8; ++i)
        if (!close(p.cornerPin[i], e.cornerPin[i]))
            return field("cornerPin", p.cornerPin[i], e.cornerPin[i]);
    // Equal counts are needed before the loop, which uses one index for both lists; the effects
    // below follow the same rule.
    if (p.masks.size() != e.masks.size())
        return field("mask count", p.masks.size(), e.masks.size());
    for (std::size_t k = 0; k < p.masks.size(); ++k) {
        const RenderMaskState& pm = p.masks[k];
        const ExportMask& em = e.masks[k];
        const std::pair<const char*, std::pair<double, double>> mask[] = {
            {"mask type", {pm.type, em.type}},          {"mask inverted", {pm.inverted, em.inverted}},
            {"mask centre x", {pm.center[0], em.centerX}}, {"mask centre y", {pm.center[1], em.centerY}},
            {"mask width", {pm.size[0], em.width}},      {"mask height", {pm.size[1], em.height}},
            {"mask rotation", {pm.rotation, em.rotation}}, {"mask feather", {pm.feather, em.feather}},
        };
        for (const auto& [name, values] : mask)
            if (!close(values.first, values.second))
                return field(name, values.first, values.second);
    }
    if (p.effects.size() != e.effects.size())
        return field("effect count", p.effects.size(), e.effects.size());
    for (std::size_t k = 0; k < p.effects.size(); ++k) {
        const RenderEffect& pe = p.effects[k];
        const RenderEffectExport& ee = e.effects[k];
        // Type and both paths must match exactly. The message carries only the type numbers, so
        // two equal numbers in it mean that a path differs.
        if (pe.type != ee.type || pe.shaderPath != ee.shaderPath || pe.pluginPath != ee.pluginPath)
            return field("effect type", pe.type, ee.type);
        if (pe.params != ee.params)
            return QStringLiteral("parameters: preview %1 names, export %2").arg(pe.params.size()).arg(ee.params.size());
        // Only the number of images is compared, not their contents.
        if (pe.images.size() != ee.textures.size())
            return field("images", pe.images.size(), ee.textures.size());
        // Of the sound values only the first level and the length of the spectrum are compared.
        // The export keeps the same values under other names, such as iTime for time.
        const std::pair<const char*, std::pair<double, double>> values[] = {
            {"ckSimilarity", {pe.ckSimilarity, ee.ckSimilarity}}, {"blurRadius", {pe.blurRadius, ee.blurRadius}},
            {"pixelSize", {pe.pixelSize, ee.pixelSize}},          {"time", {pe.time, ee.iTime}},
            {"warpStyle", {pe.warpStyle, ee.warpStyle}},          {"warpAmount", {pe.warpAmount, ee.warpAmount}},
            {"audio low", {pe.audio[0], ee.iAudio[0]}},           {"spectrum", {double(pe.spectrum.size()), double(ee.iAudioSpectrum.size())}},
        };
        for (const auto& [name, v] : values)
            if (!close(v.first, v.second, 1e-6))
                return field(name, v.first, v.second);
    }
    return {};
}

// ---- sound ---------------------------------------------------------------

constexpr int Fps = 30;
constexpr int ChunkFrames = 1024;

Clip& addSound(TimelineModel& model, const QString& path, double start, double duration, int track = 0) {
    Clip& clip = ExportProjectFixture::addClip(model, path, start, duration, track, false);
    clip.type = ClipType::Audio;
    return clip;
}

// The whole export mix up to at least frame count `frames`, as 16-bit samples.
std::vector<std::int16_t> exportSound(const TimelineModel& model, std::int64_t frames) {
    std::vector<std::int16_t> samples;
    ExportFrameAssembler assembler(model, 64, 36);
    ExportAudioMix mix(model, assembler, Fps, ChunkFrames, [&](const std::uint8_t* bytes, int count, std::int64_t) {
        const auto* s = reinterpret_cast<const std::int16_t*>(bytes);
        // The count is in bytes and a sample takes two, so a delivery of 4096 bytes adds 2048
        // samples, which is 1024 frames of left and right.
        samples.insert(samples.end(), s, s + count / 2);
    });
    // Half the sample count is the number of stereo frames. Only arriving samples end the loop, so
    // the mix has to go on delivering, even past the end of the last clip.
    for (std::int64_t i = 0; std::int64_t(samples.size() / 2) < frames; ++i) {
        // The mix works on this same assembler, so each frame is opened before its sound is mixed
        // and closed afterwards.
        assembler.startFrame(double(i) / Fps);
        mix.mixFrameAudio(i);
        assembler.endFrame();
    }
    return samples;
}

} // namespace

class TestPreviewExportParity : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void layersCarryTheSameValues_data();
    void layersCarryTheSameValues();
    void blocksHoldTheSameSamples_data();
    void blocksHoldTheSameSamples();

private:
    QTemporaryDir dir;
    // Made once before the first test and shared by every row. The folder is declared first, so it
    // is destroyed after this member.
    Files files;
};

void TestPreviewExportParity::initTestCase() {
    QVERIFY(dir.isValid());
    files = makeFiles(dir);
}

void TestPreviewExportParity::layersCarryTheSameValues_data() {
    addRows();
}

void TestPreviewExportParity::layersCarryTheSameValues() {
    QFETCH(int, index);
    QFETCH(double, t);
    const TimelineModel model = build(index, files);

    ClipLayerEvaluator::ImageCache cache;
    const std::vector<RenderLayer> preview = RenderLayerBuilder::build(model, t, framesForAll(model), {}, cache);
    ExportFrameAssembler assembler(model, W, H);
    assembler.startFrame(t);
    const std::vector<RenderCmd> exported = assembler.layersAt(t);
    assembler.endFrame();

    QCOMPARE(exported.size(), preview.size());
    // Layers are paired by position, so the stacking order has to match as well as the values.
    for (std::size_t k = 0; k < preview.size(); ++k) {
        const QString difference = differenceOf(preview[k], exported[k]);
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("layer %1: %2").arg(k).arg(difference)));
    }
}

void TestPreviewExportParity::blocksHoldTheSameSamples_data() {
    QTest::addColumn<SoundSetup>("setup");
    QTest::addColumn<double>("at");
    // The second column is the time at which the compared block starts, here 0.1 s before the clip
    // begins at 0.5.
    const auto plain = [](TimelineModel& m, const QString& media) { addSound(m, media, 0.5, 1.2).sourceIn = 0.1; };
    QTest::newRow("plain clip") << SoundSetup(plain) << 0.4;
    // The fade-out begins at 1.5 - 0.4 = 1.1, exactly where the block starts.
    QTest::newRow("fades") << SoundSetup([](TimelineModel& m, const QString& media) {
        Clip& c = addSound(m, media, 0.0, 1.5);
        c.fadeIn = 0.3;
        c.fadeOut = 0.4;
    }) << 1.1;
    // The clips cover 0 to 1.0 and 0.6 to 1.6, so they overlap from 0.6 to 1.0, and the block
    // starts 0.05 s before that.
    QTest::newRow("overlap cross-fade") << SoundSetup([](TimelineModel& m, const QString& media) {
        addSound(m, media, 0.0, 1.0);
        addSound(m, media, 0.6, 1.0).sourceIn = 0.3;
    }) << 0.55;
    QTest::newRow("keyframed level, second track at half volume") << SoundSetup([](TimelineModel& m, const QString& media) {
        // Two track entries must exist before the volume of index 1 is set below. At 0.3 the first
        // clip's level is still on its way from 0.2 to 1.0, and the second track's clip has been
        // playing for 0.1 s.
        m.audioTracks = QList<TimelineModel::TrackState>(2);
        Clip& c = addSound(m, media, 0.0, 1.8);
        c.opacity.keyframed = true;
        c.opacity.keys = {{0.0, 0.2}, {1.0, 1.0}};
        addSound(m, media, 0.2, 1.0, 1);
        m.audioTracks[1].volume = 0.5;
    }) << 0.3;
    QTest::newRow("speed 1.25") << SoundSetup([](TimelineModel& m, const QString& media) {
        addSound(m, media, 0.0, 1.5).speed = 1.25;
    }) << 0.5;
    // After half a second this clip has moved only 0.000025 s through its media, about one sample
    // at the usual rates, so the block dwells on almost the same spot.
    QTest::newRow("speed 0.00005") << SoundSetup([](TimelineModel& m, const QString& media) {
        addSound(m, media, 0.0, 1.5).speed = 0.00005;
    }) << 0.5;
    QTest::newRow("speed 0.005") << SoundSetup([](TimelineModel& m, const QString& media) {
        addSound(m, media, 0.0, 1.5).speed = 0.005;
    }) << 0.5;
    // At twice the speed 0.8 s of timeline takes 1.6 s of media. Counted back from 1.9 that ends
    // at 0.3, so the clip does not run below the start of the media.
    QTest::newRow("speed -2") << SoundSetup([](TimelineModel& m, const QString& media) {
        Clip& c = addSound(m, media, 0.1, 0.8);
        c.sourceIn = 1.9;
        c.speed = -2.0;
    }) << 0.2;
    // The clip lasts 0.015 s but crosses 1.5 s of media, and it begins 0.03 s after the block
    // starts.
    QTest::newRow("speed 100") << SoundSetup([](TimelineModel& m, const QString& media) {
        addSound(m, media, 0.05, 0.015).speed = 100.0;
    }) << 0.02;
    QTest::newRow("reversed clip") << SoundSetup([](TimelineModel& m, const QString& media) {
        Clip& c = addSound(m, media, 0.2, 1.0);
        c.sourceIn = 0.5;
        c.speed = 0.75;
        // Reversing gets nothing but the clip, so the in point and the speed have to be set before
        // it.
        TimeMapping::reverse(c);
    }) << 0.6;
    // Nothing here creates the plug-in files. The row asks that both sides treat two stored
    // effects and their state alike.
    QTest::newRow("stored plug-in effects") << SoundSetup([](TimelineModel& m, const QString& media) {
        Clip& c = addSound(m, media, 0.0, 1.5);
        for (const char* path : {"/plugins/one.vst3", "/plugins/two.vst3"}) {
            ClipEffect effect;
            effect.type = EffectType::Vst3Plugin;
            effect.vst3Path = QString::fromLatin1(path);
            effect.vst3State = QByteArray("state");
            c.effects.append(effect);
        }
    }) << 0.5;
}

void TestPreviewExportParity::blocksHoldTheSameSamples() {
    QFETCH(SoundSetup, setup);
    QFETCH(double, at);
    TimelineModel model;
    model.resetForNewProject();
    setup(model, TestSupport::mediaPath("sine1k.wav"));
    // The edit is finished before either side reads the model, so both see the same final
    // timeline.
    model.finishEdit();

    AudioDecoder engine;
    // The engine gets the model's address and is declared after it, so it is destroyed before the
    // model.
    engine.updateTimeline(&model);
    const std::int64_t first = AudioMixer::secondsToSamples(at);
    std::vector<std::int16_t> block(std::size_t(AudioDecoder::kBlockFrames) * 2);
    // The engine goes straight to this position, while the export below reaches it by mixing
    // everything from zero. A result that depended on what was played before would show up as a
    // difference.
    engine.mixBlock(first, block.data());

    const std::vector<std::int16_t> exported = exportSound(model, first + AudioDecoder::kBlockFrames);
    int worst = 0;
    std::int64_t worstAt = 0;
    int loudest = 0;
    for (std::size_t i = 0; i < block.size(); ++i) {
        // The export starts at time zero, so the block's first sample lies at twice its frame
        // number, two samples to a frame. Both values are widened because the difference of two
        // 16-bit samples may not fit in 16 bits.
        const int difference = std::abs(int(block[i]) - int(exported[std::size_t(first) * 2 + i]));
        loudest = std::max(loudest, std::abs(int(block[i])));
        if (difference > worst) {
            worst = difference;
            worstAt = std::int64_t(i / 2);
        }
    }
    // One level of difference is allowed for rounding. The loudest sample is there only for the
    // message: a 0 tells that the engine's block was silent.
    QVERIFY2(worst <= 1, qPrintable(QStringLiteral("frame %1 of the block differs by %2 (loudest %3)")
                                        .arg(worstAt)
                                        .arg(worst)
                                        .arg(loudest)));
}

QTEST_MAIN(TestPreviewExportParity)
#include "tst_previewexportparity.moc"
