/*
 * Tests how the panel loads a clip's animatable properties into its fields and how edits travel
 * back through the undo stack into the model. The static keyframe rule is checked on its own with
 * plain values; the other tests go through the widgets, found by object name. Key times are local
 * to the clip, so a field shows the property at playhead minus clip start. init() connects the
 * stack's indexChanged to refresh, so pushes, undos and redos reload the panel. A direct change to
 * the model shows only after setTargetClip, updatePlayheadTime or refresh.
 */
#include "inspector/EffectControlsWidget.h"
#include "model/TimelineModel.h"
#include "support/TestSupport.h"
#include "widgets/ScrubbingSpinBox.h"
#include "widgets/Translator.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUndoStack>
#include <QtTest>

namespace {

// The media id is fixed to the source that init() registers; a clip on another source must have it
// overwritten afterwards. The clip runs for 10 seconds from its start.
Clip makeClip(int id, ClipType type, double start, bool selected) {
    Clip clip;
    clip.id = id;
    clip.mediaId = 1;
    clip.type = type;
    clip.start = start;
    clip.duration = 10.0;
    clip.selected = selected;
    return clip;
}

// The property counts as keyframed even when the list is empty, a state of its own in which the
// base value still applies. The base stays separate from the keys.
AnimatableProperty keyed(std::initializer_list<std::pair<double, double>> keys, double base = 0.0) {
    AnimatableProperty p(base);
    p.keyframed = true;
    for (const auto& [t, v] : keys)
        p.keys.insert(t, v);
    return p;
}

} // namespace

// Holds the model, the stack and the panel as raw pointers that init() creates and cleanup()
// deletes, so no state passes from one test to the next through them.
class TestEffectControlsWidget : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void keyframeRule_data();
    void keyframeRule();
    void fieldLoads_data();
    void fieldLoads();

    void targetShowsPlaceholderOrRows();
    void editTextButtonOnlyForGeneratedText();
    void unchangedValueMakesNoCommand();
    void opacityFieldStoresFraction();
    void constrainedScaleKeepsSign_data();
    void constrainedScaleKeepsSign();
    void dragIsOneUndoStep();
    void editReachesOnlyChangedPropertyOfSameKindClips();
    void editWithNothingSelectedReachesTarget();
    void playheadFollowingSparesFocusedField();
    void playheadMovesKeyframedPosition();
    void keyframeButtonsCreateAndDropKeys();
    void retranslationFollowsLanguage();

private:
    ScrubbingSpinBox* field(const char* name) const {
        return panel->findChild<ScrubbingSpinBox*>(QString::fromLatin1(name));
    }
    QToolButton* button(const char* name) const {
        return panel->findChild<QToolButton*>(QString::fromLatin1(name));
    }
    // The id must exist, since the result of findClip is dereferenced unchecked. The reference
    // points into the model, so the tests look it up again instead of keeping it across an append
    // or an undo.
    Clip& clip(int id) { return *model->findClip(id); }
    // Typing a value and confirming it: a value change without a drag.
    void typeValue(const char* name, double value) {
        ScrubbingSpinBox* box = field(name);
        box->setValue(value);
    }

    TimelineModel* model = nullptr;
    QUndoStack* stack = nullptr;
    EffectControlsWidget* panel = nullptr;
};

// Clip 1 is selected and starts at 0, so until a test moves it, playhead time and clip-local time
// are the same.
void TestEffectControlsWidget::init() {
    model = new TimelineModel;
    MediaSource media;
    media.id = 1;
    media.path = QStringLiteral("/media/a.mp4");
    model->media.insert(1, media);
    model->clips = {makeClip(1, ClipType::Video, 0.0, true)};
    stack = new QUndoStack;
    panel = new EffectControlsWidget;
    panel->setModel(model, stack);
    // Every push reloads the panel, as the main window does.
    connect(stack, &QUndoStack::indexChanged, panel, &EffectControlsWidget::refresh);
}

// The panel goes first: it was given the model and the stack, and its refresh slot is connected to
// the stack, so neither may be freed while it is alive.
void TestEffectControlsWidget::cleanup() {
    delete panel;
    delete stack;
    delete model;
}

// Covers what a write at time t does: change a key close by, add a key, change the base, or do
// nothing when the value is already there. The expected property is compared even where nothing is
// written.
void TestEffectControlsWidget::keyframeRule_data() {
    QTest::addColumn<AnimatableProperty>("property");
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("written");
    QTest::addColumn<AnimatableProperty>("expected");

    // The key is 0.04 away and takes the new value but keeps its own time, 1.0. In the next row
    // the distance is 0.06, and a second key appears.
    QTest::newRow("near key absorbs") << keyed({{1.0, 5.0}}) << 1.04 << 9.0 << true << keyed({{1.0, 9.0}});
    QTest::newRow("beyond window adds") << keyed({{1.0, 5.0}}) << 1.06 << 9.0 << true
                                        << keyed({{1.0, 5.0}, {1.06, 9.0}});
    // Both keys lie 0.03 from the playhead, so distance cannot decide; the earlier one is changed
    // and the other is left alone.
    QTest::newRow("earliest of two near keys") << keyed({{0.97, 5.0}, {1.03, 7.0}}) << 1.0 << 9.0 << true
                                               << keyed({{0.97, 9.0}, {1.03, 7.0}});
    QTest::newRow("keyframed without keys adds") << keyed({}, 3.0) << 2.0 << 9.0 << true << keyed({{2.0, 9.0}}, 3.0);
    QTest::newRow("negative time adds") << keyed({{1.0, 5.0}}) << -2.0 << 9.0 << true
                                        << keyed({{-2.0, 9.0}, {1.0, 5.0}});
    // Keys may remain on a property whose keyframed flag is off. They are ignored for the write,
    // which goes to the base, and must survive it.
    AnimatableProperty plainWithKeys(2.0);
    plainWithKeys.keys.insert(1.0, 8.0);
    AnimatableProperty plainAfter = plainWithKeys;
    plainAfter.base = 9.0;
    QTest::newRow("not keyframed sets base, keys kept") << plainWithKeys << 1.0 << 9.0 << true << plainAfter;
    // The difference is 0.00005, small enough to count as no change, so the function returns
    // false.
    QTest::newRow("within tolerance") << AnimatableProperty(1.0) << 0.0 << 1.00005 << false
                                      << AnimatableProperty(1.0);
    // At 1.0, halfway from 0 to 10, the property is already 5. Writing 5 there must not add a key,
    // although neither key holds that value.
    QTest::newRow("compares interpolated value") << keyed({{0.0, 0.0}, {2.0, 10.0}}) << 1.0 << 5.0 << false
                                                 << keyed({{0.0, 0.0}, {2.0, 10.0}});
}

void TestEffectControlsWidget::keyframeRule() {
    QFETCH(AnimatableProperty, property);
    QFETCH(double, t);
    QFETCH(double, value);
    QFETCH(bool, written);
    QFETCH(AnimatableProperty, expected);

    // Starts as a copy of the input, so when the function declines to write, the result must still
    // equal the original.
    AnimatableProperty after = property;
    QCOMPARE(EffectControlsWidget::applyKeyframeValue(t, property, after, value), written);
    QCOMPARE(after.base, expected.base);
    QCOMPARE(after.keys, expected.keys);
}

// The clip starts at 5.0 in this test. Playhead 4.0 is therefore local time -1, where the first
// key's 0.5 holds; playhead 6.5 is local 1.5, halfway between 0.5 and 1.0, which gives 75%.
void TestEffectControlsWidget::fieldLoads_data() {
    QTest::addColumn<AnimatableProperty>("opacity");
    QTest::addColumn<double>("playhead");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain percent") << AnimatableProperty(0.37) << 0.0 << QStringLiteral("37.00%");
    QTest::newRow("keyframed without keys shows base") << keyed({}, 0.25) << 3.0 << QStringLiteral("25.00%");
    QTest::newRow("before the clip shows first key") << keyed({{1.0, 0.5}, {2.0, 1.0}}) << 4.0
                                                     << QStringLiteral("50.00%");
    QTest::newRow("between keys interpolates") << keyed({{1.0, 0.5}, {2.0, 1.0}}) << 6.5
                                               << QStringLiteral("75.00%");
}

void TestEffectControlsWidget::fieldLoads() {
    QFETCH(AnimatableProperty, opacity);
    QFETCH(double, playhead);
    QFETCH(QString, shown);

    clip(1).start = 5.0;
    clip(1).opacity = opacity;
    // The time is set before the target, so the load itself has to use the current playhead.
    panel->updatePlayheadTime(playhead);
    panel->setTargetClip(1);
    QCOMPARE(field("opacityBox")->text(), shown);
}

// The rotation is changed directly in the model with no refresh, so the field shows a new value
// only when setTargetClip loads it.
void TestEffectControlsWidget::targetShowsPlaceholderOrRows() {
    panel->show();
    auto* placeholder = panel->findChild<QLabel*>(QStringLiteral("placeholderLabel"));
    QSignalSpy masks(panel, &EffectControlsWidget::maskSelected);

    clip(1).rotation.base = 45.0;
    panel->setTargetClip(1);
    QVERIFY(!placeholder->isVisible());
    QCOMPARE(field("rotBox")->value(), 45.0);

    // No target: the placeholder, with the rows left as they were.
    clip(1).rotation.base = 90.0;
    panel->setTargetClip(-1);
    QVERIFY(placeholder->isVisible());
    QCOMPARE(field("rotBox")->value(), 45.0);

    panel->setTargetClip(1);
    QCOMPARE(field("rotBox")->value(), 90.0);
    // Each of the three setTargetClip calls emits maskSelected once, the one without a target
    // included. The last one reports -1.
    QCOMPARE(masks.count(), 3);
    QCOMPARE(masks.last().at(0).toInt(), -1);
}

// The button depends on the media source behind the clip: clip 2 points to a source with isText
// set, clip 1 to an ordinary one. The panel has to be shown, or isVisible() would be false for
// both.
void TestEffectControlsWidget::editTextButtonOnlyForGeneratedText() {
    MediaSource text;
    text.id = 2;
    text.isText = true;
    model->media.insert(2, text);
    Clip title = makeClip(2, ClipType::Video, 20.0, false);
    title.mediaId = 2;
    model->clips.append(title);
    panel->show();
    auto* editText = panel->findChild<QPushButton*>(QStringLiteral("editTextButton"));

    panel->setTargetClip(2);
    QVERIFY(editText->isVisible());
    QCOMPARE(editText->text(), QStringLiteral("✎ Edit Generated Text"));
    panel->setTargetClip(1);
    QVERIFY(!editText->isVisible());
}

// The same value and one only 0.00001 away must both stay without a command and without
// clipUpdated. The spy is created after the target is set, so it counts edits alone.
void TestEffectControlsWidget::unchangedValueMakesNoCommand() {
    clip(1).posX.base = 100.0;
    panel->setTargetClip(1);
    QSignalSpy updated(panel, &EffectControlsWidget::clipUpdated);

    typeValue("posXBox", 100.0);
    typeValue("rotBox", 0.00001);
    QCOMPARE(stack->count(), 0);
    QCOMPARE(updated.count(), 0);
}

// The field works in percent and the property in fractions, so 50 typed is 0.5 stored.
void TestEffectControlsWidget::opacityFieldStoresFraction() {
    panel->setTargetClip(1);
    typeValue("opacityBox", 50.0);
    QCOMPARE(clip(1).opacity.base, 0.5);
    QCOMPARE(stack->count(), 1);
    QCOMPARE(stack->text(0), QStringLiteral("Edit Keyframes"));
}

// Scale X starts at 1 and scale Y at -1. Typing 1.5 into X gives Y -1.5; typing -2 into Y gives X
// 2. Only the magnitude crosses over to the other axis.
void TestEffectControlsWidget::constrainedScaleKeepsSign_data() {
    QTest::addColumn<QString>("edited");
    QTest::addColumn<double>("typed");
    QTest::addColumn<double>("scaleX");
    QTest::addColumn<double>("scaleY");
    QTest::newRow("X writes Y") << "scaleXBox" << 1.5 << 1.5 << -1.5;
    QTest::newRow("Y writes X") << "scaleYBox" << -2.0 << 2.0 << -2.0;
}

// Either field of a constrained scale writes both values, each keeping its sign.
void TestEffectControlsWidget::constrainedScaleKeepsSign() {
    QFETCH(QString, edited);
    QFETCH(double, typed);
    QFETCH(double, scaleX);
    QFETCH(double, scaleY);
    // Set before the target is loaded. The constraint box must still be ticked although 1 and -1
    // differ.
    clip(1).scaleY.base = -1.0;
    panel->setTargetClip(1);
    QVERIFY(panel->findChild<QCheckBox*>(QStringLiteral("constrainCheck"))->isChecked());

    typeValue(qPrintable(edited), typed);
    QCOMPARE(field("scaleXBox")->value(), scaleX);
    QCOMPARE(field("scaleYBox")->value(), scaleY);
    QCOMPARE(clip(1).scaleX.base, scaleX);
    QCOMPARE(clip(1).scaleY.base, scaleY);
    // Two properties change, yet the user undoes them together.
    QCOMPARE(stack->count(), 1);
}

// Clip 2 is selected as well, so the drag has to reach both clips, live and in the command. The
// scale is constrained, so Y follows X throughout.
void TestEffectControlsWidget::dragIsOneUndoStep() {
    model->clips.append(makeClip(2, ClipType::Video, 3.0, true));
    panel->setTargetClip(1);
    QSignalSpy updated(panel, &EffectControlsWidget::clipUpdated);
    ScrubbingSpinBox* scaleX = field("scaleXBox");

    // Emitted by hand in place of a mouse drag. Until scrubEnded, value changes go straight into
    // the model and nothing is pushed.
    emit scaleX->scrubStarted();
    for (double v : {1.1, 1.2, 1.3}) {
        scaleX->setValue(v);
        // Live: the model follows the drag before anything is pushed.
        QCOMPARE(clip(1).scaleX.base, v);
        QCOMPARE(clip(2).scaleX.base, v);
    }
    QCOMPARE(stack->count(), 0);
    emit scaleX->scrubEnded();

    QCOMPARE(stack->count(), 1);
    QCOMPARE(stack->text(0), QStringLiteral("Edit Keyframes"));
    // Three live steps and the final push make four updates.
    QCOMPARE(updated.count(), 4);
    // The command must hold the values from before the drag. If it took the model's state at the
    // end, undo would leave 1.3 instead of 1.0.
    stack->undo();
    QCOMPARE(clip(1).scaleX.base, 1.0);
    QCOMPARE(clip(1).scaleY.base, 1.0);
    QCOMPARE(clip(2).scaleX.base, 1.0);
    QCOMPARE(scaleX->value(), 1.0);
    stack->redo();
    // The redo covers the second clip and the linked axis too.
    QCOMPARE(clip(2).scaleY.base, 1.3);
}

// Clip 2 is another selected video clip and must follow; clip 3 is selected too but is audio, so
// its rotation stays 0. Clip 2 has its own position, scale and opacity, so any value copied over
// from the target would show.
void TestEffectControlsWidget::editReachesOnlyChangedPropertyOfSameKindClips() {
    Clip b = makeClip(2, ClipType::Video, 4.0, true);
    b.posX.base = 7.5;
    b.scaleX.base = 2.0;
    b.opacity.base = 0.3;
    model->clips.append(b);
    Clip audio = makeClip(3, ClipType::Audio, 0.0, true);
    model->clips.append(audio);
    // The target's position has more decimals than its field shows.
    clip(1).posX.base = 100.004;
    panel->setTargetClip(1);

    typeValue("rotBox", 30.0);
    QCOMPARE(clip(1).rotation.base, 30.0);
    QCOMPARE(clip(2).rotation.base, 30.0);
    // 100.004 survives only if the edit writes the rotation alone; writing every field back would
    // store the position as rounded for display.
    QCOMPARE(clip(1).posX.base, 100.004);
    QCOMPARE(clip(2).posX.base, 7.5);
    QCOMPARE(clip(2).scaleX.base, 2.0);
    QCOMPARE(clip(2).opacity.base, 0.3);
    QCOMPARE(clip(3).rotation.base, 0.0);
    QCOMPARE(stack->count(), 1);
    stack->undo();
    QCOMPARE(clip(2).rotation.base, 0.0);
}

void TestEffectControlsWidget::editWithNothingSelectedReachesTarget() {
    panel->setTargetClip(1);
    clip(1).selected = false; // Deselect All keeps the panel's target
    typeValue("posYBox", -40.0);
    QCOMPARE(clip(1).posY.base, -40.0);
    QCOMPARE(field("posYBox")->value(), -40.0);
    QCOMPARE(stack->count(), 1);
}

// While the user types, playhead updates must not overwrite the field with the focus, but the
// other fields go on following.
void TestEffectControlsWidget::playheadFollowingSparesFocusedField() {
    clip(1).rotation = keyed({{0.0, 0.0}, {10.0, 100.0}});
    panel->show();
    // A widget gets keyboard focus only in an active window, so the panel must be on screen and
    // active before setFocus can take effect.
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QApplication::setActiveWindow(panel); // no window manager activates it here
    panel->setTargetClip(1);
    ScrubbingSpinBox* rot = field("rotBox");
    ScrubbingSpinBox* opacity = field("opacityBox");
    rot->setFocus();
    QVERIFY(TestSupport::waitFor([&] { return rot->hasFocus(); }));

    {
        const QSignalBlocker typing(rot); // what the user is typing, not yet confirmed
        rot->setValue(12.0);
    }
    clip(1).opacity = keyed({{0.0, 0.0}, {10.0, 1.0}});
    // Local time 5 is halfway through both animations. Rotation would load as 50 but keeps the
    // typed 12, while opacity moves to 50%.
    panel->updatePlayheadTime(5.0);
    QCOMPARE(rot->value(), 12.0);
    QCOMPARE(opacity->value(), 50.0);

    // An undo or redo reloads the panel and overwrites it.
    panel->refresh();
    QCOMPARE(rot->value(), 50.0);
}

// With the start at 2.0, playhead 3.0 is local time 1, a quarter of the way: X is 100 and Y is 100
// - 50 = 50. At 5.0 it is three quarters: 300 and -50.
void TestEffectControlsWidget::playheadMovesKeyframedPosition() {
    clip(1).start = 2.0;
    clip(1).posX = keyed({{0.0, 0.0}, {4.0, 400.0}});
    clip(1).posY = keyed({{0.0, 100.0}, {4.0, -100.0}});
    panel->setTargetClip(1);
    QSignalSpy updated(panel, &EffectControlsWidget::clipUpdated);
    for (auto [time, x, y] : {std::tuple{2.0, 0.0, 100.0}, {3.0, 100.0, 50.0}, {5.0, 300.0, -50.0}}) {
        panel->updatePlayheadTime(time);
        QCOMPARE(field("posXBox")->value(), x);
        QCOMPARE(field("posYBox")->value(), y);
    }
    // Loading values into the fields must not be taken for an edit; otherwise playback would fill
    // the undo stack.
    QCOMPARE(stack->count(), 0);
    QCOMPARE(updated.count(), 0);
}

// The key goes to playhead minus start, 3.5 - 1.0 = 2.5, and takes the current value of 20, so
// switching keyframes on does not change the picture.
void TestEffectControlsWidget::keyframeButtonsCreateAndDropKeys() {
    clip(1).start = 1.0;
    clip(1).rotation.base = 20.0;
    panel->updatePlayheadTime(3.5);
    panel->setTargetClip(1);
    QToolButton* rotKey = button("rotKeyButton");
    QVERIFY(!rotKey->isChecked());

    rotKey->click();
    QVERIFY(clip(1).rotation.keyframed);
    QCOMPARE(clip(1).rotation.keys, (QMap<double, double>{{2.5, 20.0}}));
    QCOMPARE(stack->count(), 1);

    // An edit elsewhere adds a key; the button off drops both.
    panel->updatePlayheadTime(6.0);
    // Local time is now 5.0, far from the key at 2.5, so the value goes into a second key and the
    // base stays 20.
    typeValue("rotBox", 80.0);
    QCOMPARE(clip(1).rotation.keys.size(), 2);
    QVERIFY(rotKey->isChecked());
    rotKey->click();
    QVERIFY(!clip(1).rotation.keyframed);
    QVERIFY(clip(1).rotation.keys.isEmpty());
    // With the keys gone the field falls back to the base, not to the 80 that was shown at this
    // time.
    QCOMPARE(field("rotBox")->value(), 20.0);

    // Position keys both axes at once, at a negative time before the clip.
    panel->updatePlayheadTime(0.0);
    button("posKeyButton")->click();
    QCOMPARE(clip(1).posX.keys, (QMap<double, double>{{-1.0, 0.0}}));
    QCOMPARE(clip(1).posY.keys, (QMap<double, double>{{-1.0, 0.0}}));
    // One undo takes back the keys of both axes, and the button must follow through the refresh.
    stack->undo();
    QVERIFY(!clip(1).posX.keyframed);
    QVERIFY(!button("posKeyButton")->isChecked());
}

// The locale files are written into a temporary folder. Language "aa" translates three of the
// strings checked here and "bb" only one, which shows what happens to strings without a
// translation.
void TestEffectControlsWidget::retranslationFollowsLanguage() {
    QTemporaryDir locales;
    QVERIFY(locales.isValid());
    // The file closes when the lambda returns, so its contents are on disk before loadLanguage
    // reads them. A failed check inside leaves only the lambda, not the test.
    const auto writeLocale = [&](const QString& code, const QByteArray& json) {
        QFile file(locales.filePath(code + QStringLiteral(".json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(json);
    };
    writeLocale(QStringLiteral("aa"), R"({"language_name": "A", "Clip Masks": "Masks A",
        "Select a single clip to edit properties.": "Pick a clip A", "Start Object Tracking": "Track A"})");
    writeLocale(QStringLiteral("bb"), R"({"language_name": "B", "Clip Masks": "Masks B"})");
    Translator& translator = Translator::instance();
    translator.setLocalesPath(locales.path());
    const auto labelTexts = [&] {
        QStringList texts;
        for (QLabel* label : panel->findChildren<QLabel*>())
            texts << label->text();
        return texts;
    };

    translator.loadLanguage(QStringLiteral("aa"));
    panel->retranslateUI();
    QVERIFY(labelTexts().contains(QStringLiteral("Masks A")));
    QCOMPARE(panel->findChild<QLabel*>(QStringLiteral("placeholderLabel"))->text(), QStringLiteral("Pick a clip A"));
    // Fixed form labels stay in English.
    QVERIFY(labelTexts().contains(QStringLiteral("Position:")));
    // The tracking button is searched for among all the buttons by its translated caption.
    bool trackButtonTranslated = false;
    for (QPushButton* button : panel->findChildren<QPushButton*>())
        trackButtonTranslated = trackButtonTranslated || button->text() == QStringLiteral("Track A");
    QVERIFY(trackButtonTranslated);

    // Back to English: the translated title is recognised and reset.
    translator.loadLanguage(QStringLiteral("en"));
    panel->retranslateUI();
    QVERIFY(!labelTexts().contains(QStringLiteral("Masks A")));
    QVERIFY(labelTexts().contains(QStringLiteral("Clip Masks")));
    // Works only if the step back to English left the title in a form that can be recognised
    // again.
    translator.loadLanguage(QStringLiteral("bb"));
    panel->retranslateUI();
    QVERIFY(labelTexts().contains(QStringLiteral("Masks B")));
    // The translator is one instance for the whole program, so the language is put back for
    // whatever runs next.
    translator.loadLanguage(QStringLiteral("en"));
}

QTEST_MAIN(TestEffectControlsWidget)
#include "tst_effectcontrolswidget.moc"
