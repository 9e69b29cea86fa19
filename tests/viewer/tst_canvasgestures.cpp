// The drag steps of on-canvas editing, called as the preview calls them: a
// press at a widget point, then pointer steps. A 1920 x 1080 project is shown
// at half size in a 960 x 540 preview; the half-size clip's box spans
// (240, 135)-(720, 405) with its centre and pivot at (480, 270).
#include "model/Clip.h"
#include "viewer/CanvasGestures.h"
#include "viewer/CanvasHandles.h"

#include <QtTest>

#include <cmath>
#include <functional>

namespace {

using H = CanvasHandles;
using G = CanvasGestures;

// One clip with the scene and edit state a drag needs, built afresh in each test so that no edit
// carries over. The scene time of 2 s lies inside the 10 s clip and is where edits of keyframed
// values land.
struct Fixture {
    Clip clip;
    G::Scene scene;
    H::EditState state;

    Fixture() {
        clip.id = 1;
        clip.duration = 10.0;
        clip.scaleX.base = 0.5;
        clip.scaleY.base = 0.5;
        // Half a preview pixel per project pixel: project (960, 540), the canvas centre, shows at
        // (480, 270). A pointer step of 10 therefore means 20 project pixels.
        scene.view.scale = 0.5;
        scene.view.widget = QSize(960, 540);
        scene.local = 2.0;
    }

    QPointF visual(QPointF project) const { return scene.view.toVisual(project); }
    H::Box box() const { return H::editBox(clip, scene.local, 1920, 1080); }
    // Dereferences the result unchecked, so the clip must already have a mask at index k.
    H::MaskRect mask(int k = 0) const { return *H::maskRect(clip, k, scene.local, 1920, 1080); }

    // Presses at `from` and steps through `path`; the pivot offset the drag
    // leaves is kept, as the main window keeps it.
    G::Drag drag(QPoint from, const QList<QPoint>& path, Qt::KeyboardModifiers modifiers = {}) {
        // The Drag made by the press carries the gesture from step to step; the clip is edited in
        // place by each step.
        G::Drag d = G::press(clip, from, scene, state);
        for (const QPoint& p : path)
            G::step(clip, d, p, modifiers, scene);
        // The pivot offset belongs to the edit state and not to the clip, so without this copy a
        // pivot drag would leave nothing for a test to read in state.
        state.pivotOffsetX = d.pivotOffset.x();
        state.pivotOffsetY = d.pivotOffset.y();
        return d;
    }
};

using Setup = std::function<void(Fixture&)>;

// `steps` pointer positions evenly from a (excluded) to b (included).
QList<QPoint> straight(QPointF a, QPointF b, int steps) {
    QList<QPoint> path;
    // Positions are rounded to whole pixels, as real pointer events are. From (400, 300) to (450,
    // 320) in 5 steps the first is (410, 304).
    for (int i = 1; i <= steps; ++i)
        path.append((a + (b - a) * double(i) / steps).toPoint());
    return path;
}

// Pointer positions on a circle around the centre, from angle a0 to a1 degrees.
QList<QPoint> arc(QPointF centre, double radius, double a0, double a1, int steps) {
    QList<QPoint> path;
    for (int i = 0; i <= steps; ++i) {
        // The y axis points down, so growing angles run clockwise on screen and -90 is straight
        // above the centre. Both ends are included: the callers press at the first point and step
        // through the rest.
        const double a = (a0 + (a1 - a0) * i / steps) * M_PI / 180.0;
        path.append((centre + radius * QPointF(std::cos(a), std::sin(a))).toPoint());
    }
    return path;
}

// Leaves the base value alone, so a test can tell an edit of a key from an edit of the base.
void keyframe(AnimatableProperty& p, std::initializer_list<std::pair<double, double>> keys) {
    p.keyframed = true;
    for (const auto& [t, v] : keys)
        p.keys.insert(t, v);
}

// Sets plain base offsets without keys; the anchor test relies on that to see the drag create
// keys.
void enableTracker(Clip& clip, double offsetX, double offsetY, int action = ClipTracker::ActionNone) {
    clip.tracker.enabled = true;
    clip.tracker.active = action;
    clip.tracker.offsetX.base = offsetX;
    clip.tracker.offsetY.base = offsetY;
}

ClipMask maskOf(double w, double h, bool constrained) {
    ClipMask mask;
    mask.width.base = w;
    mask.height.base = h;
    mask.constrainProportions = constrained;
    return mask;
}

// The limit itself does not count as near, and a NaN fails because its comparison is false.
bool near(double a, double b, double tolerance = 1e-6) {
    return std::abs(a - b) < tolerance;
}

// Measures the straight distance between the points, not each axis on its own.
bool near(QPointF a, QPointF b, double tolerance) {
    return QLineF(a, b).length() < tolerance;
}

} // namespace

// Lets a setup function travel through a QTest data column and come back out of QFETCH.
Q_DECLARE_METATYPE(Setup)

class TestCanvasGestures : public QObject {
    Q_OBJECT

private slots:
    void pressPicksTheTestThatApplies_data();
    void pressPicksTheTestThatApplies();
    void stepWithoutHandleChangesNothing();
    void moveFollowsThePointer();
    void moveSnapsThePicture_data();
    void moveSnapsThePicture();
    void cornerScalesUniformly_data();
    void cornerScalesUniformly();
    void shiftScaleSnapsToQuarters_data();
    void shiftScaleSnapsToQuarters();
    void rotateTurnsAroundThePivot_data();
    void rotateTurnsAroundThePivot();
    void movedPivotStaysFixedOnTheCanvas_data();
    void movedPivotStaysFixedOnTheCanvas();
    void pivotDragMovesOnlyThePivot();
    void keyframedValueGetsAKeyOrAbsorbsOne_data();
    void keyframedValueGetsAKeyOrAbsorbsOne();
    void ctrlCornerPinsTheShownPin_data();
    void ctrlCornerPinsTheShownPin();
    void trackerAnchorMovesTheOffsets_data();
    void trackerAnchorMovesTheOffsets();
    void fallbackButtons_data();
    void fallbackButtons();
    void maskMoveFollowsThePointer_data();
    void maskMoveFollowsThePointer();
    void maskResize_data();
    void maskResize();
    void maskRotateSnapsItsOwnRotation();
};

void TestCanvasGestures::pressPicksTheTestThatApplies_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QPoint>("point");
    // Handle and fallback are the plain numbers of the drag: in these rows 3 is the top-left
    // corner, 7 the knob, 2 the inside and 0 nothing; fallback 1 is the rotate button and 2 the
    // scale button.
    QTest::addColumn<int>("handle");
    QTest::addColumn<int>("fallback");

    const Setup plain = [](Fixture&) {};
    // At full scale the box covers the whole 960 x 540 preview, which puts its corners on the very
    // edge and its knob outside.
    const Setup overflowing = [](Fixture& f) { f.clip.scaleX.base = f.clip.scaleY.base = 1.0; };
    const Setup withMask = [](Fixture& f) {
        // 200 units on the half-size clip are 100 project and 50 preview pixels, so this mask
        // spans (455, 245)-(505, 295), far from the clip's own corners.
        f.clip.masks.append(maskOf(200, 200, true));
        f.state.editMaskIndex = 0;
    };
    QTest::newRow("box corner") << plain << QPoint(240, 135) << 3 << 0;
    // The knob stands 20 preview pixels above the top edge at 135.
    QTest::newRow("box knob") << plain << QPoint(480, 115) << 7 << 0;
    QTest::newRow("overflowing: rotate button") << overflowing << QPoint(480, 50) << 0 << 1;
    QTest::newRow("overflowing: scale button") << overflowing << QPoint(910, 490) << 0 << 2;
    QTest::newRow("overflowing: inside still moves") << overflowing << QPoint(300, 300) << 2 << 0;
    // The centre picks nothing at all here, while a press elsewhere inside, as in the row above,
    // still moves the clip.
    QTest::newRow("overflowing: the pivot is not offered") << overflowing << QPoint(480, 270) << 0 << 0;
    QTest::newRow("mask: only its own handles") << withMask << QPoint(240, 135) << 0 << 0;
    // While a mask is edited, its centre moves the mask; the clip's pivot at the same point does
    // not take the press.
    QTest::newRow("mask: inside") << withMask << QPoint(480, 270) << 2 << 0;
    // An index with no mask behind it must not be used to look one up; the press is then tested
    // against the clip's box.
    QTest::newRow("mask index beyond the masks: the transform")
        << Setup([](Fixture& f) { f.state.editMaskIndex = 3; }) << QPoint(240, 135) << 3 << 0;
}

void TestCanvasGestures::pressPicksTheTestThatApplies() {
    QFETCH(Setup, setup);
    QFETCH(QPoint, point);
    Fixture f;
    setup(f);
    const G::Drag drag = G::press(f.clip, point, f.scene, f.state);
    QTEST(drag.handle, "handle");
    QTEST(drag.fallback, "fallback");
    // Both positions start at the press point, so the first step measures its movement from there.
    QCOMPARE(drag.startPos, point);
    QCOMPARE(drag.lastPos, point);
}

void TestCanvasGestures::stepWithoutHandleChangesNothing() {
    Fixture f;
    const Clip before = f.clip;
    // The point (50, 500) lies left of and below the box, so the press picks nothing.
    G::Drag drag = G::press(f.clip, QPoint(50, 500), f.scene, f.state);
    QVERIFY(!G::step(f.clip, drag, QPoint(300, 300), {}, f.scene));
    QVERIFY(f.clip == before);
    // An ignored step must not advance the last position either.
    QCOMPARE(drag.lastPos, QPoint(50, 500));
}

void TestCanvasGestures::moveFollowsThePointer() {
    Fixture f;
    // The press lands inside the box, clear of the pivot and the corners. The pointer travels (50,
    // 20) preview pixels in all, which is (100, 40) in the project.
    const G::Drag drag = f.drag(QPoint(400, 300), straight(QPointF(400, 300), QPointF(450, 320), 5));
    QCOMPARE(drag.lastPos, QPoint(450, 320));
    QVERIFY(near(f.clip.posX.base, 100.0));
    QVERIFY(near(f.clip.posY.base, 40.0));
    QCOMPARE(f.clip.scaleX.base, 0.5);
}

void TestCanvasGestures::moveSnapsThePicture_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("move"); // project pixels
    QTest::addColumn<int>("steps");
    QTest::addColumn<QPointF>("expected");

    // Both axes snap on their own account: the 30 pixels across and the 20 up are each pulled back
    // to 0.
    QTest::newRow("near the centre") << QSize() << QPointF(0, 0) << QPointF(30, -20) << 1 << QPointF(0, 0);
    // A 4:3 picture at half size is 720 x 540: its left edge lies 600 pixels left of the centre
    // while the edit box's lies at 480.
    QTest::newRow("4:3 left edge to the canvas edge")
        << QSize(1440, 1080) << QPointF(-560, 0) << QPointF(-20, 0) << 1 << QPointF(-600, 0);
    // The size of the source does not matter, just its aspect: 640 x 480 also fits at 1440 x 1080
    // and is 720 wide at half size. The drag alone ends at 570, and 600 puts the right edge at 960
    // + 600 + 360 = 1920.
    QTest::newRow("4:3 right edge") << QSize(640, 480) << QPointF(560, 0) << QPointF(10, 0) << 1
                                    << QPointF(600, 0);
    // The half-size clip is 540 high, so an offset of 270 puts its lower edge at 540 + 270 + 270 =
    // 1080.
    QTest::newRow("bottom edge") << QSize() << QPointF(0, 300) << QPointF(0, -30) << 1 << QPointF(0, 270);
    QTest::newRow("far from every snap") << QSize() << QPointF(0, 0) << QPointF(200, 100) << 1
                                         << QPointF(200, 100);
    // Small steps add up before snapping, so a snapped clip can be dragged out of the snap.
    QTest::newRow("slow drag leaves the centre") << QSize() << QPointF(0, 0) << QPointF(100, 0) << 25
                                                 << QPointF(100, 0);
}

void TestCanvasGestures::moveSnapsThePicture() {
    QFETCH(QSize, picture);
    QFETCH(QPointF, start);
    QFETCH(QPointF, move);
    QFETCH(int, steps);
    Fixture f;
    f.scene.picture = picture;
    f.clip.posX.base = start.x();
    f.clip.posY.base = start.y();
    // Inside the box, clear of the pivot and the corners.
    const QPointF from = f.visual(QPointF(960 + start.x() + 100, 540 + start.y() + 80));
    // The move is given in project pixels and halved for the pointer. Shift is what turns snapping
    // on in this test.
    f.drag(from.toPoint(), straight(from, from + move * 0.5, steps), Qt::ShiftModifier);
    QFETCH(QPointF, expected);
    QVERIFY2(near(QPointF(f.clip.posX.base, f.clip.posY.base), expected, 1e-6),
             qPrintable(QStringLiteral("(%1, %2)").arg(f.clip.posX.base).arg(f.clip.posY.base)));
}

void TestCanvasGestures::cornerScalesUniformly_data() {
    // Corners are numbered clockwise from the top left, as in the corners of the edit box.
    QTest::addColumn<int>("corner");
    QTest::newRow("top-left") << 0;
    QTest::newRow("top-right") << 1;
    QTest::newRow("bottom-right") << 2;
    QTest::newRow("bottom-left") << 3;
}

// Twice the pointer's distance from the centre doubles both scales, in
// however many steps; the centre stays.
void TestCanvasGestures::cornerScalesUniformly() {
    QFETCH(int, corner);
    Fixture f;
    // The box is now 135 preview pixels high with its top at 202.5, so the press is rounded by
    // half a pixel; the tolerances below leave room for that.
    f.clip.scaleY.base = 0.25; // a squeezed clip keeps its aspect
    const QPointF centre(480, 270);
    const QPointF from = f.visual(f.box().corners[corner]);
    // The path ends on the line from the centre through the corner, at twice the distance, so x
    // goes from 0.5 to 1.0 and y from 0.25 to 0.5.
    f.drag(from.toPoint(), straight(from, centre + 2.0 * (from - centre), 4));
    QVERIFY2(near(f.clip.scaleX.base, 1.0, 2e-3), qPrintable(QString::number(f.clip.scaleX.base)));
    QVERIFY(near(f.clip.scaleY.base, 0.5, 1e-3));
    QVERIFY(near(f.clip.posX.base, 0.0) && near(f.clip.posY.base, 0.0));
}

void TestCanvasGestures::shiftScaleSnapsToQuarters_data() {
    QTest::addColumn<double>("startX");
    QTest::addColumn<double>("factor"); // pointer distance from the centre, times
    QTest::addColumn<int>("steps");
    QTest::addColumn<double>("expectedX");
    QTest::addColumn<double>("expectedY");

    // 0.5 times 1.3 is 0.65, and 0.75 is closer to that than 0.5.
    QTest::newRow("to the nearest quarter") << 0.5 << 1.3 << 1 << 0.75 << 0.75;
    // 0.5 times 0.1 is 0.05, which would round to 0 and make the clip vanish; the smallest quarter
    // is kept instead.
    QTest::newRow("never 0") << 0.5 << 0.1 << 1 << 0.25 << 0.25;
    // The sign of x survives the lower limit, and y, which is not flipped, stays positive.
    QTest::newRow("a flipped clip stays flipped") << -0.5 << 0.1 << 1 << -0.25 << 0.25;
    // Each of the 40 steps adds about 1.5 percent of the start. Rounded from the last snapped
    // scale, 0.5 would fall back to 0.5 every time; the total of 0.8 has to count, and it snaps to
    // 0.75.
    QTest::newRow("a slow drag still grows") << 0.5 << 1.6 << 40 << 0.75 << 0.75;
}

void TestCanvasGestures::shiftScaleSnapsToQuarters() {
    QFETCH(double, startX);
    QFETCH(double, factor);
    QFETCH(int, steps);
    Fixture f;
    f.clip.scaleX.base = startX;
    const QPointF centre(480, 270);
    // Read after the starting scale is set, so the press hits the corner where the flipped clip
    // has it.
    const QPointF from = f.visual(f.box().corners[2]);
    f.drag(from.toPoint(), straight(from, centre + factor * (from - centre), steps), Qt::ShiftModifier);
    QTEST(f.clip.scaleX.base, "expectedX");
    QTEST(f.clip.scaleY.base, "expectedY");
}

void TestCanvasGestures::rotateTurnsAroundThePivot_data() {
    QTest::addColumn<double>("startRotation");
    QTest::addColumn<double>("fromAngle"); // degrees of the pointer around the pivot, y down
    QTest::addColumn<double>("toAngle");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<double>("expected");

    // The knob of an unturned clip lies straight above the pivot, at -90 degrees.
    QTest::newRow("a quarter turn") << 0.0 << -90.0 << 0.0 << false << 90.0;
    // The pointer turns 32 degrees, which is past the halfway mark of 22.5 and so snaps up to 45.
    QTest::newRow("shift: multiples of 45") << 0.0 << -90.0 << -58.0 << true << 45.0;
    // Turned by -90 its knob lies left of the pivot: a small turn across
    // that line stays small.
    QTest::newRow("across the left line, downward") << -90.0 << -177.0 << -183.0 << false << -96.0;
    // An angle taken in the range of -180 to 180 jumps here from 177 to -177. The turn has to
    // count as +6, giving -84, and not as -354.
    QTest::newRow("across the left line, upward") << -90.0 << 177.0 << 183.0 << false << -84.0;
    // The 36 steps of 10 degrees add up, so the rotation ends at 360 and is not folded back to 0.
    QTest::newRow("a whole turn adds 360") << 0.0 << -90.0 << 270.0 << false << 360.0;
}

void TestCanvasGestures::rotateTurnsAroundThePivot() {
    QFETCH(double, startRotation);
    QFETCH(double, fromAngle);
    QFETCH(double, toAngle);
    QFETCH(bool, shift);
    Fixture f;
    f.clip.rotation.base = startRotation;
    const QPointF pivot(480, 270);
    // The knob shows at 115 above a pivot at 270, a radius of 155. A press 3 degrees off it, as in
    // the rows across the left line, misses its centre by about 8 pixels and must still pick it.
    const double radius = QLineF(pivot, f.visual(f.box().knob)).length();
    const QList<QPoint> path = arc(pivot, radius, fromAngle, toAngle, 36);
    const G::Drag drag =
        f.drag(path.first(), path.mid(1), shift ? Qt::ShiftModifier : Qt::KeyboardModifiers());
    QCOMPARE(drag.handle, int(H::HandleRotate));
    QFETCH(double, expected);
    // Rounding the pointer by half a pixel at this radius shifts the angle by about 0.18 degrees,
    // hence the loose limit; a snapped angle has to be exact.
    QVERIFY2(near(f.clip.rotation.base, expected, shift ? 1e-9 : 0.5), qPrintable(QString::number(f.clip.rotation.base)));
    // The pivot is the clip's centre here, so turning must not shift the position.
    QVERIFY(near(f.clip.posX.base, 0.0) && near(f.clip.posY.base, 0.0));
}

void TestCanvasGestures::movedPivotStaysFixedOnTheCanvas_data() {
    QTest::addColumn<int>("corner"); // -1: the knob
    QTest::addColumn<QPoint>("to");
    QTest::newRow("rotate") << -1 << QPoint(700, 200);
    QTest::newRow("scale") << 2 << QPoint(800, 500);
}

void TestCanvasGestures::movedPivotStaysFixedOnTheCanvas() {
    QFETCH(int, corner);
    QFETCH(QPoint, to);
    Fixture f;
    f.state.pivotOffsetX = 400.0; // 100 preview pixels right of the centre
    f.state.pivotOffsetY = 200.0;
    const H::Box box = f.box();
    // The pivot offset is in the clip's unscaled pixels: (400, 200) at half scale is (200, 100)
    // from the centre, project point (1160, 640).
    const QPointF pivotBefore = box.project(400.0, 200.0);
    const QPointF from = f.visual(corner < 0 ? box.knob : box.corners[corner]);
    f.drag(from.toPoint(), straight(from, to, 6));
    const H::Box after = f.box();
    // Makes sure that the drag did edit the clip; an ignored one would keep the pivot in place as
    // well.
    QVERIFY(f.clip.rotation.base != 0.0 || f.clip.scaleX.base != 0.5);
    // The same clip point must land where it was, although scale or rotation changed. Turning and
    // scaling act around the clip's centre, so the position has to shift to make up for it.
    QVERIFY2(near(after.project(400.0, 200.0), pivotBefore, 1e-6),
             qPrintable(QStringLiteral("pos (%1, %2)").arg(f.clip.posX.base).arg(f.clip.posY.base)));
}

void TestCanvasGestures::pivotDragMovesOnlyThePivot() {
    Fixture f;
    f.clip.rotation.base = 90.0;
    const Clip before = f.clip;
    // 20 preview pixels right on a clip turned a quarter: 40 project pixels
    // along the clip's -y axis, 80 unscaled.
    const G::Drag drag = f.drag(QPoint(480, 270), {QPoint(490, 270), QPoint(500, 270)});
    QCOMPARE(drag.handle, int(H::HandlePivot));
    // The offset is edit state, so moving the pivot must not alter the clip in any way.
    QVERIFY(f.clip == before);
    QVERIFY(near(f.state.pivotOffsetX, 0.0, 1e-9));
    QVERIFY(near(f.state.pivotOffsetY, -80.0, 1e-9));
}

void TestCanvasGestures::keyframedValueGetsAKeyOrAbsorbsOne_data() {
    QTest::addColumn<double>("local");
    QTest::addColumn<QList<double>>("keyTimes");
    QTest::newRow("30 ms after a key changes it") << 2.03 << QList<double>{0.0, 2.0};
    QTest::newRow("30 ms before a key changes it") << 1.97 << QList<double>{0.0, 2.0};
    // Together with the rows above this places the limit between 30 and 60 ms: nearer than that
    // the existing key takes the value, so no two keys crowd together.
    QTest::newRow("60 ms after a key adds one") << 2.06 << QList<double>{0.0, 2.0, 2.06};
}

void TestCanvasGestures::keyframedValueGetsAKeyOrAbsorbsOne() {
    QFETCH(double, local);
    Fixture f;
    // Both keys start at 0, so a changed value shows which key the drag wrote.
    keyframe(f.clip.posX, {{0.0, 0.0}, {2.0, 0.0}});
    f.scene.local = local;
    f.drag(QPoint(400, 300), {QPoint(410, 300)});
    QTEST(f.clip.posX.keys.keys(), "keyTimes");
    // The last key is the one at 2.0 or the new one at 2.06. Ten preview pixels to the right make
    // it 20 project pixels.
    QCOMPARE(f.clip.posX.keys.last(), 20.0);
    // For a keyframed value the drag writes keys and leaves the base as it was.
    QCOMPARE(f.clip.posX.base, 0.0);
    QCOMPARE(f.clip.posY.base, 0.0); // not keyframed: its base takes the (unchanged) value
}

void TestCanvasGestures::ctrlCornerPinsTheShownPin_data() {
    QTest::addColumn<QList<bool>>("pins"); // existing corner pins, enabled or not
    QTest::addColumn<int>("edited");       // index of the pin the drag moves
    QTest::addColumn<int>("count");

    QTest::newRow("no pin: one is appended") << QList<bool>{} << 0 << 1;
    // With several enabled pins the last in the list takes the edit.
    QTest::newRow("the last enabled one") << QList<bool>{true, true} << 1 << 2;
    QTest::newRow("a disabled first pin is skipped") << QList<bool>{false, true} << 1 << 2;
    // A disabled pin is neither edited nor switched on; the new one goes behind it, at index 1 of
    // the pins.
    QTest::newRow("only disabled pins: one is appended") << QList<bool>{false} << 1 << 2;
}

void TestCanvasGestures::ctrlCornerPinsTheShownPin() {
    QFETCH(QList<bool>, pins);
    QFETCH(int, edited);
    Fixture f;
    f.clip.rotation.base = 90.0;
    ClipEffect blur;
    blur.type = EffectType::Blur;
    // An effect of another type in front shows that pins are found by type and not by position. It
    // also shifts the pins by one, hence the 1 + index and size - 1 below.
    f.clip.effects.append(blur);
    for (bool enabled : pins) {
        ClipEffect pin;
        pin.type = EffectType::CornerPin;
        pin.enabled = enabled;
        f.clip.effects.append(pin);
    }
    const Clip before = f.clip;
    // Turned by a quarter, the clip's top-right corner shows at the lower right, (615, 510). The
    // pointer's movement must be turned back into the clip's own axes before it is stored.
    const QPointF from = f.visual(f.box().corners[1]);
    const QPointF to = from + QPointF(20, -30);
    f.drag(from.toPoint(), straight(from, to, 3), Qt::ControlModifier);

    QTEST(int(f.clip.effects.size()) - 1, "count");
    const ClipEffect& pin = f.clip.effects[1 + edited];
    QCOMPARE(pin.type, int(EffectType::CornerPin));
    QVERIFY(pin.enabled);
    // Only the top-right corner moved, and it sits under the pointer.
    QVERIFY(pin.cpTRx.base != 0.0 && pin.cpTRy.base != 0.0);
    for (const AnimatableProperty* other : {&pin.cpTLx, &pin.cpTLy, &pin.cpBLx, &pin.cpBLy, &pin.cpBRx, &pin.cpBRy})
        QCOMPARE(other->base, 0.0);
    QVERIFY2(near(f.visual(f.box().corners[1]), to, 1e-6), "the pinned corner follows the pointer");
    // With Ctrl held the corner drag distorts the picture and leaves the scale alone.
    QCOMPARE(f.clip.scaleX.base, 0.5);
    // Pins other than the edited one must come through unchanged, disabled ones included.
    for (int i = 0; i < pins.size(); ++i) {
        if (i != edited)
            QVERIFY(f.clip.effects[1 + i] == before.effects[1 + i]);
    }
}

void TestCanvasGestures::trackerAnchorMovesTheOffsets_data() {
    QTest::addColumn<int>("action");
    QTest::addColumn<double>("expectedX");
    QTest::addColumn<double>("expectedY");
    // 10 and 5 preview pixels are 20 and 10 project pixels, 40 and 20 unscaled.
    QTest::newRow("follows the pointer") << int(ClipTracker::ActionNone) << 140.0 << 70.0;
    // The sign is reversed: 100 - 40 = 60 and 50 - 20 = 30, where the row above gives 140 and 70.
    QTest::newRow("against it under Center Object") << int(ClipTracker::ActionCenterObject) << 60.0 << 30.0;
}

void TestCanvasGestures::trackerAnchorMovesTheOffsets() {
    QFETCH(int, action);
    Fixture f;
    enableTracker(f.clip, 100, 50, action);
    f.state.manualTrackMode = true;
    const QPoint from = f.visual(f.box().trackerAnchor()).toPoint();
    // Two steps, both given relative to the press: the total is (10, 5). Adding them up as if each
    // were a fresh movement would give (14, 7).
    const G::Drag drag = f.drag(from, {from + QPoint(4, 2), from + QPoint(10, 5)});
    QCOMPARE(drag.handle, int(H::HandleTrackerAnchor));
    // Read at the scene time, because the drag has turned the plain offsets into keyframed ones,
    // as checked below.
    QTEST(f.clip.tracker.offsetX.getValue(2.0), "expectedX");
    QTEST(f.clip.tracker.offsetY.getValue(2.0), "expectedY");
    QVERIFY(f.clip.tracker.offsetX.keyframed && f.clip.tracker.offsetY.keyframed);
    QCOMPARE(f.clip.posX.base, 0.0);
}

void TestCanvasGestures::fallbackButtons_data() {
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<double>("rotation");
    QTest::addColumn<double>("scale");

    // Half a degree per pixel to the right: 10 + 45 = 55. The 30 pixels downward do not count.
    QTest::newRow("rotate 90 px right") << QPoint(480, 50) << QPoint(570, 80) << false << 55.0 << 2.0;
    // 60 pixels add 30 degrees; the resulting 40 snaps to 45, so it is the final angle that snaps
    // and not the turn.
    QTest::newRow("rotate, shift") << QPoint(480, 50) << QPoint(540, 50) << true << 45.0 << 2.0;
    // Each pixel down takes off 0.02, so 100 of them would bring 2.0 to 0; the scale stops at 0.1.
    QTest::newRow("scale 100 px down") << QPoint(910, 490) << QPoint(950, 590) << false << 10.0 << 0.1;
    // 30 pixels up add 0.6.
    QTest::newRow("scale 30 px up") << QPoint(910, 490) << QPoint(910, 460) << false << 10.0 << 2.6;
    // The same 2.6 with Shift goes to the nearest quarter, 2.5.
    QTest::newRow("scale, shift") << QPoint(910, 490) << QPoint(910, 460) << true << 10.0 << 2.5;
}

// Absolute from the press on an overflowing clip turned by 10 degrees.
void TestCanvasGestures::fallbackButtons() {
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(bool, shift);
    Fixture f;
    f.clip.scaleX.base = f.clip.scaleY.base = 2.0;
    f.clip.rotation.base = 10.0;
    const G::Drag drag = f.drag(from, straight(from, to, 5), shift ? Qt::ShiftModifier : Qt::KeyboardModifiers());
    // Confirms that a button took the press; inside an overflowing clip it could otherwise have
    // started a move.
    QVERIFY(drag.fallback != 0);
    QFETCH(double, rotation);
    QFETCH(double, scale);
    QVERIFY2(near(f.clip.rotation.base, rotation), qPrintable(QString::number(f.clip.rotation.base)));
    QVERIFY2(near(f.clip.scaleX.base, scale) && near(f.clip.scaleY.base, scale),
             qPrintable(QString::number(f.clip.scaleX.base)));
    QVERIFY(near(f.clip.posX.base, 0.0) && near(f.clip.posY.base, 0.0));
}

void TestCanvasGestures::maskMoveFollowsThePointer_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QPointF>("expectedCentre"); // the mask's own centre values

    // 20 preview pixels right, 40 project pixels.
    QTest::newRow("plain") << Setup([](Fixture&) {}) << QPointF(80, 0);
    // Rightward on the preview is the clip's own -y direction after a quarter turn, so the 80
    // units go to centreY with a minus.
    QTest::newRow("clip turned 90: its centreY changes")
        << Setup([](Fixture& f) { f.clip.rotation.base = 90.0; }) << QPointF(0, -80);
    QTest::newRow("auto scale 2") << Setup([](Fixture& f) {
        // 0.25 times the automatic 2.0 is again a total scale of 0.5, so the mask moves by the
        // same 80 units as in the plain row.
        f.clip.scaleX.base = f.clip.scaleY.base = 0.25;
        f.clip.autoScale.base = 2.0;
    }) << QPointF(80, 0);
    QTest::newRow("tracker scale") << Setup([](Fixture& f) {
        // The tracker doubles the scale to 1.0, so 40 project pixels are 40 mask units. Its offset
        // shifts the mask on screen but must not enter the movement.
        enableTracker(f.clip, 30, 20);
        f.clip.tracker.scale.base = 2.0;
    }) << QPointF(40, 0);
}

void TestCanvasGestures::maskMoveFollowsThePointer() {
    QFETCH(Setup, setup);
    Fixture f;
    f.clip.masks.append(maskOf(300, 200, true));
    f.state.editMaskIndex = 0;
    setup(f);
    // Taken after the setup has run, since the setups turn, scale or shift the clip and with it
    // the shown mask.
    const QPointF before = f.visual(f.mask().center);
    const QPoint from = before.toPoint();
    const G::Drag drag = f.drag(from, {from + QPoint(7, 0), from + QPoint(20, 0)});
    QCOMPARE(drag.handle, int(H::HandleMove));
    // The shown centre is compared with its exact start, not with the rounded press point: the
    // drag applies the pointer's movement and does not pull the centre under it.
    QVERIFY(near(f.visual(f.mask().center), before + QPointF(20, 0), 1e-6));
    QFETCH(QPointF, expectedCentre);
    const ClipMask& mask = f.clip.masks[0];
    QVERIFY2(near(QPointF(mask.centerX.base, mask.centerY.base), expectedCentre, 1e-6),
             qPrintable(QStringLiteral("(%1, %2)").arg(mask.centerX.base).arg(mask.centerY.base)));
    QCOMPARE(mask.width.base, 300.0);
}

void TestCanvasGestures::maskResize_data() {
    QTest::addColumn<bool>("constrained");
    QTest::addColumn<int>("corner");
    QTest::addColumn<QPoint>("move"); // preview pixels
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");

    // On a clip at half scale turned a quarter, the mask's x axis runs down
    // the preview and its y axis to the left; 10 preview pixels are 20
    // project pixels, and each side moves by that, 40 unscaled each.
    QTest::newRow("bottom-right along x") << false << 2 << QPoint(0, 10) << 280.0 << 200.0;
    // The top-left corner moves up, away from the centre along x, so the width grows just as it
    // does when the opposite corner moves down.
    QTest::newRow("top-left along x") << false << 0 << QPoint(0, -10) << 280.0 << 200.0;
    QTest::newRow("bottom-right along y") << false << 2 << QPoint(-10, 0) << 200.0 << 280.0;
    // Up is inward for this corner: 200 - 2 x 40 = 120.
    QTest::newRow("top-right shrinks") << false << 1 << QPoint(0, -10) << 120.0 << 200.0;
    // One preview pixel changes the width by 8 units, so 300 inward would make it strongly
    // negative; it stops at 0.1.
    QTest::newRow("never below 0.1") << false << 2 << QPoint(0, -300) << 0.1 << 200.0;
    // The movement column is left empty because the test works out the target from the corner
    // itself.
    QTest::newRow("proportional: twice the distance") << true << 3 << QPoint() << 400.0 << 400.0;
}

void TestCanvasGestures::maskResize() {
    QFETCH(bool, constrained);
    QFETCH(int, corner);
    QFETCH(QPoint, move);
    Fixture f;
    f.clip.rotation.base = 90.0;
    f.clip.masks.append(maskOf(200, 200, constrained));
    f.state.editMaskIndex = 0;
    const QPointF centre = f.visual(f.mask().center);
    const QPointF from = f.visual(f.mask().corners[corner]);
    // A constrained mask scales with the pointer's distance from its centre, so the target lies on
    // the line through the corner; a free one takes the movement from the row.
    const QPointF to = constrained ? centre + 2.0 * (from - centre) : from + QPointF(move);
    f.drag(from.toPoint(), straight(from, to, 4));
    const ClipMask& mask = f.clip.masks[0];
    QFETCH(double, width);
    QFETCH(double, height);
    QVERIFY2(near(mask.width.base, width) && near(mask.height.base, height),
             qPrintable(QStringLiteral("%1 x %2").arg(mask.width.base).arg(mask.height.base)));
    // Both sides move by the same amount, so the centre stays where it was.
    QCOMPARE(mask.centerX.base, 0.0);
    QCOMPARE(mask.centerY.base, 0.0);
}

void TestCanvasGestures::maskRotateSnapsItsOwnRotation() {
    Fixture f;
    f.clip.rotation.base = 30.0;
    f.clip.masks.append(maskOf(200, 100, true));
    f.clip.masks[0].rotation.base = 10.0;
    f.state.editMaskIndex = 0;
    const QPointF centre = f.visual(f.mask().center);
    const QPointF knob = f.visual(f.mask().knob);
    // The clip's 30 and the mask's 10 degrees turn the knob from -90 to about -50; taking the
    // angle from the shown knob makes the press land on it.
    const double startAngle = std::atan2(knob.y() - centre.y(), knob.x() - centre.x()) * 180.0 / M_PI;
    const double radius = QLineF(centre, knob).length();
    // 30 degrees clockwise from 10, to the nearest multiple of 45.
    const QList<QPoint> path = arc(centre, radius, startAngle, startAngle + 30.0, 12);
    f.drag(path.first(), path.mid(1), Qt::ShiftModifier);
    // The mask's own 10 + 30 = 40 snaps to 45. Snapping the angle seen on the canvas, 70, would
    // give 90 and leave the mask at 60.
    QCOMPARE(f.clip.masks[0].rotation.base, 45.0);
    QCOMPARE(f.clip.rotation.base, 30.0);
}

// The drag steps work on plain values, so these tests run without a GUI application or a window.
QTEST_GUILESS_MAIN(TestCanvasGestures)
#include "tst_canvasgestures.moc"
