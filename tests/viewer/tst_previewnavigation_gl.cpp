// Navigation of the preview with the mouse (wheel zoom, preset steps, middle
// pan and double-click), the canvas mapping, the tracking line and the grabs
// of the picture, on a 1920 x 1080 project in a 960 x 540 preview.
#include "viewer/CompositorFixture.h"

#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

using namespace CompositorFixture;

namespace {

// Only the angle delta is filled in, as with an ordinary wheel, where 120 is one notch.
// sendEvent() returns after the widget has handled the event, so its new zoom can be read right
// away.
void wheel(VideoWidget& widget, QPointF at, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWheelEvent event(at, widget.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &event);
}

// The sign gives the direction. The cursor is kept near a corner, so a preset step that zoomed
// around the cursor would not end up centred.
void shiftSteps(VideoWidget& widget, int steps) {
    for (int i = 0; i < std::abs(steps); ++i)
        wheel(widget, QPointF(10, 10), steps > 0 ? 120 : -120, Qt::ShiftModifier);
}

// Moves once, straight to the end point; a pan therefore shifts the canvas by the difference of
// the two points.
void middleDrag(VideoWidget& widget, QPoint from, QPoint to) {
    QTest::mousePress(&widget, Qt::MiddleButton, Qt::NoModifier, from);
    QTest::mouseMove(&widget, to);
    QTest::mouseRelease(&widget, Qt::MiddleButton, Qt::NoModifier, to);
}

// Delivers the double-click alone, with no press or release around it, so no pan is started on the
// way.
void middleDoubleClick(VideoWidget& widget, QPoint at) {
    QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(at), widget.mapToGlobal(QPointF(at)),
                      Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// Covers everything it is given: any overlay pixel in a grab shows red.
void paintOverlayRed(VideoWidget& widget) {
    // The painter is stored in the widget it refers to, so the reference stays valid for as long
    // as the painter can be called.
    widget.overlayPainter = [&widget](QPainter& painter) { painter.fillRect(widget.rect(), Qt::red); };
}

// Half of the space left over, on each axis, is where a centred canvas starts; it is negative when
// the canvas is larger than the preview. At zoom 0.75 the canvas is 1440 x 810, so the offset is
// (-240, -135). One pixel of slack allows for whole-pixel sizes.
bool centred(const VideoWidget& widget) {
    const double shown = widget.getCanvasScale() * 1920;
    const QPointF offset = widget.getCanvasOffset();
    return std::abs(offset.x() - (960 - shown) / 2) <= 1 && std::abs(offset.y() - (540 - shown * 9 / 16) / 2) <= 1;
}

} // namespace

// Each test gets a new preview in which the project is fitted at 960 / 1920 = 0.5 with no offset.
// Tests send mouse and wheel events to the widget and read the outcome from its scale, its offset
// or grabbed pictures. A fitted view and an explicit zoom can look the same, so tests that must
// tell them apart resize the widget: the fitted view follows, the explicit one does not.
class TestPreviewNavigation : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fitMapsTheCanvasCorners();
    void wheelZoomKeepsThePointUnderTheCursor_data();
    void wheelZoomKeepsThePointUnderTheCursor();
    void plainStepsStayWithinTheLimits();
    void presetSteps_data();
    void presetSteps();
    void presetStepOntoTheFitReturnsToFitMode();
    void presetStepSkipsAPresetNextToTheShownZoom();
    void firstPanOfAFittedViewKeepsItsSize();
    void firstPanKeepsTheFittedSizeAtEveryWidth_data();
    void firstPanKeepsTheFittedSizeAtEveryWidth();
    void middleDoubleClickFitsAgain();
    void trackingLine_data();
    void trackingLine();
    void cancelledTrackingIgnoresTheMouse();
    void snapshotIsTheVisibleCanvasAtProjectSize();
    void canvasGrabLeavesOutLetterboxAndOverlays();
    void grabsOfACanvasPannedPastTheLeftOrTop_data();
    void grabsOfACanvasPannedPastTheLeftOrTop();

private:
    // Held by pointer so that init() can build a new one for each test function and data row.
    std::unique_ptr<Preview> preview;
};

void TestPreviewNavigation::init() {
    preview = std::make_unique<Preview>(960, 540);
    // No layers are needed here: composing sets the project size, on which the fit and the mapping
    // depend.
    preview->compose({}, 1920, 1080);
}

void TestPreviewNavigation::cleanup() {
    // Zoom, pan, tracking mode and overlay painter live in the widget, so none of them reaches the
    // next test.
    preview.reset();
}

void TestPreviewNavigation::fitMapsTheCanvasCorners() {
    // A square preview leaves bars above and below: 1000 * 9 / 16 = 562.5 gives 562 whole pixels,
    // and (1000 - 562) / 2 = 219. The canvas therefore ends at 219 + 562 = 781.
    preview->widget.resize(1000, 1000);
    QTRY_COMPARE(preview->widget.height(), 1000);
    QCOMPARE(preview->widget.getCanvasOffset(), QPointF(0, 219));
    QCOMPARE(preview->widget.getCanvasScale(), 1000.0 / 1920);
    QCOMPARE(preview->widget.mapToProjectSpace(QPoint(0, 219)), QPointF(0, 0));
    QCOMPARE(preview->widget.mapToProjectSpace(QPoint(1000, 781)), QPointF(1920, 1080));
    // A shown point maps back to where it came from.
    const QPointF project = preview->widget.mapToProjectSpace(QPoint(250, 500));
    // The mapping back uses the single scale for both axes, while the shown height was cut to 562.
    // For y = 500 the project point is 540, which maps to 219 + 281.25 = 500.25, hence the wider
    // tolerance for y.
    const QPointF shown = preview->widget.getCanvasOffset() + project * preview->widget.getCanvasScale();
    QVERIFY(std::abs(shown.x() - 250) < 1e-9 && std::abs(shown.y() - 500) < 0.5);
}

void TestPreviewNavigation::wheelZoomKeepsThePointUnderTheCursor_data() {
    QTest::addColumn<int>("delta");
    QTest::addColumn<QPointF>("cursor");
    QTest::addColumn<double>("expectedScale");
    // A step multiplies or divides the zoom by 1.1: 0.5 * 1.1 = 0.55.
    QTest::newRow("step up") << 120 << QPointF(300, 200) << 0.55;
    QTest::newRow("step down") << -120 << QPointF(700, 100) << 0.5 / 1.1;
    // An event without vertical movement counts as a step down, as just a positive delta zooms in.
    QTest::newRow("no vertical delta zooms out") << 0 << QPointF(480, 270) << 0.5 / 1.1;
}

void TestPreviewNavigation::wheelZoomKeepsThePointUnderTheCursor() {
    QFETCH(int, delta);
    QFETCH(QPointF, cursor);
    QFETCH(double, expectedScale);
    VideoWidget& widget = preview->widget;
    // The project point under the cursor before the step, to be compared with the one found there
    // afterwards.
    const QPointF before = widget.mapToProjectSpace(cursor.toPoint());
    wheel(widget, cursor, delta);
    // The shown width is whole pixels: within one pixel of the exact zoom.
    QVERIFY(std::abs(widget.getCanvasScale() - expectedScale) <= 1.0 / 1920);
    // At these zooms one widget pixel covers about two project pixels, so 2.5 allows for
    // whole-pixel rounding and little more.
    const QPointF after = widget.mapToProjectSpace(cursor.toPoint());
    QVERIFY2(QLineF(before, after).length() < 2.5, qPrintable(QStringLiteral("moved by %1 project pixels")
                                                                  .arg(QLineF(before, after).length())));
    // A second step goes on from the shown zoom.
    wheel(widget, cursor, delta);
    // Both steps use the same factor, so the second result is the first one squared over the
    // start: 0.55 * 0.55 / 0.5 = 0.605. Rounding twice allows two pixels.
    QVERIFY(std::abs(widget.getCanvasScale() - expectedScale * expectedScale / 0.5) <= 2.0 / 1920);
}

void TestPreviewNavigation::plainStepsStayWithinTheLimits() {
    VideoWidget& widget = preview->widget;
    // From 0.5 about 25 steps reach the lower limit, and from there about 60 reach the upper one.
    // Both loops go well beyond that, so they also show that further steps stay at the limit.
    for (int i = 0; i < 45; ++i)
        wheel(widget, QPointF(480, 270), -120);
    QCOMPARE(widget.getCanvasScale(), 96.0 / 1920); // 0.05
    for (int i = 0; i < 80; ++i)
        wheel(widget, QPointF(480, 270), 120);
    QCOMPARE(widget.getCanvasScale(), 15.0);
}

// Positive steps go up through the presets and negative ones go down, each starting from the
// fitted view.
void TestPreviewNavigation::presetSteps_data() {
    QTest::addColumn<int>("steps");
    QTest::addColumn<double>("expectedScale");
    // From the fit at 0.5: the preset 0.5 and the fit are no step away.
    QTest::newRow("up from the fit") << 1 << 0.75;
    QTest::newRow("two up") << 2 << 1.0;
    QTest::newRow("down from the fit") << -1 << 0.25;
    QTest::newRow("down to the smallest preset") << -3 << 0.1;
    // One step more than the row before, with the same result: the presets end there.
    QTest::newRow("nothing below the smallest preset") << -4 << 0.1;
    QTest::newRow("up to the largest preset") << 8 << 5.0;
    QTest::newRow("nothing above the largest preset") << 9 << 5.0;
}

void TestPreviewNavigation::presetSteps() {
    QFETCH(int, steps);
    QFETCH(double, expectedScale);
    VideoWidget& widget = preview->widget;
    // Any pan is dropped by a preset step.
    middleDrag(widget, QPoint(100, 100), QPoint(150, 170));
    shiftSteps(widget, steps);
    // The presets expected here give whole widths on a 1920 project, such as 192 for 0.1, so no
    // rounding tolerance is needed.
    QCOMPARE(widget.getCanvasScale(), expectedScale);
    QVERIFY(centred(widget));
}

void TestPreviewNavigation::presetStepOntoTheFitReturnsToFitMode() {
    VideoWidget& widget = preview->widget;
    shiftSteps(widget, 1);
    shiftSteps(widget, -1); // the preset 0.5 is the fit zoom
    // The scale alone cannot tell the fit from an explicit zoom of 0.5; the resize below can.
    QCOMPARE(widget.getCanvasScale(), 0.5);
    // Only a fitted view follows the widget's size.
    widget.resize(480, 270);
    QTRY_COMPARE(widget.width(), 480);
    // 480 / 1920 = 0.25: the view followed the widget.
    QCOMPARE(widget.getCanvasScale(), 0.25);

    // The other half of the comparison: after a single step up the zoom is explicit and must
    // survive the same resize.
    widget.resize(960, 540);
    QTRY_COMPARE(widget.width(), 960);
    shiftSteps(widget, 1);
    widget.resize(480, 270);
    QTRY_COMPARE(widget.width(), 480);
    QCOMPARE(widget.getCanvasScale(), 0.75);
}

void TestPreviewNavigation::presetStepSkipsAPresetNextToTheShownZoom() {
    VideoWidget& widget = preview->widget;
    // 955 / 1920 is about 0.497. Going to 0.5 would widen the picture by a mere 5 pixels, which
    // would look as if the step had done nothing.
    widget.resize(955, 540); // the fit is 0.497, next to the preset 0.5
    QTRY_COMPARE(widget.width(), 955);
    shiftSteps(widget, 1);
    QCOMPARE(widget.getCanvasScale(), 0.75);
}

// Follows one pan through its press, moves and release, and checks that the size stays at the fit
// throughout.
void TestPreviewNavigation::firstPanOfAFittedViewKeepsItsSize() {
    VideoWidget& widget = preview->widget;
    QTest::mousePress(&widget, Qt::MiddleButton, Qt::NoModifier, QPoint(100, 100));
    // The closed hand appears on the press, before any movement.
    QCOMPARE(widget.cursor().shape(), Qt::ClosedHandCursor);
    QTest::mouseMove(&widget, QPoint(130, 120));
    QCOMPARE(widget.getCanvasScale(), 0.5);
    QCOMPARE(widget.getCanvasOffset(), QPointF(30, 20));
    QTest::mouseMove(&widget, QPoint(90, 140));
    QTest::mouseRelease(&widget, Qt::MiddleButton, Qt::NoModifier, QPoint(90, 140));
    // The offset is the distance from the press point, (90 - 100, 140 - 100), and not the last
    // movement alone.
    QCOMPARE(widget.getCanvasOffset(), QPointF(-10, 40));
    QCOMPARE(widget.cursor().shape(), Qt::ArrowCursor);
    // Released: moves no longer pan.
    QTest::mouseMove(&widget, QPoint(300, 300));
    QCOMPARE(widget.getCanvasOffset(), QPointF(-10, 40));
    // The pan made the view an explicit zoom: it no longer follows the size.
    widget.resize(480, 270);
    QTRY_COMPARE(widget.width(), 480);
    QCOMPARE(widget.getCanvasScale(), 0.5);
}

void TestPreviewNavigation::firstPanKeepsTheFittedSizeAtEveryWidth_data() {
    QTest::addColumn<QSize>("size");
    // Fitted to the width: the shown width over the project width lost a
    // pixel of width at these; fitted to the height, a pixel of height.
    for (int width : {960, 965, 980, 999, 1003, 1018, 1200})
        QTest::addRow("%d x 600", width) << QSize(width, 600);
    for (int width : {1067, 1090, 1300})
        QTest::addRow("%d x 600, fitted to the height", width) << QSize(width, 600);
    QTest::newRow("a tall preview") << QSize(500, 997);
}

void TestPreviewNavigation::firstPanKeepsTheFittedSizeAtEveryWidth() {
    QFETCH(QSize, size);
    VideoWidget& widget = preview->widget;
    widget.resize(size);
    // The fitted size is read once the new size is in place; earlier it would describe the old
    // one.
    QTRY_COMPARE(widget.size(), size);
    const VideoWidget::ViewportInfo fitted = widget.getViewportInfo();
    const QPointF before = widget.getCanvasOffset();
    middleDrag(widget, QPoint(100, 100), QPoint(110, 120));
    const VideoWidget::ViewportInfo panned = widget.getViewportInfo();
    // Compares whole shown pixels, because a lost pixel is too small a change to stand out in the
    // scale.
    QCOMPARE(QSize(panned.width, panned.height), QSize(fitted.width, fitted.height));
    // The view must start to move from its fitted offset, bars included, without a jump.
    QCOMPARE(widget.getCanvasOffset(), before + QPointF(10, 20));
}

void TestPreviewNavigation::middleDoubleClickFitsAgain() {
    VideoWidget& widget = preview->widget;
    wheel(widget, QPointF(100, 100), 120);
    wheel(widget, QPointF(100, 100), 120);
    // Two steps give about 0.605, so the double-click has something to undo.
    QVERIFY(widget.getCanvasScale() > 0.6);
    middleDoubleClick(widget, QPoint(400, 300));
    QCOMPARE(widget.getCanvasScale(), 0.5);
    QCOMPARE(widget.getCanvasOffset(), QPointF(0, 0));
    wheel(widget, QPointF(100, 100), 120);
    // The same return to the fit, asked for by a call instead of the mouse.
    widget.resetZoom();
    QCOMPARE(widget.getCanvasScale(), 0.5);
    QCOMPARE(widget.getCanvasOffset(), QPointF(0, 0));
}

void TestPreviewNavigation::trackingLine_data() {
    QTest::addColumn<QPoint>("drag");
    QTest::addColumn<bool>("emitted");
    // The length of the line decides, not its larger side: 3 and 4 make 5, which is still too
    // short.
    QTest::newRow("5 project pixels is a slip") << QPoint(3, 4) << false;
    QTest::newRow("6 project pixels is a line") << QPoint(6, 0) << true;
    QTest::newRow("a long diagonal") << QPoint(-200, 90) << true;
}

void TestPreviewNavigation::trackingLine() {
    QFETCH(QPoint, drag);
    QFETCH(bool, emitted);
    VideoWidget& widget = preview->widget;
    // The project has the size of the preview, so the fit is 1 and the drags in the data rows are
    // lengths in project pixels.
    widget.renderComposition({}, 960, 540); // one project pixel per widget pixel
    QSignalSpy lines(&widget, &VideoWidget::trackingLineComplete);
    widget.enterTrackingMode(7);
    const QPoint from(400, 300);
    QTest::mousePress(&widget, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&widget, from + drag / 2);
    QTest::mouseRelease(&widget, Qt::LeftButton, Qt::NoModifier, from + drag);
    QCOMPARE(lines.size(), emitted ? 1 : 0);
    if (emitted) {
        // The number given to enterTrackingMode() comes back with the line, so the receiver can
        // tell what the line is for.
        QCOMPARE(lines[0][0].toInt(), 7);
        QCOMPARE(lines[0][1].value<QLineF>(), QLineF(QPointF(from), QPointF(from + drag)));
    }
    // A slip leaves tracking on for another try; a line ends it.
    QTest::mousePress(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseRelease(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    // One line in total in both cases: after a slip the second drag supplies it, and after a
    // finished line the second drag adds nothing.
    QCOMPARE(lines.size(), 1);
    if (!emitted)
        QCOMPARE(lines[0][1].value<QLineF>(), QLineF(100, 100, 200, 100));
}

void TestPreviewNavigation::cancelledTrackingIgnoresTheMouse() {
    VideoWidget& widget = preview->widget;
    QSignalSpy lines(&widget, &VideoWidget::trackingLineComplete);
    widget.enterTrackingMode(3);
    QTest::mousePress(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    // Cancelled while the button is down: the release that follows would otherwise complete a line
    // of 300 pixels. The second drag shows that the mode itself has ended too.
    widget.cancelTrackingMode();
    QTest::mouseRelease(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(400, 100));
    QTest::mousePress(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseRelease(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(400, 100));
    QCOMPARE(lines.size(), 0);
}

// The snapshot shows the picture alone: no handles, no tracking hint.
void TestPreviewNavigation::snapshotIsTheVisibleCanvasAtProjectSize() {
    VideoWidget& widget = preview->widget;
    // The overlay and the tracking mode are both on, so either of them leaking into the snapshot
    // would spoil its colours.
    paintOverlayRed(widget);
    widget.enterTrackingMode(1);
    // The top half of the picture blue, the bottom half green.
    preview->compose({layerOf(splitFrame(blue, green, 320, 180))}, 1920, 1080);
    // The canvas is now 3840 x 2160, four times the preview in each direction, and centred, so the
    // border between the colours runs through the middle of the view.
    shiftSteps(widget, 5); // zoom 2: the canvas overflows the preview
    QCOMPARE(widget.getCanvasScale(), 2.0);
    const QImage snapshot = widget.grabVideoFrame();
    QCOMPARE(snapshot.size(), QSize(1920, 1080));
    // The visible middle quarter of the canvas: its upper half blue, lower half green.
    for (int y = 10; y < 1080; y += 150) {
        for (int x = 10; x < 1920; x += 150)
            VERIFY_COLOUR(snapshot, x, y, y < 530 ? blue : green, 2);
    }
    // The preview itself still shows its overlays.
    VERIFY_COLOUR(widget.grabFramebuffer(), 480, 270, red, 0);
}

void TestPreviewNavigation::canvasGrabLeavesOutLetterboxAndOverlays() {
    VideoWidget& widget = preview->widget;
    // The canvas is 540 high, which leaves bars of 80 pixels above and below; they must not be in
    // the grab.
    widget.resize(960, 700);
    QTRY_COMPARE(widget.height(), 700);
    paintOverlayRed(widget);
    preview->compose({layerOf(solidFrame(blue))}, 1920, 1080);
    const QImage canvas = widget.grabCanvas();
    QCOMPARE(canvas.size(), QSize(960, 540));
    for (const QPoint& p : {QPoint(0, 0), QPoint(959, 0), QPoint(0, 539), QPoint(959, 539), QPoint(480, 270)})
        VERIFY_COLOUR(canvas, p.x(), p.y(), blue, 0);
    // Panned half out of the preview: only the visible part.
    wheel(widget, QPointF(480, 350), 120);
    middleDrag(widget, QPoint(500, 300), QPoint(900, 300));
    const QPointF offset = widget.getCanvasOffset();
    const QImage visible = widget.grabCanvas();
    // From the canvas's left edge to the right edge of the preview.
    QCOMPARE(visible.width(), 960 - int(offset.x()));
    QCOMPARE(visible.height(), int(1920 * widget.getCanvasScale() * 9 / 16));
    VERIFY_COLOUR(visible, visible.width() - 1, 0, blue, 0);
    // The scopes' capture during an ordinary paint holds the same picture
    // (upper half blue, lower half green: upright).
    preview->compose({layerOf(splitFrame(blue, green, 320, 180))}, 1920, 1080);
    const QImage split = widget.grabCanvas();
    // Created before the request, so the signal cannot be missed; the capture comes with a later
    // paint, which wait() lets happen.
    QSignalSpy captured(&widget, &VideoWidget::canvasCaptured);
    widget.requestCanvasCapture(true);
    QVERIFY(captured.wait(2000));
    const QImage capture = captured.first().first().value<QImage>();
    // Both are brought to the same format, without alpha, so that pixels are compared and not
    // storage formats.
    QCOMPARE(capture.convertToFormat(QImage::Format_RGB32), split.convertToFormat(QImage::Format_RGB32));
}

// The canvas fills the preview exactly, so each pixel dragged past an edge is one pixel less in
// the grab: 960 - 300 = 660 and 540 - 200 = 340.
void TestPreviewNavigation::grabsOfACanvasPannedPastTheLeftOrTop_data() {
    QTest::addColumn<QPoint>("drag");
    QTest::addColumn<QSize>("visible");
    QTest::newRow("300 px past the left edge") << QPoint(-300, 0) << QSize(660, 540);
    QTest::newRow("200 px past the top edge") << QPoint(0, -200) << QSize(960, 340);
    QTest::newRow("past both") << QPoint(-100, -40) << QSize(860, 500);
}

// Only the part of the canvas inside the preview: no background at the far edges.
void TestPreviewNavigation::grabsOfACanvasPannedPastTheLeftOrTop() {
    QFETCH(QPoint, drag);
    QFETCH(QSize, visible);
    VideoWidget& widget = preview->widget;
    preview->compose({layerOf(solidFrame(blue))}, 1920, 1080);
    middleDrag(widget, QPoint(480, 270), QPoint(480, 270) + drag);
    // The fitted offset is (0, 0) here, so the offset after the pan is the drag itself.
    QCOMPARE(widget.getCanvasOffset(), QPointF(drag));
    const QImage canvas = widget.grabCanvas();
    QCOMPARE(canvas.size(), visible);
    const QImage snapshot = widget.grabVideoFrame();
    QCOMPARE(snapshot.size(), QSize(1920, 1080));
    // The canvas grab shrinks to the visible part, while the snapshot keeps the project's size.
    // The same checks apply to both, as neither may show background.
    for (const QImage& image : {canvas, snapshot}) {
        const int right = image.width() - 1;
        const int bottom = image.height() - 1;
        // Past the left or top, background would show up at the right and bottom edges, so these
        // are also checked at their middles. The tolerance of 2 leaves room for the snapshot's
        // scaling.
        for (const QPoint& p : {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom),
                                QPoint(right, bottom / 2), QPoint(right / 2, bottom)})
            VERIFY_COLOUR(image, p.x(), p.y(), blue, 2);
    }
}

QTEST_MAIN(TestPreviewNavigation)
#include "tst_previewnavigation_gl.moc"
