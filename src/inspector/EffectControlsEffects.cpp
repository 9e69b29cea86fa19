// Effect and transition rows of the inspector: the section's rebuild, the
// row factories, the rows of the built-in and shader effects and the
// handlers of their controls.
#include "inspector/EffectControlsWidget.h"
#include "inspector/InspectorStyles.h"
#include "inspector/KeyframeTimelineWidget.h"
#include "model/ChangeClipStateCommand.h"
#include "model/SaturatingCast.h"
#include "model/TimelineModel.h"
#include "viewer/ShaderParameters.h"
#include "widgets/ScrubbingSpinBox.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

namespace {

// Builds the inspector rows for a clip's two transitions and its effects, and turns the controls'
// edits into undo commands. A rebuild throws the old widgets away, then adds the transitions and
// after them the effects in clip order, filling one record per row with the widgets a later
// refresh needs. Handlers keep an effect index and not an effect, so they look the clip up again
// when they run and are right only while the rows follow the clip's effect order. Most edits copy
// the clip, change the copy and push both states; the number fields of effects report to the
// shared value handler instead.
const char* const kTitleStyle = "color: white; border: none; font-weight: bold;";
const char* const kTransitionLabelStyle = "color: #d48806; font-weight: bold;";
const char* const kDurationFieldStyle = "QDoubleSpinBox { background-color: #333333; color: #ffffff; border: "
                                        "1px solid #555555; border-radius: 3px; "
                                        "padding-left: 24px; padding-right: 24px; height: 24px; }";
const char* const kAutomateStyle =
    "QCheckBox { color: white; font-size: 11px; font-weight: bold; } "
    "QCheckBox::indicator:checked { background-color: red; border: 1px solid white; }";
const char* const kEditButtonStyle =
    "background-color: #333333; color: white; border-radius: 2px; padding: 2px "
    "8px; font-weight: bold; font-size: 11px; border: 1px solid #555;";
const char* const kRowComboStyle =
    "QComboBox { background-color: #333333; color: white; border: 1px solid #555; "
    "border-radius: 3px; padding: 2px; }";
const char* const kBlackSwatchStyle = "border: 1px solid #555; border-radius: 3px; background-color: black;";

// A shader's manifest entry without a default starts its field here.
constexpr double kUndeclaredDefault = 0.5;

// A file's name without folder and without everything from the first dot.
QString baseNameOf(const QString& path) {
    return QFileInfo(path).baseName();
}

// Underscores become spaces after the cut at the first dot: "/fx/film_burn.v2.glsl" gives "film
// burn".
QString spacedBaseNameOf(const QString& path) {
    return baseNameOf(path).replace(QLatin1Char('_'), QLatin1Char(' '));
}

// A custom shader without a path leaves the switch and shares the fallback name with unlisted
// types. The type None would land there too, but addTransitionRow returns before it asks for a
// name.
QString transitionName(const ClipTransition& transition) {
    switch (transition.type) {
    case ClipTransition::Crossfade:
        return QStringLiteral("Crossfade");
    case ClipTransition::DipToBlack:
        return QStringLiteral("Dip to Black");
    case ClipTransition::CustomShader:
        if (!transition.shaderPath.isEmpty())
            return spacedBaseNameOf(transition.shaderPath);
        break;
    default:
        break;
    }
    return QStringLiteral("Custom Transition");
}

// Shader names lose their underscores while plug-in names keep them: the shader "my_glow.frag" is
// titled "my glow", the plug-in "my_glow.vst3" is titled "my_glow".
QString effectTitle(const ClipEffect& effect) {
    switch (effect.type) {
    case EffectType::ChromaKey:
        return QStringLiteral("Chroma Key");
    case EffectType::Blur:
        return QStringLiteral("Blur");
    case EffectType::Pixelate:
        return QStringLiteral("Pixelate");
    case EffectType::CustomShader:
        return effect.shaderPath.isEmpty() ? QStringLiteral("Custom Shader")
                                           : spacedBaseNameOf(effect.shaderPath);
    case EffectType::Vst3Plugin:
        return effect.vst3Path.isEmpty() ? QStringLiteral("VST3 Plugin") : baseNameOf(effect.vst3Path);
    case EffectType::NativeVideoPlugin:
        return effect.nativePath.isEmpty() ? QStringLiteral("Native Video Plugin")
                                           : baseNameOf(effect.nativePath);
    case EffectType::CornerPin:
        return QStringLiteral("Corner Pin");
    default:
        // The warp has no title of its own.
        return QStringLiteral("Effect");
    }
}

QPushButton* makeRemoveButton(QWidget* parent) {
    auto* button = new QPushButton(QStringLiteral("X"), parent);
    button->setFixedSize(20, 20);
    button->setStyleSheet(QString::fromLatin1(InspectorStyles::kRemoveButton));
    return button;
}

// The swatch is black until styleSwatch gives it a colour, which a shader row does while it is
// being built.
QPushButton* makeSwatchButton(QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setFixedSize(120, 24);
    button->setStyleSheet(QString::fromLatin1(kBlackSwatchStyle));
    return button;
}

void styleSwatch(QPushButton* button, double r, double g, double b) {
    button->setStyleSheet(InspectorStyles::colorSwatch(r, g, b));
}

// The colour dialog's start: no valid colour when a component lies outside
// what a colour can hold.
QColor startColor(double r, double g, double b) {
    // Converting a double beyond int's range with a plain cast is undefined in C++, so the cast
    // helper comes before the range test. A component of 2.0 gives 510 and fails that test.
    const int red = saturatingCast<int>(r * 255), green = saturatingCast<int>(g * 255),
              blue = saturatingCast<int>(b * 255);
    // One component out of range voids the whole colour; nothing is clamped, as a clamped start
    // would show a colour the effect does not have.
    for (int component : {red, green, blue}) {
        if (component < 0 || component > 255)
            return {};
    }
    return QColor(red, green, blue);
}

// A colour component picked in the dialog: keyed at exactly t when the value
// is keyframed, else the base.
void writeColorComponent(AnimatableProperty& property, double t, double fraction) {
    // The base stays untouched while the value is keyframed, and no key is made while it is not.
    // Each component decides for itself, so a colour with only red keyed gets a red key and new
    // green and blue bases.
    if (property.keyframed)
        property.keys.insert(t, fraction);
    else
        property.base = fraction;
}

// The pointers lead into the effect passed in and are good only as long as that effect lives.
// Callers therefore use them at once, on the copy they are about to push.
std::vector<AnimatableProperty*> membersOf(ClipEffect& effect,
                                           std::initializer_list<AnimatableProperty ClipEffect::*> members) {
    std::vector<AnimatableProperty*> values;
    for (AnimatableProperty ClipEffect::*member : members)
        values.push_back(&(effect.*member));
    return values;
}

// Custom parameters by name; one the effect lacks is created with base 0.
std::vector<AnimatableProperty*> paramsOf(ClipEffect& effect, const QStringList& names) {
    // The addresses are collected while later names may still be inserted, so the parameter
    // container has to keep its elements in place when it grows. The result follows the order of
    // the names, which the colour handler relies on.
    std::vector<AnimatableProperty*> values;
    for (const QString& name : names)
        values.push_back(&effect.customParams[name]);
    return values;
}

// What a shader row is built from: its number parameters, then its image
// parameters.
QStringList declaredSignature(const ShaderParameters::Declarations& declared) {
    // Signatures are compared as lists, so the order of the declarations counts as well as their
    // names. The prefix keeps the two kinds apart: a number and an image both called "mask" give
    // "mask" and "image:mask".
    QStringList names;
    for (const ShaderParameters::Declared& parameter : declared.floats)
        names.append(parameter.name);
    for (const QString& image : declared.images)
        names.append(QStringLiteral("image:") + image);
    return names;
}

// The indices of a shader's red, green and blue declarations; a later
// declaration of a component wins. -1 for a component not declared.
std::array<int, 3> colorTriple(const std::vector<ShaderParameters::Declared>& floats) {
    static const QString names[3][2] = {{QStringLiteral("colorR"), QStringLiteral("colorRed")},
                                        {QStringLiteral("colorG"), QStringLiteral("colorGreen")},
                                        {QStringLiteral("colorB"), QStringLiteral("colorBlue")}};
    // The positions are red, green, blue, whatever the order of declaration. Declarations of
    // speed, colorB, colorR and colorG give {2, 3, 1}.
    std::array<int, 3> found{-1, -1, -1};
    for (int k = 0; k < int(floats.size()); ++k) {
        for (size_t c = 0; c < 3; ++c) {
            if (floats[size_t(k)].name == names[c][0] || floats[size_t(k)].name == names[c][1])
                found[c] = k;
        }
    }
    return found;
}

} // namespace

// Old rows are deleted only once control is back in the event loop: the
// handler of one of their buttons may be the caller of this rebuild.
void EffectControlsWidget::rebuildEffectUI() {
    // Taking the first item until none is left empties the layout without an index that would
    // shift. The item now belongs to this loop and is deleted at once; that does not delete its
    // widget, which is why the widget is scheduled separately.
    while (QLayoutItem* item = effectsLayout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // The records are dropped together with the widgets because their pointers would dangle once
    // the event loop deletes those. The clip id stays -1 when there is no target, so the empty
    // panel is not taken for the rows of a clip.
    effectRows.clear();
    inTransitionRow = {};
    outTransitionRow = {};
    effectRowsClipId = -1;

    const Clip* clip = getTargetClip();
    if (!clip)
        return;
    // Remembered so that transitionRowsMatch can tell rows of another clip apart even when both
    // clips have the same transitions.
    effectRowsClipId = clip->id;
    addTransitionRow(clip->inTransition, QStringLiteral("In Transition"), TransitionSide::In);
    addTransitionRow(clip->outTransition, QStringLiteral("Out Transition"), TransitionSide::Out);
    const int count = int(clip->effects.size());
    for (int i = 0; i < count; ++i) {
        // A copy: building a shader row may store parameters into the model.
        const ClipEffect effect = clip->effects[i];
        // Pushed in clip order, so effectRows[i] belongs to effects[i]. shaderRowsMatch and the
        // indexes held by the handlers depend on this pairing.
        effectRows.push_back(addEffectRow(effect, i));
    }
}

ScrubbingSpinBox* EffectControlsWidget::makeValueBox(double minimum, double maximum, double singleStep,
                                                     int decimals) {
    auto* field = new ScrubbingSpinBox(this);
    // Decimals come before the range because a QDoubleSpinBox rounds its limits to the decimals it
    // has at that moment. With the default of two, a minimum of 0.001 would become 0.
    field->setDecimals(decimals);
    field->setRange(minimum, maximum);
    field->setSingleStep(singleStep);
    field->setStyleSheet(QString::fromLatin1(InspectorStyles::kValueField));
    // Connected after the range is set: a new box holds 0, and a range of 1 to 100 moves it to 1,
    // which would otherwise arrive as an edit. From here on code that loads a value has to block
    // the signals.
    connect(field, &QDoubleSpinBox::valueChanged, this, &EffectControlsWidget::onValueChanged);
    connect(field, &ScrubbingSpinBox::scrubStarted, this, &EffectControlsWidget::onScrubStarted);
    connect(field, &ScrubbingSpinBox::scrubEnded, this, &EffectControlsWidget::onScrubEnded);
    return field;
}

// Adding the widgets to the layout makes them children of the new row. The row in turn goes to the
// frame through the form, so deleting the frame removes the button and the field as well.
QWidget* EffectControlsWidget::makeKeyedRow(QToolButton* button, QWidget* widget) {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button);
    layout->addSpacing(5);
    layout->addWidget(widget);
    return row;
}

QWidget* EffectControlsWidget::makeCornerPair(ScrubbingSpinBox* x, ScrubbingSpinBox* y) {
    auto* pair = new QWidget(this);
    auto* layout = new QHBoxLayout(pair);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("X:"), pair));
    layout->addWidget(x);
    layout->addSpacing(5);
    layout->addWidget(new QLabel(QStringLiteral("Y:"), pair));
    layout->addWidget(y);
    return pair;
}

// The function that picks the values is stored instead of pointers to them. It runs at each toggle
// on the handler's fresh copy of the effect, so nothing from the time of building is kept.
QToolButton* EffectControlsWidget::makeEffectKeyButton(int effectIndex, EffectValues values) {
    QToolButton* button = makeKeyButton();
    connect(button, &QToolButton::toggled, this, [this, effectIndex, values = std::move(values)](bool on) {
        onEffectKeyframesToggled(effectIndex, on, values);
    });
    return button;
}

void EffectControlsWidget::addTransitionRow(const ClipTransition& transition, const QString& label,
                                            TransitionSide side) {
    // The record is written even for a transition of type None, with a null duration box.
    // transitionRowsMatch needs it to notice that a transition was added later, and
    // loadTransitionDurations skips the null box.
    TransitionRow& shown = side == TransitionSide::In ? inTransitionRow : outTransitionRow;
    shown = {transition.type, transition.shaderPath, nullptr};
    if (transition.type == ClipTransition::None)
        return;

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("transitionRow"));
    frame->setStyleSheet(QString::fromLatin1(InspectorStyles::kRowFrame));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(5, 5, 5, 5);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(label + QStringLiteral(": ") + transitionName(transition), frame);
    title->setStyleSheet(QString::fromLatin1(kTransitionLabelStyle));
    header->addWidget(title);
    header->addStretch();
    QPushButton* remove = makeRemoveButton(frame);
    header->addWidget(remove);
    layout->addLayout(header);

    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    auto* duration = new ScrubbingSpinBox(this);
    duration->setDecimals(2);
    duration->setRange(0.1, 10.0);
    duration->setSingleStep(0.1);
    duration->setStyleSheet(QString::fromLatin1(kDurationFieldStyle));
    // Set before the handler is connected below, so showing the stored duration makes no undo
    // step. The box limits what it shows: a stored 12 appears as 10.00 while the clip keeps 12.
    duration->setValue(transition.duration);
    form->addRow(QStringLiteral("Duration (s):"), duration);
    layout->addLayout(form);
    effectsLayout->addWidget(frame);
    // Kept so that loadTransitionDurations can update this box in place, without building a new
    // row.
    shown.durationBox = duration;

    // The side is captured instead of the transition, because a reference into the clip might not
    // outlive the next change of the model.
    connect(remove, &QPushButton::clicked, this, [this, side] { onTransitionRemoved(side); });
    connect(duration, &QDoubleSpinBox::valueChanged, this,
            [this, side](double seconds) { onTransitionDurationChanged(side, seconds); });
}

EffectUIElements EffectControlsWidget::addEffectRow(const ClipEffect& effect, int effectIndex) {
    EffectUIElements row;
    row.frame = new QFrame(this);
    // Named so that tests and accessibility tools can find the rows.
    row.frame->setObjectName(QStringLiteral("effectRow"));
    row.frame->setStyleSheet(QString::fromLatin1(InspectorStyles::kRowFrame));
    auto* layout = new QVBoxLayout(row.frame);
    layout->setContentsMargins(5, 5, 5, 5);
    row.type = effect.type;
    row.path = effect.comparisonPath();

    auto* header = new QHBoxLayout;
    row.enableCheck = new QCheckBox(effectTitle(effect), row.frame);
    row.enableCheck->setChecked(effect.enabled);
    row.enableCheck->setStyleSheet(QString::fromLatin1(kTitleStyle));
    header->addWidget(row.enableCheck);
    header->addStretch();
    // Stays null for every type but the VST3 plug-in; the connection at the end tests for that.
    QPushButton* editButton = nullptr;
    if (effect.type == EffectType::Vst3Plugin) {
        row.automateCheck = new QCheckBox(QStringLiteral("⏱ Automate"), row.frame);
        row.automateCheck->setStyleSheet(QString::fromLatin1(kAutomateStyle));
        editButton = new QPushButton(QStringLiteral("⚙️ Edit UI"), row.frame);
        editButton->setStyleSheet(QString::fromLatin1(kEditButtonStyle));
        header->addWidget(row.automateCheck);
        header->addWidget(editButton);
    }
    row.removeButton = makeRemoveButton(row.frame);
    header->addWidget(row.removeButton);
    layout->addLayout(header);

    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    // The form joins the frame's layout before it is filled, so each row added below becomes a
    // child of the frame straight away and goes when the frame is deleted.
    layout->addLayout(form);
    // The functions called here fill the row record by reference with the widgets they make. Types
    // without a branch of their own, the warp and the corner pin among them, go to the built-in
    // rows.
    if (effect.type == EffectType::CustomShader)
        addShaderParamRows(form, row, effectIndex, effect);
    else if (effect.type == EffectType::Vst3Plugin)
        addVstRows(form, row, effectIndex, effect);
    else if (effect.type == EffectType::NativeVideoPlugin)
        addNativeParamRows(form, row, effectIndex, effect);
    else
        addBuiltinEffectRows(form, row, effectIndex, effect);
    effectsLayout->addWidget(row.frame);

    // Connected only after the box got its state. Otherwise building the row of an enabled effect
    // would run the handler, which pushes an undo step without comparing the states.
    connect(row.enableCheck, &QCheckBox::toggled, this,
            [this, effectIndex](bool on) { onEffectEnabledToggled(effectIndex, on); });
    connect(row.removeButton, &QPushButton::clicked, this,
            [this, effectIndex] { onEffectRemoved(effectIndex); });
    if (editButton) {
        connect(editButton, &QPushButton::clicked, this, [this, effectIndex] {
            // The target is looked up at the click, not when the row was built, so a button whose
            // clip has gone opens nothing.
            if (getTargetClip())
                openVstUI(targetClipId, effectIndex);
        });
    }
    return row;
}

// The fields stay at their initial values: the refresh after every rebuild
// loads them.
void EffectControlsWidget::addBuiltinEffectRows(QFormLayout* form, EffectUIElements& row, int effectIndex,
                                                const ClipEffect& effect) {
    // The field and button parameters are references to pointers, so the new widgets land directly
    // in the row record. The inner function copies the member pointer because it lives on in the
    // button's connection after this call has returned.
    const auto keyedValue = [&](const char* label, ScrubbingSpinBox*& field, QToolButton*& button,
                                AnimatableProperty ClipEffect::*member, double minimum, double maximum,
                                double step, int decimals) {
        field = makeValueBox(minimum, maximum, step, decimals);
        button = makeEffectKeyButton(effectIndex, [member](ClipEffect& e) { return membersOf(e, {member}); });
        form->addRow(QString::fromUtf8(label), makeKeyedRow(button, field));
    };

    switch (effect.type) {
    case EffectType::ChromaKey:
        row.colorButton = makeSwatchButton(this);
        // One button stands for all three channels, so a toggle keys or unkeys red, green and blue
        // in a single undo step.
        row.colorKeyButton = makeEffectKeyButton(effectIndex, [](ClipEffect& e) {
            return membersOf(e, {&ClipEffect::chromaR, &ClipEffect::chromaG, &ClipEffect::chromaB});
        });
        form->addRow(QStringLiteral("Key Color:"), makeKeyedRow(row.colorKeyButton, row.colorButton));
        connect(row.colorButton, &QPushButton::clicked, this,
                [this, effectIndex] { onChromaKeyColorClicked(effectIndex); });
        keyedValue("Similarity:", row.valueBox1, row.keyButton1, &ClipEffect::similarity, 0, 1, 0.01, 3);
        keyedValue("Smoothness:", row.valueBox2, row.keyButton2, &ClipEffect::smoothness, 0, 1, 0.01, 3);
        keyedValue("Spill Reduce:", row.valueBox3, row.keyButton3, &ClipEffect::spill, 0, 1, 0.01, 3);
        break;
    case EffectType::Blur:
        keyedValue("Radius:", row.valueBox1, row.keyButton1, &ClipEffect::blurRadius, 0, 1, 0.01, 3);
        break;
    case EffectType::Pixelate:
        keyedValue("Pixel Size:", row.valueBox1, row.keyButton1, &ClipEffect::pixelSize, 1, 100, 1, 3);
        break;
    case EffectType::CornerPin: {
        static const char* const labels[4] = {"Top Left:", "Top Right:", "Bot Left:", "Bot Right:"};
        for (int corner = 0; corner < 4; ++corner) {
            // The eight boxes and kCornerPinValues share one layout, x before y for each corner.
            // Corner 2, the bottom left, uses entries 4 and 5 of both, so the labels must keep
            // this order too.
            ScrubbingSpinBox*& x = row.cornerBoxes[size_t(2 * corner)];
            ScrubbingSpinBox*& y = row.cornerBoxes[size_t(2 * corner + 1)];
            x = makeValueBox(-10000, 10000, 5, 1);
            y = makeValueBox(-10000, 10000, 5, 1);
            QToolButton*& button = row.cornerKeyButtons[size_t(corner)];
            // The corner is captured by value, since the loop variable is gone by the time the
            // button is used.
            button = makeEffectKeyButton(effectIndex, [corner](ClipEffect& e) {
                return membersOf(e, {kCornerPinValues[2 * corner], kCornerPinValues[2 * corner + 1]});
            });
            form->addRow(QString::fromLatin1(labels[corner]), makeKeyedRow(button, makeCornerPair(x, y)));
        }
        break;
    }
    case EffectType::Warp:
        row.combo = new QComboBox(this);
        // The position in this list is the number stored as the warp style, so "Wave" is 1.
        // Reordering the entries would change the meaning of stored styles; a new entry belongs at
        // the end.
        row.combo->addItems({QStringLiteral("Bulge / Pinch"), QStringLiteral("Wave"),
                             QStringLiteral("Squeeze"), QStringLiteral("Arc")});
        row.combo->setStyleSheet(QString::fromLatin1(kRowComboStyle));
        // Filling the combo and choosing the entry both change its index, so the handler is
        // connected afterwards.
        row.combo->setCurrentIndex(effect.warpStyle);
        form->addRow(QStringLiteral("Warp Style:"), row.combo);
        connect(row.combo, &QComboBox::currentIndexChanged, this,
                [this, effectIndex](int style) { onWarpStyleChanged(effectIndex, style); });
        keyedValue("Amount:", row.valueBox1, row.keyButton1, &ClipEffect::warpAmount, -100, 100, 1, 2);
        break;
    default:
        // Types no feature makes get a header alone.
        break;
    }
}

void EffectControlsWidget::addShaderParamRows(QFormLayout* form, EffectUIElements& row, int effectIndex,
                                              const ClipEffect& effect) {
    // Without a file there is nothing to read, and the row keeps its header alone. shaderRowsMatch
    // leaves out the same case, so the empty signature is never compared.
    if (effect.shaderPath.isEmpty())
        return;
    const ShaderParameters::Declarations declared = ShaderParameters::read(effect.shaderPath);
    row.declaredParams = declaredSignature(declared);
    // A refusal is shown as a note but does not end the build; parameters that were returned along
    // with it still get their rows.
    if (!declared.refusal.isEmpty()) {
        auto* note = new QLabel(declared.refusal);
        note->setWordWrap(true);
        form->addRow(note);
    }
    const std::array<int, 3> triple = colorTriple(declared.floats);
    // The colour row needs all three components. If a shader declares only colorR and colorG, both
    // get ordinary number rows below.
    const bool hasColor = triple[0] >= 0 && triple[1] >= 0 && triple[2] >= 0;

    if (hasColor) {
        QStringList names;
        // Going through the triple puts the names in the order red, green, blue. The swatch, the
        // colour dialog and the writing of the chosen colour all address them by that position.
        for (int k : triple) {
            const ShaderParameters::Declared& parameter = declared.floats[size_t(k)];
            names.append(parameter.name);
            ensureParam(effectIndex, parameter.name, parameter.defaultOr(kUndeclaredDefault));
        }
        // Looked up after the components were stored, so that the reads below find the values just
        // created and not a default of the container.
        const Clip* clip = effectTarget(effectIndex);
        row.colorButton = makeSwatchButton(this);
        row.colorKeyButton = makeKeyButton();
        if (clip) {
            const ClipEffect& stored = clip->effects[effectIndex];
            // Key times count from the start of the clip: with the playhead at 12.5 and a clip
            // starting at 10, the values are read at 2.5.
            const double t = playheadTime - clip->start;
            const auto value = [&](int c) { return stored.customParams.value(names[c]).getValue(t); };
            styleSwatch(row.colorButton, value(0), value(1), value(2));
            // One keyframed component is enough to show the button as on. The next click then
            // switches keyframing off for all three.
            bool keyed = false;
            for (const QString& name : names)
                keyed = keyed || stored.customParams.value(name).keyframed;
            // Set before the toggle handler is connected below, so showing the state changes no
            // keyframes.
            row.colorKeyButton->setChecked(keyed);
        }
        form->addRow(QStringLiteral("Color:"), makeKeyedRow(row.colorKeyButton, row.colorButton));
        connect(row.colorButton, &QPushButton::clicked, this,
                [this, effectIndex, names] { onShaderColorClicked(effectIndex, names); });
        connect(row.colorKeyButton, &QToolButton::toggled, this, [this, effectIndex, names](bool on) {
            onEffectKeyframesToggled(effectIndex, on, [names](ClipEffect& e) { return paramsOf(e, names); });
        });
    }
    for (int k = 0; k < int(declared.floats.size()); ++k) {
        // Only the declarations the swatch really uses are left out. If both colorR and colorRed
        // are declared, the later one belongs to the swatch and the earlier one still gets a
        // number row.
        if (hasColor && std::find(triple.begin(), triple.end(), k) != triple.end())
            continue;
        const ShaderParameters::Declared& parameter = declared.floats[size_t(k)];
        addParamRow(form, row, effectIndex, parameter.name, parameter.minimum, parameter.maximum,
                    parameter.defaultOr(kUndeclaredDefault));
    }
    for (const QString& image : declared.images)
        addImageParamRow(form, row, effectIndex, image);
}

void EffectControlsWidget::addParamRow(QFormLayout* form, EffectUIElements& row, int effectIndex,
                                       const QString& name, double minimum, double maximum,
                                       double defaultValue) {
    // One step is a hundredth of the range, so a parameter from 0 to 2 moves by 0.02.
    ScrubbingSpinBox* field = makeValueBox(minimum, maximum, (maximum - minimum) / 100.0, 3);
    double shown = defaultValue;
    bool keyed = false;
    // The default is only shown here and not stored, so building the row leaves the effect
    // unchanged. For a stored parameter the value at the playhead is shown, relative to the start
    // of the clip.
    if (const Clip* clip = effectTarget(effectIndex)) {
        const ClipEffect& effect = clip->effects[effectIndex];
        const auto stored = effect.customParams.constFind(name);
        if (stored != effect.customParams.cend()) {
            shown = stored->getValue(playheadTime - clip->start);
            keyed = stored->keyframed;
        }
    }
    {
        // makeValueBox has already connected the field, so without the blocker this load would
        // count as an edit by the user.
        const QSignalBlocker blocker(field);
        field->setValue(shown);
    }
    QToolButton* button = makeParamKeyButton(effectIndex, name, keyed);
    form->addRow(name + QStringLiteral(":"), makeKeyedRow(button, field));
    // The default goes into the record even when a stored value is shown, because the record
    // outlives this look at the effect.
    row.paramRows.push_back({name, field, button, defaultValue});
}

// A parameter the effect lacks is created with base 0 first, so turning it
// on keys the value 0.
QToolButton* EffectControlsWidget::makeParamKeyButton(int effectIndex, const QString& key, bool keyed) {
    QToolButton* button = makeKeyButton();
    // Checked before the connection is made, since a change of state would otherwise run the
    // keyframe handler during the build.
    button->setChecked(keyed);
    connect(button, &QToolButton::toggled, this, [this, effectIndex, key](bool on) {
        onEffectKeyframesToggled(effectIndex, on, [key](ClipEffect& e) { return paramsOf(e, {key}); });
    });
    return button;
}

// Outside the undo history, as a value the effect always had: the colour
// row needs all three components stored to show and edit them.
void EffectControlsWidget::ensureParam(int effectIndex, const QString& name, double value) {
    // The check runs first because the access below uses the index without one. The clip is then
    // fetched again through the non-const getter, as this function writes into the model.
    if (!effectTarget(effectIndex))
        return;
    ClipEffect& effect = getTargetClip()->effects[effectIndex];
    // Only a missing parameter is written, so values already edited survive each rebuild.
    if (!effect.customParams.contains(name))
        effect.customParams.insert(name, AnimatableProperty(value));
}

void EffectControlsWidget::addImageParamRow(QFormLayout* form, EffectUIElements& row, int effectIndex,
                                            const QString& name) {
    auto* combo = new QComboBox(this);
    combo->setStyleSheet(QString::fromLatin1(kRowComboStyle));
    // The entry's data -1 is also what a missing image parameter reads as, so both select "None".
    combo->addItem(QStringLiteral("None"), -1);
    for (const MediaSource& media : model->media) {
        if (media.isPictureFile())
            combo->addItem(media.name, media.id);
    }
    int chosen = -1;
    if (const Clip* clip = effectTarget(effectIndex))
        chosen = clip->effects[effectIndex].imageParams.value(name, -1);
    // A stored id that is not in the list, such as media that was removed, makes findData return
    // -1, and the maximum turns that into entry 0. Only the display falls back to "None"; the
    // stored id stays.
    combo->setCurrentIndex(std::max(0, combo->findData(chosen)));
    form->addRow(name + QStringLiteral(" (Image):"), combo);
    connect(combo, &QComboBox::currentIndexChanged, this, [this, effectIndex, name, combo](int index) {
        // The media id is stored instead of the list position, which shifts when pictures are
        // added or removed.
        if (index >= 0)
            onImageParamChanged(effectIndex, name, combo->itemData(index).toInt());
    });
    row.imageRows.push_back({name, combo});
}

// Durations are left out of the comparison on purpose of use: they can be loaded into the existing
// boxes, so a different duration needs no new rows.
bool EffectControlsWidget::transitionRowsMatch(const Clip& clip) const {
    const auto matches = [](const TransitionRow& row, const ClipTransition& transition) {
        return row.type == transition.type && row.shaderPath == transition.shaderPath;
    };
    return effectRowsClipId == clip.id && matches(inTransitionRow, clip.inTransition) &&
           matches(outTransitionRow, clip.outTransition);
}

// A shader whose declarations changed since its row was built gets new rows.
bool EffectControlsWidget::shaderRowsMatch(const Clip& clip) const {
    // The shorter length keeps both indexes in range. A difference in the number of effects is not
    // reported here, so a true result speaks only for the pairs compared.
    const size_t count = std::min(effectRows.size(), size_t(clip.effects.size()));
    for (size_t k = 0; k < count; ++k) {
        const ClipEffect& effect = clip.effects[int(k)];
        // The file's declarations are read anew on each call and compared with those recorded when
        // the row was built.
        if (effect.type == EffectType::CustomShader && !effect.shaderPath.isEmpty() &&
            declaredSignature(ShaderParameters::read(effect.shaderPath)) != effectRows[k].declaredParams)
            return false;
    }
    return true;
}

void EffectControlsWidget::loadTransitionDurations(const Clip& clip) {
    for (const auto& [row, transition] : {std::pair{&inTransitionRow, &clip.inTransition},
                                          std::pair{&outTransitionRow, &clip.outTransition}}) {
        if (!row->durationBox)
            continue;
        // Without the blocker, loading the value would run onTransitionDurationChanged and push an
        // undo step for something the user did not do.
        const QSignalBlocker blocker(row->durationBox);
        row->durationBox->setValue(transition->duration);
    }
}

// Handlers hold an index from the time their row was built, and the target may have changed or
// lost effects since. A null result covers both a missing clip and an index out of range. The
// whole clip is returned because undo commands work on whole clips.
const Clip* EffectControlsWidget::effectTarget(int effectIndex) const {
    const Clip* clip = getTargetClip();
    if (!clip || effectIndex < 0 || effectIndex >= int(clip->effects.size()))
        return nullptr;
    return clip;
}

// QUndoStack runs a command as it is pushed and owns it from then on, so this call is what applies
// the edit; without a stack nothing changes. The handlers do not use their clip pointer after it,
// as the model may have been altered.
void EffectControlsWidget::pushClipChange(const Clip& before, const Clip& after) {
    if (undoStack)
        undoStack->push(new ChangeClipStateCommand(model, before.id, before, after));
}

void EffectControlsWidget::onTransitionRemoved(TransitionSide side) {
    const Clip* clip = getTargetClip();
    if (!clip)
        return;
    // Only the type is cleared in the copy; duration and shader path stay as they were. The other
    // transition is not touched.
    Clip after = *clip;
    (side == TransitionSide::In ? after.inTransition : after.outTransition).type = ClipTransition::None;
    pushClipChange(*clip, after);
    refresh();
    emit clipUpdated();
}

// Every value is its own undo step, also along a drag.
void EffectControlsWidget::onTransitionDurationChanged(TransitionSide side, double seconds) {
    const Clip* clip = getTargetClip();
    if (!clip)
        return;
    Clip after = *clip;
    (side == TransitionSide::In ? after.inTransition : after.outTransition).duration = seconds;
    // There is no refresh call here, unlike in the removal above: the box already shows the value
    // the user just gave it.
    pushClipChange(*clip, after);
    emit clipUpdated();
}

void EffectControlsWidget::onEffectEnabledToggled(int effectIndex, bool on) {
    const Clip* clip = effectTarget(effectIndex);
    if (!clip)
        return;
    Clip after = *clip;
    after.effects[effectIndex].enabled = on;
    pushClipChange(*clip, after);
    refresh();
    emit clipUpdated();
}

void EffectControlsWidget::onEffectRemoved(int effectIndex) {
    const Clip* clip = effectTarget(effectIndex);
    if (!clip)
        return;
    Clip after = *clip;
    // The effects behind the removed one move forward, so effect 2 becomes 1 while the handlers of
    // its old row still hold 2. The rows must be built anew before they are used again.
    after.effects.removeAt(effectIndex);
    pushClipChange(*clip, after);
    refresh();
    emit clipUpdated();
}

// The target alone, unlike value edits; the undo stack's reaction refreshes
// the panel.
void EffectControlsWidget::onEffectKeyframesToggled(int effectIndex, bool on, const EffectValues& values) {
    const Clip* clip = effectTarget(effectIndex);
    if (!clip)
        return;
    Clip after = *clip;
    const double t = playheadTime - clip->start;
    // The picked pointers lead into the copy, so the model keeps its old state until the push
    // below and the command gets a true before state.
    for (AnimatableProperty* value : values(after.effects[effectIndex]))
        setPropertyKeyframed(on, t, *value);
    pushClipChange(*clip, after);
    keyframeTimeline->update();
    emit clipUpdated();
}

void EffectControlsWidget::onChromaKeyColorClicked(int effectIndex) {
    const Clip* clip = effectTarget(effectIndex);
    if (!clip)
        return;
    // Id and time are copied before the dialog opens. The colour is thus written at the time for
    // which it was chosen, even if the playhead moves meanwhile.
    const int clipId = clip->id;
    const double t = playheadTime - clip->start;
    const ClipEffect& effect = clip->effects[effectIndex];
    const QColor chosen = QColorDialog::getColor(
        startColor(effect.chromaR.getValue(t), effect.chromaG.getValue(t), effect.chromaB.getValue(t)), this,
        QStringLiteral("Select Chroma Key Color"));
    // The dialog ran the event loop: the clip may have changed or gone.
    clip = effectTarget(effectIndex);
    // An invalid colour means the dialog was cancelled. The id is compared too, because another
    // clip may have become the target and could have an effect at the same index.
    if (!chosen.isValid() || !clip || clip->id != clipId)
        return;
    // Copied from the clip as it is now, not as it was before the dialog, so changes made in
    // between are kept.
    Clip after = *clip;
    ClipEffect& key = after.effects[effectIndex];
    writeColorComponent(key.chromaR, t, chosen.redF());
    writeColorComponent(key.chromaG, t, chosen.greenF());
    writeColorComponent(key.chromaB, t, chosen.blueF());
    pushClipChange(*clip, after);
    refresh();
    emit clipUpdated();
}

void EffectControlsWidget::onWarpStyleChanged(int effectIndex, int style) {
    const Clip* clip = effectTarget(effectIndex);
    // A combo box reports -1 when no entry is selected, which is not a style to store.
    if (!clip || style < 0)
        return;
    Clip after = *clip;
    after.effects[effectIndex].warpStyle = style;
    pushClipChange(*clip, after);
    refresh();
    emit clipUpdated();
}

void EffectControlsWidget::onShaderColorClicked(int effectIndex, const QStringList& names) {
    const Clip* clip = effectTarget(effectIndex);
    // Exactly three names are needed, as the code below reads positions 0 to 2 without further
    // checks.
    if (!clip || names.size() != 3)
        return;
    const int clipId = clip->id;
    const double t = playheadTime - clip->start;
    // An absent component reads as 0; reading stores nothing.
    const auto value = [&](int c) {
        return clip->effects[effectIndex].customParams.value(names[c]).getValue(t);
    };
    const QColor chosen = QColorDialog::getColor(startColor(value(0), value(1), value(2)), this,
                                                 QStringLiteral("Select Color"));
    // Looked up again for the same reason as in the chroma key handler: the old pointer may no
    // longer be valid once the dialog has run the event loop.
    clip = effectTarget(effectIndex);
    if (!chosen.isValid() || !clip || clip->id != clipId)
        return;
    Clip after = *clip;
    // A component that is missing is created here in the copy, so its creation belongs to the undo
    // step, unlike the values ensureParam stores.
    const std::vector<AnimatableProperty*> components = paramsOf(after.effects[effectIndex], names);
    writeColorComponent(*components[0], t, chosen.redF());
    writeColorComponent(*components[1], t, chosen.greenF());
    writeColorComponent(*components[2], t, chosen.blueF());
    pushClipChange(*clip, after);
    refresh();
    emit clipUpdated();
}

void EffectControlsWidget::onImageParamChanged(int effectIndex, const QString& name, int mediaId) {
    const Clip* clip = effectTarget(effectIndex);
    if (!clip)
        return;
    Clip after = *clip;
    // Choosing "None" stores -1 instead of removing the entry; the row reads both in the same way.
    after.effects[effectIndex].imageParams.insert(name, mediaId);
    pushClipChange(*clip, after);
    refresh();
    emit clipUpdated();
}
