/*
 * Builds and feeds a panel that edits one clip: transform, tracking, mask and effect rows on the
 * left, keyframe lanes on the right. The constructor creates the fixed controls, setModel supplies
 * the data and undo stack, and setTargetClip picks the clip by id and calls refresh. refresh
 * rebuilds mask or effect rows that no longer fit the clip, then loads values, keyframe buttons
 * and check marks; updatePlayheadTime reloads the values alone. Loading blocks the widgets'
 * signals, so showing a clip is not mistaken for editing it. Edits made in the lanes come back as
 * before and after states and go onto the undo stack.
 */
#include "inspector/EffectControlsWidget.h"

#include "inspector/InspectorStyles.h"
#include "inspector/KeyframeTimelineWidget.h"
#include "model/ChangeClipStateCommand.h"
#include "model/TimelineModel.h"
#include "widgets/ProgramIcons.h"
#include "widgets/ScrubbingSpinBox.h"
#include "widgets/Translator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace {

const char* const kGreyTextStyle = "color: #aaaaaa;";
const char* const kSectionTitleStyle = "color: #a0a0a0; font-weight: bold; text-transform: uppercase; margin-top: "
                                       "10px; border-bottom: 1px solid #444; padding-bottom: 5px;";
const char* const kMaskButtonStyle =
    "background-color: #333333; color: #ffffff; border: 1px solid #555; padding: 4px; border-radius: 3px;";

const char* const kPlaceholderText = "Select a single clip to edit properties.";
const char* const kEditTextText = "✎ Edit Generated Text";
const char* const kTrackingTitle = "Object Tracking & Auto-Framing";

const char* const kMasksTitle = "Clip Masks";
const char* const kEffectsTitle = "Applied Effects and Transitions";
const char* const kRectMaskText = " Rectangle Mask";
const char* const kEllipseMaskText = " Ellipse Mask";
const char* const kNativePluginText = "Load Native Video Plugin (.dll)...";
// The English text of a title that has no member, kept on the widget so that
// it can be translated again from any language.
const char* const kEnglishTextProperty = "englishText";

// Returns the widget it was given, in its own type, so a new-expression can be wrapped in place.
// retranslateUI reads the property back and translates from it, whatever language the widget shows
// by then.
template <typename W>
W* withEnglishText(W* widget, const char* english) {
    widget->setProperty(kEnglishTextProperty, QString::fromUtf8(english));
    return widget;
}

// The panel scrolls on the wheel, not the tracking action list.
class NoScrollComboTracker : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    // An ignored wheel event passes on to the parent widget and so reaches the scroll area.
    // Accepting it here would change the selected action whenever the pointer crossed the list
    // during scrolling.
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};

// The rows never scroll sideways: the area asks the splitter for the width
// its rows need (the lanes beside them give way), also when a rebuild of
// the rows changes it.
class RowsScrollArea : public QScrollArea {
public:
    QSize minimumSizeHint() const override {
        QSize hint = QScrollArea::minimumSizeHint();
        if (widget()) {
            // Room for the vertical bar is reserved even while it is hidden, so its appearance
            // does not cover the rows. With rows 400 wide, a bar of 15 and no frame, the hint is
            // 415.
            const int rows = widget()->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width() +
                             2 * frameWidth();
            hint.setWidth(std::max(hint.width(), rows));
        }
        return hint;
    }

protected:
    // updateGeometry tells the splitter that the size hint has to be read again; without it a
    // wider set of rows would keep the old width. The event still goes to the base class, which
    // does its own layout work.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::event(event);
    }
};

// setWidget hands the content to the area, which then owns it, so the caller may create it without
// a parent. Being resizable, the content fills the viewport instead of keeping its own size.
QScrollArea* makeScrollArea(QScrollArea* area, QWidget* content) {
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setStyleSheet(QStringLiteral("QScrollArea { background-color: transparent; }"));
    area->setWidget(content);
    return area;
}

// A leadingSpace of 0 is for a field nested in a keyframe row, which sets the height itself. A
// positive value makes a row of its own: it gets the same fixed height of 26 and an indent that
// lines its label up with the row above.
QWidget* makeLabelledField(QWidget* parent, int leadingSpace, const QString& label, QWidget* field) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    if (leadingSpace > 0) {
        row->setFixedHeight(26);
        layout->addSpacing(leadingSpace);
    }
    layout->addWidget(new QLabel(label, row));
    layout->addWidget(field);
    return row;
}

// Sets a field loaded from the model without reaching the edit handlers.
void loadField(QDoubleSpinBox* field, double value) {
    // Null is accepted because an effect row holds only the controls its type uses, and the
    // loading code can then pass on each slot without testing it first.
    if (!field)
        return;
    // The blocker lasts until the function returns, so setValue changes the display and emits
    // nothing. The box clamps to its range and rounds to its decimals, but that adjusted number
    // stays on screen and is not written back to the model.
    const QSignalBlocker blocker(field);
    field->setValue(value);
}

void loadChecked(QAbstractButton* button, bool on) {
    if (!button)
        return;
    // Without the blocker, checking a keyframe button to match the clip would emit toggled and run
    // the handler that changes keyframing.
    const QSignalBlocker blocker(button);
    button->setChecked(on);
}

void loadIndex(QComboBox* combo, int index) {
    if (!combo)
        return;
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(index);
}

// A style sheet change emits no edit signal, so no blocker is needed. Unlike the loaders above
// this one does not test for null; callers check the button first.
void loadSwatch(QPushButton* button, double r, double g, double b) {
    button->setStyleSheet(InspectorStyles::colorSwatch(r, g, b));
}

// The custom-parameter names of a shader's colour channel, "colorR" before
// "colorRed"; empty when the shader has neither.
QString shaderColorKey(const ClipEffect& effect, const char* shortName, const char* longName) {
    // Each channel is looked up by itself, so a shader that declares "colorR" and "colorGreen"
    // still resolves both. If both spellings exist, the short one wins.
    for (const char* name : {shortName, longName}) {
        const QString key = QString::fromLatin1(name);
        if (effect.customParams.contains(key))
            return key;
    }
    return {};
}

// The keys under which one effect stores its colour. Test complete() before using them to index
// customParams: with a channel unresolved its key is empty and the three do not describe a colour.
struct ShaderColorKeys {
    QString r, g, b;
    bool complete() const { return !r.isEmpty() && !g.isEmpty() && !b.isEmpty(); }
};

ShaderColorKeys shaderColorKeys(const ClipEffect& effect) {
    return {shaderColorKey(effect, "colorR", "colorRed"), shaderColorKey(effect, "colorG", "colorGreen"),
            shaderColorKey(effect, "colorB", "colorBlue")};
}

} // namespace

// Builds the widgets once; later clip changes show, hide or refill them. The order in which parts
// are added to propertiesLayout is their order from top to bottom on the panel.
EffectControlsWidget::EffectControlsWidget(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    placeholderLabel = new QLabel(QString::fromUtf8(kPlaceholderText), this);
    placeholderLabel->setObjectName(QStringLiteral("placeholderLabel"));
    placeholderLabel->setWordWrap(true);
    placeholderLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    placeholderLabel->setStyleSheet(QStringLiteral("color: #888888; font-style: italic; padding: 10px;"));
    outer->addWidget(placeholderLabel);

    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setHandleWidth(2);
    propertiesWidget = new QWidget;
    // Both this widget and propertiesWidget start without a parent; the scroll areas made below
    // take ownership of them.
    keyframeTimeline = new KeyframeTimelineWidget;
    QScrollArea* rowsArea = makeScrollArea(new RowsScrollArea, propertiesWidget);
    QScrollArea* lanesArea = makeScrollArea(new QScrollArea, keyframeTimeline);
    splitter->addWidget(rowsArea);
    splitter->addWidget(lanesArea);
    splitter->setSizes({600, 300});
    // Rows and lanes scroll together.
    connect(rowsArea->verticalScrollBar(), &QScrollBar::valueChanged, lanesArea->verticalScrollBar(),
            &QScrollBar::setValue);
    // The two connections form a circle, but it ends by itself: a scroll bar emits valueChanged
    // only when its value really changes, so setting the same value again goes no further.
    connect(lanesArea->verticalScrollBar(), &QScrollBar::valueChanged, rowsArea->verticalScrollBar(),
            &QScrollBar::setValue);
    outer->addWidget(splitter);

    propertiesLayout = new QVBoxLayout(propertiesWidget);
    propertiesLayout->setContentsMargins(10, 10, 10, 10);
    propertiesLayout->setAlignment(Qt::AlignTop);

    editTextButton = new QPushButton(QString::fromUtf8(kEditTextText), this);
    editTextButton->setObjectName(QStringLiteral("editTextButton"));
    editTextButton->setStyleSheet(QStringLiteral(
        "background-color: #333333; color: white; font-weight: bold; padding: 6px; border-radius: 3px; "
        "margin-bottom: 10px; border: 1px solid #555;"));
    // Hidden until setTargetClip finds that the clip's media is generated text.
    editTextButton->hide();
    connect(editTextButton, &QPushButton::clicked, this, &EffectControlsWidget::onEditTextClicked);
    propertiesLayout->addWidget(editTextButton);

    buildTransformRows(propertiesLayout);
    buildTrackingGroup(propertiesLayout);
    buildMaskAndEffectSections(propertiesLayout);

    // Seeking is passed straight on as this widget's own signal, while a keyframe edit goes
    // through a slot, because it has to be put on the undo stack first.
    connect(keyframeTimeline, &KeyframeTimelineWidget::seekRequested, this, &EffectControlsWidget::seekRequested);
    connect(keyframeTimeline, &KeyframeTimelineWidget::clipStateModified, this,
            &EffectControlsWidget::onTimelineKeyframesModified);
}

EffectControlsWidget::~EffectControlsWidget() = default;

// Writes the new box into the member passed by reference and also returns it. The member is
// therefore valid only after this call, and the form rows that use it must be built afterwards.
ScrubbingSpinBox* EffectControlsWidget::makeTransformBox(ScrubbingSpinBox*& field, double minimum, double maximum,
                                                         double singleStep, double value, const QString& suffix) {
    field = makeValueBox(minimum, maximum, singleStep, 2);
    // The starting value is set silently, so building the panel does not look like an edit.
    const QSignalBlocker blocker(field);
    field->setValue(value);
    if (!suffix.isEmpty())
        field->setSuffix(suffix);
    return field;
}

// Only creates the button; connecting its toggled signal is left to the code that knows which
// property it stands for.
QToolButton* EffectControlsWidget::makeKeyButton() {
    auto* button = new QToolButton(this);
    button->setCheckable(true);
    button->setText(QStringLiteral("⏱"));
    button->setFixedSize(22, 22);
    button->setStyleSheet(QString::fromLatin1(InspectorStyles::kKeyButton));
    return button;
}

// Stores the button in the caller's member and enlarges it from 22 to 26 pixels to fill the row
// height. The width of 26 and the spacing of 5 add up to the indent of 31 used for the Y rows, so
// changing either one means changing underX as well.
QWidget* EffectControlsWidget::makeKeyedTransformRow(QToolButton*& button, QWidget* widget) {
    button = makeKeyButton();
    button->setFixedSize(26, 26);
    auto* row = new QWidget(this);
    row->setFixedHeight(26);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button);
    layout->addSpacing(5);
    layout->addWidget(widget);
    return row;
}

// Position and scale take two rows each but one keyframe button per pair, placed on the X row. The
// boxes are created first, then wrapped in rows, then named and connected, since each later step
// reads the member pointers set by the earlier ones.
void EffectControlsWidget::buildTransformRows(QVBoxLayout* layout) {
    auto* form = new QFormLayout;
    form->setSpacing(10);
    const QString x = QStringLiteral("X:"), y = QStringLiteral("Y:");
    // The Y rows start 31 px in: the keyframe button (26) and its spacing.
    constexpr int underX = 31;

    makeTransformBox(posXBox, -10000, 10000, 10, 0, {});
    makeTransformBox(posYBox, -10000, 10000, 10, 0, {});
    form->addRow(QStringLiteral("Position:"),
                 makeKeyedTransformRow(posKeyButton, makeLabelledField(this, 0, x, posXBox)));
    form->addRow(QString(), makeLabelledField(this, underX, y, posYBox));

    // Scale is a plain factor here, with 1 as the starting value, and the range admits negative
    // factors. The step of 0.05 fits the two decimals that makeTransformBox asks for; a step below
    // 0.01 would be lost in rounding.
    makeTransformBox(scaleXBox, -100, 100, 0.05, 1, {});
    makeTransformBox(scaleYBox, -100, 100, 0.05, 1, {});
    form->addRow(QStringLiteral("Scale:"),
                 makeKeyedTransformRow(scaleKeyButton, makeLabelledField(this, 0, x, scaleXBox)));
    form->addRow(QString(), makeLabelledField(this, underX, y, scaleYBox));

    auto* constrainLine = new QHBoxLayout;
    constrainLine->setContentsMargins(0, 0, 0, 0);
    constrainCheck = new QCheckBox(QStringLiteral("Constrain Proportions"), this);
    // Checked before the toggled signal is connected further down, so this initial state runs no
    // handler.
    constrainCheck->setChecked(true);
    constrainCheck->setFixedHeight(26);
    constrainCheck->setStyleSheet(QString::fromLatin1(kGreyTextStyle));
    autoFillButton = new QPushButton(QStringLiteral("Auto-Fill Black Bars"), this);
    autoFillButton->setStyleSheet(QStringLiteral(
        "background-color: #2a82da; color: white; border-radius: 3px; padding: 4px 8px; font-weight: bold;"));
    clearAutoFillButton = new QPushButton(QStringLiteral("Clear Auto-Fill"), this);
    clearAutoFillButton->setStyleSheet(QStringLiteral(
        "background-color: #aa3333; color: white; border-radius: 3px; padding: 4px 8px; font-weight: bold;"));
    constrainLine->addWidget(constrainCheck);
    constrainLine->addStretch();
    constrainLine->addWidget(autoFillButton);
    constrainLine->addWidget(clearAutoFillButton);
    form->addRow(QString(), constrainLine);

    makeTransformBox(rotBox, -3600, 3600, 1, 0, {});
    form->addRow(QStringLiteral("Rotation:"), makeKeyedTransformRow(rotKeyButton, rotBox));
    // The box works in percent while the clip stores a fraction; loadValuesAt multiplies by 100
    // when loading, so a stored 0.35 appears as 35%.
    makeTransformBox(opacityBox, 0, 100, 1, 100, QStringLiteral("%"));
    form->addRow(QStringLiteral("Opacity:"), makeKeyedTransformRow(opacityKeyButton, opacityBox));
    layout->addLayout(form);

    // Named so that tests and accessibility tools can find them.
    const std::pair<QWidget*, const char*> names[] = {
        {posXBox, "posXBox"},
        {posYBox, "posYBox"},
        {scaleXBox, "scaleXBox"},
        {scaleYBox, "scaleYBox"},
        {rotBox, "rotBox"},
        {opacityBox, "opacityBox"},
        {posKeyButton, "posKeyButton"},
        {scaleKeyButton, "scaleKeyButton"},
        {rotKeyButton, "rotKeyButton"},
        {opacityKeyButton, "opacityKeyButton"},
        {constrainCheck, "constrainCheck"}};
    for (const auto& [widget, name] : names)
        widget->setObjectName(QString::fromLatin1(name));

    connect(constrainCheck, &QCheckBox::toggled, this, &EffectControlsWidget::onUniformScaleToggled);
    connect(autoFillButton, &QPushButton::clicked, this, &EffectControlsWidget::onAutoScaleFill);
    connect(clearAutoFillButton, &QPushButton::clicked, this, &EffectControlsWidget::onClearAutoScale);
    // The four buttons share one handler, which tells them apart by the pointer it receives. The
    // pointer is captured by value because the loop variable is gone by the time a click arrives.
    for (QToolButton* button : {posKeyButton, scaleKeyButton, rotKeyButton, opacityKeyButton})
        connect(button, &QToolButton::toggled, this,
                [this, button](bool on) { onTransformKeyframeToggled(button, on); });
}

void EffectControlsWidget::buildTrackingGroup(QVBoxLayout* layout) {
    // The title contains an ampersand, which a group box would otherwise take as the mark of a
    // keyboard shortcut. retranslateUI has to wrap the translated title in the same way.
    trackingGroup = new QGroupBox(Translator::shownLiterally(QString::fromUtf8(kTrackingTitle)), this);
    trackingGroup->setStyleSheet(QStringLiteral("QGroupBox { font-weight: bold; color: #2a82da; border: 1px "
                                                "solid #444; border-radius: 4px; margin-top: 10px; padding-top: "
                                                "15px; }"));
    auto* group = new QVBoxLayout(trackingGroup);

    auto* checks = new QHBoxLayout;
    trackPosCheck = new QCheckBox(QStringLiteral("Pos"), trackingGroup);
    trackPosCheck->setChecked(true);
    trackRotCheck = new QCheckBox(QStringLiteral("Rot"), trackingGroup);
    trackScaleCheck = new QCheckBox(QStringLiteral("Scale"), trackingGroup);
    checks->addWidget(trackPosCheck);
    checks->addWidget(trackRotCheck);
    checks->addWidget(trackScaleCheck);
    group->addLayout(checks);

    showTrackingBoxCheck = new QCheckBox(QStringLiteral("Show Tracking Box Overlay"), trackingGroup);
    showTrackingBoxCheck->setStyleSheet(QString::fromLatin1(kGreyTextStyle));
    group->addWidget(showTrackingBoxCheck);

    trackingActionCombo = new NoScrollComboTracker(trackingGroup);
    // The order of the entries matters: refresh uses the clip's tracker.active directly as the
    // index, and retranslateUI renames entries 0 and 1 by position.
    trackingActionCombo->addItems({QStringLiteral("Action: None"), QStringLiteral("Action: Center Object")});
    trackingActionCombo->setStyleSheet(QString::fromLatin1(InspectorStyles::kCombo));
    group->addWidget(trackingActionCombo);

    startTrackingButton = new QPushButton(QString::fromUtf8(kStartTrackingText), trackingGroup);
    // Without a focus policy, a click leaves the keyboard focus where it was; the manual tracking
    // button below is treated alike.
    startTrackingButton->setFocusPolicy(Qt::NoFocus);
    startTrackingButton->setStyleSheet(QStringLiteral(
        "background-color: #2a82da; color: white; padding: 6px; font-weight: bold; border-radius: 3px;"));
    group->addWidget(startTrackingButton);

    manualTrackButton = new QPushButton(QStringLiteral("Manual Tracking (Pivot Tool)"), trackingGroup);
    manualTrackButton->setCheckable(true);
    manualTrackButton->setFocusPolicy(Qt::NoFocus);
    manualTrackButton->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #333; color: white; padding: 6px; font-weight: bold; border-radius: "
        "3px; border: 1px solid #555; } QPushButton:checked { background-color: #d48806; border: 1px solid "
        "#ffb300; }"));
    group->addWidget(manualTrackButton);

    trackingProgress = new QProgressBar(trackingGroup);
    // The range makes the value a percentage. The bar takes no room in the group until it is
    // shown.
    trackingProgress->setRange(0, 100);
    trackingProgress->setValue(0);
    trackingProgress->hide();
    group->addWidget(trackingProgress);

    connect(startTrackingButton, &QPushButton::clicked, this, &EffectControlsWidget::onTrackBtnClicked);
    connect(manualTrackButton, &QPushButton::toggled, this, &EffectControlsWidget::onManualTrackingToggled);
    connect(showTrackingBoxCheck, &QCheckBox::toggled, this, &EffectControlsWidget::onShowTrackingBoxToggled);
    connect(trackingActionCombo, &QComboBox::currentIndexChanged, this,
            &EffectControlsWidget::onTrackingActionChanged);
    layout->addWidget(trackingGroup);
}

// The titles and buttons made here are local variables, so each carries its English text as a
// property for retranslateUI to find. Only the two row layouts are kept as members.
void EffectControlsWidget::buildMaskAndEffectSections(QVBoxLayout* layout) {
    auto* masksTitle = withEnglishText(new QLabel(QString::fromUtf8(kMasksTitle), this), kMasksTitle);
    masksTitle->setStyleSheet(QString::fromLatin1(kSectionTitleStyle));
    layout->addWidget(masksTitle);

    auto* maskButtons = new QHBoxLayout;
    auto* rectButton = withEnglishText(
        new QPushButton(ProgramIcons::icon(QStringLiteral("mask_rect")), QString::fromUtf8(kRectMaskText), this),
        kRectMaskText);
    auto* ellipseButton = withEnglishText(new QPushButton(ProgramIcons::icon(QStringLiteral("mask_ellipse")),
                                                          QString::fromUtf8(kEllipseMaskText), this),
                                          kEllipseMaskText);
    for (QPushButton* button : {rectButton, ellipseButton}) {
        button->setStyleSheet(QString::fromLatin1(kMaskButtonStyle));
        maskButtons->addWidget(button);
    }
    connect(rectButton, &QPushButton::clicked, this, &EffectControlsWidget::onAddRectMask);
    connect(ellipseButton, &QPushButton::clicked, this, &EffectControlsWidget::onAddEllipseMask);
    layout->addLayout(maskButtons);

    // Starts empty and holds a fixed place between the mask buttons and the effects title, however
    // many rows come and go. effectsLayout below does the same at the end of the panel.
    masksLayout = new QVBoxLayout;
    masksLayout->setSpacing(5);
    layout->addLayout(masksLayout);

    auto* effectsTitle = withEnglishText(new QLabel(QString::fromUtf8(kEffectsTitle), this), kEffectsTitle);
    effectsTitle->setStyleSheet(QString::fromLatin1(kSectionTitleStyle));
    layout->addWidget(effectsTitle);

    auto* pluginButton = withEnglishText(new QPushButton(QString::fromUtf8(kNativePluginText), this), kNativePluginText);
    pluginButton->setStyleSheet(QStringLiteral("background-color: #2a82da; color: white; border-radius: 3px; "
                                               "padding: 4px 8px; font-weight: bold; margin-bottom: 5px; "
                                               "margin-top: 5px;"));
    connect(pluginButton, &QPushButton::clicked, this, &EffectControlsWidget::onAddNativeVideoPlugin);
    layout->addWidget(pluginButton);

    effectsLayout = new QVBoxLayout;
    effectsLayout->setSpacing(5);
    layout->addLayout(effectsLayout);
}

// Keeps both pointers without taking ownership and does not reload the panel; the next
// setTargetClip or refresh does that. With a null stack, edits from the keyframe lanes are
// dropped.
void EffectControlsWidget::setModel(TimelineModel* m, QUndoStack* stack) {
    model = m;
    undoStack = stack;
    keyframeTimeline->setModel(m);
}

// Looks the clip up by id on each call instead of keeping a pointer, since a change to the model
// may move or remove it. Use the result only until the next such change, and expect null if no
// model is set or the id is not found.
Clip* EffectControlsWidget::getTargetClip() const {
    return model ? model->findClip(targetClipId) : nullptr;
}

// An id of -1 means that no single clip is selected and brings back the placeholder. The id is
// stored before getTargetClip is called, because the lookup reads it.
void EffectControlsWidget::setTargetClip(int clipId) {
    targetClipId = clipId;
    keyframeTimeline->setTargetClip(clipId);
    if (clipId == -1) {
        placeholderLabel->show();
        splitter->hide();
        editTextButton->hide();
        emit maskSelected(-1);
        return;
    }
    placeholderLabel->hide();
    splitter->show();
    const Clip* clip = getTargetClip();
    // A non-null clip implies a non-null model, as getTargetClip returns null without one, so the
    // model needs no test of its own here.
    const MediaSource* media = clip ? model->findMedia(clip->mediaId) : nullptr;
    editTextButton->setVisible(media && media->isText);
    // A mask index belongs to the previous clip, so listeners are told to drop it before refresh
    // loads the new clip's masks. The branch for an empty selection does the same.
    emit maskSelected(-1);
    refresh();
}

// Compares rows and effects position by position, so swapping a Blur and a Warp counts as a
// mismatch although the number is unchanged. Values and the enabled flag are not compared: refresh
// loads those into the existing rows, which spares the widgets a rebuild on each edit.
bool EffectControlsWidget::effectRowsMatch(const Clip& clip) const {
    if (effectRows.size() != size_t(clip.effects.size()))
        return false;
    for (size_t k = 0; k < effectRows.size(); ++k) {
        const ClipEffect& effect = clip.effects[int(k)];
        if (effectRows[k].type != effect.type || effectRows[k].path != effect.comparisonPath())
            return false;
    }
    // Rows built for another clip, or for other transitions or shader
    // declarations, would edit what they do not show.
    return transitionRowsMatch(clip) && shaderRowsMatch(clip);
}

// Rows come first, then the values, then check marks and keyframe buttons, since the loaders write
// into whatever rows exist. It can be called at any time and does nothing if the clip is gone.
void EffectControlsWidget::refresh() {
    const Clip* found = getTargetClip();
    if (!found)
        return;
    // The count is enough for masks: type, flags and values are all loaded into the existing rows
    // below, so a changed mask needs no new widgets.
    if (maskRows.size() != size_t(found->masks.size()))
        rebuildMaskUI();
    if (!effectRowsMatch(*found))
        rebuildEffectUI();
    // A rebuild may reach the model; look the clip up again.
    const Clip* clip = getTargetClip();
    if (!clip)
        return;
    // Properties are evaluated in time relative to the clip's start: a playhead at 12.5 on a clip
    // starting at 10 gives 2.5. Before the start the result is negative and is passed on as it is.
    const double t = playheadTime - clip->start;
    loadValuesAt(*clip, t, false);
    loadTransitionDurations(*clip);

    loadIndex(trackingActionCombo, clip->tracker.active);
    loadChecked(showTrackingBoxCheck, clip->tracker.debug);
    loadChecked(manualTrackButton, clip->tracker.enabled);
    // Loading the button was silent, so listeners are told the clip's manual tracking state
    // explicitly.
    emit manualTrackToggled(clip->tracker.enabled);

    // One button stands for both axes and is lit if either is keyframed. Size, centre and colour
    // buttons further down follow the same rule.
    loadChecked(posKeyButton, clip->posX.keyframed || clip->posY.keyframed);
    loadChecked(scaleKeyButton, clip->scaleX.keyframed || clip->scaleY.keyframed);
    loadChecked(rotKeyButton, clip->rotation.keyframed);
    loadChecked(opacityKeyButton, clip->opacity.keyframed);

    // The clip was looked up again after the rebuild, so its count may differ from the rows.
    // Taking the smaller one keeps both indexes valid: 3 rows and 2 masks load 2.
    const size_t masks = std::min(maskRows.size(), size_t(clip->masks.size()));
    for (size_t j = 0; j < masks; ++j) {
        const ClipMask& mask = clip->masks[int(j)];
        const MaskUIElements& row = maskRows[j];
        loadIndex(row.typeCombo, mask.type == ClipMask::Rectangle ? 0 : 1);
        loadChecked(row.invertedBox, mask.inverted);
        loadChecked(row.constrainBox, mask.constrainProportions);
        loadChecked(row.centerKeyframeButton, mask.centerX.keyframed || mask.centerY.keyframed);
        loadChecked(row.sizeKeyframeButton, mask.width.keyframed || mask.height.keyframed);
        loadChecked(row.rotationKeyframeButton, mask.rotation.keyframed);
        loadChecked(row.featherKeyframeButton, mask.feather.keyframed);
    }

    const size_t effects = std::min(effectRows.size(), size_t(clip->effects.size()));
    for (size_t k = 0; k < effects; ++k) {
        const ClipEffect& effect = clip->effects[int(k)];
        EffectUIElements& row = effectRows[k];
        loadChecked(row.enableCheck, effect.enabled);
        // keyButton1 to keyButton3 are shared slots whose meaning depends on the effect type.
        // loadValuesAt pairs valueBox1 to valueBox3 with the same properties, so for ChromaKey
        // slot 1 is similarity in both; change the pairing in both places together.
        switch (effect.type) {
        case EffectType::ChromaKey:
            loadChecked(row.colorKeyButton,
                        effect.chromaR.keyframed || effect.chromaG.keyframed || effect.chromaB.keyframed);
            loadChecked(row.keyButton1, effect.similarity.keyframed);
            loadChecked(row.keyButton2, effect.smoothness.keyframed);
            loadChecked(row.keyButton3, effect.spill.keyframed);
            break;
        case EffectType::Blur:
            loadChecked(row.keyButton1, effect.blurRadius.keyframed);
            break;
        case EffectType::Pixelate:
            loadChecked(row.keyButton1, effect.pixelSize.keyframed);
            break;
        case EffectType::CustomShader:
        case EffectType::Vst3Plugin:
            if (effect.type == EffectType::CustomShader && row.colorButton) {
                const ShaderColorKeys keys = shaderColorKeys(effect);
                if (keys.complete())
                    loadChecked(row.colorKeyButton, effect.customParams[keys.r].keyframed ||
                                                        effect.customParams[keys.g].keyframed ||
                                                        effect.customParams[keys.b].keyframed);
            }
            for (const CustomParamUI& param : row.paramRows) {
                // The lookup does not assume that a declared parameter is stored in the clip; one
                // that is not there counts as not keyframed.
                const auto it = effect.customParams.constFind(param.key);
                loadChecked(param.keyframeButton, it != effect.customParams.cend() && it->keyframed);
            }
            break;
        case EffectType::CornerPin:
            // kCornerPinValues lists two member pointers per corner, so corner 2 uses entries 4
            // and 5. Its button is lit if either of them is keyframed.
            for (int corner = 0; corner < 4; ++corner)
                loadChecked(row.cornerKeyButtons[size_t(corner)],
                            (effect.*kCornerPinValues[2 * corner]).keyframed ||
                                (effect.*kCornerPinValues[2 * corner + 1]).keyframed);
            break;
        case EffectType::Warp:
            loadChecked(row.keyButton1, effect.warpAmount.keyframed);
            // The style is a plain index with no keyframes, so it is loaded here and not in
            // loadValuesAt, which runs on each playhead move.
            loadIndex(row.combo, effect.warpStyle);
            break;
        default:
            break;
        }
    }
    keyframeTimeline->update();
}

// The time is stored before the clip is looked up, so a clip selected later is loaded at the right
// moment. Rows, check marks and keyframe buttons are left alone because they do not depend on
// time.
void EffectControlsWidget::updatePlayheadTime(double time) {
    playheadTime = time;
    keyframeTimeline->updatePlayheadTime(time);
    const Clip* clip = getTargetClip();
    if (!clip)
        return;
    loadValuesAt(*clip, time - clip->start, true);
}

// Every number field and colour swatch at clip-local t. Following the
// playhead leaves alone the field being typed into and every field during
// a drag; a reload after an edit overwrites them.
void EffectControlsWidget::loadValuesAt(const Clip& clip, double t, bool followingPlayhead) {
    // A drag on any box holds back all number fields, while keyboard focus holds back only the
    // focused one. The factor converts the stored unit to the displayed one and is applied last.
    const auto load = [&](ScrubbingSpinBox* field, const AnimatableProperty& property, double factor = 1.0) {
        if (!field || (followingPlayhead && (isScrubbing || field->hasFocus())))
            return;
        loadField(field, factor * property.getValue(t));
    };
    load(posXBox, clip.posX);
    load(posYBox, clip.posY);
    load(scaleXBox, clip.scaleX);
    load(scaleYBox, clip.scaleY);
    load(rotBox, clip.rotation);
    load(opacityBox, clip.opacity, 100.0);

    // updatePlayheadTime comes here without rebuilding rows first. If the model has gained a
    // second mask while one row exists, only the first is loaded until refresh catches up.
    const size_t masks = std::min(maskRows.size(), size_t(clip.masks.size()));
    for (size_t j = 0; j < masks; ++j) {
        const ClipMask& mask = clip.masks[int(j)];
        const MaskUIElements& row = maskRows[j];
        load(row.centerXBox, mask.centerX);
        load(row.centerYBox, mask.centerY);
        load(row.widthBox, mask.width);
        load(row.heightBox, mask.height);
        load(row.rotationBox, mask.rotation);
        load(row.featherBox, mask.feather);
    }

    const size_t effects = std::min(effectRows.size(), size_t(clip.effects.size()));
    for (size_t k = 0; k < effects; ++k) {
        const ClipEffect& effect = clip.effects[int(k)];
        const EffectUIElements& row = effectRows[k];
        switch (effect.type) {
        case EffectType::ChromaKey:
            load(row.valueBox1, effect.similarity);
            load(row.valueBox2, effect.smoothness);
            load(row.valueBox3, effect.spill);
            // Swatches do not go through load, so they follow the playhead even during a drag;
            // nothing can be typed into them that would be overwritten.
            if (row.colorButton)
                loadSwatch(row.colorButton, effect.chromaR.getValue(t), effect.chromaG.getValue(t),
                           effect.chromaB.getValue(t));
            break;
        case EffectType::Blur:
            load(row.valueBox1, effect.blurRadius);
            break;
        case EffectType::Pixelate:
            load(row.valueBox1, effect.pixelSize);
            break;
        case EffectType::CustomShader:
        case EffectType::Vst3Plugin:
            if (effect.type == EffectType::CustomShader && row.colorButton) {
                const ShaderColorKeys keys = shaderColorKeys(effect);
                if (keys.complete())
                    loadSwatch(row.colorButton, effect.customParams[keys.r].getValue(t),
                               effect.customParams[keys.g].getValue(t), effect.customParams[keys.b].getValue(t));
            }
            // A parameter not stored (again, after an undo) shows its default.
            for (const CustomParamUI& param : row.paramRows) {
                const auto it = effect.customParams.constFind(param.key);
                // The conditional yields a temporary AnimatableProperty, which lives until the
                // call to load has returned, so passing it by reference is fine. The default is
                // only displayed and is not added to customParams.
                load(param.spin, it != effect.customParams.cend() ? *it : AnimatableProperty(param.unsetValue));
            }
            break;
        case EffectType::CornerPin:
            // cornerBoxes uses the same order as kCornerPinValues, so box i shows value i and
            // boxes 4 and 5 belong to corner 2.
            for (size_t i = 0; i < 8; ++i)
                load(row.cornerBoxes[i], effect.*kCornerPinValues[i]);
            break;
        case EffectType::Warp:
            load(row.valueBox1, effect.warpAmount);
            break;
        default:
            break;
        }
    }
}

// Each member's text is translated from its English constant and not from what is on screen, so
// languages can be switched repeatedly without going back to English in between.
void EffectControlsWidget::retranslateUI() {
    const Translator& translator = Translator::instance();
    const auto tr = [&](const char* english) { return translator.translate(QString::fromUtf8(english)); };
    placeholderLabel->setText(tr(kPlaceholderText));
    editTextButton->setText(tr(kEditTextText));
    constrainCheck->setText(tr("Constrain Proportions"));
    autoFillButton->setText(tr("Auto-Fill Black Bars"));
    clearAutoFillButton->setText(tr("Clear Auto-Fill"));
    trackingGroup->setTitle(Translator::shownLiterally(tr(kTrackingTitle)));
    showTrackingBoxCheck->setText(tr("Show Tracking Box Overlay"));
    // Renaming the entries in place keeps the current selection. Clearing and refilling the list
    // would change the index and run onTrackingActionChanged as if the user had chosen an action.
    trackingActionCombo->setItemText(0, tr("Action: None"));
    trackingActionCombo->setItemText(1, tr("Action: Center Object"));
    manualTrackButton->setText(tr("Manual Tracking (Pivot Tool)"));
    // While a tracking line is awaited the button says so; that stays.
    if (startTrackingButton->text() != QString::fromUtf8(kAwaitingLineText))
        startTrackingButton->setText(tr(kStartTrackingText));

    // The section titles and buttons have no member: found by the English
    // text they carry (so a title in an earlier language is reset too), else
    // by their text, English or already in the language now chosen.
    const auto retitle = [&](auto* widget, std::initializer_list<const char*> texts) {
        const QString carried = widget->property(kEnglishTextProperty).toString();
        if (!carried.isEmpty()) {
            widget->setText(translator.translate(carried));
            return;
        }
        for (const char* english : texts) {
            const QString translated = tr(english);
            if (widget->text() == QString::fromUtf8(english) || widget->text() == translated) {
                widget->setText(translated);
                return;
            }
        }
    };
    // findChildren searches the whole tree below the panel, so it also returns labels inside mask
    // and effect rows; the matching in retitle decides which of them change.
    for (QLabel* label : findChildren<QLabel*>())
        retitle(label, {kMasksTitle, kEffectsTitle});
    for (QPushButton* button : findChildren<QPushButton*>())
        retitle(button, {kRectMaskText, kEllipseMaskText, kNativePluginText});
}

// Takes both states by value, so the command gets complete snapshots that do not depend on the
// clip staying where it is in the model.
void EffectControlsWidget::onTimelineKeyframesModified(Clip before, Clip after) {
    if (!undoStack)
        return;
    // push takes ownership of the command and runs its redo at once. The signal and the refresh
    // therefore have to come after it, or they would show the state from before the edit.
    undoStack->push(new ChangeClipStateCommand(model, before.id, before, after));
    emit clipUpdated();
    refresh();
}

// Passes the setting on to the lanes and leaves the clip's scale values as they are.
void EffectControlsWidget::onUniformScaleToggled(bool checked) {
    keyframeTimeline->setUniformScaleEnabled(checked);
}
