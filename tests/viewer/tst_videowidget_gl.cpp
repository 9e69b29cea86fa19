// Composition of render layers on the preview: canvas placement, layer order,
// opacity, transforms, masks and the built-in effects, read back as pixels.
#include "playback/VideoDecoder.h"
#include "support/TestSupport.h"
#include "viewer/CompositorFixture.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QtTest>

using namespace CompositorFixture;

namespace {

// Everything but the type keeps its default, and the tests build on that: a Blur made here has
// radius 0 and a Warp has amount 0. The type is a plain int so that numbers without an effect can
// be passed too.
RenderEffect effectOf(int type) {
    RenderEffect effect;
    effect.type = type;
    return effect;
}

// Red grows to the right, green downwards: every pixel differs from its neighbours.
QImage gradientImage() {
    QImage picture(320, 180, QImage::Format_RGBA8888);
    // Scaled so that the last column and the last row reach the full 255: x = 319 gives 319 x 255
    // / 319. Blue stays constant and only keeps the picture from being black at the top left.
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 320; ++x)
            picture.setPixelColor(x, y, QColor(x * 255 / 319, y * 255 / 179, 128));
    return picture;
}

// Centre and full size are in canvas pixels: cx 160 with w 100 covers x from 110 to 210. Without
// the last two arguments the edge is hard and the inside is what stays visible.
RenderMaskState rectangleMask(float cx, float cy, float w, float h, float feather = 0,
                              bool inverted = false) {
    RenderMaskState mask;
    mask.type = 0;
    mask.center[0] = cx;
    mask.center[1] = cy;
    mask.size[0] = w;
    mask.size[1] = h;
    mask.feather = feather;
    mask.inverted = inverted;
    return mask;
}
} // namespace

// Each test builds its own Preview, and so does each row of a data-driven one, so no textures or
// targets carry over from one test to another. Within a test the same preview is often composed
// several times on purpose, to see what it keeps.
class TestVideoWidget : public QObject {
    Q_OBJECT

private slots:
    void showsGreyUntilFirstComposition();
    void letterboxesCanvasIntoWidget();
    void substitutesDefaultProjectSize();
    void laterLayerCoversEarlier();
    void opacityBlendsOverBlack();
    void skipsLayersWithoutPixels();
    void transformsLayers_data();
    void transformsLayers();
    void cornerPinOfZeroChangesNothing();
    void rectangleFeatherFallsOffLinearly_data();
    void rectangleFeatherFallsOffLinearly();
    void normalAndInvertedMasksCombine();
    void featheredEllipseIsInsideAtCentre();
    void onlyFirstEightMasksApply();
    void chromaKeyRevealsLayerBelow();
    void softKeyEdgeKeepsItsAlpha();
    void passesKeepPictureUpright_data();
    void passesKeepPictureUpright();
    void blurAveragesAcrossEdges();
    void pixelateFillsCells();
    void warpLeavesPictureAloneAtZero();
    void warpIsUprightInLaterPasses();
    void sameContentHashSkipsUpload();
    void unchangedDecodedPictureIsNeitherUploadedNorRepainted();
    void effectTargetsFollowFrameSize();
    void overlayPainterDrawsLast();
    void compositionLeavesTheRowAlignmentTextNeeds();
};

void TestVideoWidget::showsGreyUntilFirstComposition() {
    Preview preview;
    // Grabbed before anything was composed, so this is the widget's own background.
    const QImage image = preview.widget.grabFramebuffer();
    VERIFY_COLOUR(image, 160, 90, grey, 1);
    // An empty list is still a composition: the canvas is painted black and replaces the grey.
    const QImage empty = preview.compose({});
    VERIFY_COLOUR(empty, 160, 90, black, 0);
}

void TestVideoWidget::letterboxesCanvasIntoWidget() {
    Preview preview(1000, 1000);
    // At 1000 pixels wide a 16:9 canvas is 1000 x 1080 / 1920 = 562.5 high, cut to 562. The 438
    // rows left over are halved, so the picture starts at row 219 and ends before row 781.
    const QImage image = preview.compose({}, 1920, 1080);
    const VideoWidget::ViewportInfo viewport = preview.widget.getViewportInfo();
    QCOMPARE(viewport.x, 0);
    QCOMPARE(viewport.y, 219);
    QCOMPARE(viewport.width, 1000);
    QCOMPARE(viewport.height, 562);
    // The four rows around the two borders are read, which shows a shift by a single pixel. Grey
    // is the widget beside the canvas, black the empty canvas.
    VERIFY_COLOUR(image, 500, 0, grey, 1);
    VERIFY_COLOUR(image, 500, 218, grey, 1);
    VERIFY_COLOUR(image, 500, 219, black, 0);
    VERIFY_COLOUR(image, 500, 780, black, 0);
    VERIFY_COLOUR(image, 500, 781, grey, 1);
}

void TestVideoWidget::substitutesDefaultProjectSize() {
    Preview preview(320, 320);
    // A size of 0 x 0 must not reach the aspect ratio. The substitute is 16:9, so 320 pixels of
    // width give 320 x 9 / 16 = 180 of height.
    preview.compose({}, 0, 0);
    QCOMPARE(preview.widget.getViewportInfo().height, 180); // 16:9 canvas
    // A usable size is taken as given again: the square canvas fills the square widget.
    preview.compose({}, 320, 320);
    QCOMPARE(preview.widget.getViewportInfo().height, 320);
}

void TestVideoWidget::laterLayerCoversEarlier() {
    Preview preview;
    // The list runs from bottom to top, so the last entry hides the ones before it.
    const QImage image = preview.compose({layerOf(solidFrame(red)), layerOf(solidFrame(blue))});
    VERIFY_COLOUR(image, 160, 90, blue, 0);
}

void TestVideoWidget::opacityBlendsOverBlack() {
    Preview preview;
    RenderLayer layer = layerOf(solidFrame(red));
    layer.opacity = 0.5f;
    const QImage image = preview.compose({layer});
    // Half of 255 is 127.5, hence 128 over the black canvas.
    VERIFY_COLOUR(image, 160, 90, QColor(128, 0, 0), 2);
    QCOMPARE(image.pixelColor(160, 90).alpha(), 255); // the preview itself stays opaque
}

void TestVideoWidget::skipsLayersWithoutPixels() {
    Preview preview;
    // Has a size but no picture data, which is a different case from the null frame beside it.
    auto empty = std::make_shared<VideoFrame>();
    empty->width = 320;
    empty->height = 180;
    const QImage image = preview.compose(
        {layerOf(solidFrame(red)), layerOf(nullptr), layerOf(empty), layerOf(solidFrame(blue, 32, 18))});
    // The blue layer stands behind both unusable ones, so they have to be stepped over one by one
    // without ending the composition.
    VERIFY_COLOUR(image, 160, 90, blue, 0);
}

void TestVideoWidget::transformsLayers_data() {
    QTest::addColumn<RenderLayer>("layer");
    QTest::addColumn<QPoint>("colouredAt");
    QTest::addColumn<QPoint>("blackAt");

    RenderLayer half = layerOf(solidFrame(white));
    half.scaleX = half.scaleY = 0.5f; // spans 80..240 x 45..135
    // In these rows the two points mostly lie a few pixels on either side of an expected edge, so
    // a small error in the geometry already changes a colour.
    QTest::newRow("scale") << half << QPoint(82, 47) << QPoint(78, 90);

    RenderLayer moved = half;
    // The half-size picture now spans 120..280 x 25..115: positive x moves right and negative y
    // moves up.
    moved.posX = 40;
    moved.posY = -20;
    QTest::newRow("position") << moved << QPoint(278, 27) << QPoint(118, 90);

    RenderLayer turned = layerOf(solidFrame(white));
    turned.rotation = 90; // 180 wide, 320 high around the centre
    // The turned picture covers x from 70 to 250 and sticks out at the top and bottom, so row 2 is
    // covered as well.
    QTest::newRow("rotation") << turned << QPoint(72, 2) << QPoint(68, 90);

    // Fitted by height and centred, it leaves 70 columns free on each side: 71 is inside, 69 is
    // not.
    RenderLayer square = layerOf(solidFrame(white, 100, 100)); // fitted 180 x 180
    QTest::newRow("pillarbox") << square << QPoint(71, 90) << QPoint(69, 90);

    RenderLayer centred = half;
    // In this mode the layer is shifted against the tracked point to bring that point to the
    // centre. The picture moves from 80..240 to 60..220.
    centred.trackMode = RenderLayer::TrackCenterObject;
    centred.trackX = 40; // 40 x scale 0.5 = 20 pixels to the left
    QTest::newRow("center object") << centred << QPoint(62, 90) << QPoint(222, 90);

    RenderLayer tracked = half;
    tracked.trackX = 80;         // anchor 80 x 0.5 = 40 pixels right of the centre, at x = 200
    tracked.trackRotation = 180; // turned about the anchor: spans 160..320
    // Turning by 180 degrees about x = 200 mirrors 80..240 into 160..320. A turn about the layer's
    // own centre would leave it where it was, and both points would fail.
    QTest::newRow("tracked rotation about the anchor") << tracked << QPoint(300, 90) << QPoint(120, 90);

    RenderLayer pinned = layerOf(solidFrame(white));
    pinned.hasCornerPin = true;
    pinned.cornerPin[0] = 80; // top-left moved to (80, 45)
    pinned.cornerPin[1] = 45;
    // The black point lies halfway between the old and the new corner; the white one is beside the
    // top right corner, which stays put.
    QTest::newRow("corner pin") << pinned << QPoint(317, 2) << QPoint(40, 22);

    RenderLayer pinnedBottomRight = layerOf(solidFrame(white));
    pinnedBottomRight.hasCornerPin = true;
    // The values are offsets from a corner's own place, not positions: 320 - 80 = 240 and 180 - 45
    // = 135. Entries 0 and 1 belong to the top left, 6 and 7 to the bottom right.
    pinnedBottomRight.cornerPin[6] = -80; // bottom-right moved to (240, 135)
    pinnedBottomRight.cornerPin[7] = -45;
    QTest::newRow("corner pin bottom right") << pinnedBottomRight << QPoint(2, 177) << QPoint(280, 157);
}

void TestVideoWidget::transformsLayers() {
    QFETCH(RenderLayer, layer);
    QFETCH(QPoint, colouredAt);
    QFETCH(QPoint, blackAt);
    Preview preview;
    const QImage image = preview.compose({layer});
    VERIFY_COLOUR(image, colouredAt.x(), colouredAt.y(), white, 2);
    VERIFY_COLOUR(image, blackAt.x(), blackAt.y(), black, 2);
}

void TestVideoWidget::cornerPinOfZeroChangesNothing() {
    Preview preview;
    // Two colours, a scale and a rotation, so that a pin that disturbed the other transforms would
    // show.
    RenderLayer plain = layerOf(splitFrame(red, blue));
    plain.scaleX = 0.7f;
    plain.rotation = 30;
    RenderLayer pinned = plain;
    // The offsets stay at 0: the pin is switched on but moves no corner.
    pinned.hasCornerPin = true;
    const QImage a = preview.compose({plain});
    const QImage b = preview.compose({pinned});
    // The whole images are compared without tolerance, so the pinned drawing has to hit the same
    // pixels as the plain one.
    QCOMPARE(a, b);
}

void TestVideoWidget::rectangleFeatherFallsOffLinearly_data() {
    QTest::addColumn<int>("x");
    QTest::addColumn<float>("feather");
    QTest::addColumn<double>("alpha");
    // Rectangle 100 wide around x = 160: its right edge is at 210; pixel centres sit at x + 0.5.
    QTest::newRow("inside") << 200 << 20.0f << 1.0;
    QTest::newRow("edge") << 209 << 20.0f << 1.0;
    // The centre of pixel 214 is at 214.5, which is 4.5 beyond the edge. With a feather of 20 that
    // leaves 1 - 0.225 = 0.775.
    QTest::newRow("quarter out") << 214 << 20.0f << 1.0 - 4.5 / 20;
    QTest::newRow("half out") << 219 << 20.0f << 1.0 - 9.5 / 20;
    QTest::newRow("three quarters out") << 224 << 20.0f << 1.0 - 14.5 / 20;
    // 231.5 is 21.5 beyond the edge and so past the whole feather.
    QTest::newRow("beyond") << 231 << 20.0f << 0.0;
    // Without a feather the step falls between the pixel centres 209.5 and 210.5, with no grey in
    // between.
    QTest::newRow("hard edge inside") << 209 << 0.0f << 1.0;
    QTest::newRow("hard edge outside") << 210 << 0.0f << 0.0;
}

void TestVideoWidget::rectangleFeatherFallsOffLinearly() {
    QFETCH(int, x);
    QFETCH(float, feather);
    QFETCH(double, alpha);
    Preview preview;
    RenderLayer layer = layerOf(solidFrame(white));
    // The mask covers rows 60 to 120, so at row 90 only the distance to the right edge has an
    // effect.
    layer.masks = {rectangleMask(160, 90, 100, 60, feather)};
    const QImage image = preview.compose({layer});
    // White over black turns alpha straight into a grey level: 0.775 x 255 = 197.6, rounded to
    // 198.
    const int level = int(std::lround(alpha * 255));
    VERIFY_COLOUR(image, x, 90, QColor(level, level, level), 2);
}

void TestVideoWidget::normalAndInvertedMasksCombine() {
    Preview preview;
    RenderLayer layer = layerOf(solidFrame(white));
    // The normal mask keeps x 60..260, and the inverted one takes 110..210 out of it. At x = 80
    // only the normal one has a say.
    layer.masks = {rectangleMask(160, 90, 200, 100), rectangleMask(160, 90, 100, 50, 0, true)};
    QImage image = preview.compose({layer});
    VERIFY_COLOUR(image, 160, 90, black, 0); // cut out by the inverted mask
    VERIFY_COLOUR(image, 80, 90, white, 0);  // inside the normal one only
    VERIFY_COLOUR(image, 20, 90, black, 0);  // outside the normal one

    // Alone, the inverted mask hides its inside and leaves the rest visible; no normal mask is
    // needed to show anything in the first place.
    layer.masks = {rectangleMask(160, 90, 100, 50, 0, true)};
    image = preview.compose({layer});
    VERIFY_COLOUR(image, 160, 90, black, 0);
    VERIFY_COLOUR(image, 20, 20, white, 0);
}

void TestVideoWidget::featheredEllipseIsInsideAtCentre() {
    Preview preview;
    RenderLayer layer = layerOf(solidFrame(white));
    // Centred on the middle of pixel (160, 90), so the distance there is exactly 0, the one point
    // from which no direction to the edge can be derived.
    RenderMaskState ellipse = rectangleMask(160.5f, 90.5f, 100, 100, 10);
    ellipse.type = 1;
    layer.masks = {ellipse};
    const QImage image = preview.compose({layer});
    VERIFY_COLOUR(image, 160, 90, white, 0);                      // exactly the centre
    // The edge is at 160.5 + 50 = 210.5 and this pixel's centre at 215.5. That is 5 of the 10
    // feather pixels, hence half white. The next point is 11 out and so beyond the feather.
    VERIFY_COLOUR(image, 160 + 55, 90, QColor(128, 128, 128), 3); // 5 pixels beyond the edge
    VERIFY_COLOUR(image, 160 + 61, 90, black, 0);
}

void TestVideoWidget::onlyFirstEightMasksApply() {
    Preview preview;
    RenderLayer layer = layerOf(solidFrame(white));
    // Eight equal masks keep the left half, 0 to 160. Being identical they change nothing among
    // themselves, so the ninth is the only one that could blacken the point at x = 40.
    for (int i = 0; i < 8; ++i)
        layer.masks.push_back(rectangleMask(80, 90, 160, 180));
    layer.masks.push_back(rectangleMask(160, 90, 320, 180, 0, true)); // would hide everything
    const QImage image = preview.compose({layer});
    VERIFY_COLOUR(image, 40, 90, white, 0);
    VERIFY_COLOUR(image, 240, 90, black, 0);
}

void TestVideoWidget::chromaKeyRevealsLayerBelow() {
    Preview preview;
    RenderLayer keyed = layerOf(solidFrame(green));
    // No key colour is set: the effect's defaults already remove green.
    keyed.effects = {effectOf(RenderEffect::ChromaKey)};
    const QImage image = preview.compose({layerOf(solidFrame(red)), keyed});
    VERIFY_COLOUR(image, 160, 90, red, 1);

    RenderLayer kept = layerOf(solidFrame(blue)); // far from the key: untouched
    // The same effect list on a blue picture shows that the key picks by colour and does not make
    // the whole layer transparent.
    kept.effects = keyed.effects;
    VERIFY_COLOUR(preview.compose({layerOf(solidFrame(red)), kept}), 160, 90, blue, 1);
}

void TestVideoWidget::softKeyEdgeKeepsItsAlpha() {
    // White lies 0.5336 from green in chroma; a similarity 0.04 below that puts
    // it in the middle of the soft band: alpha 0.5, so half white over black.
    Preview preview;
    RenderLayer layer = layerOf(solidFrame(white));
    RenderEffect key = effectOf(RenderEffect::ChromaKey);
    // A smaller similarity makes less of the picture transparent. With 0.04 as half of the soft
    // band, alpha is 0.04 / 0.08 = 0.5, or 128 over black.
    key.ckSimilarity = 0.533642f - 0.04f;
    layer.effects = {key};
    VERIFY_COLOUR(preview.compose({layer}), 160, 90, QColor(128, 128, 128), 3);
    layer.effects = {key, effectOf(RenderEffect::Blur)}; // a second pass passes the alpha through
    // Still 128: if the half alpha were applied again in the second pass, the result would fall to
    // about 64.
    VERIFY_COLOUR(preview.compose({layer}), 160, 90, QColor(128, 128, 128), 3);
}

void TestVideoWidget::passesKeepPictureUpright_data() {
    QTest::addColumn<std::vector<RenderEffect>>("effects");
    // Draws a pass without altering the picture, so a flipped result can only come from the passes
    // themselves.
    const RenderEffect identity = effectOf(RenderEffect::Blur); // radius 0
    QTest::newRow("no pass") << std::vector<RenderEffect>{};
    // Odd and even numbers of passes are both covered, because a flip in each pass would cancel
    // out over two of them.
    QTest::newRow("one pass") << std::vector<RenderEffect>{identity};
    QTest::newRow("two passes") << std::vector<RenderEffect>{identity, identity};
    QTest::newRow("three passes") << std::vector<RenderEffect>{identity, identity, identity};
    // Only the Blur in the middle draws here. The others have to be left out of the count of
    // passes too, or the last one would be looked for in the wrong place.
    QTest::newRow("unknown types add no pass") << std::vector<RenderEffect>{
        effectOf(5), identity, effectOf(7), effectOf(RenderEffect::NativePlugin)};
}

void TestVideoWidget::passesKeepPictureUpright() {
    QFETCH(std::vector<RenderEffect>, effects);
    Preview preview;
    RenderLayer layer = layerOf(splitFrame(red, blue));
    layer.effects = effects;
    const QImage image = preview.compose({layer});
    // Red has to stay above blue; in the grabbed image row 0 is at the top.
    VERIFY_COLOUR(image, 160, 20, red, 1);
    VERIFY_COLOUR(image, 160, 160, blue, 1);
}

void TestVideoWidget::blurAveragesAcrossEdges() {
    QImage picture(320, 180, QImage::Format_RGBA8888);
    picture.fill(black);
    // Columns 0 to 159 are white, which puts the edge between 159 and 160. The expected greys
    // below are counted from there.
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 160; ++x)
            picture.setPixelColor(x, y, white);
    Preview preview;
    RenderLayer layer = layerOf(frameFromImage(picture));
    RenderEffect blur = effectOf(RenderEffect::Blur);
    blur.blurRadius = 0.3f; // reach 15 pixels, samples every 5
    layer.effects = {blur};
    const QImage image = preview.compose({layer});
    // The samples for x = 160 lie at 145, 150, 155, 160, 165, 170 and 175. The first three are
    // white: 3 / 7 x 255 = 109.
    VERIFY_COLOUR(image, 160, 90, QColor(109, 109, 109), 3); // 3 of 7 columns white
    // The reach ends exactly 15 pixels out: one white column of 7 at 174, none at 176.
    VERIFY_COLOUR(image, 174, 90, QColor(36, 36, 36), 3);
    VERIFY_COLOUR(image, 176, 90, black, 1);
    // Here the samples run from 130 to 160 and only the last is black: 6 / 7 x 255 = 219. One
    // pixel further left the last sample is 159, and the result is pure white.
    VERIFY_COLOUR(image, 145, 90, QColor(219, 219, 219), 3);
    VERIFY_COLOUR(image, 144, 90, white, 1);
    VERIFY_COLOUR(image, 100, 90, white, 1);
    VERIFY_COLOUR(image, 220, 90, black, 1);

    layer.effects = {effectOf(RenderEffect::Blur)}; // radius 0
    // With radius 0 the pass must give the picture back exactly, not merely nearly; the identity
    // passes in other tests build on this.
    QCOMPARE(preview.compose({layer}), preview.compose({layerOf(frameFromImage(picture))}));
}

void TestVideoWidget::pixelateFillsCells() {
    const QImage picture = gradientImage();
    Preview preview;
    RenderLayer layer = layerOf(frameFromImage(picture));
    RenderEffect pixelate = effectOf(RenderEffect::Pixelate);
    pixelate.pixelSize = 40;
    layer.effects = {pixelate};
    const QImage image = preview.compose({layer});
    // With cells of 40 pixels both points lie in the cell 40..79, so they must match exactly.
    QCOMPARE(image.pixelColor(45, 45), image.pixelColor(78, 78));
    // 85 is in the next cell, first to the right and then downwards. The gradient differs along
    // both axes, so cells that were only columns or only rows would fail.
    QVERIFY(image.pixelColor(45, 45) != image.pixelColor(85, 45));
    QVERIFY(image.pixelColor(45, 45) != image.pixelColor(45, 85));
}

void TestVideoWidget::warpLeavesPictureAloneAtZero() {
    const QImage picture = gradientImage();
    Preview preview;
    const QImage plain = preview.compose({layerOf(frameFromImage(picture))});
    // The amount stays at its default of 0 and only the style changes, so each style has to reduce
    // to the untouched picture by itself.
    for (int style = 0; style < 4; ++style) {
        RenderLayer layer = layerOf(frameFromImage(picture));
        RenderEffect warp = effectOf(RenderEffect::Warp);
        warp.warpStyle = style;
        layer.effects = {warp};
        QCOMPARE(preview.compose({layer}), plain);
    }
}

void TestVideoWidget::warpIsUprightInLaterPasses() {
    // An arc of 100 % lifts the centre column's source by a fifth of the
    // height: the top fifth there turns transparent, the bottom stays.
    Preview preview;
    RenderEffect arc = effectOf(RenderEffect::Warp);
    arc.warpStyle = 3;
    arc.warpAmount = 100;
    // Alone, the arc reads the uploaded picture; after the Blur it reads what an earlier pass has
    // drawn. The result must be the same way up in both cases, and the Blur of radius 0 adds no
    // change of its own.
    for (const auto& effects :
         {std::vector<RenderEffect>{arc}, std::vector<RenderEffect>{effectOf(RenderEffect::Blur), arc}}) {
        RenderLayer layer = layerOf(solidFrame(white));
        layer.effects = effects;
        const QImage image = preview.compose({layer});
        // A fifth of 180 is 36, so row 10 lies within the part that turns transparent and shows
        // the black canvas, while row 170 lies far outside it.
        VERIFY_COLOUR(image, 160, 10, black, 1);
        VERIFY_COLOUR(image, 160, 170, white, 1);
    }
}

void TestVideoWidget::sameContentHashSkipsUpload() {
    Preview preview;
    // The last argument of solidFrame is the content hash. The next frame carries the same 7 with
    // another colour, so that a skipped upload can be seen.
    VERIFY_COLOUR(preview.compose({layerOf(solidFrame(red, 320, 180, 7))}), 160, 90, red, 0);
    // Same hash: same content by contract, so the texture is kept as it is.
    VERIFY_COLOUR(preview.compose({layerOf(solidFrame(blue, 320, 180, 7))}), 160, 90, red, 0);
    VERIFY_COLOUR(preview.compose({layerOf(solidFrame(blue, 320, 180, 8))}), 160, 90, blue, 0);
    // Decoded frames (hash 0) are uploaded every time.
    VERIFY_COLOUR(preview.compose({layerOf(solidFrame(green))}), 160, 90, green, 0);
    // Two frames in a row have the hash 0. If 0 were compared like other hashes, the preview would
    // still be green here.
    VERIFY_COLOUR(preview.compose({layerOf(solidFrame(red))}), 160, 90, red, 0);
}

void TestVideoWidget::unchangedDecodedPictureIsNeitherUploadedNorRepainted() {
    VideoDecoder decoder;
    QVERIFY(decoder.openFile(TestSupport::mediaPath("code.mp4").toStdString(), false, false, 0.0, ""));
    VideoFramePtr first;
    VideoFramePtr second;
    // The decoder may not have a picture ready yet, so it is asked until it delivers one. Two
    // different pictures are needed for the last step.
    QVERIFY(TestSupport::waitFor([&] { return decoder.getNextFrame(first); }));
    QVERIFY(TestSupport::waitFor([&] { return decoder.getNextFrame(second); }));

    Preview preview;
    int paints = 0;
    // The overlay callback runs as part of painting and so serves as a counter of repaints.
    preview.widget.overlayPainter = [&](QPainter&) { ++paints; };
    RenderLayer layer = layerOf(first);
    preview.widget.renderComposition({layer}, 320, 64);
    // Painting happens later than the call, so the count has to be waited for before the next
    // step.
    QVERIFY(TestSupport::waitFor([&] { return paints == 1; }));
    // Taken after the first paint, so the first upload is already included and later values can be
    // compared with it.
    const std::uint64_t uploads = preview.widget.pictureUploads();
    // The same list again: nothing to paint.
    preview.widget.renderComposition({layer}, 320, 64);
    // Waits out the given time on purpose: a repaint that came late would also count as a failure.
    QVERIFY(!TestSupport::waitFor([&] { return paints > 1; }, 300));
    // A value changed, the picture did not: a repaint without an upload.
    layer.opacity = 0.5f;
    preview.widget.renderComposition({layer}, 320, 64);
    QVERIFY(TestSupport::waitFor([&] { return paints == 2; }));
    QCOMPARE(preview.widget.pictureUploads(), uploads);
    // The next decoded picture is uploaded.
    preview.widget.renderComposition({layerOf(second)}, 320, 64);
    QVERIFY(TestSupport::waitFor([&] { return paints == 3; }));
    // Exactly one more: the new picture was uploaded once, and the opacity change before it added
    // nothing.
    QCOMPARE(preview.widget.pictureUploads(), uploads + 1);
}

void TestVideoWidget::effectTargetsFollowFrameSize() {
    Preview preview;
    RenderLayer large = layerOf(solidFrame(red));
    // A frame of 64 x 36 beside one of 320 x 180: both layers run an effect pass, so the pass
    // needs another target size within a single composition.
    RenderLayer small = layerOf(solidFrame(blue, 64, 36));
    small.scaleX = small.scaleY = 0.5f;
    large.effects = small.effects = {effectOf(RenderEffect::Blur)};
    // The second round starts from what the small layer left behind, so the large one must get its
    // own size back.
    for (int i = 0; i < 2; ++i) {
        const QImage image = preview.compose({large, small});
        VERIFY_COLOUR(image, 160, 90, blue, 1);
        // The small picture fills the canvas before scaling and then spans 80..240 x 45..135, so
        // this point shows the large layer alone.
        VERIFY_COLOUR(image, 10, 10, red, 1);
    }
}

void TestVideoWidget::overlayPainterDrawsLast() {
    Preview preview;
    // Covers only a corner, so one grab shows both the overlay on top and the composition
    // untouched beside it.
    preview.widget.overlayPainter = [](QPainter& painter) { painter.fillRect(0, 0, 10, 10, Qt::yellow); };
    const QImage image = preview.compose({layerOf(solidFrame(blue))});
    VERIFY_COLOUR(image, 5, 5, QColor(Qt::yellow), 0);
    VERIFY_COLOUR(image, 160, 90, blue, 0);
}

// The painter's glyph uploads rely on the default alignment; a composition
// that leaves 1 behind shears every overlay text drawn after it.
void TestVideoWidget::compositionLeavesTheRowAlignmentTextNeeds() {
    Preview preview;
    preview.compose({layerOf(solidFrame(blue))});
    // The values belong to the widget's GL context, which has to be current before the functions
    // are fetched and the state is read.
    preview.widget.makeCurrent();
    QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
    // 0 is no valid alignment, so a query that wrote nothing would fail the comparison.
    GLint unpack = 0;
    GLint pack = 0;
    gl->glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    gl->glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
    // Released before the comparisons, because a failing QCOMPARE leaves the function at once.
    preview.widget.doneCurrent();
    // 4 is the value a fresh GL context starts with.
    QCOMPARE(unpack, 4);
    QCOMPARE(pack, 4);
}

// Creates the full application with widgets, which the preview widget needs.
QTEST_MAIN(TestVideoWidget)
#include "tst_videowidget_gl.moc"
