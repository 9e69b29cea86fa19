/*
 * Drives the keyframe lanes of a clip with synthesized mouse and wheel events, then checks the
 * clip's keys, the selection, the undo stack, emitted seeks and painted pixels. Clip data is
 * written straight into the fixture's model, and the widget sees it at its next event or paint.
 * Init puts the widget outside its scroll area at a known size, with 50 px/s and no scroll, so a
 * time maps to x as t * 50. Press, move and release are sent one by one where the state between
 * them matters, and through drag() elsewhere. Rows from the _data functions are read with QFETCH
 * or compared by column name with QTEST.
 */
#include "InspectorFixture.h"
#include "inspector/EffectControlsWidget.h"
#include "inspector/KeyframeTimelineWidget.h"
#include "model/TimelineModel.h"
#include "support/TestSupport.h"

#include <QScrollArea>
#include <QSignalSpy>
#include <QToolTip>
#include <QUndoStack>
#include <QtTest>

#include <cmath>

namespace {

using KeyList = QList<QPair<double, double>>;

// Lane centres of a clip without masks: position x 48, position y 84,
// scale x 120, scale y 156, rotation 228, opacity 264.
constexpr int kPosXLane = 48;
// Lanes are 36 px apart. Scale y at 156 and rotation at 228 are 72 px apart, since one row between
// them is left without a lane.
constexpr int kPosYLane = 84;
constexpr int kScaleXLane = 120;
constexpr int kScaleYLane = 156;
constexpr int kOpacityLane = 264;

// Sets the keyframed flag by hand, because inserting keys does not set it here and the lanes show
// keys only when it is set. Of two pairs with the same time the later one wins.
AnimatableProperty keyed(const KeyList& keys, double base = 0.0) {
    AnimatableProperty p(base);
    p.keyframed = true;
    for (const auto& [t, v] : keys)
        p.keys.insert(t, v);
    return p;
}

// Gives keys in the map's order, ascending in time, so expected lists must be written in that
// order. The keyframed flag and the base value are left out; tests that depend on the flag check
// it separately.
KeyList keysOf(const AnimatableProperty& p) {
    KeyList list;
    for (auto it = p.keys.cbegin(); it != p.keys.cend(); ++it)
        list.append({it.key(), it.value()});
    return list;
}

// The type is a plain int so that a row can pass a value such as -1 that names no effect. Each
// parameter starts unkeyed at 0.0.
ClipEffect effectOf(int type, const QStringList& params = {}) {
    ClipEffect effect;
    effect.type = type;
    for (const QString& key : params)
        effect.customParams.insert(key, AnimatableProperty(0.0));
    return effect;
}

// At 50 px/s, the x of a clip-local time.
int xAt(double t) {
    // Rounds instead of truncating, since a product such as t * 50 may fall just below a whole
    // pixel. The result holds only while the zoom is 50 px/s and the scroll is 0.
    return int(std::lround(t * 50.0));
}

} // namespace

// Qt Test runs the private slots as tests, calls init() and cleanup() around each data row, and
// pairs a test with the slot of the same name ending in _data. The panel, model, undo stack and
// clip() come from the fixture.
class TestKeyframeTimelineWidget : public QObject, private InspectorFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void laneGeometry_data();
    void laneGeometry();
    void minimumHeightReachesTheLastLane_data();
    void minimumHeightReachesTheLastLane();
    void propertyNames_data();
    void propertyNames();
    void rulerTicks_data();
    void rulerTicks();
    void ctrlWheelZoomsAroundTheCursor();
    void wheelScrollsSideways();
    void rulerPressSeeks();
    void keysShowOnlyOnKeyframedLanes();
    void hoverShowsTheKeyValue();

    void dragMovesAKeyInOneUndoStep();
    void dragOfTwoKeysKeepsBoth();
    void aMoveWithTheButtonUpEndsTheDrag();
    void dragClampsToTheClip_data();
    void dragClampsToTheClip();
    void keysOutsideTheClip_data();
    void keysOutsideTheClip();
    void constrainedDragMovesBothScales_data();
    void constrainedDragMovesBothScales();
    void clickAndShiftClickSelect();
    void pressFindsAKeyCloserThanSixPixels_data();
    void pressFindsAKeyCloserThanSixPixels();
    void rubberBandSelectsTouchingKeys_data();
    void rubberBandSelectsTouchingKeys();
    void pasteLandsAtThePlayhead_data();
    void pasteLandsAtThePlayhead();
    void pasteFindsTheValueItWasCopiedFrom_data();
    void pasteFindsTheValueItWasCopiedFrom();
    void deleteAndCutRemoveSelectedKeys();
    void withoutTargetNothingHappens();

private:
    // Fetched from the panel at each call, so it is null once cleanup() has cleared the pointer.
    KeyframeTimelineWidget* lanes() const { return panel->keyframeTimeline; }
    void press(QPoint at, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mousePress(lanes(), Qt::LeftButton, modifiers, at);
    }
    // Between press() and release() this move counts as a drag. The move sent by hover() reports
    // no held button and ends one instead.
    void move(QPoint at) { QTest::mouseMove(lanes(), at); }
    // A move without a button, sent straight to the lanes (the pointer of
    // the shared display stays where it is).
    void hover(QPoint at) {
        // Both the button and the held buttons are empty, which is how the widget learns that a
        // release was lost. sendEvent returns after the handler has run, so the result can be
        // checked at once.
        QMouseEvent event(QEvent::MouseMove, at, lanes()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(lanes(), &event);
    }
    void release(QPoint at) { QTest::mouseRelease(lanes(), Qt::LeftButton, {}, at); }
    // The modifiers go with the press alone; the move and the release carry none. The pointer
    // jumps to its goal in a single move.
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {}) {
        press(from, modifiers);
        move(to);
        release(to);
    }
    // One wheel unit changes the zoom by 0.05 px/s, so going from 50 to 400 takes 350 / 0.05 =
    // 7000 units. The cursor is at x 0, where time 0 lies while nothing is scrolled, so zooming
    // around it leaves the scroll at 0. Targets must lie within the widget's limits of 5 to 1000.
    void zoomTo(double pixelsPerSecond) {
        const double units = (pixelsPerSecond - lanes()->getPixelsPerSecond()) / 0.05;
        QWheelEvent wheel(QPointF(0, 100), lanes()->mapToGlobal(QPointF(0, 100)), QPoint(),
                          QPoint(0, int(std::lround(units))), Qt::NoButton, Qt::ControlModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(lanes(), &wheel);
    }
    // Grabbing renders the widget even while it is hidden, so some tests call this just to make it
    // paint.
    QImage picture() const { return lanes()->grab().toImage(); }
};

void TestKeyframeTimelineWidget::init() {
    setUp(0.0, false);
    // Out of its scroll area, so that the test sets its size.
    for (QScrollArea* area : panel->findChildren<QScrollArea*>()) {
        // The panel may hold several scroll areas, and only the one around the lanes gives up its
        // widget. takeWidget() removes the parent and hands ownership to the caller, which is why
        // cleanup() has to delete the widget.
        if (area->widget() == lanes())
            area->takeWidget();
    }
    QVERIFY(!lanes()->parent());
    // At 50 px/s a width of 400 shows the first 8 s. Half of it, 200 px, is the limit that the
    // scroll test runs into.
    lanes()->resize(400, 900);
}

void TestKeyframeTimelineWidget::cleanup() {
    // No parent owns the widget since init(), so it is deleted here. The panel's pointer is
    // cleared before tearDown() so that it does not dangle while the panel is taken down.
    delete lanes();
    panel->keyframeTimeline = nullptr;
    tearDown();
}

// The expected centre is 48 + 36 * row. Transform lanes take rows 0 to 3, 5 and 6; masks and
// effects follow from row 9 in blocks of seven rows, six for values and one as a gap. An index
// counts values only, so indices run on without those gaps.
void TestKeyframeTimelineWidget::laneGeometry_data() {
    QTest::addColumn<int>("masks");
    QTest::addColumn<int>("effects");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("y");
    QTest::newRow("position x") << 0 << 0 << 0 << 48;
    QTest::newRow("scale y") << 0 << 0 << 3 << 156;
    QTest::newRow("rotation skips row 4") << 0 << 0 << 4 << 228;
    QTest::newRow("opacity") << 0 << 0 << 5 << 264;
    QTest::newRow("mask centre x") << 1 << 0 << 6 << 372;
    QTest::newRow("mask feather") << 1 << 0 << 11 << 552;
    QTest::newRow("second mask") << 2 << 0 << 12 << 624;
    QTest::newRow("first effect after one mask") << 1 << 1 << 12 << 624;
    QTest::newRow("first effect without masks") << 0 << 1 << 6 << 372;
    // Index 24 is 6 transform values, 12 mask values and 6 values of the first effect. Its row is
    // 9 + 3 * 7 = 30, and 48 + 36 * 30 = 1128.
    QTest::newRow("second effect after two masks") << 2 << 2 << 24 << 1128;
}

void TestKeyframeTimelineWidget::laneGeometry() {
    QFETCH(int, masks);
    QFETCH(int, effects);
    QFETCH(int, index);
    for (int i = 0; i < masks; ++i)
        clip().masks.append(ClipMask{});
    for (int i = 0; i < effects; ++i)
        clip().effects.append(effectOf(EffectType::Blur));
    // An effect counts six values whatever its type, even a blur, which uses only one of them. The
    // indices of later effects therefore do not depend on the types before them.
    QCOMPARE(lanes()->getTotalProperties(&clip()), 6 + 6 * masks + 6 * effects);
    QTEST(lanes()->getYForProp(&clip(), index), "y");
}

void TestKeyframeTimelineWidget::minimumHeightReachesTheLastLane_data() {
    QTest::addColumn<int>("masks");
    QTest::addColumn<int>("effects");
    QTest::addColumn<int>("minimum");
    // The last lane's centre plus 30 px: opacity at 264 gives 294. In the next row, row 21 has its
    // centre at 48 + 36 * 21 = 804, which gives 834.
    QTest::newRow("transform only") << 0 << 0 << 294;
    // Effect 0's last value sits on row 9 + 7 + 5 = 21.
    QTest::newRow("one mask and one effect") << 1 << 1 << 834;
}

void TestKeyframeTimelineWidget::minimumHeightReachesTheLastLane() {
    QFETCH(int, masks);
    QFETCH(int, effects);
    for (int i = 0; i < masks; ++i)
        clip().masks.append(ClipMask{});
    for (int i = 0; i < effects; ++i)
        clip().effects.append(effectOf(EffectType::Blur));
    lanes()->resize(400, 100);
    // The masks and effects were added without telling the widget, so it is the grab that makes it
    // look at the clip again and raise its minimum height. The image itself is not needed.
    picture();
    QTEST(lanes()->minimumHeight(), "minimum");
    // Never lowered again.
    clip().masks.clear();
    // The clip now needs only 294 px, yet the height reached before must stay.
    clip().effects.clear();
    lanes()->resize(400, 100);
    picture();
    QTEST(lanes()->minimumHeight(), "minimum");
}

void TestKeyframeTimelineWidget::propertyNames_data() {
    QTest::addColumn<int>("effectType");
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    // The clip has one mask; its effect's values start at index 12.
    QTest::newRow("opacity") << int(EffectType::Blur) << QStringList() << 5 << "Opacity";
    QTest::newRow("mask feather") << int(EffectType::Blur) << QStringList() << 11 << "Mask 1 Feather";
    QTest::newRow("blur radius") << int(EffectType::Blur) << QStringList() << 12 << "Effect 1 Blur Radius";
    // Index 13 lies inside the six slots kept for the effect, but a blur fills only the first, so
    // the slot has neither a name nor a property.
    QTest::newRow("blur has one value") << int(EffectType::Blur) << QStringList() << 13 << "";
    // Index 15 is the fourth value of the effect, 12 + 3.
    QTest::newRow("chroma similarity")
        << int(EffectType::ChromaKey) << QStringList() << 15 << "Effect 1 Similarity";
    QTest::newRow("pixel size") << int(EffectType::Pixelate) << QStringList() << 12 << "Effect 1 Pixel Size";
    // The key is split at underscores and its first two parts are dropped; the rest is joined
    // again, so an underscore inside the name stays.
    QTest::newRow("plug-in parameter shows its name")
        << int(EffectType::Vst3Plugin) << QStringList{"VST_12_Cutoff_Freq"} << 12 << "Effect 1 Cutoff_Freq";
    QTest::newRow("plain key") << int(EffectType::Vst3Plugin) << QStringList{"Gain"} << 12 << "Effect 1 Gain";
    // With nothing left after the first two parts, the whole key is shown instead of an empty
    // name.
    QTest::newRow("plug-in key of two parts")
        << int(EffectType::CustomShader) << QStringList{"VST_12"} << 12 << "Effect 1 VST_12";
    // The split gives "VST", "", "a", "", "b". Dropping two parts leaves "a", "", "b", which joins
    // to "a__b"; skipping empty parts would lose an underscore and shift the cut.
    QTest::newRow("empty parts are kept")
        << int(EffectType::CustomShader) << QStringList{"VST__a__b"} << 12 << "Effect 1 a__b";
    // The parameters are given in reverse, but slots follow the sorted keys: amount is at 12 and
    // zoom at 13.
    QTest::newRow("parameters in key order")
        << int(EffectType::CustomShader) << QStringList{"zoom", "amount"} << 13 << "Effect 1 zoom";
    QTest::newRow("past the parameters") << int(EffectType::Warp) << QStringList{"a"} << 13 << "";
    // The effect does have a parameter, so it is the negative type alone that leaves the slot
    // nameless.
    QTest::newRow("negative type names nothing") << -1 << QStringList{"a"} << 12 << "";
    // Index 18 equals the total of 6 + 6 + 6 and is thus one past the last value.
    QTest::newRow("past the clip") << int(EffectType::Blur) << QStringList() << 18 << "";
}

void TestKeyframeTimelineWidget::propertyNames() {
    QFETCH(int, effectType);
    QFETCH(QStringList, params);
    QFETCH(int, index);
    QFETCH(QString, name);
    clip().masks.append(ClipMask{});
    clip().effects.append(effectOf(effectType, params));
    QCOMPARE(lanes()->getPropertyName(&clip(), index), name);
    // Name and property have to agree: an index has an empty name exactly when getProperty()
    // returns null, so callers can test either one.
    QCOMPARE(lanes()->getProperty(&clip(), index) != nullptr, !name.isEmpty());
}

void TestKeyframeTimelineWidget::rulerTicks_data() {
    QTest::addColumn<double>("pixelsPerSecond");
    QTest::addColumn<QList<int>>("ticks");
    // Over a ruler 200 px wide.
    QTest::newRow("10 px/s: every 5 s") << 10.0 << QList<int>{0, 50, 100, 150};
    // 19 and 20 px/s sit on both sides of a limit: at 19 a tick comes every 5 * 19 = 95 px, while
    // 20 itself already gets a tick each second.
    QTest::newRow("19 px/s: every 5 s") << 19.0 << QList<int>{0, 95, 190};
    QTest::newRow("20 px/s: every second") << 20.0 << QList<int>{0, 20, 40, 60, 80, 100, 120, 140, 160, 180};
    QTest::newRow("50 px/s: every second") << 50.0 << QList<int>{0, 50, 100, 150};
    QTest::newRow("150 px/s: every second") << 150.0 << QList<int>{0, 150};
    QTest::newRow("200 px/s: every 0.5 s") << 200.0 << QList<int>{0, 100};
    QTest::newRow("300 px/s: every 0.5 s") << 300.0 << QList<int>{0, 150};
    // A tenth of a second is 40 px here. A tick at x 200 would be one column past the image, so
    // the list ends at 160.
    QTest::newRow("400 px/s: every 0.1 s") << 400.0 << QList<int>{0, 40, 80, 120, 160};
}

// Tick lines are the ruler-coloured pixels on the ruler's bottom rows, where
// no label reaches.
void TestKeyframeTimelineWidget::rulerTicks() {
    QFETCH(double, pixelsPerSecond);
    lanes()->resize(200, 400);
    // The playhead's line would cover the tick at 0.
    panel->updatePlayheadTime(-100.0);
    zoomTo(pixelsPerSecond);
    // The tick positions below mean something only if the wheel event reached exactly this zoom
    // and left the scroll at 0.
    QCOMPARE(lanes()->getPixelsPerSecond(), pixelsPerSecond);
    QCOMPARE(lanes()->getScrollX(), 0.0);
    const QImage image = picture();
    QList<int> found;
    for (int x = 0; x < image.width(); ++x) {
        // The colour has to match exactly, so a tick counts only in a column it fills completely,
        // and a tick two pixels wide would show up as two entries.
        if (image.pixelColor(x, 24) == QColor(0x77, 0x77, 0x77))
            found.append(x);
    }
    QTEST(found, "ticks");
}

void TestKeyframeTimelineWidget::ctrlWheelZoomsAroundTheCursor() {
    // Returns whether the widget kept the event, since an ignored wheel event goes on to the
    // parent.
    const auto wheel = [&](double x, int dy, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(QPointF(x, 100), lanes()->mapToGlobal(QPointF(x, 100)), QPoint(), QPoint(0, dy),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(lanes(), &event);
        return event.isAccepted();
    };
    // Time 2 s is under the cursor at x 100 before and after.
    QVERIFY(wheel(100, 120, Qt::ControlModifier));
    // 120 units at 0.05 px/s each add 6 to the initial 50.
    QCOMPARE(lanes()->getPixelsPerSecond(), 56.0);
    // Time 2 s now lies 112 px from time 0, so the scroll must have become 12 to keep it at x 100:
    // (100 + 12) / 56 = 2.
    QCOMPARE((100 + lanes()->getScrollX()) / lanes()->getPixelsPerSecond(), 2.0);

    // A million units would change the zoom by 50000 px/s in either direction, so these two calls
    // show the upper and the lower limit.
    wheel(100, 1000000, Qt::ControlModifier);
    QCOMPARE(lanes()->getPixelsPerSecond(), 1000.0);
    wheel(0, -1000000, Qt::ControlModifier);
    QCOMPARE(lanes()->getPixelsPerSecond(), 5.0);
}

void TestKeyframeTimelineWidget::wheelScrollsSideways() {
    const auto wheel = [&](QPoint delta) {
        QWheelEvent event(QPointF(10, 100), lanes()->mapToGlobal(QPointF(10, 100)), QPoint(), delta,
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(lanes(), &event);
        return event.isAccepted();
    };
    QVERIFY(wheel({0, -120}));
    // The scroll moves against the delta, one pixel for each unit.
    QCOMPARE(lanes()->getScrollX(), 120.0);
    // The horizontal delta wins when there is one.
    wheel({30, -120});
    // Only the 30 counts: 120 - 30 = 90. Had the vertical delta been used or added, the scroll
    // would have grown instead.
    QCOMPARE(lanes()->getScrollX(), 90.0);
    // Time 0 may come to the middle, no further.
    wheel({0, 10000});
    // Half the width of 400, as a negative scroll: time 0 is then drawn at x 200.
    QCOMPARE(lanes()->getScrollX(), -200.0);
    // Without Ctrl the wheel must leave the zoom alone.
    QCOMPARE(lanes()->getPixelsPerSecond(), 50.0);
}

void TestKeyframeTimelineWidget::rulerPressSeeks() {
    clip().start = 5.0;
    QSignalSpy seeks(panel, &EffectControlsWidget::seekRequested);
    press({100, 10});
    // y 40 is below the ruler, but a scrub that began on the ruler goes on wherever the pointer
    // moves.
    move({150, 40});
    release({25, 12});
    QCOMPARE(seeks.size(), 3);
    // Seeks are in timeline time: x 100 is 2 s into the clip, plus its start of 5 s. The flag is
    // true while the scrub is running and false for the seek that ends it.
    QCOMPARE(seeks[0], QVariantList({7.0, true}));
    QCOMPARE(seeks[1], QVariantList({8.0, true}));
    QCOMPARE(seeks[2], QVariantList({5.5, false}));
    QCOMPARE(stack->count(), 0);
}

void TestKeyframeTimelineWidget::keysShowOnlyOnKeyframedLanes() {
    const QColor blue(0x2a, 0x82, 0xda);
    clip().posX = keyed({{1.0, 5.0}});
    clip().posY.keys.insert(1.0, 5.0); // keys without the keyframed flag
    QImage image = picture();
    QCOMPARE(image.pixelColor(xAt(1.0), kPosXLane), blue);
    // The lane shows plain background at the spot where the key would be drawn.
    QCOMPARE(image.pixelColor(xAt(1.0), kPosYLane), QColor(0x2a, 0x2a, 0x2a));

    // A selected key is white.
    press({xAt(1.0), kPosXLane});
    release({xAt(1.0), kPosXLane});
    image = picture();
    QCOMPARE(image.pixelColor(xAt(1.0), kPosXLane), QColor(Qt::white));
}

void TestKeyframeTimelineWidget::hoverShowsTheKeyValue() {
    clip().opacity = keyed({{2.0, 0.5}});
    lanes()->show();
    // The tooltip is asked for by a visible widget, so its window has to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(lanes()));
    // A few pixels off the centre still finds the key. The text shows the stored 0.5 as a
    // percentage.
    hover({xAt(2.0) + 3, kOpacityLane - 4});
    QVERIFY(TestSupport::waitFor([] { return QToolTip::isVisible(); }));
    QCOMPARE(QToolTip::text(), QStringLiteral("Opacity\nVal: 50.00"));
    // Eight pixels above the centre is already too far for a hover, although a press accepts up to
    // twelve below. The tooltip goes away through the event loop, so its end is waited for, not
    // checked at once.
    hover({xAt(2.0) + 3, kOpacityLane - 8});
    QVERIFY(TestSupport::waitFor([] { return !QToolTip::isVisible(); }));
}

void TestKeyframeTimelineWidget::dragMovesAKeyInOneUndoStep() {
    clip().posX = keyed({{1.0, 10.0}});
    press({xAt(1.0), kPosXLane});
    // 25 px to the right are 0.5 s. The 30 px downwards must have no effect, as a key stays in its
    // lane.
    move({xAt(1.0) + 25, kPosXLane + 30});
    // Live while dragging; no undo step yet.
    QCOMPARE(keysOf(clip().posX), (KeyList{{1.5, 10.0}}));
    QCOMPARE(stack->count(), 0);
    release({xAt(1.0) + 25, kPosXLane + 30});
    QCOMPARE(keysOf(clip().posX), (KeyList{{1.5, 10.0}}));
    QCOMPARE(stack->count(), 1);
    QCOMPARE(stack->text(0), QStringLiteral("Change Clip State"));
    // A selected key is known by its lane index and time, so the selection has to be rewritten
    // with the new time or it would point at nothing.
    QCOMPARE(lanes()->selectedKeyframes(), (std::set<SelectedKeyframe>{{0, 1.5}}));
    stack->undo();
    QCOMPARE(keysOf(clip().posX), (KeyList{{1.0, 10.0}}));

    // A click on a key without a move changes nothing and leaves no step.
    stack->clear();
    press({xAt(1.0), kPosXLane});
    release({xAt(1.0), kPosXLane});
    QCOMPARE(stack->count(), 0);
}

// Both keys leave their old times before either lands on its new one: the
// key from 1.0 lands on 1.5 before the key from 1.5 has moved away.
void TestKeyframeTimelineWidget::dragOfTwoKeysKeepsBoth() {
    clip().posX = keyed({{1.0, 10.0}, {1.5, 20.0}});
    press({xAt(1.0), kPosXLane});
    release({xAt(1.0), kPosXLane});
    press({xAt(1.5), kPosXLane}, Qt::ShiftModifier);
    release({xAt(1.5), kPosXLane});
    // The drag starts on a key that is already selected, which keeps both selected and moves both
    // by 0.5 s.
    drag({xAt(1.0), kPosXLane}, {xAt(1.5), kPosXLane});
    QCOMPARE(keysOf(clip().posX), (KeyList{{1.5, 10.0}, {2.0, 20.0}}));
    QCOMPARE(stack->count(), 1);
    QCOMPARE(lanes()->selectedKeyframes(), (std::set<SelectedKeyframe>{{0, 1.5}, {0, 2.0}}));
}

// The release went to another window: the first move with no button held
// ends a key drag, a rubber band or a ruler scrub as that release at the
// last position would, and later moves change nothing.
void TestKeyframeTimelineWidget::aMoveWithTheButtonUpEndsTheDrag() {
    clip().start = 5.0;
    clip().posX = keyed({{1.0, 10.0}, {3.0, 30.0}});
    press({xAt(1.0), kPosXLane});
    move({xAt(1.5), kPosXLane});
    // The drag must end at 1.5, where the last move with the button down left the key, and not at
    // the 2.5 of this event.
    hover({xAt(2.5), kPosXLane});
    QVERIFY(!lanes()->keyDragInProgress());
    QCOMPARE(keysOf(clip().posX), (KeyList{{1.5, 10.0}, {3.0, 30.0}}));
    QCOMPARE(stack->count(), 1);
    hover({xAt(2.0), kPosXLane});
    QCOMPARE(keysOf(clip().posX), (KeyList{{1.5, 10.0}, {3.0, 30.0}}));
    release({xAt(2.0), kPosXLane}); // the lost release, arriving late
    QCOMPARE(stack->count(), 1);

    press({xAt(2.5), kPosXLane - 10});
    move({xAt(3.5), kPosXLane + 10});
    // If this position were used, the band would run from 2.5 back to 0.5 and pick the key at 1.5
    // instead of the one at 3.0.
    hover({xAt(0.5), kPosXLane + 10});
    QCOMPARE(lanes()->selectedKeyframes(), (std::set<SelectedKeyframe>{{0, 3.0}}));
    release({xAt(0.5), kPosXLane + 10});
    QCOMPARE(lanes()->selectedKeyframes(), (std::set<SelectedKeyframe>{{0, 3.0}}));

    QSignalSpy seeks(panel, &EffectControlsWidget::seekRequested);
    press({100, 10});
    move({150, 10});
    hover({25, 12});
    hover({50, 12});
    release({50, 12});
    QCOMPARE(seeks.size(), 3);
    // The closing seek repeats the last scrubbed position, 5 + 150 / 50 = 8, with the flag false.
    // Neither the later hover nor the late release adds a fourth seek.
    QCOMPARE(seeks[2], QVariantList({8.0, false}));
    // The one step is from the key drag; the band and the scrub leave the stack alone.
    QCOMPARE(stack->count(), 1);
}

void TestKeyframeTimelineWidget::dragClampsToTheClip_data() {
    QTest::addColumn<KeyList>("keys");
    QTest::addColumn<int>("dx");
    QTest::addColumn<KeyList>("after");
    QTest::newRow("past the start stops at 0") << KeyList{{1.0, 10.0}} << -200 << KeyList{{0.0, 10.0}};
    // 1000 px are 20 s, far past the end of the clip at 10 s.
    QTest::newRow("past the end stops at the end") << KeyList{{1.0, 10.0}} << 1000 << KeyList{{10.0, 10.0}};
    // The keys move together and stop where the first meets the start: no key is clamped onto another.
    QTest::newRow("two keys stop together at the start")
        << KeyList{{1.0, 10.0}, {2.0, 20.0}} << -200 << KeyList{{0.0, 10.0}, {1.0, 20.0}};
    QTest::newRow("two keys stop together at the end")
        << KeyList{{5.0, 10.0}, {7.5, 20.0}} << 1000 << KeyList{{7.5, 10.0}, {10.0, 20.0}};
}

void TestKeyframeTimelineWidget::dragClampsToTheClip() {
    QFETCH(KeyList, keys);
    QFETCH(int, dx);
    clip().posX = keyed(keys);
    // A band around the whole lane selects every key.
    drag({0, kPosXLane - 10}, {399, kPosXLane + 10});
    QCOMPARE(int(lanes()->selectedKeyframes().size()), keys.size());
    // Grabs the first key; the others follow because the band has selected them.
    const int x = xAt(keys.first().first);
    drag({x, kPosXLane}, {x + dx, kPosXLane});
    QTEST(keysOf(clip().posX), "after");
}

void TestKeyframeTimelineWidget::keysOutsideTheClip_data() {
    QTest::addColumn<double>("duration");
    QTest::addColumn<KeyList>("keys");
    QTest::addColumn<double>("grabbed"); // the key the drag starts on
    QTest::addColumn<int>("dx");
    QTest::addColumn<KeyList>("after");
    const KeyList pastTheEnd{{2.0, 1.0}, {12.0, 5.0}};
    QTest::newRow("a click on a key past the end") << 10.0 << pastTheEnd << 12.0 << 0 << pastTheEnd;
    // The key at 12 already lies past the end at 10, so the group gets no room to the right. It is
    // not pulled back to 10 either.
    QTest::newRow("a key past the end goes no further out") << 10.0 << pastTheEnd << 12.0 << 100 << pastTheEnd;
    // -150 px ask for 3 s to the left, but the key at 2.0 reaches the start after 2 s, so both
    // keys move by 2 s.
    QTest::newRow("a key past the end moves back in")
        << 10.0 << pastTheEnd << 12.0 << -150 << KeyList{{0.0, 1.0}, {10.0, 5.0}};
    // Keys a trim to 5 s left behind.
    const KeyList trimmed{{1.0, 1.0}, {6.0, 6.0}, {8.0, 8.0}};
    // The keys at 6 and 8 lie past the end at 5 and hold back the whole group, even though the
    // grabbed key at 1.0 has room of its own.
    QTest::newRow("trimmed: one pixel right") << 5.0 << trimmed << 1.0 << 1 << trimmed;
    // Moving left stays possible: one pixel is 1 / 50 = 0.02 s for each key.
    QTest::newRow("trimmed: one pixel left")
        << 5.0 << trimmed << 1.0 << -1 << KeyList{{0.98, 1.0}, {5.98, 6.0}, {7.98, 8.0}};
    // The key at 1.0 is the first to reach the start, so the group moves by 1 s, although the
    // grabbed key is the one at 6.0.
    QTest::newRow("trimmed: far left stops at the start")
        << 5.0 << trimmed << 6.0 << -1000 << KeyList{{0.0, 1.0}, {5.0, 6.0}, {7.0, 8.0}};
    const KeyList beforeTheStart{{-1.0, 1.0}, {3.0, 3.0}};
    QTest::newRow("a key before the start goes no further out")
        << 10.0 << beforeTheStart << 3.0 << -100 << beforeTheStart;
}

// Keys outside the clip's span are the clip's own (a trim leaves them there):
// a click moves nothing and a drag loses none of them.
void TestKeyframeTimelineWidget::keysOutsideTheClip() {
    QFETCH(double, duration);
    QFETCH(KeyList, keys);
    QFETCH(double, grabbed);
    QFETCH(int, dx);
    QFETCH(KeyList, after);
    // Wide enough to draw a band over the key at 12 s, which lies at x 600.
    lanes()->resize(800, 900);
    clip().duration = duration;
    clip().posX = keyed(keys);
    // The band reaches past the clip's start to the key lying before it.
    drag({-60, kPosXLane - 10}, {799, kPosXLane + 10});
    QCOMPARE(int(lanes()->selectedKeyframes().size()), keys.size());
    drag({xAt(grabbed), kPosXLane}, {xAt(grabbed) + dx, kPosXLane});
    const KeyList moved = keysOf(clip().posX);
    // Checked before the loop, which uses the same index for both lists.
    QCOMPARE(moved.size(), after.size());
    for (int i = 0; i < after.size(); ++i) {
        // Times come out of floating-point arithmetic on pixels and may differ in the last digits,
        // so they are compared with a tolerance while the values must match.
        QVERIFY2(std::abs(moved[i].first - after[i].first) < 1e-9,
                 qPrintable(QStringLiteral("key %1 at %2").arg(i).arg(moved[i].first)));
        QCOMPARE(moved[i].second, after[i].second);
    }
    // A drag that was held back completely must not leave an empty undo step.
    QCOMPARE(stack->count(), moved == keys ? 0 : 1);
    // The moved keys stay selected, each on its key.
    for (const SelectedKeyframe& key : lanes()->selectedKeyframes())
        QVERIFY(clip().posX.keys.contains(key.time));
}

void TestKeyframeTimelineWidget::constrainedDragMovesBothScales_data() {
    QTest::addColumn<bool>("constrained");
    QTest::addColumn<KeyList>("scaleY");
    // Only the scale y key at the grabbed key's time, 1.0, moves along. The one at 4.0 stays, and
    // both keep their values.
    QTest::newRow("constrained") << true << KeyList{{1.5, 3.0}, {4.0, 5.0}};
    QTest::newRow("free") << false << KeyList{{1.0, 3.0}, {4.0, 5.0}};
}

void TestKeyframeTimelineWidget::constrainedDragMovesBothScales() {
    QFETCH(bool, constrained);
    lanes()->setUniformScaleEnabled(constrained);
    clip().scaleX = keyed({{1.0, 2.0}});
    clip().scaleY = keyed({{1.0, 3.0}, {4.0, 5.0}});
    drag({xAt(1.0), kScaleXLane}, {xAt(1.5), kScaleXLane});
    QCOMPARE(keysOf(clip().scaleX), (KeyList{{1.5, 2.0}}));
    QTEST(keysOf(clip().scaleY), "scaleY");
    // Both lanes change within the same undo step.
    QCOMPARE(stack->count(), 1);
}

void TestKeyframeTimelineWidget::clickAndShiftClickSelect() {
    clip().posX = keyed({{1.0, 1.0}, {2.0, 2.0}});
    clip().posY = keyed({{1.0, 1.0}});
    const auto click = [&](QPoint at, Qt::KeyboardModifiers modifiers = {}) {
        press(at, modifiers);
        release(at);
    };
    // A press 10 px below a lane's centre still finds its key.
    click({xAt(1.0) + 4, kPosXLane + 10});
    QCOMPARE(lanes()->selectedKeyframes(), (std::set<SelectedKeyframe>{{0, 1.0}}));
    click({xAt(2.0), kPosXLane}, Qt::ShiftModifier);
    click({xAt(1.0), kPosYLane}, Qt::ShiftModifier);
    QCOMPARE(lanes()->selectedKeyframes(), (std::set<SelectedKeyframe>{{0, 1.0}, {0, 2.0}, {1, 1.0}}));
    // A plain click on a selected key keeps the selection (to drag them all).
    click({xAt(2.0), kPosXLane});
    QCOMPARE(lanes()->selectedKeyframes().size(), size_t(3));
    // Position y has no key at 2 s, so this is a click on an empty spot, which clears the
    // selection.
    click({xAt(2.0), kPosYLane});
    QVERIFY(lanes()->selectedKeyframes().empty());
    QCOMPARE(stack->count(), 0);

    // A new target starts with nothing selected.
    click({xAt(2.0), kPosXLane});
    lanes()->setTargetClip(1);
    QVERIFY(lanes()->selectedKeyframes().empty());
}

void TestKeyframeTimelineWidget::pressFindsAKeyCloserThanSixPixels_data() {
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<bool>("hit");
    QTest::newRow("5 px right") << 5 << 0 << true;
    QTest::newRow("5 px left") << -5 << 0 << true;
    // The horizontal limit excludes 6 px, while the vertical one includes 12 px.
    QTest::newRow("6 px right") << 6 << 0 << false;
    QTest::newRow("6 px left") << -6 << 0 << false;
    QTest::newRow("12 px below") << 0 << 12 << true;
    QTest::newRow("13 px below") << 0 << 13 << false;
}

void TestKeyframeTimelineWidget::pressFindsAKeyCloserThanSixPixels() {
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(bool, hit);
    clip().posX = keyed({{1.0, 1.0}});
    const QPoint at(xAt(1.0) + dx, kPosXLane + dy);
    press(at);
    release(at);
    QCOMPARE(!lanes()->selectedKeyframes().empty(), hit);
}

void TestKeyframeTimelineWidget::rubberBandSelectsTouchingKeys_data() {
    QTest::addColumn<QRect>("band");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<std::set<SelectedKeyframe>>("selected");
    // Keys: position x at 1, 2 and 3 s (x 50, 100, 150), position y at 2 s.
    // The bands start where a press finds no key.
    QTest::newRow("inside") << QRect(QPoint(90, 40), QPoint(160, 90)) << false
                            << std::set<SelectedKeyframe>{{0, 2.0}, {0, 3.0}, {1, 2.0}};
    // A key reaches 5 px to each side: 50 + 5 = 55 and 100 - 5 = 95 just touch the band's edges.
    // The corners at y 30 and y 61 are more than 12 px from the lane's centre at 48, so a press
    // there starts a band and does not grab a key.
    QTest::newRow("square reaches into the band")
        << QRect(QPoint(55, 30), QPoint(95, 61)) << false << std::set<SelectedKeyframe>{{0, 1.0}, {0, 2.0}};
    // QRect keeps the two corners as given, even when the second lies above and to the left of the
    // first, so the drag really runs backwards.
    QTest::newRow("drawn backwards") << QRect(QPoint(95, 61), QPoint(55, 30)) << false
                                     << std::set<SelectedKeyframe>{{0, 1.0}, {0, 2.0}};
    // One pixel less on each side and neither key is touched. The empty band also drops the key
    // selected before.
    QTest::newRow("square misses the band")
        << QRect(QPoint(56, 30), QPoint(94, 61)) << false << std::set<SelectedKeyframe>{};
    QTest::newRow("shift adds") << QRect(QPoint(140, 40), QPoint(160, 56)) << true
                                << std::set<SelectedKeyframe>{{0, 1.0}, {0, 3.0}};
}

void TestKeyframeTimelineWidget::rubberBandSelectsTouchingKeys() {
    QFETCH(QRect, band);
    QFETCH(bool, shift);
    clip().posX = keyed({{1.0, 1.0}, {2.0, 2.0}, {3.0, 3.0}});
    clip().posY = keyed({{2.0, 1.0}});
    // Start with the first key selected.
    press({xAt(1.0), kPosXLane});
    release({xAt(1.0), kPosXLane});
    drag(band.topLeft(), band.bottomRight(), shift ? Qt::ShiftModifier : Qt::NoModifier);
    QTEST(lanes()->selectedKeyframes(), "selected");
    QCOMPARE(stack->count(), 0);
}

void TestKeyframeTimelineWidget::pasteLandsAtThePlayhead_data() {
    QTest::addColumn<double>("playhead");
    QTest::addColumn<KeyList>("pasted");
    // The clip starts at 2 s and lasts 10 s.
    QTest::newRow("inside the clip") << 5.0 << KeyList{{3.0, 10.0}, {3.5, 20.0}};
    // The keys would land at 9.8 and 10.3; the second is held at the clip's end.
    QTest::newRow("near the end") << 11.8 << KeyList{{9.8, 10.0}, {10.0, 20.0}};
    // Both keys end up at 10.0, where only one can exist, and the later one with value 20 remains.
    QTest::newRow("past the end") << 20.0 << KeyList{{10.0, 20.0}};
    // The landing point is moved to 0 before the distances are added. Clamping each key by itself
    // would put both at 0 and lose one.
    QTest::newRow("before the start") << 0.0 << KeyList{{0.0, 10.0}, {0.5, 20.0}};
}

void TestKeyframeTimelineWidget::pasteLandsAtThePlayhead() {
    QFETCH(double, playhead);
    QFETCH(KeyList, pasted);
    clip().start = 2.0;
    clip().posX = keyed({{1.0, 10.0}, {1.5, 20.0}});
    drag({0, kPosXLane - 10}, {399, kPosXLane + 10});
    lanes()->copyKeyframes();

    Clip other;
    other.id = 2;
    other.mediaId = 1;
    other.start = 2.0;
    other.duration = 10.0;
    model->clips.append(other);
    panel->setTargetClip(2);
    panel->updatePlayheadTime(playhead);
    lanes()->pasteKeyframes();
    const Clip& target = *model->findClip(2);
    // The target had no keys on this lane, so pasting also has to switch keyframing on; the undo
    // below must take back both the keys and the flag.
    QVERIFY(target.posX.keyframed);
    QTEST(keysOf(target.posX), "pasted");
    std::set<SelectedKeyframe> selected;
    for (const auto& [t, v] : pasted)
        selected.insert({0, t});
    QCOMPARE(lanes()->selectedKeyframes(), selected);
    QCOMPARE(stack->count(), 1);
    stack->undo();
    // The clip is looked up again after the undo, so the check does not rest on the reference
    // taken earlier.
    QVERIFY(!model->findClip(2)->posX.keyframed);
    QVERIFY(model->findClip(2)->posX.keys.isEmpty());
}

void TestKeyframeTimelineWidget::pasteFindsTheValueItWasCopiedFrom_data() {
    QTest::addColumn<Clip>("source");
    QTest::addColumn<int>("copiedIndex");
    QTest::addColumn<Clip>("target");
    // The index of the target's lane that must get the key; -1: none.
    QTest::addColumn<int>("landsOn");

    Clip blur;
    blur.effects = {effectOf(EffectType::Blur)};
    blur.effects[0].blurRadius = keyed({{1.0, 7.0}});
    Clip chroma;
    chroma.effects = {effectOf(EffectType::ChromaKey)};
    // A copy of blur, so it brings along the key at 1.0, which the paste has to leave in place.
    Clip maskThenBlur = blur;
    maskThenBlur.masks = {ClipMask{}};
    QTest::newRow("blur radius onto a chroma key") << blur << 6 << chroma << -1;
    QTest::newRow("blur radius onto a blur") << blur << 6 << blur << 6;
    // The mask takes indices 6 to 11 and pushes the blur radius from 6 to 12, so a paste that
    // reused the index would hit the mask.
    QTest::newRow("blur radius past a new mask") << blur << 6 << maskThenBlur << 12;

    Clip masked;
    masked.masks = {ClipMask{}};
    masked.masks[0].centerY = keyed({{1.0, 7.0}});
    // In the target, index 7 belongs to the blur effect and must not receive a mask's value.
    QTest::newRow("mask onto a clip without") << masked << 7 << blur << -1;
    QTest::newRow("mask onto a mask") << masked << 7 << maskThenBlur << 7;

    Clip shader;
    shader.effects = {effectOf(EffectType::CustomShader, {"amount", "zoom"})};
    shader.effects[0].customParams["zoom"] = keyed({{1.0, 7.0}});
    Clip otherShader;
    otherShader.effects = {effectOf(EffectType::CustomShader, {"zoom"})};
    Clip withoutZoom;
    withoutZoom.effects = {effectOf(EffectType::CustomShader, {"amount", "speed"})};
    // Sorted by key, zoom is the second parameter in the source, at 7, and the only one in the
    // target, at 6.
    QTest::newRow("parameter by its key") << shader << 7 << otherShader << 6;
    // The target does have a second parameter at 7, but it is speed, so nothing may be pasted
    // there.
    QTest::newRow("parameter the target lacks") << shader << 7 << withoutZoom << -1;

    Clip moved;
    moved.opacity = keyed({{1.0, 0.5}});
    QTest::newRow("transform onto any clip") << moved << 5 << chroma << 5;
}

void TestKeyframeTimelineWidget::pasteFindsTheValueItWasCopiedFrom() {
    QFETCH(Clip, source);
    QFETCH(int, copiedIndex);
    QFETCH(Clip, target);
    QFETCH(int, landsOn);
    source.id = 1;
    source.duration = 10.0;
    target.id = 2;
    target.duration = 10.0;
    model->clips = {source, target};
    panel->setTargetClip(1);
    // The model's clips were just replaced, so clip() is the source here.
    const int y = lanes()->getYForProp(&clip(), copiedIndex);
    // The band reaches 10 px to each side of the centre, well inside the 36 px between lanes, so
    // no neighbouring lane is touched.
    drag({0, y - 10}, {399, y + 10});
    QCOMPARE(lanes()->selectedKeyframes(), (std::set<SelectedKeyframe>{{copiedIndex, 1.0}}));
    lanes()->copyKeyframes();

    panel->setTargetClip(2);
    panel->updatePlayheadTime(3.0);
    lanes()->pasteKeyframes();
    Clip* pasted = model->findClip(2);
    if (landsOn < 0) {
        // The whole clip is compared, which shows that no other lane got the key by mistake.
        QCOMPARE(*pasted, target);
        QCOMPARE(stack->count(), 0);
        return;
    }
    // The expected result is the untouched target plus one key, so a key it already had must still
    // be there.
    Clip expected = target;
    AnimatableProperty* property = lanes()->getProperty(&expected, landsOn);
    property->keyframed = true;
    property->keys.insert(3.0, 7.0);
    // The opacity row copies 0.5 and the others 7.0. Inserting at the same time replaces the 7.0
    // set above.
    if (landsOn == 5)
        property->keys.insert(3.0, 0.5);
    QCOMPARE(*pasted, expected);
    QCOMPARE(lanes()->selectedKeyframes(), (std::set<SelectedKeyframe>{{landsOn, 3.0}}));
}

void TestKeyframeTimelineWidget::deleteAndCutRemoveSelectedKeys() {
    clip().posX = keyed({{1.0, 10.0}, {2.0, 20.0}});
    // Nothing selected: nothing happens.
    lanes()->deleteKeyframes();
    QCOMPARE(stack->count(), 0);

    drag({0, kPosXLane - 10}, {399, kPosXLane + 10});
    lanes()->cutKeyframes();
    QVERIFY(clip().posX.keys.isEmpty());
    // Removing the last key leaves the keyframed flag on, so the lane remains a keyframed one
    // without keys.
    QVERIFY(clip().posX.keyframed);
    QVERIFY(lanes()->selectedKeyframes().empty());
    QCOMPARE(stack->count(), 1);
    panel->updatePlayheadTime(4.0);
    lanes()->pasteKeyframes();
    // The earliest cut key, from 1.0, lands on the playhead, and the other follows 1 s later as
    // before.
    QCOMPARE(keysOf(clip().posX), (KeyList{{4.0, 10.0}, {5.0, 20.0}}));

    // A click on one of the selected keys would keep both selected.
    drag({300, 400}, {300, 400});
    press({xAt(4.0), kPosXLane});
    release({xAt(4.0), kPosXLane});
    lanes()->deleteKeyframes();
    QCOMPARE(keysOf(clip().posX), (KeyList{{5.0, 20.0}}));
    // The three steps are the cut, the paste and the delete; the undo below takes back only the
    // last.
    QCOMPARE(stack->count(), 3);
    stack->undo();
    QCOMPARE(keysOf(clip().posX), (KeyList{{4.0, 10.0}, {5.0, 20.0}}));
}

void TestKeyframeTimelineWidget::withoutTargetNothingHappens() {
    clip().posX = keyed({{1.0, 10.0}});
    drag({0, kPosXLane - 10}, {399, kPosXLane + 10});
    // Filling the clipboard while there is still a target gives the paste below something to
    // refuse.
    lanes()->copyKeyframes();
    // The model holds no clip with this id, so the widget has no clip to work on.
    lanes()->setTargetClip(7);
    // Listens to the lanes themselves, not to the panel, so a seek would be seen at its origin.
    QSignalSpy seeks(lanes(), &KeyframeTimelineWidget::seekRequested);
    // One drag on the ruler and one from the place where the key at 1 s would be: neither may
    // seek, move a key or add an undo step.
    drag({50, 10}, {60, 10});
    drag({50, kPosXLane}, {80, kPosXLane});
    lanes()->pasteKeyframes();
    lanes()->deleteKeyframes();
    // Painting has to cope with a missing clip as well.
    picture();
    QCOMPARE(seeks.size(), 0);
    QCOMPARE(stack->count(), 0);
    QCOMPARE(keysOf(clip().posX), (KeyList{{1.0, 10.0}}));
}

// Supplies main() with a QApplication. The moc output is included below because the Q_OBJECT class
// is declared in this source file and not in a header.
QTEST_MAIN(TestKeyframeTimelineWidget)
#include "tst_keyframetimelinewidget.moc"
