/*
 * Checks what RenderLayerBuilder::build hands to the renderer for a timeline at one playhead time:
 * which clips become layers, in what order, and with which opacity, transform, masks, effects and
 * frame. Each test fills a TimelineModel through the helpers, pairs clip ids with small synthetic
 * frames, calls build and compares the returned layers. The opacity cases are table driven, each
 * row carrying a function that sets up the model; the other tests build their own scene. Model
 * edits are made through references into the model, so they have to be finished before the next
 * clip is added.
 */
#include "model/TimelineModel.h"
#include "viewer/RenderLayerBuilder.h"

#include <QtTest>

#include <cmath>
#include <functional>
#include <numbers>

namespace {

using Setup = std::function<void(TimelineModel&)>;

// Replaces the track list after the reset, so a test has exactly the number of video tracks it
// asks for. The default of two lets a test use track indexes 0 and 1.
TimelineModel project(int videoTracks = 2) {
    TimelineModel model;
    model.resetForNewProject();
    model.videoTracks = QList<TimelineModel::TrackState>(videoTracks);
    return model;
}

// Appends a clip with its own media entry and returns a reference to the one held by the model, so
// callers can go on setting fields. Another addClip may reallocate the clip list, so finish with
// the reference first, or keep only the id as several tests do.
Clip& addClip(TimelineModel& model, double start, double duration, int track = 0,
              ClipType type = ClipType::Video) {
    Clip clip;
    clip.id = model.nextClipId++;
    clip.mediaId = model.addMedia(QStringLiteral("/media/clip%1.mp4").arg(clip.id), 60.0);
    clip.type = type;
    clip.track = track;
    clip.start = start;
    clip.duration = duration;
    model.clips.append(clip);
    model.finishEdit();
    // The local clip was copied into the list by append, so it is looked up again by id; changes
    // to the local copy would not reach the model.
    return *model.findClip(clip.id);
}

// Makes the smallest frame that counts as usable: 2 by 2 pixels of 4 bytes give a stride of 8 and
// 16 bytes in total. Tests use pts as a label to tell which frame ended up in a layer.
VideoFramePtr frameAt(double pts) {
    auto frame = std::make_shared<VideoFrame>();
    frame->width = 2;
    frame->height = 2;
    frame->stride = 8;
    frame->pixels.assign(16, 255);
    frame->pts = pts;
    frame->valid = true;
    frame->accurate = true;
    return frame;
}

// Every clip of the model has a valid frame.
std::map<int, VideoFramePtr> framesForAll(const TimelineModel& model) {
    // Audio clips get a frame too, so when one yields no layer the cause is its type and not a
    // missing frame.
    std::map<int, VideoFramePtr> frames;
    for (const Clip& clip : model.clips)
        frames[clip.id] = frameAt(0.0);
    return frames;
}

// Shorthand for tests that do not care about particular frames. The image cache starts empty on
// every call, so tests that look at caching call RenderLayerBuilder::build themselves.
std::vector<RenderLayer> build(const TimelineModel& model, double playhead,
                               const RenderLayerBuilder::HeldFrame& held = {}) {
    ClipLayerEvaluator::ImageCache cache;
    return RenderLayerBuilder::build(model, playhead, framesForAll(model), held, cache);
}

ClipEffect effectOfType(int type) {
    ClipEffect effect;
    effect.type = type;
    return effect;
}

// Gives the clip's media a finished analysis with 600 entries, ten seconds at the 60 entries per
// second the tests expect. Low is level times the index, mid is level, high is twice level, and
// all 64 spectrum values equal level, so each result can be traced back to a clip and an index.
MediaSource& analysedAudio(TimelineModel& model, Clip& clip, float level) {
    MediaSource& media = *model.findMedia(clip.mediaId);
    media.analysisReady = true;
    // Values rise with the analysis frame, so the index read shows up in the level.
    for (int k = 0; k < 600; ++k) {
        media.energyLow.append(level * float(k));
        media.energyMid.append(level);
        media.energyHigh.append(level * 2.0f);
        media.spectrum.append(QList<float>(64, level));
    }
    return media;
}

} // namespace

// Lets Qt Test store a Setup in a data table column and fetch it again. It specialises a Qt
// template, so it stays outside the anonymous namespace.
Q_DECLARE_METATYPE(Setup)

class TestRenderLayerBuilder : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds the table by the _data suffix and runs opacities once for each row, so the two
    // names must stay matched.
    void opacities_data();
    void opacities();
    void drawingOrderIsTrackThenStart();
    void trackerOnlyWhenEnabled();
    void masksOnTheCanvas();
    void effectTypeMapping();
    void lastCornerPinWins();
    void customShaderAudioAndParameters();
    void reversedAudioClipReadsItsOwnSourceTime();
    void clipsWithoutUsableFramesYieldNoLayer();
    void heldFrameWhileDragging();
};

void TestRenderLayerBuilder::opacities_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<double>("playhead");
    QTest::addColumn<QList<float>>("expected"); // opacity of every layer in drawing order

    // The clips share 2.0 to 3.0. At 2.25 a quarter of that has passed, so the outgoing clip is at
    // 0.75 and the incoming one at 0.25.
    QTest::newRow("overlap cross-fade at a quarter") << Setup([](TimelineModel& m) {
        addClip(m, 0.0, 3.0);
        addClip(m, 2.0, 3.0);
    }) << 2.25 << QList<float>{0.75f, 0.25f};
    // At 2.5 each clip's own 2 s fade would stand at 0.5 / 2 = 0.25. The expected 0.5 is the
    // overlap's midpoint alone, so the fades are not multiplied in.
    QTest::newRow("overlap replaces the clip's own fades") << Setup([](TimelineModel& m) {
        addClip(m, 0.0, 3.0).fadeOut = 2.0;
        addClip(m, 2.0, 3.0).fadeIn = 2.0;
    }) << 2.5 << QList<float>{0.5f, 0.5f};
    // The 1 s transition is centred on the cut at 2.0 and runs from 1.5 to 2.5. At 1.75 the
    // incoming clip is still fully black and gives no layer, leaving just the outgoing clip at
    // full opacity.
    QTest::newRow("dip to black: incoming clip black before the cut") << Setup([](TimelineModel& m) {
        addClip(m, 0.0, 2.0);
        Clip& b = addClip(m, 2.0, 2.0);
        b.inTransition.type = ClipTransition::DipToBlack;
        b.inTransition.duration = 1.0;
    }) << 1.75 << QList<float>{1.0f};
    // The rise takes the half of the transition after the cut, 2.0 to 2.5, so 2.25 gives 0.25 /
    // 0.5 = 0.5. The first clip has already ended.
    QTest::newRow("dip to black: half way up after the cut") << Setup([](TimelineModel& m) {
        addClip(m, 0.0, 2.0);
        Clip& b = addClip(m, 2.0, 2.0);
        b.inTransition.type = ClipTransition::DipToBlack;
        b.inTransition.duration = 1.0;
    }) << 2.25 << QList<float>{0.5f};
    // The incoming clip is drawn before its own start: at 1.75 the span from 1.5 to 2.5 is a
    // quarter done, giving 0.25. The outgoing clip stays at 1.0 beneath it.
    QTest::newRow("crossfade in-transition before the cut") << Setup([](TimelineModel& m) {
        addClip(m, 0.0, 2.0);
        Clip& b = addClip(m, 2.0, 2.0);
        b.inTransition.type = ClipTransition::Crossfade;
        b.inTransition.duration = 1.0;
    }) << 1.75 << QList<float>{1.0f, 0.25f};
    // A gap of 0.002 s is enough for the clips not to touch, so the transition is ignored and the
    // second clip is at full opacity instead of part way through a crossfade.
    QTest::newRow("in-transition without a touching neighbour") << Setup([](TimelineModel& m) {
        addClip(m, 0.0, 1.998);
        Clip& b = addClip(m, 2.0, 2.0);
        b.inTransition.type = ClipTransition::Crossfade;
        b.inTransition.duration = 1.0;
    }) << 2.25 << QList<float>{1.0f};
    QTest::newRow("fade in halves at its middle")
        << Setup([](TimelineModel& m) { addClip(m, 1.0, 2.0).fadeIn = 0.5; }) << 1.25 << QList<float>{0.5f};
    // The playhead is halfway through the 0.001 s, so a fade that was applied would show up as
    // 0.5.
    QTest::newRow("fade in of 0.001 s is no fade")
        << Setup([](TimelineModel& m) { addClip(m, 1.0, 2.0).fadeIn = 0.001; }) << 1.0005
        << QList<float>{1.0f};
    // The clip ends at 2.0, so 0.25 s of the 1 s fade remains at 1.75.
    QTest::newRow("fade out") << Setup([](TimelineModel& m) { addClip(m, 0.0, 2.0).fadeOut = 1.0; }) << 1.75
                              << QList<float>{0.25f};
    QTest::newRow("track opacity multiplies") << Setup([](TimelineModel& m) {
        m.videoTracks[0].opacity = 0.5;
        addClip(m, 0.0, 2.0).opacity.base = 0.5;
    }) << 1.0 << QList<float>{0.25f};
    QTest::newRow("keyframed to 2 is drawn at 1") << Setup([](TimelineModel& m) {
        Clip& c = addClip(m, 0.0, 2.0);
        c.opacity.keyframed = true;
        c.opacity.keys = {{0.0, 2.0}, {2.0, 2.0}};
    }) << 1.0 << QList<float>{1.0f};
    // This row and the next fix the limit: a layer is dropped strictly below 0.001 and kept at the
    // value itself.
    QTest::newRow("below 0.001 is dropped")
        << Setup([](TimelineModel& m) { addClip(m, 0.0, 2.0).opacity.base = 0.0005; }) << 1.0
        << QList<float>{};
    QTest::newRow("exactly 0.001 is drawn")
        << Setup([](TimelineModel& m) { addClip(m, 0.0, 2.0).opacity.base = 0.001; }) << 1.0
        << QList<float>{0.001f};
    QTest::newRow("hidden track draws nothing") << Setup([](TimelineModel& m) {
        m.videoTracks[1].hidden = true;
        addClip(m, 0.0, 2.0, 1);
    }) << 1.0 << QList<float>{};
    QTest::newRow("audio clips draw nothing")
        << Setup([](TimelineModel& m) { addClip(m, 0.0, 2.0, 0, ClipType::Audio); }) << 1.0 << QList<float>{};
    // A clip covers its start but not its end, so at a cut the earlier clip is already gone when
    // the next one begins.
    QTest::newRow("end of a clip is outside it")
        << Setup([](TimelineModel& m) { addClip(m, 0.0, 2.0); }) << 2.0 << QList<float>{};
}

void TestRenderLayerBuilder::opacities() {
    QFETCH(Setup, setup);
    QFETCH(double, playhead);
    QFETCH(QList<float>, expected);
    TimelineModel model = project();
    setup(model);
    const std::vector<RenderLayer> layers = build(model, playhead);
    // The count is compared first because a failed QCOMPARE leaves the function, which keeps the
    // loop from indexing past the layers.
    QCOMPARE(int(layers.size()), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(std::abs(layers[std::size_t(i)].opacity - expected[i]) < 1e-4,
                 qPrintable(QString::number(layers[std::size_t(i)].opacity)));
}

// Clips are added in an order that matches neither track nor start time, so insertion order cannot
// pass by accident. Lower tracks come first, and within track 0 the clip starting at 0.5 precedes
// the one starting at 1.0.
void TestRenderLayerBuilder::drawingOrderIsTrackThenStart() {
    TimelineModel model = project(3);
    const int top = addClip(model, 0.0, 5.0, 2).id;
    const int late = addClip(model, 1.0, 4.0, 0).id;
    const int early = addClip(model, 0.5, 4.0, 0).id;
    const int middle = addClip(model, 0.0, 5.0, 1).id;
    std::map<int, VideoFramePtr> frames;
    for (int id : {top, late, early, middle})
        frames[id] = frameAt(double(id)); // the pts names the clip
    ClipLayerEvaluator::ImageCache cache;
    const auto layers = RenderLayerBuilder::build(model, 2.0, frames, {}, cache);
    QList<int> order;
    for (const RenderLayer& layer : layers)
        order.append(int(layer.frame->pts));
    QCOMPARE(order, (QList<int>{early, late, middle, top}));
}

// Runs the same clip with the tracker off and on. The clip's own transform must be equal in both
// runs, and when off the track fields must be neutral (offset and rotation 0, scale 1, mode none)
// although the tracker holds other values.
void TestRenderLayerBuilder::trackerOnlyWhenEnabled() {
    for (bool enabled : {false, true}) {
        TimelineModel model = project();
        Clip& clip = addClip(model, 0.0, 2.0);
        clip.posX.base = 10.0;
        clip.scaleX.base = 2.0;
        clip.autoScale.base = 1.5;
        clip.rotation.base = 30.0;
        clip.tracker.enabled = enabled;
        clip.tracker.active = ClipTracker::ActionCenterObject;
        clip.tracker.offsetX.base = 40.0;
        clip.tracker.offsetY.base = -20.0;
        clip.tracker.scale.base = 1.25;
        clip.tracker.rotation.base = 5.0;
        const auto layers = build(model, 1.0);
        QCOMPARE(layers.size(), std::size_t(1));
        const RenderLayer& layer = layers[0];
        QCOMPARE(layer.posX, 10.0f);
        // Auto scale multiplies both axes: 2.0 * 1.5 = 3 across, and the untouched vertical scale
        // gives 1.5.
        QCOMPARE(layer.scaleX, 3.0f);
        QCOMPARE(layer.scaleY, 1.5f);
        QCOMPARE(layer.rotation, 30.0f);
        QCOMPARE(layer.trackX, enabled ? 40.0f : 0.0f);
        QCOMPARE(layer.trackY, enabled ? -20.0f : 0.0f);
        QCOMPARE(layer.trackScale, enabled ? 1.25f : 1.0f);
        QCOMPARE(layer.trackRotation, enabled ? 5.0f : 0.0f);
        QCOMPARE(layer.trackMode,
                 enabled ? int(RenderLayer::TrackCenterObject) : int(RenderLayer::TrackNone));
    }
}

// Follows one mask from clip coordinates to canvas pixels: its centre is scaled, rotated with the
// clip, then moved by the clip position from the canvas centre at (500, 250). The second, default
// mask shows the values an unset mask gets.
void TestRenderLayerBuilder::masksOnTheCanvas() {
    TimelineModel model = project();
    model.projectSettings.width = 1000;
    model.projectSettings.height = 500;
    Clip& clip = addClip(model, 0.0, 2.0);
    clip.posX.base = 50.0;
    clip.posY.base = 20.0;
    clip.scaleX.base = 2.0;
    clip.scaleY.base = -1.0;
    clip.rotation.base = 90.0;
    // Tracking off: the tracker's scale still scales the mask, its offset does not move it.
    clip.tracker.scale.base = 0.5;
    clip.tracker.offsetX.base = 300.0;
    ClipMask mask;
    mask.type = ClipMask::Ellipse;
    mask.inverted = true;
    mask.centerX.base = 10.0;
    mask.centerY.base = 4.0;
    mask.width.base = 100.0;
    mask.height.base = 0.01;
    mask.rotation.base = 15.0;
    mask.feather.base = 8.0;
    clip.masks = {mask, ClipMask()};

    const auto layers = build(model, 1.0);
    QCOMPARE(layers.size(), std::size_t(1));
    QCOMPARE(layers[0].masks.size(), std::size_t(2));
    const RenderMaskState& m = layers[0].masks[0];
    // sx = 1, sy = -0.5; (cx, cy) = (10, -2) turned by 90 degrees = (2, 10).
    QCOMPARE(m.type, 1);
    QVERIFY(m.inverted);
    QVERIFY(std::abs(m.center[0] - (500.0f + 50.0f + 2.0f)) < 1e-3);
    QVERIFY(std::abs(m.center[1] - (250.0f + 20.0f + 10.0f)) < 1e-3);
    // Sizes use the magnitude of the scale, so the negative vertical scale does not give a
    // negative height. 0.01 * 0.5 = 0.005 is raised to the minimum of 0.1.
    QCOMPARE(m.size[0], 100.0f);
    QCOMPARE(m.size[1], 0.1f);
    // Clip and mask rotation add up, 90 + 15 = 105 degrees, and are passed on in radians with the
    // sign reversed.
    QVERIFY(std::abs(m.rotation - float(-(105.0 * std::numbers::pi / 180.0))) < 1e-5);
    // Feather is scaled by the mean of the two scale magnitudes: 8 * (1 + 0.5) / 2 = 6.
    QCOMPARE(m.feather, 6.0f);
    QCOMPARE(layers[0].masks[1].type, 0);
    // The feather of a default mask comes out as 0.001 and not as zero.
    QCOMPARE(layers[0].masks[1].feather, 0.001f);
}

// Puts twelve effects on one clip and expects ten render effects in the same order. The disabled
// blur is left out, and the corner pin becomes a property of the layer instead of an entry in the
// list.
void TestRenderLayerBuilder::effectTypeMapping() {
    TimelineModel model = project();
    Clip& clip = addClip(model, 0.0, 2.0);
    ClipEffect chroma = effectOfType(EffectType::ChromaKey);
    chroma.chromaR.base = 0.25;
    chroma.similarity.keyframed = true;
    chroma.similarity.keys = {{0.0, 0.0}, {2.0, 1.0}};
    ClipEffect blur = effectOfType(EffectType::Blur);
    blur.blurRadius.base = 7.0;
    ClipEffect pixelate = effectOfType(EffectType::Pixelate);
    pixelate.pixelSize.base = 3.0;
    ClipEffect disabled = effectOfType(EffectType::Blur);
    disabled.enabled = false;
    ClipEffect native = effectOfType(EffectType::NativeVideoPlugin);
    native.nativePath = QStringLiteral("/plugins/fx.so");
    ClipEffect warp = effectOfType(EffectType::Warp);
    warp.warpStyle = 2;
    warp.warpAmount.base = -40.0;
    clip.effects = {chroma,
                    blur,
                    disabled,
                    pixelate,
                    effectOfType(EffectType::CustomShader), // no shader path
                    effectOfType(4),
                    effectOfType(EffectType::Vst3Plugin),
                    effectOfType(EffectType::NativeVideoPlugin), // no plug-in path
                    effectOfType(7),
                    native,
                    warp,
                    effectOfType(EffectType::CornerPin)};

    const auto layers = build(model, 1.5);
    QCOMPARE(layers.size(), std::size_t(1));
    const std::vector<RenderEffect>& e = layers[0].effects;
    QList<int> types;
    for (const RenderEffect& effect : e)
        types.append(effect.type);
    // A native effect with a path maps to 4, while one without a path becomes 6, a warp with
    // amount 0. It therefore keeps its place in the list, and the indexes below rely on that.
    QCOMPARE(types, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 4, 6}));
    QCOMPARE(e[0].ckColor[0], 0.25f);
    // The keys run from 0 at 0 s to 1 at 2 s, so 1.5 s into the clip gives 0.75.
    QCOMPARE(e[0].ckSimilarity, 0.75f);
    QCOMPARE(e[1].blurRadius, 7.0f);
    QCOMPARE(e[2].pixelSize, 3.0f);
    QVERIFY(e[3].shaderPath.isEmpty());
    QVERIFY(e[3].spectrum.empty());
    QCOMPARE(e[6].warpAmount, 0.0f); // a native effect without a plug-in changes nothing
    QCOMPARE(e[8].pluginPath, QStringLiteral("/plugins/fx.so"));
    QCOMPARE(e[8].time, 1.5f);
    QCOMPARE(e[9].warpStyle, 2);
    QCOMPARE(e[9].warpAmount, -40.0f);
    QVERIFY(layers[0].hasCornerPin);
}

// The corners come from the last pin alone and are not summed or blended: 9 replaces 5 where
// adding would give 14. The first array slot holds cpTLx and the last holds cpBRy.
void TestRenderLayerBuilder::lastCornerPinWins() {
    TimelineModel model = project();
    Clip& clip = addClip(model, 0.0, 2.0);
    ClipEffect first = effectOfType(EffectType::CornerPin);
    first.cpTLx.base = 5.0;
    ClipEffect second = effectOfType(EffectType::CornerPin);
    second.cpTLx.base = 9.0;
    second.cpBRy.base = -3.0;
    clip.effects = {first, second};
    const auto layers = build(model, 1.0);
    QVERIFY(layers[0].hasCornerPin);
    QCOMPARE(layers[0].cornerPin[0], 9.0f);
    QCOMPARE(layers[0].cornerPin[7], -3.0f);
    QVERIFY(layers[0].effects.empty());
}

// Builds twice with one shared cache, first without audio and then with two analysed clips. The
// temporary directory has to outlive the builds, because the image parameter is read from the file
// in it.
void TestRenderLayerBuilder::customShaderAudioAndParameters() {
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("param.png"));
    QImage(4, 2, QImage::Format_RGB32).save(picture);

    TimelineModel model = project();
    Clip& clip = addClip(model, 1.0, 4.0);
    ClipEffect shader = effectOfType(EffectType::CustomShader);
    shader.shaderPath = QStringLiteral("/shaders/glow.frag");
    shader.customParams[QStringLiteral("amount")].keyframed = true;
    shader.customParams[QStringLiteral("amount")].keys = {{0.0, 0.0}, {2.0, 1.0}};
    const int imageMedia = model.addMedia(picture, 5.0);
    shader.imageParams[QStringLiteral("overlay")] = imageMedia;
    // An id of -1 and an id with no media entry must both be left out of the images, so just the
    // overlay remains.
    shader.imageParams[QStringLiteral("none")] = -1;
    shader.imageParams[QStringLiteral("missing")] = 999;
    clip.effects = {shader, shader};
    const int clipId = clip.id;

    ClipLayerEvaluator::ImageCache cache;
    auto layers = RenderLayerBuilder::build(model, 2.0, framesForAll(model), {}, cache);
    const RenderEffect& silent = layers[0].effects[0];
    // The shader's time is the playhead on the timeline, 2.0, whereas parameter keys count from
    // the clip's start at 1.0: one second in, the ramp from 0 to 1 over 2 s stands at 0.5.
    QCOMPARE(silent.time, 2.0f);
    QCOMPARE(silent.params.at(QStringLiteral("amount")), 0.5f);
    QCOMPARE(silent.audio[0], 0.0f);
    QCOMPARE(silent.spectrum, std::vector<float>(64, 0.0f));
    QCOMPARE(silent.images.size(), std::size_t(1));
    QCOMPARE(silent.images.at(QStringLiteral("overlay"))->format(), QImage::Format_RGBA8888);
    // Both copies of the shader use the same picture, yet the cache holds a single image.
    QCOMPARE(cache.size(), std::size_t(1));

    // Two analysed audio clips under the playhead: the element-wise maximum; mute does not matter.
    Clip& quiet = addClip(model, 0.0, 5.0, 0, ClipType::Audio);
    analysedAudio(model, quiet, 0.25f);
    Clip& loud = addClip(model, 1.5, 3.0, 1, ClipType::Audio);
    analysedAudio(model, loud, 0.5f);
    model.audioTracks = QList<TimelineModel::TrackState>(2);
    model.audioTracks[1].muted = true;
    // Assigning to layers destroys the old ones, so silent must not be used from here on.
    layers = RenderLayerBuilder::build(model, 2.0, framesForAll(model), {}, cache);
    QCOMPARE(layers.size(), std::size_t(1));
    const RenderEffect& reactive = layers[0].effects[1];
    // Low rises with the index: quiet at frame 120 gives 30, loud at frame 30 gives 15.
    QCOMPARE(reactive.audio[0], 30.0f);
    // Mid and high come from the loud clip, 0.5 and 0.5 * 2 = 1.0, while low came from the quiet
    // one, so the maximum is taken per value and not by picking one clip.
    QCOMPARE(reactive.audio[1], 0.5f);
    QCOMPARE(reactive.audio[2], 1.0f);
    QCOMPARE(reactive.spectrum, std::vector<float>(64, 0.5f));
    QCOMPARE(layers[0].effects[0].audio[1], 0.5f);
    // The clip is fetched by id because the added audio clips may have moved the list that the
    // earlier reference points into.
    QCOMPARE(model.findClip(clipId)->effects.size(), 2);
}

// The index must follow the audio clip's speed and source start: 4 - 1 * 1 = 3 s, times 60, is
// 180. Played forwards, the same clip would read 5 s, entry 300.
void TestRenderLayerBuilder::reversedAudioClipReadsItsOwnSourceTime() {
    TimelineModel model = project();
    Clip& video = addClip(model, 0.0, 4.0);
    ClipEffect shader = effectOfType(EffectType::CustomShader);
    shader.shaderPath = QStringLiteral("/shaders/glow.frag");
    video.effects = {shader};
    Clip& reversed = addClip(model, 0.0, 4.0, 0, ClipType::Audio);
    reversed.sourceIn = 4.0;
    reversed.speed = -1.0;
    analysedAudio(model, reversed, 1.0f);
    // One second in, a reversed clip from 4 s plays source 3 s: analysis frame 180.
    const auto layers = build(model, 1.0);
    QCOMPARE(layers[0].effects[0].audio[0], 180.0f);
}

// Covers three ways to lack a usable frame: no entry in the map, an entry marked invalid, and a
// valid entry without pixels. Only the clip with pts 7 may come through.
void TestRenderLayerBuilder::clipsWithoutUsableFramesYieldNoLayer() {
    TimelineModel model = project();
    const int none = addClip(model, 0.0, 2.0, 0).id;
    const int invalid = addClip(model, 0.0, 2.0, 1).id;
    const int empty = addClip(model, 0.0, 2.0, 1).id;
    const int good = addClip(model, 0.0, 2.0, 1).id;
    std::map<int, VideoFramePtr> frames;
    auto bad = std::make_shared<VideoFrame>(*frameAt(0.0));
    bad->valid = false;
    frames[invalid] = bad;
    auto blank = std::make_shared<VideoFrame>(*frameAt(0.0));
    blank->pixels.clear();
    frames[empty] = blank;
    frames[good] = frameAt(7.0);
    // This key matches no clip in the model, so its frame must not produce a layer.
    frames[none + 100] = frameAt(1.0);
    ClipLayerEvaluator::ImageCache cache;
    const auto layers = RenderLayerBuilder::build(model, 1.0, frames, {}, cache);
    QCOMPARE(layers.size(), std::size_t(1));
    QCOMPARE(layers[0].frame->pts, 7.0);
}

// While the held frame is active it replaces the map's frame for the clip with the given id, and
// other clips keep theirs. With the flag off, the same id and frame have no effect.
void TestRenderLayerBuilder::heldFrameWhileDragging() {
    TimelineModel model = project();
    const int edited = addClip(model, 0.0, 2.0, 0).id;
    const int other = addClip(model, 0.0, 2.0, 1).id;
    std::map<int, VideoFramePtr> frames{{edited, frameAt(1.0)}, {other, frameAt(2.0)}};
    const RenderLayerBuilder::HeldFrame dragging{true, edited, frameAt(0.5)};
    ClipLayerEvaluator::ImageCache cache;
    auto layers = RenderLayerBuilder::build(model, 1.0, frames, dragging, cache);
    // The edited clip is on track 0 and therefore first in drawing order; the other clip follows
    // at index 1.
    QCOMPARE(layers[0].frame->pts, 0.5);
    QCOMPARE(layers[1].frame->pts, 2.0);
    const RenderLayerBuilder::HeldFrame released{false, edited, frameAt(0.5)};
    layers = RenderLayerBuilder::build(model, 1.0, frames, released, cache);
    QCOMPARE(layers[0].frame->pts, 1.0);
}

// Runs without a GUI application, which is enough because the tests use QImage but open no window.
// The moc include below is needed since the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestRenderLayerBuilder)
#include "tst_renderlayerbuilder.moc"
