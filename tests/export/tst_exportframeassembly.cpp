/*
 * Builds small projects, asks the frame assembler which layers show at a given time and checks
 * their opacity, placement, masks, effect records and source pictures. A request runs startFrame,
 * layersAt and endFrame in that order for the same time. An assembler keeps its decoders from one
 * request to the next, so the decoder test depends on its times rising as written. The layers are
 * inspected directly; nothing is composed or written to a file.
 */
#include "ExportProjectFixture.h"
#include "export/ExportFrameAssembler.h"
#include "support/TestSupport.h"
#include "viewer/RenderEffect.h"

#include "../viewer/TestFiles.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace ExportProjectFixture;

namespace {

constexpr int W = 64;
constexpr int H = 36;

// The list is returned after endFrame, so callers read plain fields from it. The one test that
// looks at pixels does so before endFrame, in shownFrame.
std::vector<RenderCmd> layersAt(ExportFrameAssembler& frames, double t) {
    frames.startFrame(t);
    std::vector<RenderCmd> layers = frames.layersAt(t);
    frames.endFrame();
    return layers;
}

// Opacity of the clip's layer at t, or -1 when it adds none.
float opacityOf(const std::vector<RenderCmd>& layers, int clipId) {
    // As no real opacity is negative, -1 tells a layer that was left out from one that is merely
    // faint.
    for (const RenderCmd& layer : layers)
        if (layer.clipId == clipId)
            return layer.opacity;
    return -1.0f;
}

} // namespace

class TestExportFrameAssembly : public QObject {
    Q_OBJECT

private slots:
    void overlappingClipsCrossFade_data();
    void overlappingClipsCrossFade();
    void transitionsMatchThePreview_data();
    void transitionsMatchThePreview();
    void fadesTrackOpacityAndDroppedLayers();
    void hiddenTrackOpensNoDecoder();
    void decodersLiveNearTheirClipAndArePooled();
    void layerCarriesTransformTrackingCornerPinAndMasks();
    void effectRecordsFollowTheStack();
    void customShaderGetsStoredValuesAndDeclaredDefaults();
    void customShaderGetsAudioOfAnalysedClips();
    void sourceTimesOfReversedOpticalFlowAndTinySpeeds();
};

void TestExportFrameAssembly::overlappingClipsCrossFade_data() {
    QTest::addColumn<double>("t");
    QTest::addColumn<float>("first");
    QTest::addColumn<float>("second");
    // The clips overlap from 4 s to 5 s, so 4.25 is a quarter of the way: the first has 1 - 0.25 =
    // 0.75 left and the second has reached 0.25.
    QTest::newRow("quarter into the overlap") << 4.25 << 0.75f << 0.25f;
    QTest::newRow("half way") << 4.5 << 0.5f << 0.5f;
    QTest::newRow("before the overlap") << 3.0 << 1.0f << -1.0f;
}

void TestExportFrameAssembly::overlappingClipsCrossFade() {
    QFETCH(double, t);
    QFETCH(float, first);
    QFETCH(float, second);
    TimelineModel model = project();
    const int a = addColourClip(model, Qt::red, 0.0, 5.0).id;
    const int b = addColourClip(model, Qt::blue, 4.0, 4.0).id;
    ExportFrameAssembler frames(model, W, H);
    const std::vector<RenderCmd> layers = layersAt(frames, t);
    QVERIFY(std::abs(opacityOf(layers, a) - first) < 1e-4f);
    QVERIFY(std::abs(opacityOf(layers, b) - second) < 1e-4f);
    // The order of the list is the drawing order, so the last layer lies on top.
    if (second > 0)
        QCOMPARE(layers.back().clipId, b); // the later clip is drawn over
}

void TestExportFrameAssembly::transitionsMatchThePreview_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("t");
    QTest::addColumn<float>("outgoing");
    QTest::addColumn<float>("incoming");
    const int crossfade = ClipTransition::Crossfade;
    const int dip = ClipTransition::DipToBlack;
    const int custom = ClipTransition::CustomShader;
    // Clips meet at 4 s with 1 s transitions: each side spans half of it.
    QTest::newRow("crossfade before the cut") << crossfade << 3.75 << 0.75f << 0.25f;
    // The crossfade runs from 3.5 s to 4.5 s across the cut. At 3.75 it is a quarter done, at 4.0
    // half done and at 4.25 three quarters done. For that the incoming clip must show before its
    // start and the outgoing one after its end.
    QTest::newRow("crossfade at the cut") << crossfade << 4.0 << 0.5f << 0.5f;
    QTest::newRow("crossfade after the cut") << crossfade << 4.25 << 0.25f << 0.75f;
    QTest::newRow("crossfade done") << crossfade << 4.5 << -1.0f << 1.0f;
    // A dip uses the half seconds one after the other: the first clip fades out by the cut, (4 -
    // 3.75) / 0.5 = 0.5, and the second does not show until after it.
    QTest::newRow("dip before the cut") << dip << 3.75 << 0.5f << -1.0f;
    // Opacity 0 on both sides adds no layers at all, rather than layers of opacity 0.
    QTest::newRow("dip at the cut is black") << dip << 4.0 << -1.0f << -1.0f;
    QTest::newRow("dip after the cut") << dip << 4.25 << -1.0f << 0.5f;
    // The result is a hard cut: at 4.0 the second clip stands alone, and at 3.9 the first does.
    QTest::newRow("custom transitions do nothing") << custom << 4.0 << -1.0f << 1.0f;
    QTest::newRow("custom: no early incoming clip") << custom << 3.9 << 1.0f << -1.0f;
}

void TestExportFrameAssembly::transitionsMatchThePreview() {
    QFETCH(int, kind);
    QFETCH(double, t);
    QFETCH(float, outgoing);
    QFETCH(float, incoming);
    TimelineModel model = project();
    Clip& first = addColourClip(model, Qt::red, 0.0, 4.0);
    // The cut is described on both clips, as the out transition of the first and the in transition
    // of the second, so both get the same kind.
    first.outTransition.type = kind;
    // The id is copied before the next clip is added, so nothing depends on the reference staying
    // valid while the list grows.
    const int a = first.id;
    Clip& second = addColourClip(model, Qt::blue, 4.0, 4.0);
    second.inTransition.type = kind;
    const int b = second.id;
    ExportFrameAssembler frames(model, W, H);
    const std::vector<RenderCmd> layers = layersAt(frames, t);
    QVERIFY2(std::abs(opacityOf(layers, a) - outgoing) < 1e-4f,
             qPrintable(QString::number(opacityOf(layers, a))));
    QVERIFY2(std::abs(opacityOf(layers, b) - incoming) < 1e-4f,
             qPrintable(QString::number(opacityOf(layers, b))));
}

void TestExportFrameAssembly::fadesTrackOpacityAndDroppedLayers() {
    TimelineModel model = project(2);
    Clip& faded = addColourClip(model, Qt::red, 0.0, 4.0);
    faded.fadeIn = 1.0;
    faded.fadeOut = 0.001; // too short to count
    const int a = faded.id;
    Clip& upper = addColourClip(model, Qt::blue, 0.0, 4.0, 1);
    // Above 1 on purpose: the product with the track's opacity is what counts.
    upper.opacity = AnimatableProperty(2.0);
    const int b = upper.id;
    model.videoTracks[1].opacity = 0.5;
    ExportFrameAssembler frames(model, W, H);
    // Half way through the fade-in of 1 s.
    QCOMPARE(opacityOf(layersAt(frames, 0.5), a), 0.5f);
    // The fade gives 0.0005 here, too faint to be worth a layer, so the clip is dropped.
    QCOMPARE(opacityOf(layersAt(frames, 0.0005), a), -1.0f);
    // This is 0.0001 s before the end, inside the 0.001 s fade-out. Had that fade counted, the
    // opacity would be about 0.1.
    QCOMPARE(opacityOf(layersAt(frames, 3.9999), a), 1.0f);
    // Opacity 2 times track 0.5 is 1; layers keep track order.
    const std::vector<RenderCmd> layers = layersAt(frames, 2.0);
    QCOMPARE(opacityOf(layers, b), 1.0f);
    QCOMPARE(layers.back().clipId, b);
}

void TestExportFrameAssembly::hiddenTrackOpensNoDecoder() {
    TimelineModel model = project(2);
    addColourClip(model, Qt::red, 0.0, 2.0, 1);
    model.videoTracks[1].hidden = true;
    ExportFrameAssembler frames(model, W, H);
    QVERIFY(layersAt(frames, 1.0).empty());
    // Layers are asked for first, as a decoder is opened on that request and not when the
    // assembler is made.
    QCOMPARE(frames.openedDecoderCount(), 0);
}

void TestExportFrameAssembly::decodersLiveNearTheirClipAndArePooled() {
    TimelineModel model = project();
    // The three clips use the same media, which is what allows a decoder to pass from one clip to
    // another. They run from 2 to 4 s, 4 to 6 s and 8 to 9 s.
    const QString red = GeneratedMedia::colorAddress(Qt::red);
    const int a = addClip(model, red, 2.0, 2.0).id;
    const int b = addClip(model, red, 4.0, 2.0).id;
    const int c = addClip(model, red, 8.0, 1.0).id;
    ExportFrameAssembler frames(model, W, H);

    frames.startFrame(1.95);
    QVERIFY(frames.activeVideoClips().count(a)); // within 0.1 s, but not shown yet
    QVERIFY(frames.layersAt(1.95).empty());
    // Being near makes a clip active, but no decoder is opened until it has a picture to show.
    QCOMPARE(frames.openedDecoderCount(), 0);
    frames.endFrame();

    QCOMPARE(layersAt(frames, 2.0).size(), std::size_t(1));
    QCOMPARE(frames.openedDecoderCount(), 1);
    // At the cut the first clip is still near, so the second opens its own decoder.
    const std::vector<RenderCmd> atCut = layersAt(frames, 4.0);
    QCOMPARE(atCut.size(), std::size_t(1));
    QCOMPARE(atCut.front().clipId, b);
    QCOMPARE(frames.openedDecoderCount(), 2);
    // The first clip ended at 4.0 and is kept for 0.1 s after that, so its decoder is not yet
    // free.
    layersAt(frames, 4.1);
    QCOMPARE(frames.pooledDecoderCount(), std::size_t(0));
    // Now past that margin, the first clip gives its decoder to the pool.
    layersAt(frames, 4.15);
    QCOMPARE(frames.pooledDecoderCount(), std::size_t(1));
    // The second clip ended at 6.0, so its decoder joins the first one in the pool.
    layersAt(frames, 6.2);
    QCOMPARE(frames.pooledDecoderCount(), std::size_t(2));
    // A later clip of the same media continues with a pooled decoder.
    const std::vector<RenderCmd> later = layersAt(frames, 8.5);
    QCOMPARE(later.size(), std::size_t(1));
    QCOMPARE(later.front().clipId, c);
    // Still two opened in all: the third clip took one from the pool, which leaves one there.
    QCOMPARE(frames.openedDecoderCount(), 2);
    QCOMPARE(frames.pooledDecoderCount(), std::size_t(1));
}

void TestExportFrameAssembly::layerCarriesTransformTrackingCornerPinAndMasks() {
    TimelineModel model = project();
    Clip& clip = addColourClip(model, Qt::red, 1.0, 4.0);
    clip.posX = AnimatableProperty(10.0);
    clip.posY.keyframed = true;
    // Key times count from the start of the clip. The clip begins at 1 s, so t = 2.0 is 1 s into
    // it and half way from 0 to 20.
    clip.posY.keys = {{0.0, 0.0}, {2.0, 20.0}};
    clip.scaleX = AnimatableProperty(2.0);
    // Multiplies both directions: 2 x 0.5 = 1 across, and the untouched 1 x 0.5 = 0.5 down.
    clip.autoScale = AnimatableProperty(0.5);
    clip.rotation = AnimatableProperty(90.0);
    clip.tracker.enabled = true;
    clip.tracker.active = ClipTracker::ActionCenterObject;
    clip.tracker.offsetX = AnimatableProperty(4.0);
    clip.tracker.scale = AnimatableProperty(2.0);
    ClipEffect pin;
    pin.type = EffectType::CornerPin;
    pin.cpTLx = AnimatableProperty(3.0);
    // A copy with another corner value, so the result shows which of the two pins was used.
    ClipEffect secondPin = pin;
    secondPin.cpTLx = AnimatableProperty(7.0);
    clip.effects = {pin, secondPin};
    ClipMask mask;
    mask.type = 5; // any type but 0 is an ellipse
    mask.centerX = AnimatableProperty(10.0);
    mask.width = AnimatableProperty(20.0);
    mask.feather = AnimatableProperty(0.0);
    // Ten equal masks, to see that none is dropped on the way to the layer.
    clip.masks = QList<ClipMask>(10, mask);
    const int id = clip.id;

    ExportFrameAssembler frames(model, W, H);
    const std::vector<RenderCmd> layers = layersAt(frames, 2.0);
    QCOMPARE(layers.size(), std::size_t(1));
    const RenderCmd& layer = layers.front();
    QCOMPARE(layer.clipId, id);
    QCOMPARE(layer.posX, 10.0);
    QCOMPARE(layer.posY, 10.0); // half way between the keys
    QCOMPARE(layer.scaleX, 1.0);
    QCOMPARE(layer.scaleY, 0.5);
    // The origin is the middle of the frame, 32 for a width of 64.
    QCOMPARE(layer.originX, W / 2.0);
    QCOMPARE(layer.trackX, 4.0f);
    QCOMPARE(layer.trackScale, 2.0f);
    QCOMPARE(layer.trackMode, 1);
    QVERIFY(layer.hasCornerPin);
    QCOMPARE(layer.cornerPin[0], 7.0); // the last pin wins
    // Corner pins go into fields of the layer itself and leave no effect record behind.
    QVERIFY(layer.effects.empty());
    QCOMPARE(layer.masks.size(), std::size_t(10));
    const ExportMask& m = layer.masks.front();
    QCOMPARE(m.type, 1);
    // Mask centre 10 scaled by 1 x tracker 2, turned 90 degrees: straight down.
    QVERIFY(std::abs(m.centerX - (W / 2.0 + 10.0 + 4.0)) < 1e-9);
    QVERIFY(std::abs(m.centerY - (H / 2.0 + 10.0 + 20.0)) < 1e-9);
    // Width 20 x horizontal scale 1 x tracker scale 2.
    QCOMPARE(m.width, 40.0);
    // The mask's angle is in radians and has the opposite sign of the clip's rotation in degrees.
    QVERIFY(std::abs(m.rotation + M_PI / 2) < 1e-9);
    // A feather of 0 is raised to 0.001, the value the compositor tests use for a hard edge.
    QCOMPARE(m.feather, 0.001);
}

void TestExportFrameAssembly::effectRecordsFollowTheStack() {
    TimelineModel model = project();
    Clip& clip = addColourClip(model, Qt::red, 0.0, 4.0);
    // The type is left alone: a new ClipEffect is a chroma key, as the first record below
    // confirms.
    ClipEffect key;
    key.chromaB = AnimatableProperty(0.5);
    ClipEffect disabled;
    disabled.type = EffectType::Blur;
    disabled.enabled = false;
    ClipEffect pixelate;
    pixelate.type = EffectType::Pixelate;
    pixelate.pixelSize = AnimatableProperty(4.0);
    ClipEffect warp;
    warp.type = EffectType::Warp;
    warp.warpStyle = 2;
    warp.warpAmount = AnimatableProperty(30.0);
    ClipEffect nativeWithoutPath;
    nativeWithoutPath.type = EffectType::NativeVideoPlugin;
    ClipEffect native = nativeWithoutPath;
    native.nativePath = QStringLiteral("/nowhere/plugin.so");
    ClipEffect vst;
    vst.type = EffectType::Vst3Plugin;
    // Seven effects go in and six records come out. The disabled blur is dropped and the others
    // keep their order, including those that will draw nothing.
    clip.effects = {key, disabled, pixelate, warp, nativeWithoutPath, native, vst};

    ExportFrameAssembler frames(model, W, H);
    const std::vector<RenderCmd> layers = layersAt(frames, 1.5);
    QCOMPARE(layers.size(), std::size_t(1));
    const std::vector<RenderEffectExport>& e = layers.front().effects;
    QCOMPARE(e.size(), std::size_t(6));
    QCOMPARE(e[0].type, int(RenderEffect::ChromaKey));
    QCOMPARE(e[0].ckColor[2], 0.5f);
    QCOMPARE(e[1].type, int(RenderEffect::Pixelate));
    QCOMPARE(e[1].pixelSize, 4.0f);
    QCOMPARE(e[2].type, int(RenderEffect::Warp));
    QCOMPARE(e[2].warpStyle, 2);
    QCOMPARE(e[2].warpAmount, 30.0f);
    QCOMPARE(e[3].type, int(RenderEffect::Warp)); // no plug-in: a warp that changes nothing
    QCOMPARE(e[3].warpAmount, 0.0f);
    QCOMPARE(e[4].type, int(RenderEffect::NativePlugin));
    // The clip starts at 0, so time in the clip and time in the project are both 1.5 here.
    QCOMPARE(e[4].iTime, 1.5f);
    QCOMPARE(e[5].type, 5); // carried along, draws nothing
}

void TestExportFrameAssembly::customShaderGetsStoredValuesAndDeclaredDefaults() {
    QTemporaryDir dir;
    // The three declarations differ in their default: one is a number, one is not readable as a
    // number and one is absent.
    const QString single = writeTestFile(dir, "glow.frag",
                                         "// @param float glow 0 1 0.5\n"
                                         "// @param float width 0 1 notanumber\n"
                                         "// @param float short 0 1\n"
                                         "void main() { gl_FragColor = vec4(glow); }\n");
    const QString manifest = writeTestFile(
        dir, "pkg/manifest.json",
        R"({"passes": ["a.frag"], "parameters": [{"name": "level", "default": 0.25}, {"name": "bare"}]})");
    TimelineModel model = project();
    Clip& clip = addColourClip(model, Qt::red, 0.0, 4.0);
    ClipEffect file;
    file.type = EffectType::CustomShader;
    file.shaderPath = single;
    // Replaces the unreadable default of the same name. The next value has no declaration in the
    // shader and must be passed on all the same.
    file.customParams.insert("width", AnimatableProperty(0.75));
    file.customParams.insert("undeclared", AnimatableProperty(9.0));
    ClipEffect package = file;
    package.shaderPath = manifest;
    package.customParams = {{"level", AnimatableProperty(0.6)}};
    // Keeps the stored values of the effect it is copied from, so the empty parameters checked
    // below are due to the missing path.
    ClipEffect noPath = file;
    noPath.shaderPath.clear();
    clip.effects = {file, package, noPath};

    ExportFrameAssembler frames(model, W, H);
    const std::vector<RenderCmd> layers = layersAt(frames, 2.0);
    QCOMPARE(layers.size(), std::size_t(1));
    const auto& e = layers.front().effects;
    QCOMPARE(e.size(), std::size_t(3));
    // Stored values pass as the preview passes them; declared ones without a value get their default.
    const std::map<QString, float> fileParams{{"glow", 0.5f}, {"undeclared", 9.0f}, {"width", 0.75f}};
    // The parameter "short" is absent: in a shader file, a declaration without a default and
    // without a stored value adds nothing.
    QCOMPARE(e[0].params, fileParams);
    QCOMPARE(e[0].iTime, 2.0f);
    // A manifest differs in this: "bare" has no default either, but is passed as 0.
    const std::map<QString, float> packageParams{{"bare", 0.0f}, {"level", 0.6f}};
    QCOMPARE(e[1].params, packageParams);
    QCOMPARE(e[2].type, int(RenderEffect::CustomShader));
    QVERIFY(e[2].params.empty());
    QVERIFY(e[2].iAudioSpectrum.empty());
}

void TestExportFrameAssembly::customShaderGetsAudioOfAnalysedClips() {
    QTemporaryDir dir;
    const QString shader = writeTestFile(dir, "a.frag", "void main() {}\n");
    TimelineModel model = project();
    Clip& video = addColourClip(model, Qt::red, 0.0, 10.0);
    ClipEffect effect;
    effect.type = EffectType::CustomShader;
    effect.shaderPath = shader;
    // The same effect twice, to check that each record gets the sound values and not just the
    // first.
    video.effects = {effect, effect};

    auto addAnalysedAudio = [&](double level, double speed, double sourceIn) {
        Clip audio;
        audio.id = model.nextClipId++;
        audio.type = ClipType::Audio;
        // The level makes the name, so the two clips get separate media. The analysis is filled in
        // by hand below and no sound file is read.
        audio.mediaId = model.addMedia(QStringLiteral("/audio/%1.wav").arg(level), 10.0);
        audio.start = 1.0;
        audio.duration = 5.0;
        audio.speed = speed;
        audio.sourceIn = sourceIn;
        MediaSource& media = model.media[audio.mediaId];
        media.analysisReady = true;
        // 600 values for 10 s of media, that is 60 a second.
        for (int k = 0; k < 600; ++k) {
            // A single loud value among quiet ones, so an index that is off by one yields 0.01
            // instead of the level.
            const float value = k == 120 ? float(level) : 0.01f;
            media.energyLow.append(value);
            media.energyMid.append(value / 2);
            media.energyHigh.append(value / 4);
            media.spectrum.append(QList<float>(64, value));
        }
        model.clips.append(audio);
    };
    // Index (1.0 + 0.5 x 2) x 60 = 120 at t = 1.5.
    addAnalysedAudio(0.8, 2.0, 1.0);
    // Both clips sound at t = 1.5. The values expected below are those of the louder clip, which
    // is also the first, and not the sum of 1.2.
    addAnalysedAudio(0.4, 2.0, 1.0);
    model.finishEdit();

    ExportFrameAssembler frames(model, W, H);
    const std::vector<RenderCmd> layers = layersAt(frames, 1.5);
    QCOMPARE(layers.size(), std::size_t(1));
    for (const RenderEffectExport& record : layers.front().effects) {
        // Low, middle and high energy were stored as the value, its half and its quarter.
        QCOMPARE(record.iAudio[0], 0.8f);
        QCOMPARE(record.iAudio[1], 0.4f);
        QCOMPARE(record.iAudio[2], 0.2f);
        QCOMPARE(record.iAudioSpectrum, std::vector<float>(64, 0.8f));
    }
    // Before the audio clips: 64 zeros.
    const std::vector<RenderCmd> silent = layersAt(frames, 0.5);
    // An empty spectrum is what a shader without a path gets; here the 64 entries are present but
    // zero.
    QCOMPARE(silent.front().effects.front().iAudioSpectrum, std::vector<float>(64, 0.0f));
    QCOMPARE(silent.front().effects.front().iAudio[0], 0.0f);
}

void TestExportFrameAssembly::sourceTimesOfReversedOpticalFlowAndTinySpeeds() {
    // code.mp4 shows its frame index, so the picture tells the source time.
    const QString media = TestSupport::mediaPath("code.mp4");
    TimelineModel model = project(2);
    // The clip's own file does not exist, so a picture can only come from the optical flow file
    // set below.
    Clip& reversed = addClip(model, QStringLiteral("/not/used.mp4"), 0.0, 2.0, 0, false);
    // Backwards at half speed, the 2 s clip covers 1 s of source and begins at its end.
    reversed.speed = -0.5;
    reversed.interpolation = TimeInterpolation::OpticalFlow;
    reversed.opticalFlowReady = true;
    reversed.opticalFlowPath = media;
    const int flow = reversed.id;
    Clip& tiny = addClip(model, media, 0.0, 3.0, 1, false);
    // Too small to be used as a speed. If it were, the picture after 1 s would still be frame 30,
    // where the source begins.
    tiny.speed = 0.00005;
    tiny.sourceIn = 1.0;
    const int slow = tiny.id;

    // The ten columns of the frame code are 32 pixels wide at this width, and row 32 is the middle
    // of the height.
    const int width = 320, height = 64;
    ExportFrameAssembler frames(model, width, height);
    auto shownFrame = [&](double t, int clipId) {
        frames.startFrame(t);
        // Stays -1 if the clip has no layer at this time, so a missing picture is not mistaken for
        // frame 0.
        int index = -1;
        for (const RenderCmd& layer : frames.layersAt(t)) {
            // The clips lie on two tracks and show at the same time, so the other one has to be
            // skipped.
            if (layer.clipId != clipId)
                continue;
            index = 0;
            for (int bit = 0; bit < 10; ++bit)
                if (layer.pixels[(32 * std::size_t(width) + std::size_t(bit * 32 + 16)) * 4] > 128)
                    index |= 1 << bit;
        }
        // Called after the pixels have been read, as they are not relied on once the frame is
        // closed.
        frames.endFrame();
        return index;
    };
    QCOMPARE(shownFrame(0.0, flow), 30); // 2 s x 0.5: source 1.0 s
    QCOMPARE(shownFrame(1.0, flow), 15); // source 0.5 s
    // At 30 frames per second, source time 2.0 s is frame 60.
    QCOMPARE(shownFrame(1.0, slow), 60); // speed taken as 1: 1.0 + 1.0 s
}

QTEST_GUILESS_MAIN(TestExportFrameAssembly)
#include "tst_exportframeassembly.moc"
