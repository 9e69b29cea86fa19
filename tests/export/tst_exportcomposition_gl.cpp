/*
 * Renders single frames of small projects with ExportFrameRenderer, on the GPU through GpuRender
 * and on the CPU through cpuRender, and checks the RGBA pixels. The tests cover transitions,
 * agreement of the two paths, the chain of effect passes with its alternating targets, effects
 * that are left out, and the lifetime of textures and of the GL context. Expected colours are
 * worked out by hand and compared with near(), while whole pictures are compared by psnr() or byte
 * for byte. Each GPU test checks that initialisation succeeded or that the GPU was used, except
 * where a second renderer is made after such a check.
 */
#include "ExportProjectFixture.h"
#include "export/ExportCpuCompositor.h"
#include "export/ExportFrameRenderer.h"

#include "../viewer/TestFiles.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QRadialGradient>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <thread>

using namespace ExportProjectFixture;

// Lets a ClipEffect travel through a test data column, as effectsThatDrawNothingLeaveTheLayer
// needs. The macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(ClipEffect)

namespace {

constexpr int W = 320;
constexpr int H = 180;

using Picture = std::vector<std::uint8_t>;

QColor colourAt(const Picture& p, int x, int y) {
    const std::uint8_t* px = pixel(p, W, x, y);
    return QColor(px[0], px[1], px[2], px[3]);
}

// Alpha is not compared, so tests that care about it read alpha() or use QCOMPARE on the full
// colour. The default of 2 absorbs 8-bit rounding, which differs between the paths.
bool near(const QColor& a, const QColor& b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Returns a QByteArray because that converts to the const char* message which QVERIFY2 expects.
QByteArray describe(const QColor& c) {
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha())
        .toUtf8();
}

// Peak signal to noise of the colour channels.
double psnr(const Picture& a, const Picture& b) {
    // Both pictures must have the same size, since a's length also bounds the reads from b. Alpha,
    // the fourth byte, is left out.
    double squared = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.size(); i += 4) {
        for (std::size_t c = 0; c < 3; ++c) {
            const double d = double(a[i + c]) - double(b[i + c]);
            squared += d * d;
            ++count;
        }
    }
    const double mse = squared / double(count);
    // Equal pictures would divide by zero, so they get 99, above the limits used here. A uniform
    // error of 4 steps has a mean square of 16 and gives about 36 dB.
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The format follows from the suffix in the name. The tests use .png, which keeps colour and alpha
// exactly.
QString savePicture(const QTemporaryDir& dir, const QString& name, const QImage& image) {
    const QString path = dir.filePath(name);
    image.save(path);
    return path;
}

QString solidPicture(const QTemporaryDir& dir, const QString& name, const QColor& colour) {
    QImage image(16, 16, QImage::Format_RGBA8888);
    image.fill(colour);
    return savePicture(dir, name, image);
}

ClipEffect customShader(const QString& path) {
    ClipEffect effect;
    effect.type = EffectType::CustomShader;
    effect.shaderPath = path;
    return effect;
}

// Renders single frames of a project on the GPU path, on this thread.
struct GpuRender {
    // The surface is declared before the renderer because the renderer's constructor takes the
    // pointer, and because members are destroyed in reverse order, so the surface outlives its
    // user.
    explicit GpuRender(const TimelineModel& model)
        : surface(ExportGpuCompositor::createSurface()), renderer(model, W, H, surface.get()) {
        // Whether the GPU path is available. Tests check it first, since the renderer falls back
        // to the CPU and a picture alone would not show which path made it.
        ready = renderer.initialize();
    }
    ~GpuRender() { renderer.tearDown(); }

    // One complete frame; the renderer stays usable, so a test can call this for several times in
    // a row and see what is kept between frames.
    Picture at(double t) {
        Picture frame;
        renderer.startFrame(t);
        renderer.renderFrame(t, frame);
        renderer.endFrame();
        return frame;
    }

    std::unique_ptr<QOffscreenSurface> surface;
    ExportFrameRenderer renderer;
    bool ready = false;
};

Picture cpuRender(const TimelineModel& model, double t) {
    // Without a surface and without initialize() the renderer composes on the CPU, so no GL
    // teardown is needed either.
    ExportFrameRenderer renderer(model, W, H, nullptr);
    Picture frame;
    renderer.startFrame(t);
    renderer.renderFrame(t, frame);
    renderer.endFrame();
    return frame;
}

} // namespace

class TestExportComposition : public QObject {
    Q_OBJECT

private slots:
    void overlapCrossFadesToThePartsColour();
    void dipToBlackReachesBlackAtTheCut_data();
    void dipToBlackReachesBlackAtTheCut();
    void gpuAndCpuComposeAlike();
    void passesAreUprightAndDoNotBlend();
    void warpIsUprightInALaterPass();
    void threeCustomPassesAlternateTargets();
    void failingPassIsLeftOut();
    void slowVisualizerIsLeftOutAndSaidOnce();
    void imageParametersAndLookupTableBindToUnits2To4();
    void effectsThatDrawNothingLeaveTheLayer_data();
    void effectsThatDrawNothingLeaveTheLayer();
    void emptyFrameIsTransparentBlack();
    void layerTexturesFollowActiveClips();
    void contextLivesOnTheExportThread();
    void withoutAContextTheCpuComposes();
    void aBottomLayerWithOneTranslucentTexelIsComposed_data();
    void aBottomLayerWithOneTranslucentTexelIsComposed();
};

void TestExportComposition::overlapCrossFadesToThePartsColour() {
    TimelineModel model = project();
    // Red ends at 5 s and blue starts at 4 s, so the overlap is one second long and 4.25 s is a
    // quarter of the way through.
    addColourClip(model, Qt::red, 0.0, 5.0);
    addColourClip(model, Qt::blue, 4.0, 4.0);
    GpuRender gpu(model);
    QVERIFY(gpu.ready);
    // Red at 0.75 over black, then blue at 0.25 over that.
    const QColor expected(143, 0, 64);
    const QColor shown = colourAt(gpu.at(4.25), W / 2, H / 2);
    QVERIFY2(near(shown, expected), describe(shown));
    QVERIFY(near(colourAt(cpuRender(model, 4.25), W / 2, H / 2), expected));
}

void TestExportComposition::dipToBlackReachesBlackAtTheCut_data() {
    QTest::addColumn<double>("t");
    QTest::addColumn<QColor>("expected");
    // A quarter of a second before the cut red is at half strength, 255 * 0.5 = 128; blue mirrors
    // this after the cut.
    QTest::newRow("half way down") << 3.75 << QColor(128, 0, 0);
    QTest::newRow("at the cut") << 4.0 << QColor(0, 0, 0);
    QTest::newRow("half way up") << 4.25 << QColor(0, 0, 128);
    QTest::newRow("after") << 5.0 << QColor(0, 0, 255);
}

void TestExportComposition::dipToBlackReachesBlackAtTheCut() {
    QFETCH(double, t);
    QFETCH(QColor, expected);
    TimelineModel model = project();
    // The clips touch at 4 s without overlapping, so each side shows only its own clip, dimmed
    // towards the cut.
    addColourClip(model, Qt::red, 0.0, 4.0).outTransition.type = ClipTransition::DipToBlack;
    addColourClip(model, Qt::blue, 4.0, 4.0).inTransition.type = ClipTransition::DipToBlack;
    GpuRender gpu(model);
    QVERIFY(gpu.ready);
    const QColor shown = colourAt(gpu.at(t), W / 2, H / 2);
    QVERIFY2(near(shown, expected), describe(shown));
}

void TestExportComposition::gpuAndCpuComposeAlike() {
    QTemporaryDir dir;
    // A soft red-to-yellow disc on a green screen.
    QImage picture(W, H, QImage::Format_RGBA8888);
    picture.fill(Qt::green);
    {
        // The inner scope ends the painter before the picture is saved.
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        QRadialGradient gradient(QPointF(W / 2.0, H / 2.0), 80);
        gradient.setColorAt(0.0, QColor(255, 230, 40));
        gradient.setColorAt(1.0, QColor(200, 20, 20));
        painter.setBrush(gradient);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(W / 2.0, H / 2.0), 80, 80);
    }
    TimelineModel layered = project(2);
    addColourClip(layered, QColor(40, 60, 200), 0.0, 2.0, 0);
    Clip& clip = addClip(layered, savePicture(dir, "disc.png", picture), 0.0, 2.0, 1);
    // Rotation, unequal scales, an offset, a feathered mask and a key together make both paths
    // resample and blend along soft edges, where they are most likely to differ.
    clip.rotation = AnimatableProperty(30.0);
    clip.scaleX = AnimatableProperty(0.8);
    clip.scaleY = AnimatableProperty(0.9);
    clip.posX = AnimatableProperty(12.0);
    ClipMask ellipse;
    ellipse.type = ClipMask::Ellipse;
    ellipse.width = AnimatableProperty(160.0);
    ellipse.height = AnimatableProperty(120.0);
    ellipse.feather = AnimatableProperty(25.0);
    clip.masks = {ellipse};
    clip.effects = {ClipEffect{}}; // chroma key on green

    GpuRender gpu(layered);
    QVERIFY(gpu.ready);
    const Picture onGpu = gpu.at(1.0);
    const Picture onCpu = cpuRender(layered, 1.0);
    const double quality = psnr(onGpu, onCpu);
    // 35 dB allows a root mean square error of about 4.5 steps of 255, enough for different
    // filtering but not for a shifted or flipped layer.
    QVERIFY2(quality >= 35.0, qPrintable(QString::number(quality)));
    // The keyed-out screen shows the colour below; the disc's middle is warm.
    QVERIFY(near(colourAt(onGpu, 5, 5), QColor(40, 60, 200)));
    // The point is moved 12 pixels to the right to follow posX, so it lies at the middle of the
    // disc.
    QVERIFY(colourAt(onGpu, W / 2 + 12, H / 2).red() > 200);
}

void TestExportComposition::passesAreUprightAndDoNotBlend() {
    QTemporaryDir dir;
    QImage picture(W, H, QImage::Format_RGBA8888);
    picture.fill(QColor(0, 0, 255, 128));
    // Red above and blue below make a vertical flip visible, and half alpha makes blending
    // visible.
    for (int y = 0; y < H / 2; ++y)
        for (int x = 0; x < W; ++x)
            picture.setPixelColor(x, y, QColor(255, 0, 0, 128));
    TimelineModel model = project();
    Clip& clip = addClip(model, savePicture(dir, "halves.png", picture), 0.0, 2.0);
    ClipEffect identityPixelate;
    identityPixelate.type = EffectType::Pixelate;
    // Blocks of one pixel change nothing, and neither does the warp with its default values, yet
    // both still run as passes, as the count below confirms.
    identityPixelate.pixelSize = AnimatableProperty(1.0);
    ClipEffect identityWarp;
    identityWarp.type = EffectType::Warp;
    clip.effects = {identityPixelate, identityWarp};
    GpuRender gpu(model);
    QVERIFY(gpu.ready);
    const Picture frame = gpu.at(1.0);
    // Without this check the colours would also pass if both effects had been skipped.
    QCOMPARE(gpu.renderer.gpuCompositor()->lastPassCount(), 2);
    // Half alpha stays half: a blending pass would have squared it.
    QVERIFY2(near(colourAt(frame, 10, 10), QColor(128, 0, 0)), describe(colourAt(frame, 10, 10)));
    QVERIFY2(near(colourAt(frame, 10, H - 10), QColor(0, 0, 128)), describe(colourAt(frame, 10, H - 10)));
}

void TestExportComposition::warpIsUprightInALaterPass() {
    QTemporaryDir dir;
    QImage picture(W, H, QImage::Format_RGBA8888);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        painter.fillRect(0, 0, W, H / 3, Qt::red);
        painter.fillRect(0, 2 * H / 3, W, H / 3, Qt::blue);
    }
    ClipEffect arc;
    arc.type = EffectType::Warp;
    arc.warpStyle = 3;
    arc.warpAmount = AnimatableProperty(80.0);
    // A pass that only copies. It makes the warp the second pass, which reads the copy's output
    // instead of the layer itself.
    const ClipEffect identity = customShader(
        writeTestFile(dir, "copy.frag", "void main() { gl_FragColor = texture2D(texRGB, vTexCoord); }\n"));

    TimelineModel model = project();
    const QString path = savePicture(dir, "bands.png", picture);
    addClip(model, path, 0.0, 2.0).effects = {arc};
    TimelineModel later = project();
    addClip(later, path, 0.0, 2.0).effects = {identity, arc};
    GpuRender first(model);
    GpuRender second(later);
    QVERIFY(first.ready && second.ready);
    const Picture alone = first.at(1.0);
    // The warp must bend the picture the same way as first and as second pass. If only one of them
    // had the vertical axis reversed, red and blue would change places.
    const double quality = psnr(alone, second.at(1.0));
    QVERIFY2(quality > 40.0, qPrintable(QString::number(quality)));
    // The arc bends the picture down in the middle and leaves its sides.
    QVERIFY(near(colourAt(alone, W / 2, 2), QColor(0, 0, 0)));
    QVERIFY(near(colourAt(alone, W / 2, H - 2), QColor(0, 0, 255)));
    QVERIFY(near(colourAt(alone, 1, 2), QColor(255, 0, 0)));
}

void TestExportComposition::threeCustomPassesAlternateTargets() {
    QTemporaryDir dir;
    // The first pass ignores its input, the second copies red into green, the third doubles green
    // into blue. The result 64, 64, 128 needs all three in this order: 0.25 * 255 = 64, and twice
    // that is 128.
    writeTestFile(dir, "pkg/one.frag", "void main() { gl_FragColor = vec4(0.25, 0.0, 0.0, 1.0); }\n");
    writeTestFile(
        dir, "pkg/two.frag",
        "void main() { vec4 c = texture2D(texRGB, vTexCoord); gl_FragColor = vec4(c.r, c.r, 0.0, 1.0); }\n");
    writeTestFile(dir, "pkg/three.frag",
                  "void main() { vec4 c = texture2D(texRGB, vTexCoord); gl_FragColor = vec4(c.rg, c.g * 2.0, "
                  "1.0); }\n");
    const QString manifest =
        writeTestFile(dir, "pkg/manifest.json", R"({"passes": ["one.frag", "two.frag", "three.frag"]})");
    TimelineModel model = project();
    addColourClip(model, Qt::white, 0.0, 2.0).effects = {customShader(manifest)};
    GpuRender gpu(model);
    QVERIFY(gpu.ready);
    const QColor shown = colourAt(gpu.at(1.0), W / 2, H / 2);
    QVERIFY2(near(shown, QColor(64, 64, 128)), describe(shown));
    QCOMPARE(gpu.renderer.gpuCompositor()->lastPassCount(), 3);
    // The targets take turns starting with A, so three passes draw to A, B, A and the result lies
    // in A.
    QVERIFY(gpu.renderer.gpuCompositor()->lastDrawnFromTargetA());
    QCOMPARE(gpu.renderer.gpuCompositor()->passProgramCount(), 3);
}

void TestExportComposition::failingPassIsLeftOut() {
    QTemporaryDir dir;
    writeTestFile(dir, "pkg/one.frag", "void main() { gl_FragColor = vec4(0.5, 0.0, 0.0, 1.0); }\n");
    // Does not compile. The passes before and after it still have to run, and the third then reads
    // the first one's output: 0.5 in red is copied to green, giving 128, 128, 0.
    writeTestFile(dir, "pkg/two.frag", "void main() { this is not glsl }\n");
    writeTestFile(
        dir, "pkg/three.frag",
        "void main() { vec4 c = texture2D(texRGB, vTexCoord); gl_FragColor = vec4(c.r, c.r, 0.0, 1.0); }\n");
    const QString manifest =
        writeTestFile(dir, "pkg/manifest.json", R"({"passes": ["one.frag", "two.frag", "three.frag"]})");
    TimelineModel model = project();
    addColourClip(model, Qt::white, 0.0, 2.0).effects = {customShader(manifest)};
    GpuRender gpu(model);
    QVERIFY(gpu.ready);
    for (double t : {0.5, 1.0}) { // the broken pass is tried again, and fails again
        const QColor shown = colourAt(gpu.at(t), W / 2, H / 2);
        QVERIFY2(near(shown, QColor(128, 128, 0)), describe(shown));
        QCOMPARE(gpu.renderer.gpuCompositor()->lastPassCount(), 2);
        // Two passes were drawn, A then B. A failed pass must not switch targets, or the next one
        // would read a target that the first pass did not write.
        QVERIFY(!gpu.renderer.gpuCompositor()->lastDrawnFromTargetA());
    }
    // Only the two programs that work are counted, even after two attempts at the broken one.
    QCOMPARE(gpu.renderer.gpuCompositor()->passProgramCount(), 2);
}

void TestExportComposition::imageParametersAndLookupTableBindToUnits2To4() {
    QTemporaryDir dir;
    QByteArray cube = "LUT_3D_SIZE 2\n";
    // A table of size 2 has 2 * 2 * 2 = 8 entries. All are the same, so any lookup gives green
    // 0.5, whatever the coordinate or filtering.
    for (int i = 0; i < 8; ++i)
        cube += "0.0 0.5 0.0\n";
    writeTestFile(dir, "pkg/grade.cube", cube);
    writeTestFile(dir, "pkg/look.frag",
                  "uniform sampler2D imgA;\nuniform sampler2D imgB;\nuniform sampler3D lut;\n"
                  "void main() {\n"
                  "    float a = texture2D(imgA, vec2(0.5)).r;\n"
                  "    float b = texture2D(imgB, vec2(0.5)).b;\n"
                  "    float l = texture3D(lut, vec3(0.5)).g;\n"
                  "    gl_FragColor = vec4(a, l, b, 1.0);\n"
                  "}\n");
    const QString manifest = writeTestFile(dir, "pkg/manifest.json",
                                           R"({"passes": ["look.frag"], "assets": {"lut": "grade.cube"}})");
    TimelineModel model = project();
    const int red = model.addMedia(solidPicture(dir, "red.png", Qt::red), 5.0);
    const int blue = model.addMedia(solidPicture(dir, "blue.png", Qt::blue), 5.0);
    ClipEffect effect = customShader(manifest);
    // The shader reads red from imgA and blue from imgB, so swapped pictures would give 0 in both
    // channels instead of 255.
    effect.imageParams = {{"imgA", red}, {"imgB", blue}};
    addColourClip(model, Qt::black, 0.0, 2.0).effects = {effect};
    GpuRender gpu(model);
    QVERIFY(gpu.ready);
    const QColor shown = colourAt(gpu.at(1.0), W / 2, H / 2);
    QVERIFY2(near(shown, QColor(255, 128, 255)), describe(shown));

    // The pass left its textures bound: the two pictures on 2 and 3, the table on 4, unit 1 free.
    QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
    // Bindings belong to a texture unit, so the unit has to be made active before the query. Unit
    // 0 is selected again afterwards, and a result of 0 means that nothing is bound.
    auto boundOn = [&](int unit, GLenum binding) {
        GLint name = 0;
        gl->glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        gl->glGetIntegerv(binding, &name);
        gl->glActiveTexture(GL_TEXTURE0);
        return name;
    };
    QCOMPARE(boundOn(1, GL_TEXTURE_BINDING_2D), 0);
    QVERIFY(boundOn(2, GL_TEXTURE_BINDING_2D) != 0);
    QVERIFY(boundOn(3, GL_TEXTURE_BINDING_2D) != 0);
    QVERIFY(boundOn(2, GL_TEXTURE_BINDING_2D) != boundOn(3, GL_TEXTURE_BINDING_2D));
    QVERIFY(boundOn(4, GL_TEXTURE_BINDING_3D) != 0);
}

// The preview's rule: a visualizer that took too long for one frame is left
// out of that frame and the later ones, and the export says so once.
void TestExportComposition::slowVisualizerIsLeftOutAndSaidOnce() {
    QTemporaryDir dir;
    const QString slow = writeTestFile(dir, "visualizers/slow.frag", slowFragmentShader());
    TimelineModel model = project();
    addColourClip(model, Qt::white, 0.0, 2.0).effects = {customShader(slow)};
    GpuRender gpu(model);
    QVERIFY(gpu.ready);
    // Set before the first render, since the warning is expected there; the test fails if it never
    // comes.
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable("[Exporter] Shader effect " + slow + " skipped: took too long to draw"));
    for (double t : {0.5, 1.0}) {
        const QColor shown = colourAt(gpu.at(t), W / 2, H / 2);
        // With its only effect left out, the layer shows its own white, in the frame that was too
        // slow as well as in the next.
        QVERIFY2(near(shown, Qt::white), describe(shown));
        QCOMPARE(gpu.renderer.gpuCompositor()->lastPassCount(), 0);
    }
}

void TestExportComposition::effectsThatDrawNothingLeaveTheLayer_data() {
    QTest::addColumn<ClipEffect>("effect");
    ClipEffect plugin;
    plugin.type = EffectType::NativeVideoPlugin;
    plugin.nativePath = QStringLiteral("/nowhere/plugin.so");
    QTest::newRow("native plug-in that does not load") << plugin;
    // A sound effect on a picture clip has no pass to draw.
    ClipEffect vst;
    vst.type = EffectType::Vst3Plugin;
    QTest::newRow("sound plug-in") << vst;
    QTest::newRow("missing shader file") << customShader(QStringLiteral("/nowhere/shader.frag"));
    // The type alone, with the offsets at their defaults, so the corners stay where they are.
    ClipEffect pin;
    pin.type = EffectType::CornerPin;
    QTest::newRow("corner pin without offsets") << pin;
}

void TestExportComposition::effectsThatDrawNothingLeaveTheLayer() {
    QFETCH(ClipEffect, effect);
    QTemporaryDir dir;
    QImage picture(W, H, QImage::Format_RGBA8888);
    picture.fill(Qt::blue);
    // One yellow corner makes the picture asymmetric, so a mirrored or flipped layer would differ.
    QPainter(&picture).fillRect(0, 0, W / 3, H / 2, Qt::yellow);
    const QString path = savePicture(dir, "corner.png", picture);
    TimelineModel plain = project();
    addClip(plain, path, 0.0, 1.0).rotation = AnimatableProperty(15.0);
    // Copied after the clip is complete, so the two projects differ only in the effect.
    TimelineModel withEffect = plain;
    withEffect.clips.front().effects = {effect};
    GpuRender expected(plain);
    GpuRender actual(withEffect);
    QVERIFY(expected.ready && actual.ready);
    // Compares every byte without tolerance: an effect that draws nothing must not even cost a
    // resampling step.
    QCOMPARE(actual.at(0.5), expected.at(0.5));
    QCOMPARE(actual.renderer.gpuCompositor()->lastPassCount(), 0);
}

void TestExportComposition::emptyFrameIsTransparentBlack() {
    TimelineModel model = project();
    addColourClip(model, Qt::red, 1.0, 1.0);
    GpuRender gpu(model);
    QVERIFY(gpu.ready);
    // The clip starts at 1 s, so no layer is active at 0.5 s. The buffer still has its full size
    // of 320 * 180 * 4 = 230400 bytes.
    const Picture empty = gpu.at(0.5);
    QCOMPARE(empty.size(), std::size_t(W) * H * 4);
    QVERIFY(std::all_of(empty.begin(), empty.end(), [](std::uint8_t b) { return b == 0; }));
    // With a layer, uncovered pixels are opaque black.
    TimelineModel small = project();
    // At half width the layer covers about x = 80 to 240, so the pixel at 2, 2 lies outside it.
    addColourClip(small, Qt::red, 0.0, 1.0).scaleX = AnimatableProperty(0.5);
    GpuRender narrow(small);
    QCOMPARE(colourAt(narrow.at(0.5), 2, 2), QColor(0, 0, 0, 255));
}

void TestExportComposition::layerTexturesFollowActiveClips() {
    TimelineModel model = project();
    const QString red = GeneratedMedia::colorAddress(Qt::red);
    // Half width, so that every frame is composed rather than copied.
    for (int i = 0; i < 6; ++i)
        addClip(model, red, i * 1.0, 1.0).scaleX = AnimatableProperty(0.5);
    GpuRender gpu(model);
    QVERIFY(gpu.ready);
    // Ten frames for each of the six clips. Up to two textures may exist around a change of clip,
    // but they must not pile up towards six.
    for (int frame = 0; frame < 60; ++frame) {
        gpu.at(frame / 10.0);
        QVERIFY(gpu.renderer.gpuCompositor()->layerTextureCount() <= 2);
    }
    gpu.at(5.5);
    QCOMPARE(gpu.renderer.gpuCompositor()->layerTextureCount(), std::size_t(1));
}

void TestExportComposition::contextLivesOnTheExportThread() {
    TimelineModel model = project();
    addColourClip(model, Qt::red, 0.0, 1.0);
    // Qt makes offscreen surfaces on the GUI thread only; the context is the export thread's.
    std::unique_ptr<QOffscreenSurface> surface = ExportGpuCompositor::createSurface();
    bool usedGpu = false;
    Picture frame;
    std::thread exportThread([&] {
        // The renderer is constructed, initialised, used and torn down on this one thread, because
        // a GL context is current on one thread at a time. GpuRender would do all that on the
        // test's thread.
        ExportFrameRenderer renderer(model, W, H, surface.get());
        usedGpu = renderer.initialize();
        renderer.startFrame(0.5);
        renderer.renderFrame(0.5, frame);
        renderer.endFrame();
        renderer.tearDown();
    });
    // The join comes before frame and usedGpu are read, which makes the thread's writes visible
    // without a lock. The surface is still alive at this point.
    exportThread.join();
    QVERIFY(usedGpu);
    QCOMPARE(colourAt(frame, W / 2, H / 2), QColor(255, 0, 0, 255));
}

void TestExportComposition::withoutAContextTheCpuComposes() {
    TimelineModel model = project();
    addColourClip(model, Qt::red, 0.0, 1.0);
    // create() is never called on it, so it is not a valid surface for a context.
    QOffscreenSurface neverCreated;
    ExportFrameRenderer renderer(model, W, H, &neverCreated);
    // A failed initialize() must leave the renderer usable: the calls below still deliver the
    // frame, composed on the CPU.
    QVERIFY(!renderer.initialize());
    QVERIFY(!renderer.usesGpu());
    Picture frame;
    renderer.startFrame(0.5);
    renderer.renderFrame(0.5, frame);
    QCOMPARE(colourAt(frame, W / 2, H / 2), QColor(255, 0, 0, 255));
}

void TestExportComposition::aBottomLayerWithOneTranslucentTexelIsComposed_data() {
    QTest::addColumn<QPoint>("texel");
    // The first and the last texel catch an opacity check that misses an end of the picture; the
    // middle one catches a check of the borders only.
    QTest::newRow("first") << QPoint(0, 0);
    QTest::newRow("inside a row") << QPoint(13, 7);
    QTest::newRow("last") << QPoint(W - 1, H - 1);
}

// An opaque full-frame bottom layer is copied as it is; one texel short of
// opaque and it is composed, which writes that texel opaque.
void TestExportComposition::aBottomLayerWithOneTranslucentTexelIsComposed() {
    QFETCH(QPoint, texel);
    QImage image(W, H, QImage::Format_RGBA8888);
    image.fill(QColor(40, 90, 200));
    // 254 is the smallest possible step below opaque.
    image.setPixelColor(texel, QColor(40, 90, 200, 254));
    const QTemporaryDir dir;
    TimelineModel model = project();
    addClip(model, savePicture(dir, "nearly_opaque.png", image), 0.0, 1.0);
    const Picture frame = cpuRender(model, 0.5);
    // A plain copy would have kept 254 here; 255 shows that the layer was composed over the opaque
    // background.
    QCOMPARE(colourAt(frame, texel.x(), texel.y()).alpha(), 255);
    QCOMPARE(colourAt(frame, W / 2, H / 2), QColor(40, 90, 200, 255));
}

// Offscreen surfaces and GL contexts need a QGuiApplication, so the variant without a GUI will not
// do here.
QTEST_MAIN(TestExportComposition)
#include "tst_exportcomposition_gl.moc"
