// Geometry of on-canvas editing: the edit box, masks, anchors and the hit
// tests that pick a handle, on a 1920 x 1080 project shown at half size in
// a 960 x 540 preview unless a case says otherwise.
#include "model/Clip.h"
#include "viewer/CanvasHandles.h"
#include "viewer/LayerTransform.h"

#include <QtTest>

#include <functional>

namespace {

using H = CanvasHandles;
using Setup = std::function<void(Clip&, CanvasHandles::EditState&, CanvasHandles::View&)>;

// Project coordinates become preview pixels as p * scale + offset, so project (960, 540) lands on
// (480, 270). The helpers below and the literal points in the tables rely on these numbers.
// Changing the scale here shifts the expected result of nearly every row.
CanvasHandles::View halfSizeView() {
    CanvasHandles::View view;
    view.scale = 0.5;
    view.offset = QPointF(0, 0);
    view.widget = QSize(960, 540);
    return view;
}

// A clip at half size: its box spans (240, 135)-(720, 405) on the preview,
// centre and pivot at (480, 270), rotation knob at (480, 115).
Clip halfSizeClip() {
    Clip clip;
    clip.id = 1;
    clip.duration = 10.0;
    clip.scaleX.base = 0.5;
    clip.scaleY.base = 0.5;
    return clip;
}

// Moves only the top-left corner sideways. The shift is in project pixels before the clip's scale,
// so -200 on a half-size clip in the half-size view is 200 * 0.5 * 0.5 = 50 preview pixels to the
// left.
ClipEffect cornerPin(double tlx, bool enabled = true) {
    ClipEffect effect;
    effect.type = EffectType::CornerPin;
    effect.enabled = enabled;
    effect.cpTLx.base = tlx;
    return effect;
}

// Sets base values without keys, so the tracker has the same effect at whatever time a case
// queries. The default scale and rotation are neutral, which leaves the offset as the only change.
void enableTracker(Clip& clip, double offsetX, double offsetY, double scale = 1.0, double rotation = 0.0) {
    clip.tracker.enabled = true;
    clip.tracker.offsetX.base = offsetX;
    clip.tracker.offsetY.base = offsetY;
    clip.tracker.scale.base = scale;
    clip.tracker.rotation.base = rotation;
}

// Leaves tracker.enabled untouched, so the caller decides whether the keys count. Each value stays
// well away from neutral: a tracker scale of 3 or more would throw the corners far from their
// untracked places if it leaked into the box.
void keyTracker(Clip& clip) {
    // Keys of a tracking run, kept while the user has switched tracking off.
    for (AnimatableProperty* p : {&clip.tracker.offsetX, &clip.tracker.offsetY, &clip.tracker.scale,
                                  &clip.tracker.rotation}) {
        p->keyframed = true;
        p->keys.insert(0.0, 3.0);
        p->keys.insert(10.0, 5.0);
    }
}

// The centre is an offset from the clip's centre, and both it and the size are in project pixels
// before the clip's scale. maskOf(0, 0, ...) therefore sits in the middle of the clip.
ClipMask maskOf(double cx, double cy, double w, double h, int type = ClipMask::Rectangle) {
    ClipMask mask;
    mask.type = type;
    mask.centerX.base = cx;
    mask.centerY.base = cy;
    mask.width.base = w;
    mask.height.base = h;
    return mask;
}

// QVERIFY2 returns only from this helper when it fails. The test is marked as failed, but the
// caller carries on with its next comparison, so do not rely on this call to guard later code.
void compareNear(QPointF actual, QPointF expected) {
    QVERIFY2(std::abs(actual.x() - expected.x()) < 1e-6 && std::abs(actual.y() - expected.y()) < 1e-6,
             qPrintable(QStringLiteral("(%1, %2) != (%3, %4)")
                            .arg(actual.x())
                            .arg(actual.y())
                            .arg(expected.x())
                            .arg(expected.y())));
}

// The half-size clip in the half-size view, changed by a case's setup.
struct Case {
    Clip clip = halfSizeClip();
    CanvasHandles::EditState state;
    CanvasHandles::View view = halfSizeView();

    // The member initialisers have already run when setup is called, so a setup states only its
    // differences from the defaults. Each Case starts from fresh objects and no row can affect
    // another.
    explicit Case(const Setup& setup) { setup(clip, state, view); }
};

} // namespace

// Lets QTest store a Setup in a data column and QFETCH read it back. It must stay at global scope,
// outside the unnamed namespace, and ahead of the first addColumn<Setup>.
Q_DECLARE_METATYPE(Setup)

class TestCanvasHandles : public QObject {
    Q_OBJECT

private slots:
    void viewMapsBothWays();
    void transformHandle_data();
    void transformHandle();
    void boxSitsOnTheComposedPicture_data();
    void boxSitsOnTheComposedPicture();
    void disabledTrackerLeavesTheBoxOnThePicture();
    void maskHandle_data();
    void maskHandle();
    void maskFollowsTheCompositorsPlacement();
    void fullyVisible_data();
    void fullyVisible();
    void fallbackHandle_data();
    void fallbackHandle();
    void trackingBoxAnchorUsesTheClipsOwnScale();
};

void TestCanvasHandles::viewMapsBothWays() {
    CanvasHandles::View view;
    view.scale = 0.25;
    view.offset = QPointF(-30, 12.5);
    // 100 * 0.25 - 30 = -5 and 40 * 0.25 + 12.5 = 22.5: the scale is applied before the offset,
    // and the offset itself is in preview pixels.
    compareNear(view.toVisual(QPointF(100, 40)), QPointF(-5, 22.5));
    compareNear(view.fromVisual(view.toVisual(QPointF(1919, 3))), QPointF(1919, 3));
}

void TestCanvasHandles::transformHandle_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QPoint>("point");
    // Codes as the rows use them: 0 nothing, 1 pivot, 2 inside, 3 top-left, 4 top-right, 5
    // bottom-left, 6 bottom-right, 7 rotation by knob or ring, 8 tracker anchor. The bottom
    // corners are not numbered in clockwise order.
    QTest::addColumn<int>("expected");

    const Setup plain = [](Clip&, H::EditState&, H::View&) {};
    const Setup manual = [](Clip& c, H::EditState& s, H::View&) {
        enableTracker(c, 0, 0);
        s.manualTrackMode = true;
    };
    // The pivot moved onto the knob, and far away.
    const Setup pivotOnKnob = [](Clip&, H::EditState& s, H::View&) { s.pivotOffsetY = -620.0; };
    const Setup pivotAway = [](Clip&, H::EditState& s, H::View&) { s.pivotOffsetX = 100000.0; };
    // A box of 6 x 3 preview pixels: every corner within 10 pixels of the centre.
    const Setup tinyBox = [](Clip& c, H::EditState& s, H::View&) {
        c.scaleX.base = c.scaleY.base = 1.0 / 160.0;
        s.pivotOffsetX = 100000.0;
    };
    // At a fifth of the size the knob sits 8 pixels above a tiny box's top edge.
    const Setup tinyBoxSmallView = [](Clip& c, H::EditState& s, H::View& v) {
        c.scaleX.base = c.scaleY.base = 0.01;
        s.pivotOffsetX = 100000.0;
        v.scale = 0.2;
    };

    QTest::newRow("tracker anchor over the pivot") << manual << QPoint(480, 270) << 8;
    // The point is 24 pixels from the centre, inside the anchor's reach but beyond the pivot's 15.
    // The next three rows reuse it, so once the anchor is unavailable the result falls through to
    // 2 and not to the pivot.
    QTest::newRow("anchor reaches 25 px") << manual << QPoint(480, 294) << 8;
    QTest::newRow("anchor without manual tracking")
        << Setup([](Clip& c, H::EditState&, H::View&) { enableTracker(c, 0, 0); }) << QPoint(480, 294) << 2;
    QTest::newRow("anchor with the tracker off") << Setup([](Clip&, H::EditState& s, H::View&) {
        s.manualTrackMode = true;
    }) << QPoint(480, 294) << 2;
    QTest::newRow("anchor with a mask selected") << Setup([](Clip& c, H::EditState& s, H::View&) {
        enableTracker(c, 0, 0);
        s.manualTrackMode = true;
        // The clip has no masks at all, so it is the selected index in the state that turns the
        // anchor off, not the presence of a mask.
        s.editMaskIndex = 0;
    }) << QPoint(480, 294) << 2;
    // 200 * 0.5 clip scale * 0.5 view = 50 preview pixels, giving (530, 270). Had the offset
    // turned with the clip, the anchor would be at (480, 320), about 70 pixels from the point and
    // out of reach.
    QTest::newRow("anchor follows the scaled offset, unrotated")
        << Setup([](Clip& c, H::EditState& s, H::View&) {
               enableTracker(c, 200, 0);
               c.rotation.base = 90;
               s.manualTrackMode = true;
           })
        << QPoint(530, 270) << 8;
    // With the same offset of 200 the anchor would normally be at (530, 270), 50 pixels away and
    // out of reach. A hit here shows that this action ignores the offset.
    QTest::newRow("anchor at the centre under Center Object") << Setup([](Clip& c, H::EditState& s, H::View&) {
        enableTracker(c, 200, 0);
        c.tracker.active = ClipTracker::ActionCenterObject;
        s.manualTrackMode = true;
    }) << QPoint(480, 270) << 8;
    QTest::newRow("pivot") << plain << QPoint(480, 270) << 1;
    // Exactly 15 pixels from the pivot is already a miss, so the point counts as inside the box.
    QTest::newRow("pivot radius is strict") << plain << QPoint(480, 285) << 2;
    QTest::newRow("pivot wins over the knob") << pivotOnKnob << QPoint(480, 115) << 1;
    QTest::newRow("knob") << plain << QPoint(480, 115) << 7;
    // The knob is at about (192, 98.9) and the top-left corner at about (190.1, 106.9). The point
    // lies within 10 pixels of both and slightly nearer the corner, so only the test order makes
    // the knob win.
    QTest::newRow("knob wins over a corner") << tinyBoxSmallView << QPoint(191, 103) << 7;
    QTest::newRow("top-left") << plain << QPoint(241, 136) << 3;
    QTest::newRow("top-right") << plain << QPoint(719, 136) << 4;
    QTest::newRow("bottom-right") << plain << QPoint(719, 404) << 6;
    QTest::newRow("bottom-left") << plain << QPoint(241, 404) << 5;
    QTest::newRow("corners of a tiny box: top-left first") << tinyBox << QPoint(480, 270) << 3;
    // The right-hand corners are equally near, about 7 pixels away, while the top-left is 13
    // pixels away and out of range. The first match in test order decides, not the closest corner.
    QTest::newRow("corners of a tiny box: top-right before bottom-right") << tinyBox << QPoint(490, 270) << 4;
    QTest::newRow("corner at 9 px") << plain << QPoint(231, 135) << 3;
    // The corner is at (240, 135). Distances below 10 grab the corner for scaling; from 10 up to
    // about 30 the surrounding ring rotates instead.
    QTest::newRow("exactly 10 px is the ring") << plain << QPoint(230, 135) << 7;
    QTest::newRow("ring at 29 px") << plain << QPoint(211, 135) << 7;
    QTest::newRow("outside the ring") << plain << QPoint(209, 135) << 0;
    QTest::newRow("inside") << plain << QPoint(300, 200) << 2;
    QTest::newRow("outside") << plain << QPoint(100, 500) << 0;
    // The box spans the clip's canvas area and not the visible picture. A 4:3 picture in this 480
    // x 270 box would start at x = 300, yet x = 262 still counts as inside.
    QTest::newRow("pillar bars of a 4:3 picture are inside the box") << plain << QPoint(262, 300) << 2;
    // Handles keep their local names when the clip is mirrored, so the handle drawn on the right
    // is still the top-left one. Dragging code can then work in the clip's own coordinates.
    QTest::newRow("negative scale: local top-left on the right")
        << Setup([](Clip& c, H::EditState&, H::View&) { c.scaleX.base = -0.5; }) << QPoint(719, 136) << 3;
    QTest::newRow("negative scale: top-right on the left")
        << Setup([](Clip& c, H::EditState&, H::View&) { c.scaleX.base = -0.5; }) << QPoint(241, 136) << 4;
    QTest::newRow("rotated half a turn") << Setup([](Clip& c, H::EditState&, H::View&) {
        c.rotation.base = 180;
    }) << QPoint(719, 404) << 3;
    const Setup pinned = [](Clip& c, H::EditState&, H::View&) { c.effects.append(cornerPin(-200)); };
    QTest::newRow("pinned corner moves its handle") << pinned << QPoint(191, 135) << 3;
    // The point is about 11 pixels from the moved corner and also inside the pinned outline, so
    // the ring is tested before the inside.
    QTest::newRow("pinned corner carries its ring") << pinned << QPoint(200, 140) << 7;
    // Without the pin this point would be 18 pixels from the corner and fall in its ring. Getting
    // 2 shows that the ring left with the corner.
    QTest::newRow("pinned: old corner place is inside") << pinned << QPoint(250, 150) << 2;
    // The midpoint of the pinned top edge is at x = 455. A knob placed above it would be 25 pixels
    // from this point.
    QTest::newRow("pinned: the knob stays above the unpinned edge") << pinned << QPoint(480, 115) << 7;
    // Offsets are not added up, and a disabled pin is skipped even when it comes last. The three
    // pins would put the corner at x = 140, 190 and 90; only 190 is within reach.
    QTest::newRow("the last enabled corner pin counts") << Setup([](Clip& c, H::EditState&, H::View&) {
        c.effects.append(cornerPin(-400));
        c.effects.append(cornerPin(-200));
        c.effects.append(cornerPin(-600, false));
    }) << QPoint(191, 135) << 3;
    // At this scale the box's top edge is at y = 270, so the knob is at 230. Its distance is fixed
    // in project pixels and grows with the zoom, unlike the grab radii.
    QTest::newRow("zoomed in: the knob is 40 project pixels up") << Setup([](Clip&, H::EditState&, H::View& v) {
        v.scale = 1.0;
        v.widget = QSize(1920, 1080);
    }) << QPoint(960, 230) << 7;
    QTest::newRow("zoomed in: corner radius stays 10 px") << Setup([](Clip&, H::EditState&, H::View& v) {
        v.scale = 1.0;
        v.widget = QSize(1920, 1080);
    }) << QPoint(470, 270) << 7;
    QTest::newRow("pan moves the box") << Setup([](Clip&, H::EditState&, H::View& v) {
        v.offset = QPointF(100, -50);
    }) << QPoint(341, 86) << 3;
    // Positive angles turn clockwise on screen: the corner offset (-240, -135) becomes (135,
    // -240), which puts the top-left at (615, 30).
    QTest::newRow("tracker rotation turns the box") << Setup([](Clip& c, H::EditState&, H::View&) {
        enableTracker(c, 0, 0, 1.0, 90.0);
    }) << QPoint(615, 31) << 3;
    // Tracker scale multiplies the clip's own: 0.5 * 2 = 1, so the box fills the preview and its
    // corner is at (0, 0).
    QTest::newRow("tracker scale sizes the box") << Setup([](Clip& c, H::EditState&, H::View&) {
        enableTracker(c, 0, 0, 2.0);
    }) << QPoint(1, 1) << 3;
    QTest::newRow("disabled tracker with keys: corner where the picture is")
        << Setup([](Clip& c, H::EditState&, H::View&) { keyTracker(c); }) << QPoint(241, 136) << 3;
}

void TestCanvasHandles::transformHandle() {
    QFETCH(Setup, setup);
    QFETCH(QPoint, point);
    QFETCH(int, expected);
    const Case c(setup);
    QCOMPARE(CanvasHandles::transformHandleAt(point, c.clip, 2.0, c.view, c.state), expected);
}

void TestCanvasHandles::boxSitsOnTheComposedPicture_data() {
    QTest::addColumn<Setup>("setup");
    QTest::newRow("moved, scaled and turned") << Setup([](Clip& c, H::EditState&, H::View&) {
        c.posX.base = 120;
        c.posY.base = -45;
        c.scaleX.base = 0.7;
        c.scaleY.base = -0.4;
        c.autoScale.base = 1.3;
        c.rotation.base = 33;
    });
    QTest::newRow("corner pinned") << Setup([](Clip& c, H::EditState&, H::View&) {
        ClipEffect pin = cornerPin(-150);
        pin.cpBRx.base = 80;
        pin.cpBRy.base = 60;
        pin.cpTRy.base = 25;
        c.effects.append(pin);
        c.rotation.base = -20;
    });
    QTest::newRow("tracker rotation") << Setup([](Clip& c, H::EditState&, H::View&) {
        enableTracker(c, 0, 0, 1.0, 12);
    });
    QTest::newRow("tracker switched off, keys kept") << Setup([](Clip& c, H::EditState&, H::View&) {
        keyTracker(c);
        c.rotation.base = 10;
    });
}

// The box corners are the corners of a full-canvas picture as the compositor places it.
void TestCanvasHandles::boxSitsOnTheComposedPicture() {
    QFETCH(Setup, setup);
    const Case c(setup);
    const double local = 4.0;
    const CanvasHandles::Box box = CanvasHandles::editBox(c.clip, local, 1920, 1080);
    // The expected corners come from the compositor's own placement and matrix, not from a second
    // copy of the box formula. If either side changes how it orders scale, rotation or pin, this
    // comparison fails.
    const QMatrix4x4 matrix = LayerTransform::modelMatrix(ClipLayerEvaluator::placementAt(c.clip, local),
                                                          QSize(1920, 1080), 1920, 1080);
    // Same order as Box::corners: top-left, top-right, bottom-right, bottom-left. Here -1 in y is
    // the top edge.
    const QPointF unit[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) {
        const QVector4D drawn = matrix.map(QVector4D(float(unit[i].x()), float(unit[i].y()), 0, 1));
        // Dividing by w is required because a corner pin makes the mapping projective; without it
        // pinned corners would land in the wrong place.
        const QPointF picture(drawn.x() / drawn.w(), drawn.y() / drawn.w());
        // The tolerance is looser than in compareNear because the matrix works in single precision
        // on coordinates in the thousands.
        QVERIFY2(QLineF(box.corners[std::size_t(i)], picture).length() < 0.01,
                 qPrintable(QStringLiteral("corner %1").arg(i)));
    }
}

// A user who switched tracking off sees the picture untracked; the box must
// not keep following the stored tracking keys.
void TestCanvasHandles::disabledTrackerLeavesTheBoxOnThePicture() {
    Clip plain = halfSizeClip();
    Clip keyed = halfSizeClip();
    keyTracker(keyed);
    // The key sits exactly at the queried time, so the tracked offset is -900 there however values
    // between keys are interpolated.
    keyed.tracker.offsetX.keys.insert(5.0, -900.0);
    const CanvasHandles::Box a = CanvasHandles::editBox(plain, 5.0, 1920, 1080);
    const CanvasHandles::Box b = CanvasHandles::editBox(keyed, 5.0, 1920, 1080);
    for (std::size_t i = 0; i < 4; ++i)
        compareNear(b.corners[i], a.corners[i]);
    compareNear(b.knob, a.knob);
    // The tracked offset of -900 would push the box out of the preview.
    QVERIFY(CanvasHandles::isClipFullyVisible(keyed, 5.0, halfSizeView()));
    // Switching the same keys on must change the answer. This proves that the check above passed
    // because of the flag and not because the keys were harmless.
    keyed.tracker.enabled = true;
    QVERIFY(!CanvasHandles::isClipFullyVisible(keyed, 5.0, halfSizeView()));
}

void TestCanvasHandles::maskHandle_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<int>("maskIndex");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("expected");

    // A 400 x 200 mask on a full-size clip: preview corners (380, 220)-(580, 320), knob at (480, 200).
    const Setup wide = [](Clip& c, H::EditState&, H::View&) {
        c.scaleX.base = c.scaleY.base = 1.0;
        c.masks.append(maskOf(0, 0, 400, 200));
    };
    QTest::newRow("knob") << wide << 0 << QPoint(480, 186) << 7;
    // The knob misses at exactly 15 pixels, and the nearest mask corner is too far away for its
    // ring to take over, so nothing is hit.
    QTest::newRow("knob radius is strict at 15") << wide << 0 << QPoint(480, 185) << 0;
    // Mask corners reach further than clip corners: 14 pixels still grabs one here, where the
    // clip's box would already report its ring.
    QTest::newRow("top-left at 14 px") << wide << 0 << QPoint(366, 220) << 3;
    QTest::newRow("top-right") << wide << 0 << QPoint(580, 220) << 4;
    QTest::newRow("bottom-right") << wide << 0 << QPoint(580, 320) << 6;
    QTest::newRow("bottom-left") << wide << 0 << QPoint(380, 320) << 5;
    QTest::newRow("ring") << wide << 0 << QPoint(355, 220) << 7;
    QTest::newRow("inside, on the clip's pivot: never the pivot") << wide << 0 << QPoint(480, 270) << 2;
    QTest::newRow("outside") << wide << 0 << QPoint(700, 270) << 0;
    // An index outside the list hits nothing, even over a point that is inside the existing mask.
    QTest::newRow("index beyond the list") << wide << 1 << QPoint(480, 270) << 0;
    QTest::newRow("negative index") << wide << -1 << QPoint(480, 270) << 0;
    // The point lies outside the ellipse, since 0.6² + 0.84² is about 1.07, but inside its
    // bounding rectangle, so it still counts as inside.
    QTest::newRow("ellipse uses the same rectangle") << Setup([](Clip& c, H::EditState&, H::View&) {
        c.scaleX.base = c.scaleY.base = 1.0;
        c.masks.append(maskOf(0, 0, 400, 200, ClipMask::Ellipse));
    }) << 0 << QPoint(420, 228) << 2;
    // The centre offset 400 becomes 400 * 0.5 * 0.5 = 100 preview pixels, and the quarter turn
    // points it down, from (480, 270) to (480, 370).
    QTest::newRow("mask centre scaled and turned with the clip") << Setup([](Clip& c, H::EditState&, H::View&) {
        c.rotation.base = 90;
        c.masks.append(maskOf(400, 0, 400, 400));
    }) << 0 << QPoint(480, 370) << 2;
    QTest::newRow("mask rotation turns the corners") << Setup([](Clip& c, H::EditState&, H::View&) {
        c.scaleX.base = c.scaleY.base = 1.0;
        ClipMask mask = maskOf(0, 0, 400, 200);
        mask.rotation.base = 90;
        c.masks.append(mask);
    }) << 0 << QPoint(530, 170) << 3;
    // The four corners practically coincide, so the first one tested wins and a collapsed mask can
    // still be grabbed and enlarged.
    QTest::newRow("zero width hit as 0.1 project pixels") << Setup([](Clip& c, H::EditState&, H::View&) {
        c.masks.append(maskOf(0, 0, 0, 0));
    }) << 0 << QPoint(480, 270) << 3;
    // A tracker scale of 2 doubles the mask to 400 x 200 preview pixels although tracking is off,
    // putting its top-left at (280, 170). The clip's edit box differs: it ignores a disabled
    // tracker.
    QTest::newRow("tracker scale applies with tracking off") << Setup([](Clip& c, H::EditState&, H::View&) {
        c.scaleX.base = c.scaleY.base = 1.0;
        c.tracker.scale.base = 2.0;
        c.masks.append(maskOf(0, 0, 400, 200));
    }) << 0 << QPoint(280, 170) << 3;
}

void TestCanvasHandles::maskHandle() {
    QFETCH(Setup, setup);
    QFETCH(int, maskIndex);
    QFETCH(QPoint, point);
    QFETCH(int, expected);
    const Case c(setup);
    QCOMPARE(CanvasHandles::maskHandleAt(point, c.clip, maskIndex, 1.0, c.view), expected);
}

// With tracking on, the mask moves with the tracked offset as the compositor
// applies it, so its outline and handles stay on the masked area.
void TestCanvasHandles::maskFollowsTheCompositorsPlacement() {
    Clip clip = halfSizeClip();
    enableTracker(clip, 300, -100, 1.5, 0);
    clip.masks.append(maskOf(100, 0, 400, 200));
    const auto rect = CanvasHandles::maskRect(clip, 0, 0.0, 1920, 1080);
    QVERIFY(rect.has_value());
    // The tracked offset moves the clip by whole project pixels, unscaled. The mask's own centre
    // and size take the combined scale 0.5 * 1.5 = 0.75, giving a centre of (1335, 440) and a size
    // of 300 x 150.
    compareNear(rect->center, QPointF(960 + 300 + 100 * 0.75, 540 - 100));
    QCOMPARE(rect->width, 400 * 0.75);
    QCOMPARE(rect->height, 200 * 0.75);
    QVERIFY(!CanvasHandles::maskRect(clip, 1, 0.0, 1920, 1080).has_value());
}

void TestCanvasHandles::fullyVisible_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<bool>("visible");
    auto moved = [](double x, double y) {
        // x and y are captured by value because the setup runs later, in the test body, long after
        // moved has returned.
        return Setup([x, y](Clip& c, H::EditState&, H::View&) {
            c.posX.base = x;
            c.posY.base = y;
        });
    };
    QTest::newRow("half size, centred") << moved(0, 0) << true;
    // Positions are in project pixels: -440 moves the box 220 preview pixels, from 240 to 20. A
    // margin of exactly 20 on each side is accepted; the following rows step one preview pixel
    // past it per edge.
    QTest::newRow("left corner exactly 20 px inside") << moved(-440, 0) << true;
    QTest::newRow("left corner 19 px inside") << moved(-442, 0) << false;
    QTest::newRow("right corner exactly 20 px inside") << moved(440, 0) << true;
    QTest::newRow("right corner 19 px inside") << moved(442, 0) << false;
    QTest::newRow("top 20 px") << moved(0, -230) << true;
    QTest::newRow("top 19 px") << moved(0, -232) << false;
    QTest::newRow("bottom 20 px") << moved(0, 230) << true;
    QTest::newRow("bottom 19 px") << moved(0, 232) << false;
    QTest::newRow("full size fills the preview")
        << Setup([](Clip& c, H::EditState&, H::View&) { c.scaleX.base = c.scaleY.base = 1.0; }) << false;
    QTest::newRow("tracker offset counts") << Setup([](Clip& c, H::EditState&, H::View&) {
        enableTracker(c, -442, 0);
    }) << false;
    // The pin would drag a corner 500 preview pixels to the left, far outside. Visibility is
    // judged on the unpinned box.
    QTest::newRow("corner pin does not count") << Setup([](Clip& c, H::EditState&, H::View&) {
        c.effects.append(cornerPin(-2000));
    }) << true;
    // The turned box is 480 pixels tall, leaving 30 above and below. At scale 0.55 in the next row
    // it is 528 tall and leaves only 6.
    QTest::newRow("turned a quarter fits upright") << Setup([](Clip& c, H::EditState&, H::View&) {
        c.rotation.base = 90;
    }) << true;
    QTest::newRow("turned a quarter, larger, overflows") << Setup([](Clip& c, H::EditState&, H::View&) {
        c.rotation.base = 90;
        c.scaleX.base = c.scaleY.base = 0.55;
    }) << false;
    // The box is centred and exactly as large as the widget, so it is not cut off, but no margin
    // is left.
    QTest::newRow("zoomed in, the box overflows") << Setup([](Clip&, H::EditState&, H::View& v) {
        v.scale = 1.0;
        v.offset = QPointF(-480, -270);
    }) << false;
}

void TestCanvasHandles::fullyVisible() {
    QFETCH(Setup, setup);
    QFETCH(bool, visible);
    const Case c(setup);
    QCOMPARE(CanvasHandles::isClipFullyVisible(c.clip, 0.0, c.view), visible);
}

void TestCanvasHandles::fallbackHandle_data() {
    QTest::addColumn<QPoint>("point");
    // These codes are separate from transformHandleAt's: here 1 is the rotate button and 2 the
    // scale square.
    QTest::addColumn<int>("expected");
    QTest::newRow("rotate button centre") << QPoint(480, 50) << 1;
    QTest::newRow("rotate button at 19 px") << QPoint(480, 69) << 1;
    // The button is a circle of radius 20 whose rim does not count, while the square's edges at
    // 885, 935, 465 and 515 do.
    QTest::newRow("rotate button rim is outside") << QPoint(480, 70) << 0;
    QTest::newRow("rotate button rim, sideways") << QPoint(500, 50) << 0;
    QTest::newRow("scale square top-left edge") << QPoint(885, 465) << 2;
    QTest::newRow("scale square bottom-right edge") << QPoint(935, 515) << 2;
    QTest::newRow("right of the square") << QPoint(936, 500) << 0;
    QTest::newRow("left of the square") << QPoint(884, 500) << 0;
    QTest::newRow("below the square") << QPoint(900, 516) << 0;
    QTest::newRow("elsewhere") << QPoint(10, 10) << 0;
}

void TestCanvasHandles::fallbackHandle() {
    QFETCH(QPoint, point);
    QFETCH(int, expected);
    QCOMPARE(CanvasHandles::fallbackHandleAt(point, QSize(960, 540)), expected);
}

void TestCanvasHandles::trackingBoxAnchorUsesTheClipsOwnScale() {
    Clip clip = halfSizeClip();
    clip.scaleX.base = 2.0;
    clip.scaleY.base = 3.0;
    clip.autoScale.base = 5.0;
    enableTracker(clip, 10, 4, 7.0, 30.0);
    clip.posX.base = 100;
    // Only scaleX and scaleY enlarge the offset: 10 * 2 = 20 and 4 * 3 = 12, added to the clip's
    // position. The large auto scale, tracker scale and rotation are there to show up at once if
    // they leak in.
    compareNear(CanvasHandles::trackingBoxAnchor(clip, 0.0, 1920, 1080), QPointF(1060 + 20, 540 + 12));
    clip.tracker.active = ClipTracker::ActionCenterObject;
    compareNear(CanvasHandles::trackingBoxAnchor(clip, 0.0, 1920, 1080), QPointF(1060, 540));
}

// Runs without a GUI application, so the tests need no display. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCanvasHandles)
#include "tst_canvashandles.moc"
