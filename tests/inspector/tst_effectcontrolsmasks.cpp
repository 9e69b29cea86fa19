/*
 * Operates the mask section of the effect controls panel through its real widgets and checks what
 * lands in the clip, on the undo stack and in the panel's signals. The fixture supplies a fresh
 * project, stack and panel for each test, with the clip starting at 1 s, so clip-local time is the
 * playhead minus one. Masks are planted directly in the model, then buttons and spin boxes found
 * by label or object name are used. A push or an undo refreshes the panel, so most checks on the
 * rows look them up again.
 */
#include "InspectorFixture.h"
#include "inspector/EffectControlsWidget.h"
#include "model/TimelineModel.h"
#include "support/TestSupport.h"
#include "widgets/ScrubbingSpinBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QUndoStack>
#include <QtTest>

#include <functional>

namespace {

// Builds a square mask: the height takes the width too, and the remaining fields keep their
// defaults, which the checks after an undo rely on.
ClipMask maskOf(double width, bool constrained = true) {
    ClipMask mask;
    mask.width = AnimatableProperty(width);
    mask.height = AnimatableProperty(width);
    mask.constrainProportions = constrained;
    return mask;
}

using RowAction = std::function<void(const MaskUIElements&)>;
using MaskCheck = std::function<bool(const ClipMask&)>;

} // namespace

// Lets the two function types serve as test data columns. The macro specialises a template at
// global scope, so it has to stand outside the unnamed namespaces.
Q_DECLARE_METATYPE(RowAction)
Q_DECLARE_METATYPE(MaskCheck)

class TestEffectControlsMasks : public QObject, private InspectorFixture {
    Q_OBJECT

private slots:
    // Qt Test calls init before and cleanup after each test function and each data row, so undo
    // counts start from zero.
    void init();
    void cleanup();

    void clipWithoutMasksShowsNoRows();
    void addButtonsAppendACentredSquare_data();
    void addButtonsAppendACentredSquare();
    void removingAMaskLeavesTheNextOne();
    void rowsShowTheMaskAtThePlayhead();
    void discreteChangesAreOneUndoStep_data();
    void discreteChangesAreOneUndoStep();
    void keyframeButtonsKeyTheirValues_data();
    void keyframeButtonsKeyTheirValues();
    void constrainedWidthSetsTheHeight();
    void editingARowSelectsItsMask();

private:
    QPushButton* addButton(const char* text) const {
        for (QPushButton* button : panel->findChildren<QPushButton*>()) {
            if (button->text() == QString::fromUtf8(text))
                return button;
        }
        return nullptr;
    }
    void setMasks(const QList<ClipMask>& masks) {
        // Writes to the model without a push, so the stack stays empty and the tests count just
        // the steps of their own edits. The refresh is needed because nothing announces this
        // change to the panel.
        clip().masks = masks;
        panel->refresh();
    }
};

namespace {

template <typename W> W* named(QWidget* frame, const char* name) {
    return frame->findChild<W*>(QString::fromLatin1(name));
}

// The mask rows shown, in the order they were added (rows on their way out
// are hidden).
std::vector<MaskUIElements> rowsOf(EffectControlsWidget* panel) {
    std::vector<MaskUIElements> found;
    for (QFrame* frame : panel->findChildren<QFrame*>(QStringLiteral("maskRow"))) {
        // isVisibleTo asks whether the row would show if the panel did, so it works for a panel
        // that was never shown; isVisible would be false for every row there.
        if (!frame->isVisibleTo(panel))
            continue;
        // Holds borrowed pointers to the panel's widgets, valid until the row is deleted; a name
        // that is not found gives null.
        MaskUIElements row;
        row.frame = frame;
        row.typeCombo = named<QComboBox>(frame, "typeCombo");
        row.invertedBox = named<QCheckBox>(frame, "invertedBox");
        row.removeButton = named<QPushButton>(frame, "removeButton");
        row.constrainBox = named<QCheckBox>(frame, "constrainBox");
        row.centerXBox = named<ScrubbingSpinBox>(frame, "centerXBox");
        row.centerYBox = named<ScrubbingSpinBox>(frame, "centerYBox");
        row.widthBox = named<ScrubbingSpinBox>(frame, "widthBox");
        row.heightBox = named<ScrubbingSpinBox>(frame, "heightBox");
        row.rotationBox = named<ScrubbingSpinBox>(frame, "rotationBox");
        row.featherBox = named<ScrubbingSpinBox>(frame, "featherBox");
        row.centerKeyframeButton = named<QToolButton>(frame, "centerKeyframeButton");
        row.sizeKeyframeButton = named<QToolButton>(frame, "sizeKeyframeButton");
        row.rotationKeyframeButton = named<QToolButton>(frame, "rotationKeyframeButton");
        row.featherKeyframeButton = named<QToolButton>(frame, "featherKeyframeButton");
        found.push_back(row);
    }
    return found;
}

} // namespace

void TestEffectControlsMasks::init() {
    setUp(1.0, true);
    panel->resize(600, 900);
}

void TestEffectControlsMasks::cleanup() {
    tearDown();
}

void TestEffectControlsMasks::clipWithoutMasksShowsNoRows() {
    QVERIFY(rowsOf(panel).empty());
    QVERIFY(addButton(" Rectangle Mask"));
    QVERIFY(addButton(" Ellipse Mask"));
}

void TestEffectControlsMasks::addButtonsAppendACentredSquare_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("type");
    QTest::newRow("rectangle") << " Rectangle Mask" << int(ClipMask::Rectangle);
    QTest::newRow("ellipse") << " Ellipse Mask" << int(ClipMask::Ellipse);
}

void TestEffectControlsMasks::addButtonsAppendACentredSquare() {
    QFETCH(QString, button);
    QFETCH(int, type);
    // One mask is already present, so appending must put the new one at index 1 and leave the old
    // one in front.
    setMasks({maskOf(50)});
    QSignalSpy selected(panel, &EffectControlsWidget::maskSelected);
    QSignalSpy updated(panel, &EffectControlsWidget::clipUpdated);
    addButton(button.toUtf8().constData())->click();

    QCOMPARE(clip().masks.size(), 2);
    // A default ClipMask that differs just in type is the whole expectation; the 200 by 200 size
    // and the constrained flag read from the row below come from those defaults.
    ClipMask expected;
    expected.type = type;
    QCOMPARE(clip().masks[1], expected);
    QCOMPARE(selected.last().first().toInt(), 1);
    QCOMPARE(updated.size(), 1);
    QCOMPARE(stack->count(), 1);
    QCOMPARE(stack->text(0), QStringLiteral("Change Clip State"));

    const std::vector<MaskUIElements> shown = rowsOf(panel);
    QCOMPARE(shown.size(), size_t(2));
    QCOMPARE(shown[1].typeCombo->currentIndex(), type);
    QCOMPARE(shown[1].widthBox->value(), 200.0);
    QCOMPARE(shown[1].heightBox->value(), 200.0);
    QVERIFY(shown[1].constrainBox->isChecked());

    stack->undo();
    QCOMPARE(clip().masks.size(), 1);
    QCOMPARE(rowsOf(panel).size(), size_t(1));
}

// The "X" is clicked inside its own row, which the rebuild replaces: the
// old widgets must outlive the click and go with the event loop.
void TestEffectControlsMasks::removingAMaskLeavesTheNextOne() {
    setMasks({maskOf(100), maskOf(300)});
    std::vector<MaskUIElements> shown = rowsOf(panel);
    QCOMPARE(shown.size(), size_t(2));
    QPointer<QFrame> oldFrame = shown[0].frame;
    QSignalSpy selected(panel, &EffectControlsWidget::maskSelected);
    shown[0].removeButton->click();

    QCOMPARE(clip().masks.size(), 1);
    QCOMPARE(clip().masks[0].width.base, 300.0);
    QCOMPARE(selected.last().first().toInt(), -1);
    QCOMPARE(stack->count(), 1);
    QVERIFY(oldFrame);
    // No event loop runs here, so widgets waiting for deletion stay until their deferred delete
    // events are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!oldFrame);
    shown = rowsOf(panel);
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].widthBox->value(), 300.0);

    stack->undo();
    QCOMPARE(clip().masks.size(), 2);
    QCOMPARE(clip().masks[0].width.base, 100.0);
}

void TestEffectControlsMasks::rowsShowTheMaskAtThePlayhead() {
    ClipMask mask = maskOf(100);
    mask.type = ClipMask::Ellipse;
    mask.inverted = true;
    mask.constrainProportions = false;
    mask.centerX.keyframed = true;
    mask.centerX.keys = {{0.0, 0.0}, {4.0, 40.0}};
    mask.feather = AnimatableProperty(12.5);
    // The playhead is set before the row exists, so the row has to pick up the stored time when it
    // is built. Halfway between the keys at 0 s and 4 s the centre is 20.
    panel->updatePlayheadTime(3.0); // clip-local 2 s
    setMasks({mask});
    const std::vector<MaskUIElements> shown = rowsOf(panel);
    QCOMPARE(shown.size(), size_t(1));
    const MaskUIElements& row = shown[0];
    QCOMPARE(row.typeCombo->currentIndex(), 1);
    QVERIFY(row.invertedBox->isChecked());
    QVERIFY(!row.constrainBox->isChecked());
    QCOMPARE(row.centerXBox->value(), 20.0);
    QCOMPARE(row.featherBox->value(), 12.5);
    QVERIFY(row.centerKeyframeButton->isChecked());
    QVERIFY(!row.sizeKeyframeButton->isChecked());
    QCOMPARE(row.centerXBox->minimum(), -10000.0);
    QCOMPARE(row.widthBox->minimum(), 0.0);
    QCOMPARE(row.rotationBox->maximum(), 3600.0);
    QCOMPARE(row.featherBox->maximum(), 1000.0);
    QCOMPARE(row.featherBox->singleStep(), 5.0);
    QCOMPARE(row.centerXBox->decimals(), 2);

    // Clip-local 4 s is the last key, hence 40. The same widget is read again, so moving the
    // playhead must update the row in place.
    panel->updatePlayheadTime(5.0);
    QCOMPARE(row.centerXBox->value(), 40.0);
    // Filling the boxes changes their values, which must not be taken for edits and pushed.
    QCOMPARE(stack->count(), 0);
}

// A row pairs an action with the check that it took effect. The actions flip settings that maskOf
// leaves at rectangle, not inverted and constrained.
void TestEffectControlsMasks::discreteChangesAreOneUndoStep_data() {
    QTest::addColumn<RowAction>("action");
    QTest::addColumn<MaskCheck>("changed");
    QTest::newRow("ellipse") << RowAction([](const MaskUIElements& r) { r.typeCombo->setCurrentIndex(1); })
                             << MaskCheck([](const ClipMask& m) { return m.type == ClipMask::Ellipse; });
    QTest::newRow("inverted") << RowAction([](const MaskUIElements& r) { r.invertedBox->click(); })
                              << MaskCheck([](const ClipMask& m) { return m.inverted; });
    QTest::newRow("free proportions") << RowAction([](const MaskUIElements& r) { r.constrainBox->click(); })
                                      << MaskCheck([](const ClipMask& m) { return !m.constrainProportions; });
}

void TestEffectControlsMasks::discreteChangesAreOneUndoStep() {
    QFETCH(RowAction, action);
    QFETCH(MaskCheck, changed);
    setMasks({maskOf(100), maskOf(120)});
    // A full copy, since the undo must bring back the whole clip and not just the field that was
    // changed.
    const Clip before = clip();
    QSignalSpy selected(panel, &EffectControlsWidget::maskSelected);
    action(rowsOf(panel)[1]);
    QVERIFY(changed(clip().masks[1]));
    QCOMPARE(clip().masks[0], before.masks[0]);
    QCOMPARE(stack->count(), 1);
    QCOMPARE(stack->text(0), QStringLiteral("Change Clip State"));
    QCOMPARE(selected.last().first().toInt(), 1);
    stack->undo();
    QCOMPARE(clip(), before);
    // The row follows the undo.
    QVERIFY(!changed(clip().masks[1]));
    const MaskUIElements row = rowsOf(panel)[1];
    QCOMPARE(row.typeCombo->currentIndex(), 0);
    QVERIFY(!row.invertedBox->isChecked());
    QVERIFY(row.constrainBox->isChecked());
}

void TestEffectControlsMasks::keyframeButtonsKeyTheirValues_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<QList<int>>("keyed");
    // Slots: centre x, centre y, width, height, rotation, feather.
    QTest::newRow("centre") << 0 << QList<int>{0, 1};
    QTest::newRow("size") << 1 << QList<int>{2, 3};
    QTest::newRow("rotation") << 2 << QList<int>{4};
    QTest::newRow("feather") << 3 << QList<int>{5};
}

void TestEffectControlsMasks::keyframeButtonsKeyTheirValues() {
    QFETCH(int, button);
    QFETCH(QList<int>, keyed);
    ClipMask mask = maskOf(150);
    // The values differ between properties so that a key holding the wrong one's value shows up;
    // width and height share 150.
    mask.centerX = AnimatableProperty(30);
    mask.centerY = AnimatableProperty(-40);
    mask.rotation = AnimatableProperty(15);
    mask.feather = AnimatableProperty(8);
    setMasks({mask});
    panel->updatePlayheadTime(3.0); // clip-local 2 s
    const MaskUIElements row = rowsOf(panel)[0];
    QToolButton* buttons[] = {row.centerKeyframeButton, row.sizeKeyframeButton, row.rotationKeyframeButton,
                              row.featherKeyframeButton};
    buttons[button]->click();

    // Lists the properties in the slot order used by the data rows. The pointers lead into the
    // mask passed in, so that mask must outlive them.
    const auto values = [](ClipMask& m) {
        return std::array<AnimatableProperty*, 6>{&m.centerX, &m.centerY,  &m.width,
                                                  &m.height,  &m.rotation, &m.feather};
    };
    ClipMask& now = clip().masks[0];
    for (int slot = 0; slot < 6; ++slot) {
        AnimatableProperty* property = values(now)[size_t(slot)];
        if (keyed.contains(slot)) {
            QVERIFY(property->keyframed);
            // One key at clip-local 2 s holds the former static value, so switching keyframes on
            // does not move the mask. For rotation that is 15 at 2.0.
            QCOMPARE(property->keys, (QMap<double, double>{{2.0, values(mask)[size_t(slot)]->base}}));
        } else {
            QVERIFY(!property->keyframed);
        }
    }
    QCOMPARE(stack->count(), 1);
    QCOMPARE(stack->text(0), QStringLiteral("Change Clip State"));

    // The second click switches keyframing off and drops the keys, as an undo step of its own. It
    // uses the button fetched before the first click, so that button must still respond after the
    // refresh.
    buttons[button]->click();
    for (AnimatableProperty* property : values(clip().masks[0])) {
        QVERIFY(!property->keyframed);
        QVERIFY(property->keys.isEmpty());
    }
    QCOMPARE(stack->count(), 2);
}

void TestEffectControlsMasks::constrainedWidthSetsTheHeight() {
    setMasks({maskOf(200, true), maskOf(200, false)});
    const std::vector<MaskUIElements> shown = rowsOf(panel);
    // Width and height must change in one step: the two edits in this test leave a count of 2, not
    // 3.
    shown[0].widthBox->setValue(300);
    QCOMPARE(clip().masks[0].width.base, 300.0);
    QCOMPARE(clip().masks[0].height.base, 300.0);
    shown[1].widthBox->setValue(300);
    QCOMPARE(clip().masks[1].width.base, 300.0);
    QCOMPARE(clip().masks[1].height.base, 200.0);
    QCOMPARE(stack->count(), 2);
}

void TestEffectControlsMasks::editingARowSelectsItsMask() {
    setMasks({maskOf(100), maskOf(100)});
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    const std::vector<MaskUIElements> shown = rowsOf(panel);
    // Keyboard focus needs a window on screen, hence the show and the wait. The spy is made
    // afterwards, so signals caused by focusing are not counted.
    QVERIFY(TestSupport::focusWithoutWindowManager(shown[1].rotationBox));
    QSignalSpy selected(panel, &EffectControlsWidget::maskSelected);
    shown[1].rotationBox->setValue(45);
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected[0].first().toInt(), 1);
    QCOMPARE(clip().masks[1].rotation.base, 45.0);
}

// QTEST_MAIN creates the application object that widgets need before they can be built.
QTEST_MAIN(TestEffectControlsMasks)
#include "tst_effectcontrolsmasks.moc"
