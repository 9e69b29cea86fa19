// The inspector's tracking options, the tracking run's button and bar, and
// the auto-fill zoom buttons.
#include "inspector/EffectControlsWidget.h"
#include "model/TimelineModel.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeySequence>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QUndoStack>
#include <QtTest>

#include <memory>

// Each test starts from one 640x480 clip and a new panel bound to the member model and undo stack.
// Nothing here connects the stack to the panel, so after an undo the tests check the clip and not
// the panel's fields.
class TestEffectControlsTracking : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void optionsAreOneUndoStepEach();
    void manualTrackingKeyframesTheOffsets();
    void manualTrackingWithoutTarget();
    void trackingRunShowsAndEndsTheProgress_data();
    void trackingRunShowsAndEndsTheProgress();
    void autoFillKeysTheZoomAndClearRemovesIt();
    void groupTitleShowsItsAmpersand();

private:
    // Matches the exact caption, so a button that changes its text is no longer found by the old
    // one; take the pointer first and keep it. The first match wins, and no match gives null.
    template <typename T> T* widgetWithText(const QString& text) const {
        for (T* w : panel->findChildren<T*>()) {
            if (w->text() == text)
                return w;
        }
        return nullptr;
    }
    QPushButton* button(const char* text) const { return widgetWithText<QPushButton>(QString::fromUtf8(text)); }
    Clip& clip() { return model.clips[0]; }

    TimelineModel model;
    QUndoStack stack;
    std::unique_ptr<EffectControlsWidget> panel;
};

// Runs while no panel exists, so the model can be assigned over in place. The 640x480 size is what
// makes the picture 4:3 for the auto-fill test.
void TestEffectControlsTracking::init() {
    model = TimelineModel();
    stack.clear();
    const int media = model.addMedia(QStringLiteral("/media/old_tv.mp4"), 20.0);
    model.findMedia(media)->width = 640;
    model.findMedia(media)->height = 480;
    Clip c;
    c.id = model.nextClipId++;
    c.mediaId = media;
    c.duration = 1.0;
    model.clips.append(c);
    panel = std::make_unique<EffectControlsWidget>();
    panel->setModel(&model, &stack);
    panel->setTargetClip(c.id);
}

// The panel was given pointers to the model and the stack, so it goes before the next init()
// resets both.
void TestEffectControlsTracking::cleanup() {
    panel.reset();
}

void TestEffectControlsTracking::optionsAreOneUndoStepEach() {
    auto* overlay = widgetWithText<QCheckBox>(QStringLiteral("Show Tracking Box Overlay"));
    QVERIFY(overlay);
    overlay->click();
    QVERIFY(clip().tracker.debug);
    QCOMPARE(stack.count(), 1);
    QCOMPARE(stack.undoText(), QStringLiteral("Change Clip State"));
    QComboBox* action = nullptr;
    // The combo box is recognised by its second entry.
    for (QComboBox* combo : panel->findChildren<QComboBox*>()) {
        if (combo->count() == 2 && combo->itemText(1) == QStringLiteral("Action: Center Object"))
            action = combo;
    }
    QVERIFY(action);
    action->setCurrentIndex(1);
    QCOMPARE(clip().tracker.active, int(ClipTracker::ActionCenterObject));
    QCOMPARE(stack.count(), 2);
    // The steps come back in reverse order, the action first and then the overlay, which shows
    // that the two edits were not merged.
    stack.undo();
    stack.undo();
    QVERIFY(!clip().tracker.debug);
    QCOMPARE(clip().tracker.active, 0);
}

void TestEffectControlsTracking::manualTrackingKeyframesTheOffsets() {
    QSignalSpy toggled(panel.get(), &EffectControlsWidget::manualTrackToggled);
    // Switching on enables the tracker and keyframes both offsets in a single command, while the
    // scale stays unkeyed.
    panel->setManualTrackMode(true);
    QVERIFY(clip().tracker.enabled);
    QVERIFY(clip().tracker.offsetX.keyframed && clip().tracker.offsetY.keyframed);
    QVERIFY(!clip().tracker.scale.keyframed);
    QCOMPARE(stack.count(), 1);
    QVERIFY(!toggled.isEmpty());
    // Only the last emission is compared, so the signal may be sent more than once on the way to
    // the final state.
    QCOMPARE(toggled.last().first().toBool(), true);
    // Already in that state: nothing more.
    panel->setManualTrackMode(true);
    QCOMPARE(stack.count(), 1);
    panel->setManualTrackMode(false);
    QVERIFY(!clip().tracker.enabled);
    QVERIFY(clip().tracker.offsetX.keyframed); // the keys the anchor wrote stay
    QCOMPARE(toggled.last().first().toBool(), false);
}

// With no target the click still answers with one manualTrackToggled(false), so a listener ends
// with the mode off, and no command is pushed.
void TestEffectControlsTracking::manualTrackingWithoutTarget() {
    panel->setTargetClip(-1);
    QSignalSpy toggled(panel.get(), &EffectControlsWidget::manualTrackToggled);
    auto* manual = button("Manual Tracking (Pivot Tool)");
    QVERIFY(manual);
    manual->click();
    QCOMPARE(toggled.size(), 1);
    QCOMPARE(toggled.first().first().toBool(), false);
    QCOMPARE(stack.count(), 0);
}

// Each row gives the last progress value and whether it ends the run: 99 does not, while 100 and
// the failure value -1 both do.
void TestEffectControlsTracking::trackingRunShowsAndEndsTheProgress_data() {
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("over");
    QTest::newRow("still running at 99") << 99 << false;
    QTest::newRow("finished") << 100 << true;
    QTest::newRow("failed") << -1 << true;
}

void TestEffectControlsTracking::trackingRunShowsAndEndsTheProgress() {
    QFETCH(int, last);
    QFETCH(bool, over);
    // isVisible() is false for a child of a hidden window, so without this the checks on the bar
    // would fail.
    panel->show();
    QSignalSpy requested(panel.get(), &EffectControlsWidget::startTrackingRequested);
    // Ticked before the start, because the request carries the options as they are at the click:
    // the clip id, then true, false, true.
    widgetWithText<QCheckBox>(QStringLiteral("Scale"))->setChecked(true);
    QPushButton* start = button("Start Object Tracking");
    QVERIFY(start);
    start->click();
    QCOMPARE(requested.size(), 1);
    QCOMPARE(requested.first(), (QVariantList{clip().id, true, false, true}));
    QVERIFY(!start->isEnabled());
    QCOMPARE(start->text(), QStringLiteral("Draw a line on the object..."));
    auto* bar = panel->findChild<QProgressBar*>();
    QVERIFY(bar->isVisible());
    panel->setTrackingProgress(40);
    QCOMPARE(bar->value(), 40);
    panel->setTrackingProgress(last);
    QCOMPARE(start->isEnabled(), over);
    QCOMPARE(bar->isVisible(), !over);
    QCOMPARE(start->text(), over ? QStringLiteral("Start Object Tracking") : QStringLiteral("Draw a line on the object..."));
}

void TestEffectControlsTracking::autoFillKeysTheZoomAndClearRemovesIt() {
    button("Auto-Fill Black Bars")->click();
    // This reference serves only up to the clear; later checks go through clip() again.
    const AnimatableProperty& zoom = clip().autoScale;
    QVERIFY(zoom.keyframed);
    // A 4:3 picture in 16:9: about 4/3 over the whole constant clip, two keys.
    QCOMPARE(zoom.keys.size(), 2);
    QCOMPARE(zoom.keys.firstKey(), 0.0);
    QCOMPARE(zoom.keys.lastKey(), 1.0);
    // 16:9 over 4:3 is 1.3333, and the expected zoom lies slightly above it. The tolerance of
    // 0.0005 is narrow enough to reject a plain 4/3.
    for (double v : zoom.keys)
        QVERIFY2(std::abs(v - 1.3399) < 0.0005, qPrintable(QString::number(v, 'f', 6)));
    QCOMPARE(stack.count(), 1);
    button("Clear Auto-Fill")->click();
    QCOMPARE(clip().autoScale.base, 1.0);
    QVERIFY(!clip().autoScale.keyframed);
    QVERIFY(clip().autoScale.keys.isEmpty());
    QCOMPARE(stack.count(), 2);
    // Undoing the clear alone must bring both keys back.
    stack.undo();
    QCOMPARE(clip().autoScale.keys.size(), 2);
}

// A lone "&" would be taken for a shortcut marker and underline the next letter.
void TestEffectControlsTracking::groupTitleShowsItsAmpersand() {
    QGroupBox* group = nullptr;
    // Matched by the start of the title, so the search does not depend on how the ampersand is
    // written.
    for (QGroupBox* g : panel->findChildren<QGroupBox*>()) {
        if (g->title().startsWith(QStringLiteral("Object Tracking")))
            group = g;
    }
    QVERIFY(group);
    // A doubled "&&" is a literal ampersand and gives no mnemonic. The replace below works on the
    // copy that title() returns and yields the text as the user sees it.
    QVERIFY(QKeySequence::mnemonic(group->title()).isEmpty());
    QCOMPARE(group->title().replace(QStringLiteral("&&"), QStringLiteral("&")),
             QStringLiteral("Object Tracking & Auto-Framing"));
}

QTEST_MAIN(TestEffectControlsTracking)
#include "tst_effectcontrolstracking.moc"
