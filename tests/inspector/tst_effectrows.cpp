/*
 * Tests the rows that the panel builds for a clip's transitions and effects: headers, fields, key
 * buttons, colour swatches and parameters declared by shader files. A typical test puts effects
 * straight into the model, loads the clip, works a widget in a row, and then checks both the model
 * and the undo stack. The stack's indexChanged is connected to refresh, so a command can replace
 * the rows; a widget pointer from before an edit may be stale, and most tests ask for the row
 * again. Shader files are written to a temporary folder, because the rows depend on what those
 * files declare.
 */
#include "inspector/EffectControlsWidget.h"
#include "model/TimelineModel.h"
#include "support/TestSupport.h"
#include "widgets/ScrubbingSpinBox.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUndoStack>
#include <QtTest>

namespace {

// The clip is not explicitly selected, so edits here have to reach it as the panel's target.
Clip makeClip(int id, double start) {
    Clip clip;
    clip.id = id;
    clip.mediaId = 1;
    clip.type = ClipType::Video;
    clip.start = start;
    clip.duration = 10.0;
    return clip;
}

// The path goes into the field that belongs to the type: one for VST3 plug-ins, one for native
// plug-ins, and the shader path for everything else. A path given for a type such as blur would
// therefore land in the shader path.
ClipEffect effectOf(int type, const QString& path = {}) {
    ClipEffect effect;
    effect.type = type;
    if (type == EffectType::Vst3Plugin)
        effect.vst3Path = path;
    else if (type == EffectType::NativeVideoPlugin)
        effect.nativePath = path;
    else
        effect.shaderPath = path;
    return effect;
}

// The duration defaults to one second, so tests that check only the header can leave it out.
ClipTransition transitionOf(int type, const QString& shaderPath = {}, double duration = 1.0) {
    ClipTransition transition;
    transition.type = type;
    transition.shaderPath = shaderPath;
    transition.duration = duration;
    return transition;
}

QList<ClipEffect> effectsOf(std::initializer_list<int> types) {
    QList<ClipEffect> effects;
    for (int type : types)
        effects.append(effectOf(type));
    return effects;
}

// A form field is either the spin box itself or a container holding it beside a key button; both
// are accepted. With several boxes the first is returned, and a null widget gives null.
ScrubbingSpinBox* spinIn(QWidget* widget) {
    if (auto* spin = qobject_cast<ScrubbingSpinBox*>(widget))
        return spin;
    return widget ? widget->findChild<ScrubbingSpinBox*>() : nullptr;
}

// Takes the first tool button inside the field. A null widget gives null, so a caller that uses
// the result directly must name a row that exists.
QToolButton* keyIn(QWidget* widget) {
    return widget ? widget->findChild<QToolButton*>() : nullptr;
}

} // namespace

// Looks widgets up through the row helpers on every use instead of storing them. Clip 1 is the
// target in most tests.
class TestEffectRows : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void headers_data();
    void headers();
    void emptyClipHasEmptySection();
    void unassignedTypesShowHeaderOnly();
    void rowLabelsGetNoFrameOfTheirOwn();
    void removingMiddleEffectIsOneStep();
    void enableBoxTogglesEffect();
    void builtinRows_data();
    void builtinRows();
    void builtinFieldEditsStoreValue_data();
    void builtinFieldEditsStoreValue();
    void cornerKeyButtonKeysBothValues();
    void keyColorButtonKeysAndDropsTriple();
    void chromaKeyColorIsOneStep();
    void chromaKeyDialogCancelledChangesNothing();
    void warpStyleChoiceStoresIndex();
    void transitionRemovalAndDuration();
    void rowsFollowTheTargetClip();
    void shaderRows_data();
    void shaderRows();
    void colorTripleIsStoredWithDefaults();
    void colorSwatchHoldsDefaultsToAColour_data();
    void colorSwatchHoldsDefaultsToAColour();
    void shaderColorPickWritesThreeParams();
    void unstoredParameterEditedAloneIsStored();
    void unstoredParameterKeyButtonKeysZero();
    void imageListOffersStillPicturesOnly();
    void changedDeclarationsRebuildRows();

private:
    // The section's rows in order, once the rows a rebuild replaced are gone.
    QList<QFrame*> rows() const {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QList<QFrame*> found;
        for (QFrame* frame : panel->findChildren<QFrame*>()) {
            if (frame->objectName() == QLatin1String("transitionRow") ||
                frame->objectName() == QLatin1String("effectRow"))
                found.append(frame);
        }
        return found;
    }
    // Counts effect rows only, so index 0 is the first effect even when transition rows stand
    // above it. An index past the end gives null.
    QFrame* effectRow(int index) const {
        QList<QFrame*> effects;
        for (QFrame* frame : rows()) {
            if (frame->objectName() == QLatin1String("effectRow"))
                effects.append(frame);
        }
        return index < effects.size() ? effects[index] : nullptr;
    }
    // An effect row carries its name on the enable check box, a transition row on its first label.
    static QString headerOf(QFrame* row) {
        if (row->objectName() == QLatin1String("effectRow"))
            return row->findChild<QCheckBox*>()->text();
        return row->findChild<QLabel*>()->text();
    }
    QStringList shownHeaders() const {
        QStringList texts;
        for (QFrame* row : rows())
            texts.append(headerOf(row));
        return texts;
    }
    // A row without a form gives an empty list. A form row without a label adds an empty string,
    // so positions in the list still match the rows of the form.
    static QStringList labelsOf(QFrame* row) {
        QStringList labels;
        const auto* form = row->findChild<QFormLayout*>();
        for (int i = 0; form && i < form->rowCount(); ++i) {
            QLayoutItem* label = form->itemAt(i, QFormLayout::LabelRole);
            labels.append(label && label->widget() ? qobject_cast<QLabel*>(label->widget())->text() : QString());
        }
        return labels;
    }
    // The label must match exactly, including the colon and any suffix such as "(Image):". The
    // result belongs to the current row and is lost when the rows are rebuilt.
    static QWidget* fieldOf(QFrame* row, const QString& label) {
        const auto* form = row->findChild<QFormLayout*>();
        for (int i = 0; form && i < form->rowCount(); ++i) {
            QLayoutItem* labelItem = form->itemAt(i, QFormLayout::LabelRole);
            if (labelItem && labelItem->widget() && qobject_cast<QLabel*>(labelItem->widget())->text() == label)
                return form->itemAt(i, QFormLayout::FieldRole)->widget();
        }
        return nullptr;
    }
    Clip& target() { return *model->findClip(1); }
    // Returns a reference into the clip's effect list. Adding, removing or restoring effects can
    // invalidate it, so call this again after each step.
    ClipEffect& effect(int index) { return target().effects[index]; }
    // Replaces the effects directly, without a command, so the undo stack is still empty when the
    // test begins its own edits.
    void show(const QList<ClipEffect>& effects) {
        target().effects = effects;
        panel->setTargetClip(1);
    }
    // Truncates an existing file, so a test can write the same name again to change the
    // declarations. The file is closed on return and can then be read in full. A subfolder in the
    // name must already exist.
    QString writeShader(const QString& name, const QByteArray& text) {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text);
        return path;
    }
    // Has to be called before the click, since the modal dialog blocks inside click() until it is
    // answered. The colour is captured by value because the callback runs after this function has
    // returned.
    void pickColorInNextDialog(const QColor& color) {
        answerer = std::make_unique<TestSupport::ModalAnswerer>([color](QWidget* modal) {
            if (auto* dialog = qobject_cast<QColorDialog*>(modal)) {
                dialog->setCurrentColor(color);
                dialog->accept();
            }
        });
    }

    // Lives as long as the test object, so files stay from one test to the next; several tests
    // reuse names such as "tint.frag" and overwrite them.
    QTemporaryDir dir;
    TimelineModel* model = nullptr;
    QUndoStack* stack = nullptr;
    EffectControlsWidget* panel = nullptr;
    std::unique_ptr<TestSupport::ModalAnswerer> answerer;
};

// The clip starts at 2.0, so a key set at playhead 3.0 is stored at local time 1.0.
void TestEffectRows::init() {
    model = new TimelineModel;
    MediaSource media;
    media.id = 1;
    media.path = QStringLiteral("/media/a.mp4");
    model->media.insert(1, media);
    model->clips = {makeClip(1, 2.0)};
    stack = new QUndoStack;
    panel = new EffectControlsWidget;
    panel->setModel(model, stack);
    // Every push reloads the panel, as the main window does.
    connect(stack, &QUndoStack::indexChanged, panel, &EffectControlsWidget::refresh);
}

// The panel is deleted before the stack and the model it was given. The answerer goes first, so no
// callback is left waiting when the widgets disappear.
void TestEffectRows::cleanup() {
    answerer.reset();
    delete panel;
    delete stack;
    delete model;
}

// Headers come from the file name with the path and everything from the first dot removed. Shader
// and transition names also turn underscores into spaces, so "film_grain.hd.glsl" becomes "film
// grain"; plug-in names keep theirs. Without a path a fixed name for the type is shown.
void TestEffectRows::headers_data() {
    QTest::addColumn<ClipTransition>("in");
    QTest::addColumn<ClipTransition>("out");
    QTest::addColumn<ClipEffect>("effect");
    QTest::addColumn<QStringList>("expected");

    // A default transition adds no row, so the expected list holds only what is really set.
    const ClipTransition none;
    QTest::newRow("custom wipe") << transitionOf(3, "/fx/my_cool_wipe.frag") << none << effectOf(1)
                                 << QStringList{"In Transition: my cool wipe", "Blur"};
    QTest::newRow("custom without shader") << transitionOf(3) << none << effectOf(2)
                                           << QStringList{"In Transition: Custom Transition", "Pixelate"};
    QTest::newRow("out crossfade only") << none << transitionOf(1) << effectOf(0)
                                        << QStringList{"Out Transition: Crossfade", "Chroma Key"};
    QTest::newRow("both") << transitionOf(2) << transitionOf(1) << effectOf(8)
                          << QStringList{"In Transition: Dip to Black", "Out Transition: Crossfade", "Corner Pin"};
    QTest::newRow("shader file") << none << none << effectOf(3, "/fx/film_grain.hd.glsl")
                                 << QStringList{"film grain"};
    QTest::newRow("shader without path") << none << none << effectOf(3) << QStringList{"Custom Shader"};
    // The name comes from the manifest file itself, not from the folder that holds it.
    QTest::newRow("shader package") << none << none << effectOf(3, "/fx/glow_pack/manifest.json")
                                    << QStringList{"manifest"};
    QTest::newRow("vst3 keeps underscores") << none << none << effectOf(5, "/vst/My_Comp.vst3")
                                            << QStringList{"My_Comp"};
    QTest::newRow("vst3 without path") << none << none << effectOf(5) << QStringList{"VST3 Plugin"};
    QTest::newRow("native plug-in") << none << none << effectOf(6, "/p/Edge_Glow.so") << QStringList{"Edge_Glow"};
    QTest::newRow("native without path") << none << none << effectOf(6) << QStringList{"Native Video Plugin"};
    // Warp has fields of its own but shares the plain "Effect" header with types that have none.
    QTest::newRow("warp") << none << none << effectOf(9) << QStringList{"Effect"};
    QTest::newRow("type 7") << none << none << effectOf(7) << QStringList{"Effect"};
}

void TestEffectRows::headers() {
    QFETCH(ClipTransition, in);
    QFETCH(ClipTransition, out);
    QFETCH(ClipEffect, effect);
    QFETCH(QStringList, expected);

    // Both transitions are set before show(), which loads the clip and builds the rows.
    target().inTransition = in;
    target().outTransition = out;
    show({effect});
    QCOMPARE(shownHeaders(), expected);
}

void TestEffectRows::emptyClipHasEmptySection() {
    panel->setTargetClip(1);
    QVERIFY(rows().isEmpty());
}

// The row's frame style is its own: a QLabel is a QFrame too, and a frame
// round every label of the row is not what the row should look like.
void TestEffectRows::rowLabelsGetNoFrameOfTheirOwn() {
    show(effectsOf({1}));
    // The labels need their final size and styling before they are painted, so the panel is laid
    // out and exposed first.
    panel->resize(600, 400);
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    const QList<QLabel*> labels = effectRow(0)->findChildren<QLabel*>();
    QVERIFY(!labels.isEmpty());
    // The grey of the row's border. If the labels took over the row's frame, the sampled pixel at
    // their left edge would have this colour.
    const QColor rowBorder(0x44, 0x44, 0x44);
    for (QLabel* label : labels) {
        const QImage picture = label->grab().toImage();
        QVERIFY(picture.height() > 6);
        // Samples the left edge slightly below the middle; a height of 20 gives y = 12. The height
        // check above keeps the point inside the picture.
        const QColor leftEdge = picture.pixelColor(0, (picture.height() + 5) / 2);
        QVERIFY2(leftEdge != rowBorder, qPrintable(label->text()));
    }
}

// Types 4 and 7 get a row with the enable box and the remove button but no fields. Both controls
// must still work, and on the right entry: removing the first leaves the one of type 7.
void TestEffectRows::unassignedTypesShowHeaderOnly() {
    show(effectsOf({4, 7}));
    QCOMPARE(shownHeaders(), (QStringList{"Effect", "Effect"}));
    QVERIFY(labelsOf(effectRow(0)).isEmpty());
    QVERIFY(labelsOf(effectRow(1)).isEmpty());

    effectRow(1)->findChild<QCheckBox*>()->setChecked(false);
    QVERIFY(!effect(1).enabled);
    effectRow(0)->findChild<QPushButton*>()->click();
    QCOMPARE(target().effects.size(), 1);
    QCOMPARE(target().effects[0].type, 7);
}

// Under the sanitizer this also shows that the clicked row outlives its own
// handler.
void TestEffectRows::removingMiddleEffectIsOneStep() {
    show(effectsOf({1, 2, 0}));
    // Created after show(), so it counts only what the removal causes.
    QSignalSpy updated(panel, &EffectControlsWidget::clipUpdated);

    QPushButton* remove = effectRow(1)->findChild<QPushButton*>();
    QCOMPARE(remove->text(), QStringLiteral("X"));
    remove->click();
    QCOMPARE(stack->count(), 1);
    QCOMPARE(stack->text(0), QStringLiteral("Change Clip State"));
    QCOMPARE(updated.count(), 1);
    QCOMPARE(shownHeaders(), (QStringList{"Blur", "Chroma Key"}));
    // The former third row edits the former third effect.
    spinIn(fieldOf(effectRow(1), "Similarity:"))->setValue(0.7);
    QCOMPARE(effect(1).similarity.base, 0.7);

    // The first undo takes back the similarity edit, the second the removal.
    stack->undo();
    stack->undo();
    QCOMPARE(shownHeaders(), (QStringList{"Blur", "Pixelate", "Chroma Key"}));
    QCOMPARE(target().effects.size(), 3);
}

void TestEffectRows::enableBoxTogglesEffect() {
    show(effectsOf({1}));
    QCheckBox* enable = effectRow(0)->findChild<QCheckBox*>();
    QVERIFY(enable->isChecked());
    enable->setChecked(false);
    QVERIFY(!effect(0).enabled);
    QCOMPARE(stack->count(), 1);
    stack->undo();
    QVERIFY(effect(0).enabled);
    // The row is looked up again because the undo may have replaced it.
    QVERIFY(effectRow(0)->findChild<QCheckBox*>()->isChecked());
}

// The shown text also fixes the number of decimals: three for the chroma key, blur and pixelate
// fields, one for corner positions and two for the warp amount. The labels are compared in order.
void TestEffectRows::builtinRows_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QString>("firstField");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("step");
    QTest::addColumn<QString>("shown");

    QTest::newRow("chroma key") << 0 << QStringList{"Key Color:", "Similarity:", "Smoothness:", "Spill Reduce:"}
                                << "Similarity:" << 0.0 << 1.0 << 0.01 << "0.400";
    QTest::newRow("blur") << 1 << QStringList{"Radius:"} << "Radius:" << 0.0 << 1.0 << 0.01 << "0.000";
    QTest::newRow("pixelate") << 2 << QStringList{"Pixel Size:"} << "Pixel Size:" << 1.0 << 100.0 << 1.0
                              << "10.000";
    QTest::newRow("corner pin") << 8 << QStringList{"Top Left:", "Top Right:", "Bot Left:", "Bot Right:"}
                                << "Top Left:" << -10000.0 << 10000.0 << 5.0 << "0.0";
    QTest::newRow("warp") << 9 << QStringList{"Warp Style:", "Amount:"} << "Amount:" << -100.0 << 100.0 << 1.0
                          << "0.00";
}

void TestEffectRows::builtinRows() {
    QFETCH(int, type);
    QFETCH(QStringList, labels);
    QFETCH(QString, firstField);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, step);
    QFETCH(QString, shown);

    show({effectOf(type)});
    QCOMPARE(labelsOf(effectRow(0)), labels);
    ScrubbingSpinBox* field = spinIn(fieldOf(effectRow(0), firstField));
    QVERIFY(field);
    QCOMPARE(field->minimum(), minimum);
    QCOMPARE(field->maximum(), maximum);
    QCOMPARE(field->singleStep(), step);
    QCOMPARE(field->text(), shown);
    // Setting ranges and loading values into new fields must not count as edits.
    QCOMPARE(stack->count(), 0);
}

// "box" chooses between the spin boxes of one field: in a corner field 0 is x and 1 is y. "stored"
// is the key under which the effect's JSON keeps the property.
void TestEffectRows::builtinFieldEditsStoreValue_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("box");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("stored");

    QTest::newRow("smoothness") << 0 << "Smoothness:" << 0 << 0.3 << "smo";
    QTest::newRow("spill") << 0 << "Spill Reduce:" << 0 << 0.5 << "spl";
    QTest::newRow("radius") << 1 << "Radius:" << 0 << 0.25 << "rad";
    QTest::newRow("pixel size") << 2 << "Pixel Size:" << 0 << 24.0 << "pxs";
    QTest::newRow("bottom right y") << 8 << "Bot Right:" << 1 << -40.0 << "cpBRy";
    QTest::newRow("warp amount") << 9 << "Amount:" << 0 << -35.0 << "wAmt";
}

void TestEffectRows::builtinFieldEditsStoreValue() {
    QFETCH(int, type);
    QFETCH(QString, label);
    QFETCH(int, box);
    QFETCH(double, value);
    QFETCH(QString, stored);

    show({effectOf(type)});
    const QList<ScrubbingSpinBox*> fields = fieldOf(effectRow(0), label)->findChildren<ScrubbingSpinBox*>();
    // findChildren does not return the widget it is called on. When the field is itself a spin box
    // the list is empty, and spinIn picks it up instead.
    ScrubbingSpinBox* field = fields.isEmpty() ? spinIn(fieldOf(effectRow(0), label)) : fields[box];
    field->setValue(value);
    QCOMPARE(stack->count(), 1);
    QCOMPARE(stack->text(0), QStringLiteral("Bulk Edit Properties"));
    // Reading the value through JSON lets one test body reach every property by name. The number
    // sits under "base" because nothing here is keyframed.
    const QJsonObject json = effect(0).toJson();
    QCOMPARE(json.value(stored).toObject().value("base").toDouble(), value);
}

// One button serves both coordinates of a corner: a single command keys x and y with their current
// values, at 0.5 - 2.0 = -1.5, and leaves the other corners alone.
void TestEffectRows::cornerKeyButtonKeysBothValues() {
    show({effectOf(8)});
    effect(0).cpTLx.base = 12.0;
    effect(0).cpTLy.base = -3.0;
    // Playhead before the clip's start: a negative clip-local key.
    panel->updatePlayheadTime(0.5);
    keyIn(fieldOf(effectRow(0), "Top Left:"))->setChecked(true);

    QCOMPARE(stack->count(), 1);
    QVERIFY(effect(0).cpTLx.keyframed && effect(0).cpTLy.keyframed);
    QCOMPARE(effect(0).cpTLx.keys, (QMap<double, double>{{-1.5, 12.0}}));
    QCOMPARE(effect(0).cpTLy.keys, (QMap<double, double>{{-1.5, -3.0}}));
    QVERIFY(!effect(0).cpTRx.keyframed);
}

// The default key colour has green at 1.0, so the key written at local time 1.0 must hold that
// value.
void TestEffectRows::keyColorButtonKeysAndDropsTriple() {
    show({effectOf(0)});
    panel->updatePlayheadTime(3.0);
    QToolButton* key = keyIn(fieldOf(effectRow(0), "Key Color:"));
    key->setChecked(true);
    for (const AnimatableProperty* c : {&effect(0).chromaR, &effect(0).chromaG, &effect(0).chromaB})
        QCOMPARE(c->keys.keys(), QList<double>{1.0});
    QCOMPARE(effect(0).chromaG.keys.value(1.0), 1.0);

    // An extra key on one component only. Switching off has to clear all keys of all three, not
    // just the ones the button wrote at the playhead.
    effect(0).chromaR.keys.insert(4.0, 0.5);
    keyIn(fieldOf(effectRow(0), "Key Color:"))->setChecked(false);
    for (const AnimatableProperty* c : {&effect(0).chromaR, &effect(0).chromaG, &effect(0).chromaB}) {
        QVERIFY(!c->keyframed);
        QVERIFY(c->keys.isEmpty());
    }
    // Dropping the keys leaves the base as it was, so the colour returns to green.
    QCOMPARE(effect(0).chromaG.base, 1.0);
    QCOMPARE(stack->count(), 2);
}

// Green is keyframed and the other two components are not. Picking red therefore writes 1.0 and
// 0.0 to the bases of red and blue but adds a key of 0.0 at local time 1.0 for green, whose base
// stays 1.0. All of it is one undo step.
void TestEffectRows::chromaKeyColorIsOneStep() {
    show({effectOf(0)});
    effect(0).chromaG.keyframed = true;
    effect(0).chromaG.keys.insert(0.0, 1.0);
    panel->updatePlayheadTime(3.0);

    pickColorInNextDialog(Qt::red);
    fieldOf(effectRow(0), "Key Color:")->findChild<QPushButton*>()->click();
    QVERIFY(answerer->answered());
    QCOMPARE(stack->count(), 1);
    QCOMPARE(effect(0).chromaR.base, 1.0);
    QCOMPARE(effect(0).chromaB.base, 0.0);
    QCOMPARE(effect(0).chromaG.keys, (QMap<double, double>{{0.0, 1.0}, {1.0, 0.0}}));
    QCOMPARE(effect(0).chromaG.base, 1.0);
    stack->undo();
    QCOMPARE(effect(0).chromaR.base, 0.0);
    QCOMPARE(effect(0).chromaG.keys.size(), 1);
}

// The check on answered() shows that a dialog really opened. Without it the test would also pass
// if the click did nothing.
void TestEffectRows::chromaKeyDialogCancelledChangesNothing() {
    show({effectOf(0)});
    answerer = std::make_unique<TestSupport::ModalAnswerer>([](QWidget* modal) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    });
    fieldOf(effectRow(0), "Key Color:")->findChild<QPushButton*>()->click();
    QVERIFY(answerer->answered());
    QCOMPARE(stack->count(), 0);
}

// The effect stores the position of the entry in the list, so the order of the styles is part of
// the saved data: "Wave" is 1 and "Arc" is 3.
void TestEffectRows::warpStyleChoiceStoresIndex() {
    ClipEffect warp = effectOf(9);
    warp.warpStyle = 1;
    show({warp});
    auto* styles = qobject_cast<QComboBox*>(fieldOf(effectRow(0), "Warp Style:"));
    QCOMPARE(styles->currentText(), QStringLiteral("Wave"));
    styles->setCurrentIndex(styles->findText("Arc"));
    QCOMPARE(effect(0).warpStyle, 3);
    QCOMPARE(stack->count(), 1);
    QCOMPARE(stack->text(0), QStringLiteral("Change Clip State"));
}

void TestEffectRows::transitionRemovalAndDuration() {
    target().inTransition = transitionOf(1, {}, 1.5);
    target().outTransition = transitionOf(2, {}, 25.0);
    panel->setTargetClip(1);
    auto* inDuration = spinIn(fieldOf(rows()[0], "Duration (s):"));
    // Shown clamped; nothing written until the user changes it.
    QCOMPARE(spinIn(fieldOf(rows()[1], "Duration (s):"))->value(), 10.0);
    QCOMPARE(target().outTransition.duration, 25.0);

    // Outside a drag each change is its own step, so two values make two commands.
    for (double seconds : {1.6, 1.7})
        inDuration->setValue(seconds);
    QCOMPARE(stack->count(), 2);
    QCOMPARE(target().inTransition.duration, 1.7);
    // The duration follows an undo.
    stack->undo();
    // Reads the same spin box as before the undo, so a changed duration has to be loaded into the
    // existing row and not only into a new one.
    QCOMPARE(inDuration->value(), 1.6);

    rows()[0]->findChild<QPushButton*>()->click();
    // Removing a transition sets its type to 0, and the row disappears with it.
    QCOMPARE(target().inTransition.type, 0);
    QCOMPARE(shownHeaders(), QStringList{"Out Transition: Dip to Black"});
    stack->undo();
    QCOMPARE(shownHeaders(), (QStringList{"In Transition: Crossfade", "Out Transition: Dip to Black"}));
}

// The rows are the target's own even when its effect list matches the
// previous target's.
void TestEffectRows::rowsFollowTheTargetClip() {
    // Both clips have exactly one blur effect and differ only in their transitions. A panel that
    // compared effect lists alone would keep the first clip's rows.
    Clip other = makeClip(2, 20.0);
    other.effects = effectsOf({1});
    other.outTransition = transitionOf(1, {}, 2.5);
    model->clips.append(other);
    target().effects = effectsOf({1});
    target().inTransition = transitionOf(2, {}, 0.5);
    panel->setTargetClip(1);
    QCOMPARE(shownHeaders(), (QStringList{"In Transition: Dip to Black", "Blur"}));

    panel->setTargetClip(2);
    QCOMPARE(shownHeaders(), (QStringList{"Out Transition: Crossfade", "Blur"}));
    auto* duration = spinIn(fieldOf(rows()[0], "Duration (s):"));
    QCOMPARE(duration->value(), 2.5);
    duration->setValue(3.0);
    // The edit must land in clip 2; the checks after it show that clip 1 kept both of its
    // transitions.
    QCOMPARE(model->findClip(2)->outTransition.duration, 3.0);
    QCOMPARE(target().outTransition.type, 0);
    QCOMPARE(target().inTransition.duration, 0.5);

    // A transition added elsewhere (the timeline, an undo) shows up.
    model->findClip(2)->inTransition = transitionOf(3, "/fx/iris_open.frag");
    // The model was changed without a command, so no signal reloads the panel and the test has to
    // do it.
    panel->refresh();
    QCOMPARE(shownHeaders(), (QStringList{"In Transition: iris open", "Out Transition: Crossfade", "Blur"}));
}

// Each row pairs the text of a shader or manifest file with the form labels that must result, in
// order.
void TestEffectRows::shaderRows_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("labels");

    // Spaces before the comment marks are accepted, and image parameters get a suffix in their
    // label.
    QTest::newRow("float and image")
        << "a.frag" << QByteArray("// @param float intensity 0 2 1\n    // @param image mask\n")
        << QStringList{"intensity:", "mask (Image):"};
    // The first line lacks the default value after the two limits; the second has no space between
    // the slashes and "@param". Both are skipped without a row.
    QTest::newRow("malformed lines") << "b.frag"
                                     << QByteArray("// @param float speed 0 1\n//@param float x 0 1 0.5\n")
                                     << QStringList{};
    // Three colour components become one swatch row, placed first although "amount" is declared
    // before them.
    QTest::newRow("colour triple first")
        << "c.frag"
        << QByteArray("// @param float amount 0 1 0.5\n// @param float colorR 0 1 0.2\n"
                      "// @param float colorG 0 1 0.4\n// @param float colorB 0 1 0.6\n")
        << QStringList{"Color:", "amount:"};
    // Without a blue component there is no complete triple, so both parameters stay ordinary
    // number rows.
    QTest::newRow("two components only")
        << "d.frag" << QByteArray("// @param float colorRed 0 1 1\n// @param float colorGreen 0 1 1\n")
        << QStringList{"colorRed:", "colorGreen:"};
    // "colorR" and "colorRed" both name the red component. The later one joins the swatch, and the
    // earlier one remains as a plain row so that it can still be edited.
    QTest::newRow("later name of a component wins")
        << "e.frag"
        << QByteArray("// @param float colorR 0 1 1\n// @param float colorRed 0 1 1\n"
                      "// @param float colorG 0 1 1\n// @param float colorBlue 0 1 1\n")
        << QStringList{"Color:", "colorR:"};
    QTest::newRow("manifest") << "pkg/manifest.json"
                              << QByteArray(R"({"parameters":[{"name":"gain"}],"imageParams":["lut"]})")
                              << QStringList{"gain:", "lut (Image):"};
    // An empty name stands for a path to a file that is never written; the row then has no
    // parameter fields.
    QTest::newRow("missing file") << "" << QByteArray() << QStringList{};
}

void TestEffectRows::shaderRows() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, text);
    QFETCH(QStringList, labels);

    // The manifest case writes into this subfolder, and opening a file does not create folders.
    QDir(dir.path()).mkpath(QStringLiteral("pkg"));
    const QString path = fileName.isEmpty() ? dir.filePath("none.frag") : writeShader(fileName, text);
    show({effectOf(3, path)});
    QCOMPARE(labelsOf(effectRow(0)), labels);
}

// Loading the rows stores the three colour defaults in the effect without a command, while
// "amount" stays unstored. The swatch scales each component by 255: 0.2, 0.4 and 0.6 give 51, 102
// and 153.
void TestEffectRows::colorTripleIsStoredWithDefaults() {
    const QString path = writeShader("tint.frag", "// @param float colorR 0 1 0.2\n// @param float colorG 0 1 0.4\n"
                                                  "// @param float colorB 0 1 0.6\n// @param float amount 0 2 1\n");
    show({effectOf(3, path)});
    QCOMPARE(effect(0).customParams.value("colorR").base, 0.2);
    QCOMPARE(effect(0).customParams.value("colorG").base, 0.4);
    QCOMPARE(effect(0).customParams.value("colorB").base, 0.6);
    QVERIFY(!effect(0).customParams.contains("amount"));
    QCOMPARE(stack->count(), 0);
    QVERIFY(fieldOf(effectRow(0), "Color:")->findChild<QPushButton*>()->styleSheet().contains("rgb(51, 102, 153)"));

    ScrubbingSpinBox* amount = spinIn(fieldOf(effectRow(0), "amount:"));
    QCOMPARE(amount->maximum(), 2.0);
    // A hundredth of the declared range, here 2 / 100.
    QCOMPARE(amount->singleStep(), 0.02);
    QCOMPARE(amount->text(), QStringLiteral("1.000"));
}

void TestEffectRows::colorSwatchHoldsDefaultsToAColour_data() {
    QTest::addColumn<QByteArray>("defaults");
    QTest::addColumn<QString>("swatch");
    // 1e308 times 255 is beyond the range of a double, and such a value cannot be converted to an
    // integer. It has to be limited to 0 through 1 first, which gives 255 and 0.
    QTest::newRow("beyond any integer") << QByteArray("1e308 -1e308 0.2") << "rgb(255, 0, 51)";
    QTest::newRow("just outside") << QByteArray("1.5 -0.5 1") << "rgb(255, 0, 255)";
}

// A package may declare any default; the swatch shows the colour nearest to it.
void TestEffectRows::colorSwatchHoldsDefaultsToAColour() {
    QFETCH(QByteArray, defaults);
    QFETCH(QString, swatch);
    const QList<QByteArray> values = defaults.split(' ');
    // The declared limits are as wide as the defaults, so the range of the parameter does not cut
    // the values before the swatch sees them.
    const QString path = writeShader("tint.frag", "// @param float colorR -1e308 1e308 " + values[0] +
                                                      "\n// @param float colorG -1e308 1e308 " + values[1] +
                                                      "\n// @param float colorB -1e308 1e308 " + values[2] + "\n");
    show({effectOf(3, path)});
    const QString style = fieldOf(effectRow(0), "Color:")->findChild<QPushButton*>()->styleSheet();
    QVERIFY2(style.contains(swatch), qPrintable(style));
}

// Red and blue are plain and take the new value in their base. Green is keyframed, so it gets a
// key at 4.0 - 2.0 = 2.0. That key is written even though the picked 0 equals green's current
// value.
void TestEffectRows::shaderColorPickWritesThreeParams() {
    const QString path = writeShader("tint.frag", "// @param float colorRed 0 1 0\n// @param float colorGreen 0 1 0\n"
                                                  "// @param float colorBlue 0 1 0\n");
    show({effectOf(3, path)});
    effect(0).customParams["colorGreen"].keyframed = true;
    panel->updatePlayheadTime(4.0);

    pickColorInNextDialog(QColor(255, 0, 255));
    fieldOf(effectRow(0), "Color:")->findChild<QPushButton*>()->click();
    QVERIFY(answerer->answered());
    QCOMPARE(stack->count(), 1);
    QCOMPARE(effect(0).customParams.value("colorRed").base, 1.0);
    QCOMPARE(effect(0).customParams.value("colorBlue").base, 1.0);
    QCOMPARE(effect(0).customParams.value("colorGreen").keys, (QMap<double, double>{{2.0, 0.0}}));
    QVERIFY(fieldOf(effectRow(0), "Color:")->findChild<QPushButton*>()->styleSheet().contains("rgb(255, 0, 255)"));
}

// The effect does not store the parameter yet: the edit stores it alone,
// compared with the declared default, and its undo takes it away again.
void TestEffectRows::unstoredParameterEditedAloneIsStored() {
    const QString path = writeShader("glow.frag", "// @param float intensity 0 2 1\n");
    show({effectOf(3, path)});
    ScrubbingSpinBox* intensity = spinIn(fieldOf(effectRow(0), "intensity:"));

    // Equal to the declared default, so there is no command and the parameter remains unstored.
    intensity->setValue(1.0);
    QCOMPARE(stack->count(), 0);
    intensity->setValue(1.5);
    QCOMPARE(stack->count(), 1);
    QCOMPARE(effect(0).customParams.value("intensity").base, 1.5);

    stack->undo();
    // The entry itself is gone, not merely reset, and the field shows the declared default again.
    QVERIFY(!effect(0).customParams.contains("intensity"));
    QCOMPARE(intensity->value(), 1.0);

    // A drag stores it once, as one step.
    emit intensity->scrubStarted();
    for (double v : {1.2, 1.4})
        intensity->setValue(v);
    emit intensity->scrubEnded();
    // Still one: the push at the end of the drag discards the undone edit from before.
    QCOMPARE(stack->count(), 1);
    QCOMPARE(effect(0).customParams.value("intensity").base, 1.4);
    stack->undo();
    QVERIFY(!effect(0).customParams.contains("intensity"));
}

// The key button stores 0.0 for a parameter the effect does not hold yet, not the declared default
// of 1, and the field then shows 0. The undo removes the entry, so the default returns.
void TestEffectRows::unstoredParameterKeyButtonKeysZero() {
    const QString path = writeShader("glow.frag", "// @param float intensity 0 2 1\n");
    show({effectOf(3, path)});
    panel->updatePlayheadTime(3.0);
    keyIn(fieldOf(effectRow(0), "intensity:"))->setChecked(true);
    QCOMPARE(effect(0).customParams.value("intensity").keys, (QMap<double, double>{{1.0, 0.0}}));
    QCOMPARE(spinIn(fieldOf(effectRow(0), "intensity:"))->value(), 0.0);
    stack->undo();
    QVERIFY(!keyIn(fieldOf(effectRow(0), "intensity:"))->isChecked());
    QCOMPARE(spinIn(fieldOf(effectRow(0), "intensity:"))->value(), 1.0);
}

// Solid colours and transparent objects are stills too, but have no picture
// for a shader to sample: choosing one would show nothing.
void TestEffectRows::imageListOffersStillPicturesOnly() {
    const auto addMedia = [&](int id, const QString& name, const QString& path, bool image, bool gif) {
        MediaSource media;
        media.id = id;
        media.name = name;
        media.path = path;
        media.isImage = image;
        media.isGif = gif;
        model->media.insert(id, media);
    };
    // The ids are deliberately out of order. The list follows the ids, so photo.jpg (5) comes
    // before logo.png (7), after the fixed entry "None". The GIF is left out too.
    addMedia(7, "logo.png", "/media/logo.png", true, false);
    addMedia(3, "spin.gif", "/media/spin.gif", false, true);
    addMedia(5, "photo.jpg", "/media/photo.jpg", true, false);
    addMedia(2, "Solid Red", "quillet://color/#ffff0000", true, false);
    addMedia(9, "Transparent Object", "quillet://color/#00000000", true, false);
    const QString path = writeShader("overlay.frag", "// @param image mask\n");
    ClipEffect shader = effectOf(3, path);
    // No source has id 99, as if the chosen picture had been deleted from the project.
    shader.imageParams.insert("mask", 99);
    show({shader});

    auto* images = qobject_cast<QComboBox*>(fieldOf(effectRow(0), "mask (Image):"));
    QStringList items;
    for (int i = 0; i < images->count(); ++i)
        items.append(images->itemText(i));
    QCOMPARE(items, (QStringList{"None", "photo.jpg", "logo.png"}));
    // A chosen picture no longer in the project shows the first item.
    QCOMPARE(images->currentIndex(), 0);

    // Index 2 is logo.png, and the effect stores its media id, 7, not the position in the list.
    images->setCurrentIndex(2);
    QCOMPARE(effect(0).imageParams.value("mask"), 7);
    // The first choice pushed a command, which may have rebuilt the row, so the combo box is
    // looked up again.
    images = qobject_cast<QComboBox*>(fieldOf(effectRow(0), "mask (Image):"));
    images->setCurrentIndex(0);
    // "None" is stored as -1. The fallback of 0 in the lookup would reveal an entry that was
    // removed instead.
    QCOMPARE(effect(0).imageParams.value("mask", 0), -1);
    QCOMPARE(stack->count(), 2);
}

// The clip's effect list stays the same and only the file's contents change, so refresh must read
// the declarations again and compare them, not just the effects.
void TestEffectRows::changedDeclarationsRebuildRows() {
    const QString path = writeShader("live.frag", "// @param float a 0 1 0.5\n");
    show({effectOf(3, path)});
    QCOMPARE(labelsOf(effectRow(0)), QStringList{"a:"});
    writeShader("live.frag", "// @param float a 0 1 0.5\n// @param float b 0 1 0.5\n");
    panel->refresh();
    QCOMPARE(labelsOf(effectRow(0)), (QStringList{"a:", "b:"}));
}

QTEST_MAIN(TestEffectRows)
#include "tst_effectrows.moc"
