// The main window's on-canvas handles and overlays: what its overlay
// function paints over the preview, the hit-test members that delegate to
// the canvas geometry, and the scopes' view of the picture.
#include "app/MainWindow.h"
#include "panels/ColorScopesWidget.h"
#include "panels/ScopeDisplay.h"
#include "support/TestSupport.h"
#include "viewer/VideoWidget.h"

#include <QPainter>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QColor background(128, 128, 128);

using PixelTest = std::function<bool(const QColor&)>;

// The colour tests use wide thresholds rather than exact values, and the grey fill at 128 fails
// each of them except isBackground. That is what lets one pixel tell painted from unpainted. Their
// ranges can overlap: whatever passes isWhite also passes isLight.
bool isWhite(const QColor& c) {
    return c.red() > 235 && c.green() > 235 && c.blue() > 235;
}
bool isLight(const QColor& c) {
    return c.red() > 170 && c.green() > 170 && c.blue() > 170;
}
bool isBackground(const QColor& c) {
    return c == background;
}
// Looks only at the gap between blue and red, so white, grey and black, where the gap is zero,
// fail.
bool isAccent(const QColor& c) {
    return c.blue() - c.red() > 60;
}
bool isAmber(const QColor& c) {
    return c.red() - c.blue() > 100 && c.green() > 150;
}
bool isDark(const QColor& c) {
    return c.red() < 90 && c.green() < 90 && c.blue() < 90;
}
bool isAnchorOrange(const QColor& c) {
    return c.red() > 180 && c.green() > 110 && c.green() < 160 && c.blue() < 60;
}

// Whether some pixel within the radius of the point passes the test.
bool anyNear(const QImage& image, QPointF at, int radius, const PixelTest& test) {
    // The search covers a square, not a disc, and radius 0 tests a single pixel. Pixels outside
    // the image are skipped, so a point well off the image gives false rather than an error.
    const QPoint centre = at.toPoint();
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint p = centre + QPoint(dx, dy);
            if (image.rect().contains(p) && test(image.pixelColor(p)))
                return true;
        }
    }
    return false;
}

// The share of the columns from x0 to x1 that have a passing pixel in the
// rows next to y: 1 along a solid horizontal line, less along a dashed one.
double coverageAlongRow(const QImage& image, double y, double x0, double x1, const PixelTest& test) {
    // Both ends count as columns, so x1 must not lie left of x0, or the division is zero by zero.
    // The caller also keeps the span inside the image, as there is no bounds check here. When each
    // column hits, the result is exactly 1.0, so tests can compare it with QCOMPARE.
    int hits = 0;
    int columns = 0;
    for (int x = int(x0); x <= int(x1); ++x, ++columns) {
        for (int dy = -1; dy <= 1; ++dy) {
            if (test(image.pixelColor(x, int(y) + dy))) {
                ++hits;
                break;
            }
        }
    }
    return double(hits) / columns;
}

// The centre is an offset from the middle of the canvas for a clip at scale 1: cx -400 with width
// 400 on a 1920 wide canvas spans x from 360 to 760. Only base values are set, so the mask does
// not change over time.
ClipMask maskOf(double cx, double cy, double w, double h, int type, bool inverted) {
    ClipMask mask;
    mask.type = type;
    mask.inverted = inverted;
    mask.centerX.base = cx;
    mask.centerY.base = cy;
    mask.width.base = w;
    mask.height.base = h;
    return mask;
}

} // namespace

// Each test adds one clip, sets the window's edit state directly, and has paintOverlays run the
// real overlay function over a flat grey image. Expected positions are computed in project
// coordinates by boxOf or by hand, then mapped to preview pixels by visual, and the pixels there
// are tested. Sizes in preview pixels, such as a handle's reach, are added after the mapping
// because they do not scale with the view.
class TestMainWindowCanvas : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void nothingIsDrawnOutsideEditMode();
    void editedClipShowsBoxHandlesKnobAndPivot();
    void missingEditedClipDrawsNothing();
    void masksHideTheBox_data();
    void masksHideTheBox();
    void manualTrackingShowsTheAnchor();
    void overflowingBoxTurnsIntoButtons();
    void trackingBoxes_data();
    void trackingBoxes();
    void disabledTrackerLeavesTheHandlesOnThePicture();
    void hitTestsFollowTheView();
    void scopesMeasureThePictureAlone();

private:
    Clip& addClip(double scale, const QString& colour = QStringLiteral("#ff204060"));
    QImage paintOverlays() const;
    // Asks the window for the mapping on each call, so a point has to be mapped again after a
    // zoom.
    QPointF visual(QPointF project) const { return m_window->mapToVisualSpace(project.x(), project.y(), 1920, 1080); }
    // The box is evaluated at clip-local time: with the playhead at 2.0 and the clip starting at
    // 1.0, that is 1.0. Set the playhead before calling this.
    CanvasHandles::Box boxOf(const Clip& clip) const {
        return CanvasHandles::editBox(clip, m_window->playheadTime - clip.start, 1920, 1080);
    }

    std::unique_ptr<MainWindow> m_window;
};

// QtTest runs this before each test function and each data row. The window must be exposed first
// so that the preview has its laid-out size, and 2.0 falls inside the clip that addClip places
// from 1.0 to 6.0.
void TestMainWindowCanvas::init() {
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->playheadTime = 2.0;
}

// Destroying the window drops edit mode, zoom and clips, so nothing carries over into the next
// test.
void TestMainWindowCanvas::cleanup() {
    m_window.reset();
}

// Returns a reference into model.clips, which a further append may invalidate; take what you need
// before adding a second clip. The colour string is in Qt's #AARRGGBB form, alpha first.
Clip& TestMainWindowCanvas::addClip(double scale, const QString& colour) {
    TimelineModel& model = m_window->model;
    Clip clip;
    clip.id = model.nextClipId++;
    clip.mediaId = model.addMedia(QStringLiteral("quillet://color/") + colour, 10.0);
    clip.start = 1.0;
    clip.duration = 5.0;
    clip.scaleX.base = scale;
    clip.scaleY.base = scale;
    model.clips.append(clip);
    return model.clips.last();
}

// The image has one pixel per widget unit, so coordinates from visual address it directly. Only
// the overlay is painted, without the video picture, so whatever differs from the grey fill was
// drawn by the overlay function.
QImage TestMainWindowCanvas::paintOverlays() const {
    QImage image(m_window->videoWidget->size(), QImage::Format_ARGB32);
    image.fill(background);
    QPainter painter(&image);
    m_window->videoWidget->overlayPainter(painter);
    return image;
}

void TestMainWindowCanvas::nothingIsDrawnOutsideEditMode() {
    QVERIFY(m_window->videoWidget->overlayPainter);
    const Clip& clip = addClip(0.5);
    m_window->editClipId = clip.id;
    QImage untouched(m_window->videoWidget->size(), QImage::Format_ARGB32);
    untouched.fill(background);
    QCOMPARE(paintOverlays(), untouched);
    // Turning the mode on must change the image; otherwise the comparison above would also pass
    // with an overlay that never paints.
    m_window->transformEditMode = true;
    QVERIFY(paintOverlays() != untouched);
}

void TestMainWindowCanvas::editedClipShowsBoxHandlesKnobAndPivot() {
    const Clip& clip = addClip(0.5);
    m_window->transformEditMode = true;
    m_window->editClipId = clip.id;
    m_window->playheadTime = 9.0; // outside the clip: still drawn, with its held values
    const CanvasHandles::Box box = boxOf(clip);
    const QImage image = paintOverlays();
    for (const QPointF& corner : box.corners)
        QVERIFY(isWhite(image.pixelColor(visual(corner).toPoint())));
    QVERIFY(isWhite(image.pixelColor(visual(box.knob).toPoint())));
    // The box edge, away from the handles and the stalk: solid accent.
    const QPointF a = visual(box.corners[0]);
    const QPointF b = visual(box.corners[1]);
    // Sampling starts 10 pixels past the corner handle and stops 10 pixels short of the middle,
    // where the knob's stalk meets the edge.
    QCOMPARE(coverageAlongRow(image, a.y(), a.x() + 10, (a.x() + b.x()) / 2 - 10, isAccent), 1.0);
    // The pivot: a dark disc with a white cross at the box centre.
    const QPointF pivot = visual(box.center);
    QVERIFY(anyNear(image, pivot, 1, isLight));
    // Off the cross, whose lines sit on whole pixels, and inside the rim.
    QVERIFY(isDark(image.pixelColor(int(pivot.x()) + 2, int(pivot.y()) + 2)));
    // No fallback buttons.
    const QSize size = m_window->videoWidget->size();
    // The same spots are where overflowingBoxTurnsIntoButtons expects the buttons to be painted.
    QVERIFY(isBackground(image.pixelColor(CanvasHandles::rotateButtonCentre(size).toPoint() + QPoint(14, 0))));
    QVERIFY(isBackground(image.pixelColor(CanvasHandles::scaleButtonCentre(size).toPoint())));
}

void TestMainWindowCanvas::missingEditedClipDrawsNothing() {
    const Clip& clip = addClip(0.5);
    m_window->transformEditMode = true;
    // The model holds one clip, so this id matches none while edit mode stays on.
    m_window->editClipId = clip.id + 100;
    const QImage image = paintOverlays();
    QVERIFY(isBackground(image.pixelColor(visual(boxOf(clip).corners[0]).toPoint())));
    QVERIFY(isBackground(image.pixelColor(visual(boxOf(clip).center).toPoint())));
}

void TestMainWindowCanvas::masksHideTheBox_data() {
    QTest::addColumn<int>("selected");
    QTest::newRow("rectangle selected") << 0;
    QTest::newRow("inverted ellipse selected") << 1;
    // Only indices 0 and 1 exist, so 5 selects nothing: both masks are still outlined, but neither
    // gets handles.
    QTest::newRow("an index naming no mask") << 5;
}

void TestMainWindowCanvas::masksHideTheBox() {
    QFETCH(int, selected);
    Clip& clip = addClip(1.0);
    clip.masks.append(maskOf(-400, 0, 400, 200, ClipMask::Rectangle, false));
    clip.masks.append(maskOf(400, 0, 400, 200, ClipMask::Ellipse, true));
    m_window->transformEditMode = true;
    m_window->editClipId = clip.id;
    m_window->editMaskIndex = selected;
    const QImage image = paintOverlays();

    // Top edge of the rectangle and the top of the ellipse, in preview pixels.
    const QPointF rectLeft = visual({400, 440});
    const QPointF rectRight = visual({720, 440});
    const QPointF ellipseLeft = visual({1360 - 30, 440});
    const QPointF ellipseRight = visual({1360 + 30, 440});
    const double rectangle = coverageAlongRow(image, rectLeft.y(), rectLeft.x(), rectRight.x(), isAccent);
    const double ellipse = coverageAlongRow(image, ellipseLeft.y(), ellipseLeft.x(), ellipseRight.x(), isAmber);
    // The limits shut out both a solid line, at 1.0, and a missing one, at 0.
    auto dashed = [](double coverage) { return coverage > 0.3 && coverage < 0.9; };
    if (selected == 0) {
        QCOMPARE(rectangle, 1.0);
        QVERIFY(dashed(ellipse));
        for (const QPointF& corner : {QPointF(360, 440), QPointF(760, 440), QPointF(760, 640), QPointF(360, 640)})
            QVERIFY(isWhite(image.pixelColor(visual(corner).toPoint())));
    } else if (selected == 1) {
        QVERIFY(dashed(rectangle));
        QCOMPARE(ellipse, 1.0); // amber even when selected
        // The knob sits 40 project units above the ellipse's top at y 440.
        QVERIFY(isWhite(image.pixelColor(visual({1360, 400}).toPoint()))); // its knob
    } else {
        QVERIFY(dashed(rectangle) && dashed(ellipse));
        QVERIFY(!isWhite(image.pixelColor(visual({360, 440}).toPoint()))); // no handles
    }
    // Neither the box nor the pivot of the clip, nor fallback buttons.
    QVERIFY(isBackground(image.pixelColor(visual({960, 540}).toPoint())));
    const QSize size = m_window->videoWidget->size();
    QVERIFY(isBackground(image.pixelColor(CanvasHandles::scaleButtonCentre(size).toPoint())));
}

void TestMainWindowCanvas::manualTrackingShowsTheAnchor() {
    Clip& clip = addClip(0.5);
    clip.tracker.enabled = true;
    clip.tracker.offsetX.base = 200;
    m_window->transformEditMode = true;
    m_window->editClipId = clip.id;
    // The tracker offset is scaled by the clip: 200 * 0.5 puts the anchor 100 units right of the
    // centre.
    const QPointF anchor = visual({960 + 100, 540});
    // An enabled tracker alone must not show the anchor; only manual tracking mode does.
    QVERIFY(!anyNear(paintOverlays(), anchor + QPointF(15, 0), 1, isAnchorOrange));
    m_window->manualTrackMode = true;
    const QImage image = paintOverlays();
    QVERIFY(anyNear(image, anchor + QPointF(15, 0), 1, isAnchorOrange)); // the ring
    QVERIFY(anyNear(image, anchor + QPointF(0, -19), 1, isAnchorOrange)); // the cross
    // With the check above, this bounds the cross: its arm reaches about 19 pixels up but has
    // ended by 23.
    QVERIFY(!anyNear(image, anchor + QPointF(0, -24), 1, isAnchorOrange));
}

void TestMainWindowCanvas::overflowingBoxTurnsIntoButtons() {
    const Clip& clip = addClip(1.0);
    m_window->transformEditMode = true;
    m_window->editClipId = clip.id;
    // The precondition of the test: the buttons replace the box only when the clip is not fully
    // visible.
    QVERIFY(!m_window->isClipFullyVisible(clip, 1920, 1080));
    const QImage image = paintOverlays();
    const QSize size = m_window->videoWidget->size();
    const QPointF rotate = CanvasHandles::rotateButtonCentre(size);
    QVERIFY(isDark(image.pixelColor((rotate + QPointF(14, 0)).toPoint())));
    QVERIFY(anyNear(image, rotate + QPointF(8, 0), 1, isWhite)); // the arrow's arc
    QVERIFY(isBackground(image.pixelColor((rotate + QPointF(0, 19)).toPoint()))); // drawn smaller than its hit zone
    const QPointF scale = CanvasHandles::scaleButtonCentre(size);
    QVERIFY(anyNear(image, scale, 1, isLight));
    QVERIFY(isDark(image.pixelColor((scale + QPointF(-12, -12)).toPoint())));
    // No pivot, no corner handles.
    QVERIFY(isBackground(image.pixelColor(visual({960, 540}).toPoint())));
    // The box would have a corner handle at the canvas corner. The search is shifted inwards by
    // its own radius, so it covers the first pixels inside that corner.
    QVERIFY(!anyNear(image, visual({0, 0}) + QPointF(2, 2), 2, isWhite));
}

void TestMainWindowCanvas::trackingBoxes_data() {
    QTest::addColumn<bool>("hiddenTrack");
    QTest::addColumn<bool>("debug");
    QTest::addColumn<double>("playhead");
    QTest::addColumn<bool>("drawn");
    QTest::newRow("tracked clip under the playhead") << false << true << 2.0 << true;
    QTest::newRow("on a hidden track") << true << true << 2.0 << false;
    QTest::newRow("overlay switch off") << false << false << 2.0 << false;
    // The clip starts at 1.0 and lasts 5.0, so 6.0 is the first moment past it: the end is
    // exclusive.
    QTest::newRow("playhead after the clip") << false << true << 6.0 << false;
}

void TestMainWindowCanvas::trackingBoxes() {
    QFETCH(bool, hiddenTrack);
    QFETCH(bool, debug);
    QFETCH(double, playhead);
    QFETCH(bool, drawn);
    // Edit mode stays off here, so the box depends on the tracker's debug switch, the track's
    // visibility and the playhead alone.
    Clip& clip = addClip(0.5);
    clip.tracker.enabled = true;
    clip.tracker.debug = debug;
    clip.tracker.offsetX.base = 100;
    m_window->model.videoTracks[0].hidden = hiddenTrack;
    m_window->playheadTime = playhead;
    // The box is 80 preview pixels wide whatever the zoom; its anchor is the
    // offset scaled by the clip's own scale.
    const QPointF anchor = visual({960 + 50, 540});
    const QImage image = paintOverlays();
    // The point is on the right side of the box, half of 80 from the anchor, and 10 pixels down to
    // miss the cross. Comparing with drawn checks absence as well as presence.
    QCOMPARE(anyNear(image, anchor + QPointF(40, 10), 0, isDark), drawn);
    QCOMPARE(anyNear(image, anchor + QPointF(10, 0), 0, isDark), drawn);       // the cross
    // Between cross and side the box is not filled, so this holds in every row.
    QVERIFY(isBackground(image.pixelColor((anchor + QPointF(30, 10)).toPoint())));
}

void TestMainWindowCanvas::disabledTrackerLeavesTheHandlesOnThePicture() {
    Clip& clip = addClip(0.5);
    clip.tracker.enabled = false; // switched off after a tracking run
    for (AnimatableProperty* p : {&clip.tracker.scale, &clip.tracker.rotation}) {
        p->keyframed = true;
        p->keys.insert(0.0, 2.0);
        p->keys.insert(4.0, 3.0);
    }
    m_window->transformEditMode = true;
    m_window->editClipId = clip.id;
    // The copy has no tracker data and gives the expected corners. Taking them from the clip
    // itself would prove nothing, since leftover scale and rotation keys would shift the
    // expectation along with the drawing.
    Clip untracked = clip;
    untracked.tracker = ClipTracker();
    const QImage image = paintOverlays();
    // Listed in the order of the box corners, clockwise from the top left, so index i pairs a
    // corner with its handle code.
    const int codes[4] = {CanvasHandles::HandleTopLeft, CanvasHandles::HandleTopRight,
                          CanvasHandles::HandleBottomRight, CanvasHandles::HandleBottomLeft};
    for (int i = 0; i < 4; ++i) {
        const QPoint corner = visual(boxOf(untracked).corners[std::size_t(i)]).toPoint();
        QVERIFY(isWhite(image.pixelColor(corner)));
        QCOMPARE(m_window->getTransformHandleAt(corner, clip, 1920, 1080), codes[i]);
    }
}

void TestMainWindowCanvas::hitTestsFollowTheView() {
    const Clip& clip = addClip(0.5);
    VideoWidget* preview = m_window->videoWidget;
    QVERIFY(m_window->isClipFullyVisible(clip, 1920, 1080));
    const QPointF corner = visual(boxOf(clip).corners[0]);
    QCOMPARE(m_window->getTransformHandleAt(corner.toPoint(), clip, 1920, 1080), int(CanvasHandles::HandleTopLeft));
    // The clip has no masks, so mask index 0 names nothing and must give no handle.
    QCOMPARE(m_window->getMaskTransformHandleAt(corner.toPoint(), clip, 0, 1920, 1080),
             int(CanvasHandles::HandleNone));
    // This hit test sees only the point, so it reports the button even though the clip is fully
    // visible and no button would be drawn.
    QCOMPARE(m_window->getFallbackHandleAt(CanvasHandles::rotateButtonCentre(preview->size()).toPoint()),
             int(CanvasHandles::FallbackRotate));

    // Zoomed in around the corner: the mapping follows the preview.
    QWheelEvent wheel(corner, preview->mapToGlobal(corner), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // The event is one wheel notch up. sendEvent delivers it before returning, so the mapping is
    // already the new one on the next line.
    QApplication::sendEvent(preview, &wheel);
    const QPointF p = m_window->mapToVisualSpace(100, 50, 1920, 1080);
    QCOMPARE(p, preview->getCanvasOffset() + QPointF(100, 50) * preview->getCanvasScale());
    const QPointF back = m_window->mapFromVisualSpace(p.x(), p.y(), 1920, 1080);
    QVERIFY(QLineF(back, QPointF(100, 50)).length() < 1e-9);
    const QPointF zoomedCorner = visual(boxOf(clip).corners[0]);
    QVERIFY(QLineF(zoomedCorner, corner).length() < 2.0); // the point under the cursor stays
    // The point is 25 preview pixels below the corner, outside the handle itself, where the hit
    // turns into rotation.
    QCOMPARE(m_window->getTransformHandleAt((zoomedCorner + QPointF(0, 25)).toPoint(), clip, 1920, 1080),
             int(CanvasHandles::HandleRotate));
}

// A white picture in a letterboxed preview, with the edit overlays on: the
// scopes count white alone, not the grey bars around the canvas nor the handles.
void TestMainWindowCanvas::scopesMeasureThePictureAlone() {
    const QSize preview = m_window->videoWidget->size();
    // Cross-multiplied to compare with 16:9 without rounding. A preview of exactly that shape
    // would have no bars, and the test would then say nothing about them.
    QVERIFY2(preview.width() * 9 != preview.height() * 16, "the preview must letterbox the canvas");
    const Clip& clip = addClip(1.0, QStringLiteral("#ffffffff"));
    m_window->transformEditMode = true;
    m_window->editClipId = clip.id;
    m_window->onSeek(m_window->playheadTime, false);
    auto* display = m_window->colorScopes->findChild<ScopeDisplay*>();
    QVERIFY(display);
    // Row 0 of the scope image stands for level 255 and row 255 for level 0. A level counts as
    // present when its row has a pixel that is not fully transparent; before the first image there
    // is none.
    auto levelCounted = [display](int level) {
        const QImage& scope = display->currentImage();
        if (scope.isNull())
            return false;
        for (int x = 0; x < scope.width(); ++x) {
            if (qAlpha(scope.pixel(x, 255 - level)) != 0)
                return true;
        }
        return false;
    };
    // Waiting for white first makes sure a scope image exists; without one, the loop below would
    // pass on a null image.
    QVERIFY(TestSupport::waitFor([&] { return levelCounted(255); }, 10000));
    // Levels 250 to 254 are left out, which allows white to land slightly below full.
    for (int level = 0; level < 250; ++level)
        QVERIFY2(!levelCounted(level), qPrintable(QStringLiteral("level %1 counted").arg(level)));
}

QTEST_MAIN(TestMainWindowCanvas)
#include "tst_mainwindowcanvas_gl.moc"
