/*
 * Draws small pictures through the CPU compositor and compares single pixels or whole buffers with
 * the expected result. The helpers fill an RGBA picture, wrap it in a layer as large as the frame,
 * compose a list of layers into a zeroed buffer and read a colour back. A layer is given the
 * address of its picture's bytes, so the picture must stay alive and unresized until composing is
 * done. The last test draws one scene along three routes and wants identical bytes from them.
 */
#include "ExportProjectFixture.h"
#include "export/ExportCpuCompositor.h"
#include "viewer/RenderEffect.h"

#include <QColor>
#include <QtTest>

using ExportProjectFixture::pixel;

namespace {

// Twice as wide as high, so a quarter turn leaves both sides of the frame uncovered, which the
// rotation test relies on.
constexpr int W = 40;
constexpr int H = 20;

using Picture = std::vector<std::uint8_t>;

// The colour bytes are stored as given, not multiplied by alpha.
Picture solid(const QColor& c, int alpha = 255) {
    Picture p(std::size_t(W) * H * 4);
    for (std::size_t i = 0; i < p.size(); i += 4) {
        p[i] = std::uint8_t(c.red());
        p[i + 1] = std::uint8_t(c.green());
        p[i + 2] = std::uint8_t(c.blue());
        p[i + 3] = std::uint8_t(alpha);
    }
    return p;
}

// The origin is the middle of the frame, so scaling and turning happen about the point (20, 10).
// Fields not set here keep their defaults.
RenderCmd layerOf(const Picture& picture) {
    RenderCmd layer;
    layer.width = W;
    layer.height = H;
    layer.pixels = picture.data();
    layer.originX = W / 2.0;
    layer.originY = H / 2.0;
    return layer;
}

// The buffer is zeroed first, so a pixel that no layer reaches reads back as alpha 0.
Picture compose(const std::vector<RenderCmd>& layers) {
    Picture out(std::size_t(W) * H * 4, 0);
    ExportCpuCompositor::compose(layers, W, H, out.data());
    return out;
}

// Alpha is carried along, so comparing with a QColor checks four channels at once.
QColor colourAt(const Picture& p, int x, int y) {
    const std::uint8_t* px = pixel(p, W, x, y);
    return QColor(px[0], px[1], px[2], px[3]);
}

// Centre and size are in output pixels, counted from the top left corner. The default feather of
// 0.001 gives an edge that is as good as hard.
ExportMask mask(int type, double cx, double cy, double w, double h, bool inverted = false,
                double feather = 0.001) {
    ExportMask m;
    m.type = type;
    m.inverted = inverted;
    m.centerX = cx;
    m.centerY = cy;
    m.width = w;
    m.height = h;
    m.feather = feather;
    return m;
}

} // namespace

class TestExportCpuCompositor : public QObject {
    Q_OBJECT

private slots:
    void bandsSplitTheRows_data();
    void bandsSplitTheRows();
    void alphaThresholdsAndBlending_data();
    void alphaThresholdsAndBlending();
    void featheredEllipseIsInsideAtItsCentre();
    void allMasksApply();
    void lastChromaKeyWins();
    void pixelateThenBlurInEitherOrder();
    void shaderAndPluginEffectsLeaveTheLayer();
    void rotationAndZeroCornerPin();
    void shortcutsDrawWhatEveryPixelWouldGet_data();
    void shortcutsDrawWhatEveryPixelWouldGet();
};

void TestExportCpuCompositor::bandsSplitTheRows_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<unsigned>("threads");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("lastFirstRow");
    // 1080 / 16 is 67 rows, rounded down. The sixteenth band starts at 15 x 67 = 1005 and takes
    // the 75 rows that are left.
    QTest::newRow("16 threads") << 1080 << 16u << 16 << 15 * 67;
    QTest::newRow("one thread") << 1080 << 1u << 1 << 0;
    // std::thread::hardware_concurrency may report 0, so a count of 0 must still give one band
    // with the whole height.
    QTest::newRow("none reported") << 1080 << 0u << 1 << 0;
    // 3 / 8 rounds down to 0 rows, so the first seven bands are empty and the eighth takes rows 0
    // to 2.
    QTest::newRow("fewer rows than threads") << 3 << 8u << 8 << 0;
}

void TestExportCpuCompositor::bandsSplitTheRows() {
    QFETCH(int, height);
    QFETCH(unsigned, threads);
    QFETCH(int, count);
    QFETCH(int, lastFirstRow);
    const auto bands = ExportCpuCompositor::bands(height, threads);
    QCOMPARE(int(bands.size()), count);
    // A band is its first row and the row after its last.
    QCOMPARE(bands.back(), ExportCpuCompositor::Band(lastFirstRow, height));
    // Each band has to begin where the one before it ended. Together with the check on the last
    // band this proves that no row is left out or drawn twice.
    int next = 0;
    for (const auto& [first, end] : bands) {
        QCOMPARE(first, next);
        next = end;
    }
    if (threads == 16u)
        QCOMPARE(bands.front().second, 67);
}

void TestExportCpuCompositor::alphaThresholdsAndBlending_data() {
    QTest::addColumn<float>("opacity");
    QTest::addColumn<QColor>("expected");
    // Plain blending would give a red of 200 x 0.995 = 199, so the full 200 shows that the layer
    // was written as opaque.
    QTest::newRow("nearly opaque is written opaque") << 0.995f << QColor(200, 0, 0, 255);
    // Half of red 200 is 100 and half of the blue 100 below is 50. The result stays opaque because
    // the ground is.
    QTest::newRow("half over the layer below") << 0.5f << QColor(100, 0, 50, 255);
    QTest::newRow("nearly transparent leaves it") << 0.0005f << QColor(0, 0, 100, 255);
}

void TestExportCpuCompositor::alphaThresholdsAndBlending() {
    QFETCH(float, opacity);
    QFETCH(QColor, expected);
    const Picture below = solid(QColor(0, 0, 100));
    const Picture above = solid(QColor(200, 0, 0));
    RenderCmd top = layerOf(above);
    top.opacity = opacity;
    const Picture out = compose({layerOf(below), top});
    QCOMPARE(colourAt(out, 5, 5), expected);
    // Pixels nothing reaches stay transparent black.
    QCOMPARE(colourAt(compose({}), 5, 5), QColor(0, 0, 0, 0));
}

void TestExportCpuCompositor::featheredEllipseIsInsideAtItsCentre() {
    const Picture red = solid(Qt::red);
    RenderCmd layer = layerOf(red);
    // The ellipse is 3 pixels high on either side of its centre, less than the feather of 4. The
    // centre must still be fully opaque, so the feather may not eat into it.
    layer.masks = {mask(1, 20, 10, 10, 6, false, 4.0)};
    const Picture out = compose({layer});
    QCOMPARE(colourAt(out, 20, 10), QColor(255, 0, 0, 255));
    QCOMPARE(colourAt(out, 0, 0).alpha(), 0);
    // Within the feather the layer fades.
    const QColor edge = colourAt(out, 26, 10);
    // Column 26 is just beyond the half width of 5 but within the feather. Over an empty output
    // the fade shows in the red value too.
    QVERIFY(edge.red() > 0 && edge.red() < 255);
}

void TestExportCpuCompositor::allMasksApply() {
    const Picture red = solid(Qt::red);
    RenderCmd layer = layerOf(red);
    // Nine normal masks cover the left half; the tenth, inverted, cuts a hole.
    for (int i = 0; i < 9; ++i)
        layer.masks.push_back(mask(0, 10, 10, 20, 20));
    // The hole spans 3 to 7 in both directions. It hides (5, 5) although the nine other masks let
    // that pixel through, while (15, 15) passes all ten.
    layer.masks.push_back(mask(0, 5, 5, 4, 4, true));
    const Picture out = compose({layer});
    QCOMPARE(colourAt(out, 15, 15).red(), 255);
    QCOMPARE(colourAt(out, 30, 15).alpha(), 0);
    QCOMPARE(colourAt(out, 5, 5).alpha(), 0);
}

void TestExportCpuCompositor::lastChromaKeyWins() {
    const Picture green = solid(Qt::green);
    RenderCmd layer = layerOf(green);
    // Red and green are swapped against the default key colour; the third component keeps its
    // default.
    RenderEffectExport keyRed;
    keyRed.type = RenderEffect::ChromaKey;
    keyRed.ckColor[0] = 1.0f;
    keyRed.ckColor[1] = 0.0f;
    RenderEffectExport keyGreen; // the default key colour
    keyGreen.type = RenderEffect::ChromaKey;
    // If both keys were applied, the green picture would vanish in either order. With the red key
    // last it must stay whole.
    layer.effects = {keyGreen, keyRed};
    QCOMPARE(colourAt(compose({layer}), 5, 5).green(), 255);
    layer.effects = {keyRed, keyGreen};
    QCOMPARE(colourAt(compose({layer}), 5, 5).alpha(), 0);
}

void TestExportCpuCompositor::pixelateThenBlurInEitherOrder() {
    // White columns come every 3 pixels. As 3 does not divide the pixelSize of 4, neighbouring
    // cells fall differently on the stripes.
    Picture stripes = solid(Qt::black);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; x += 3)
            std::fill_n(stripes.begin() + std::ptrdiff_t((y * W + x) * 4), 3, std::uint8_t(255));
    RenderEffectExport pixelate;
    pixelate.type = RenderEffect::Pixelate;
    pixelate.pixelSize = 4.0f;
    RenderEffectExport blur;
    blur.type = RenderEffect::Blur;
    blur.blurRadius = 0.06f; // one texel per tap
    RenderCmd a = layerOf(stripes);
    a.effects = {pixelate, blur};
    RenderCmd b = layerOf(stripes);
    b.effects = {blur, pixelate};
    const Picture first = compose({a});
    QCOMPARE(first, compose({b}));
    // Without this check the test would also pass if neither effect did anything.
    QVERIFY(first != compose({layerOf(stripes)}));
}

// The result must equal that of the same layer without effects, byte for byte; the two paths are
// mere placeholders.
void TestExportCpuCompositor::shaderAndPluginEffectsLeaveTheLayer() {
    const Picture red = solid(Qt::red);
    RenderCmd layer = layerOf(red);
    RenderEffectExport shader;
    shader.type = RenderEffect::CustomShader;
    shader.shaderPath = QStringLiteral("/any/shader.frag");
    RenderEffectExport plugin;
    plugin.type = RenderEffect::NativePlugin;
    plugin.pluginPath = QStringLiteral("/any/plugin.so");
    layer.effects = {shader, plugin};
    QCOMPARE(compose({layer}), compose({layerOf(red)}));
}

void TestExportCpuCompositor::rotationAndZeroCornerPin() {
    // Left half red, right half blue; turned 90 degrees clockwise the red
    // half comes to the top.
    Picture halves = solid(Qt::blue);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W / 2; ++x) {
            // Green is 0 and alpha 255 already, so two bytes turn a blue pixel red.
            std::uint8_t* p = halves.data() + (y * W + x) * 4;
            p[0] = 255;
            p[2] = 0;
        }
    RenderCmd turned = layerOf(halves);
    // The turned picture is 20 wide and 40 high about (20, 10). It covers columns 10 to 29 and
    // runs past the top and bottom of the frame.
    turned.rotation = 90.0;
    const Picture out = compose({turned});
    QCOMPARE(colourAt(out, 20, 2), QColor(255, 0, 0, 255));
    QCOMPARE(colourAt(out, 20, 17), QColor(0, 0, 255, 255));
    QCOMPARE(colourAt(out, 2, 10).alpha(), 0); // beyond the turned picture

    RenderCmd pinned = layerOf(halves);
    // The corner offsets keep their defaults, so the flag alone must not change a byte. The
    // shortcut test builds on this.
    pinned.hasCornerPin = true;
    QCOMPARE(compose({pinned}), compose({layerOf(halves)}));
}

void TestExportCpuCompositor::shortcutsDrawWhatEveryPixelWouldGet_data() {
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("rotation");
    QTest::addColumn<double>("posX");
    QTest::addColumn<double>("posY");
    QTest::addColumn<float>("blur");
    QTest::addColumn<float>("pixelCell");
    QTest::addColumn<bool>("masked");
    QTest::newRow("half size, blurred") << 0.5 << 0.0 << 3.0 << -2.0 << 0.1f << 0.0f << false;
    QTest::newRow("turned and moved off the edge") << 0.7 << 33.0 << 17.0 << 6.0 << 0.06f << 0.0f << false;
    QTest::newRow("mirrored and enlarged") << -1.6 << 200.0 << -5.0 << 4.0 << 0.0f << 0.0f << false;
    // At half size the picture is 20 wide and its centre moves to column 80, so it spans 70 to 90,
    // well past the frame's 40 columns.
    QTest::newRow("wholly off the frame") << 0.5 << 0.0 << 60.0 << 0.0 << 0.1f << 0.0f << false;
    QTest::newRow("mirrored unturned, pixelated, blurred") << -1.3 << 0.0 << 2.5 << 1.0 << 0.08f << 3.0f << false;
    QTest::newRow("enlarged unturned, masked") << 1.4 << 0.0 << -4.0 << 2.5 << 0.1f << 0.0f << true;
}

// The compositor visits only the output a picture's drawn part can reach,
// looks texels up by column and row when the layer is not turned, and sums
// the blur row by row; a zero corner pin makes it work out every pixel's
// texel and visit every pixel, and composeRows takes every blur sample one
// by one. All three must agree.
void TestExportCpuCompositor::shortcutsDrawWhatEveryPixelWouldGet() {
    QFETCH(double, scale);
    QFETCH(double, rotation);
    QFETCH(double, posX);
    QFETCH(double, posY);
    QFETCH(float, blur);
    QFETCH(float, pixelCell);
    QFETCH(bool, masked);

    // Transparent but for a patch of changing colour, over an opaque ground.
    Picture patch(std::size_t(W) * H * 4, 0);
    for (int y = 4; y < 15; ++y)
        for (int x = 9; x < 33; ++x) {
            // Red follows the column and green the row, so a texel taken one place off changes the
            // result. Red stays at or below 224, green at or below 154 and alpha between 129 and
            // 152; blue is the one that wraps.
            std::uint8_t* p = patch.data() + (y * W + x) * 4;
            p[0] = std::uint8_t(x * 7);
            p[1] = std::uint8_t(y * 11);
            p[2] = std::uint8_t((x * y) % 256);
            p[3] = std::uint8_t(120 + x);
        }
    const Picture ground = solid(QColor(10, 200, 30));
    RenderCmd layer = layerOf(patch);
    layer.scaleX = scale;
    // Just the horizontal scale keeps its sign, so a negative value mirrors left to right without
    // turning the picture upside down.
    layer.scaleY = std::abs(scale);
    layer.rotation = rotation;
    layer.posX = posX;
    layer.posY = posY;
    // Far from both opacity thresholds, so the ground shows through and real blending is compared.
    layer.opacity = 0.7f;
    if (blur > 0.0f) {
        RenderEffectExport effect;
        effect.type = RenderEffect::Blur;
        effect.blurRadius = blur;
        layer.effects.push_back(effect);
    }
    if (pixelCell > 0.0f) {
        RenderEffectExport effect;
        effect.type = RenderEffect::Pixelate;
        effect.pixelSize = pixelCell;
        layer.effects.push_back(effect);
    }
    if (masked)
        layer.masks = {mask(1, 18, 9, 20, 9, false, 3.0), mask(0, 25, 12, 6, 4, true)};
    const std::vector<RenderCmd> layers = {layerOf(ground), layer};
    const Picture composed = compose(layers);

    // Same layer with just the flag set, so a difference can come from nothing but the route
    // taken.
    RenderCmd pinned = layer;
    pinned.hasCornerPin = true;
    QCOMPARE(composed, compose({layerOf(ground), pinned}));

    // One call for rows 0 up to, but not including, H. The buffer is zeroed like the one in
    // compose, or the comparison would mean nothing.
    Picture oneByOne(std::size_t(W) * H * 4, 0);
    ExportCpuCompositor::composeRows(layers, W, H, oneByOne.data(), 0, H);
    QCOMPARE(composed, oneByOne);
}

QTEST_GUILESS_MAIN(TestExportCpuCompositor)
#include "tst_exportcpucompositor.moc"
