// Mask rows of the inspector: one framed row per mask of the target clip,
// the two add buttons, and the discrete controls of a row. The number fields
// go through the value engine like every other field.
#include "inspector/EffectControlsWidget.h"
#include "inspector/InspectorStyles.h"
#include "inspector/KeyframeTimelineWidget.h"
#include "model/ChangeClipStateCommand.h"
#include "model/TimelineModel.h"
#include "widgets/ScrubbingSpinBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

namespace {

// Builds one row of controls per mask of the target clip and turns their use into undo steps. Rows
// are made in mask order, so the row's position, the mask's index and the index held by the
// handlers agree until the masks change. The row handlers describe a change as a function, which
// is applied to a copy of the clip and pushed only if it made a difference; adding a mask pushes
// its command directly. In the other direction, the focused control of a row decides which mask is
// announced as selected.
QHBoxLayout* fieldLine(std::initializer_list<QWidget*> widgets) {
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(5);
    for (QWidget* widget : widgets)
        line->addWidget(widget);
    return line;
}

} // namespace

// The local pointer only fills the first parameter of makeTransformBox. The caller takes the
// returned box and stores it in its row record itself.
ScrubbingSpinBox* EffectControlsWidget::makeMaskValueBox(double minimum, double maximum, double singleStep) {
    ScrubbingSpinBox* box = nullptr;
    return makeTransformBox(box, minimum, maximum, singleStep, 0.0, {});
}

// The rebuild runs inside the handlers of the rows' own controls (through
// the refresh), so the old rows are only hidden here and deleted by the
// event loop afterwards.
void EffectControlsWidget::rebuildMaskUI() {
    while (QLayoutItem* item = masksLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // A widget taken out of its layout stays visible at its old place until it is deleted,
            // so without this it could show through the new rows for a moment.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // Cleared along with the widgets, so that notifyMaskSelection finds no pointers to rows that
    // are about to be deleted.
    maskRows.clear();
    const Clip* clip = getTargetClip();
    if (!clip)
        return;
    for (int i = 0; i < clip->masks.size(); ++i) {
        MaskUIElements row = buildMaskRow(i);
        masksLayout->addWidget(row.frame);
        // Connected after buildMaskRow has set the combo and the check boxes, so that loading a
        // mask's state is not handled as an edit.
        connectMaskRow(row, i);
        maskRows.push_back(row);
    }
}

// Values and button states are left to the refresh that follows.
MaskUIElements EffectControlsWidget::buildMaskRow(int maskIndex) {
    // The caller must have checked the target clip and the index; neither is tested here. The
    // reference is used only while the row is built.
    const ClipMask& mask = getTargetClip()->masks[maskIndex];
    MaskUIElements row;
    row.frame = new QFrame(this);
    row.frame->setStyleSheet(QString::fromLatin1(InspectorStyles::kRowFrame));
    auto* layout = new QVBoxLayout(row.frame);
    layout->setContentsMargins(5, 5, 5, 5);

    row.typeCombo = new QComboBox(this);
    row.typeCombo->addItems({QStringLiteral("Rectangle Mask"), QStringLiteral("Ellipse Mask")});
    // Anything but a rectangle is shown as an ellipse. onMaskTypeChanged maps back in the same
    // way, with 0 for the rectangle and other positions for the ellipse.
    row.typeCombo->setCurrentIndex(mask.type == ClipMask::Rectangle ? 0 : 1);
    row.typeCombo->setStyleSheet(QString::fromLatin1(InspectorStyles::kCombo));
    row.invertedBox = new QCheckBox(QStringLiteral("Inverted"), this);
    row.invertedBox->setChecked(mask.inverted);
    row.invertedBox->setStyleSheet(QStringLiteral("color: white; border: none;"));
    row.removeButton = new QPushButton(QStringLiteral("X"), this);
    row.removeButton->setFixedSize(20, 20);
    row.removeButton->setStyleSheet(QString::fromLatin1(InspectorStyles::kRemoveButton));
    auto* header = new QHBoxLayout;
    header->addWidget(row.typeCombo);
    header->addWidget(row.invertedBox);
    header->addStretch();
    header->addWidget(row.removeButton);
    layout->addLayout(header);

    row.constrainBox = new QCheckBox(QStringLiteral("Constrain Proportions"), this);
    row.constrainBox->setChecked(mask.constrainProportions);
    row.constrainBox->setStyleSheet(QStringLiteral("color: #aaaaaa; border: none;"));
    row.centerXBox = makeMaskValueBox(-10000, 10000, 10);
    row.centerYBox = makeMaskValueBox(-10000, 10000, 10);
    // Sizes and the feather start at 0 because they cannot be negative, while the centre may lie
    // on either side of the origin. The rotation allows ten full turns each way.
    row.widthBox = makeMaskValueBox(0, 10000, 10);
    row.heightBox = makeMaskValueBox(0, 10000, 10);
    row.rotationBox = makeMaskValueBox(-3600, 3600, 1);
    row.featherBox = makeMaskValueBox(0, 1000, 5);
    row.centerKeyframeButton = makeKeyButton();
    row.sizeKeyframeButton = makeKeyButton();
    row.rotationKeyframeButton = makeKeyButton();
    row.featherKeyframeButton = makeKeyButton();

    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(QStringLiteral("Center:"),
                 fieldLine({row.centerKeyframeButton, row.centerXBox, row.centerYBox}));
    // The empty label puts the check box in the field column, directly above the size it concerns.
    form->addRow(QString(), fieldLine({row.constrainBox}));
    form->addRow(QStringLiteral("Size:"), fieldLine({row.sizeKeyframeButton, row.widthBox, row.heightBox}));
    form->addRow(QStringLiteral("Rotation:"), fieldLine({row.rotationKeyframeButton, row.rotationBox}));
    form->addRow(QStringLiteral("Feather:"), fieldLine({row.featherKeyframeButton, row.featherBox}));
    layout->addLayout(form);

    // Named so that tests and accessibility tools can find them.
    const std::pair<QWidget*, const char*> names[] = {{row.frame, "maskRow"},
                                                      {row.typeCombo, "typeCombo"},
                                                      {row.invertedBox, "invertedBox"},
                                                      {row.removeButton, "removeButton"},
                                                      {row.constrainBox, "constrainBox"},
                                                      {row.centerXBox, "centerXBox"},
                                                      {row.centerYBox, "centerYBox"},
                                                      {row.widthBox, "widthBox"},
                                                      {row.heightBox, "heightBox"},
                                                      {row.rotationBox, "rotationBox"},
                                                      {row.featherBox, "featherBox"},
                                                      {row.centerKeyframeButton, "centerKeyframeButton"},
                                                      {row.sizeKeyframeButton, "sizeKeyframeButton"},
                                                      {row.rotationKeyframeButton, "rotationKeyframeButton"},
                                                      {row.featherKeyframeButton, "featherKeyframeButton"}};
    for (const auto& [widget, name] : names)
        widget->setObjectName(QString::fromLatin1(name));
    return row;
}

void EffectControlsWidget::connectMaskRow(const MaskUIElements& row, int i) {
    connect(row.typeCombo, &QComboBox::currentIndexChanged, this,
            [this, i](int index) { onMaskTypeChanged(i, index); });
    connect(row.invertedBox, &QCheckBox::toggled, this, [this, i](bool on) { onMaskInvertedToggled(i, on); });
    connect(row.constrainBox, &QCheckBox::toggled, this,
            [this, i](bool on) { onMaskConstrainToggled(i, on); });
    connect(row.removeButton, &QPushButton::clicked, this, [this, i] { onMaskRemoveClicked(i); });
    // All four buttons share one handler, which gets the button itself and finds out by comparison
    // which line it belongs to.
    for (QToolButton* button : {row.centerKeyframeButton, row.sizeKeyframeButton, row.rotationKeyframeButton,
                                row.featherKeyframeButton})
        connect(button, &QToolButton::toggled, this,
                [this, i, button](bool on) { onMaskKeyframeToggled(i, button, on); });
}

// Returns true only if an undo step was pushed. The change runs on a copy, so a missing undo
// stack, a bad index or a change without effect leaves the model as it was. Choosing "Ellipse
// Mask" for a mask that is an ellipse already adds nothing to the history.
bool EffectControlsWidget::pushMaskChange(int maskIndex, const std::function<void(Clip&)>& change) {
    const Clip* clip = getTargetClip();
    if (!clip || !undoStack || maskIndex < 0 || maskIndex >= clip->masks.size())
        return false;
    Clip after = *clip;
    change(after);
    if (after == *clip)
        return false;
    undoStack->push(new ChangeClipStateCommand(model, clip->id, *clip, after));
    return true;
}

// Called after a successful push. The index is the mask to select afterwards, or -1 for none.
void EffectControlsWidget::showMaskChange(int selectedMask) {
    emit maskSelected(selectedMask);
    refresh();
    emit clipUpdated();
}

void EffectControlsWidget::onMaskTypeChanged(int maskIndex, int index) {
    const int type = index != 0 ? ClipMask::Ellipse : ClipMask::Rectangle;
    if (pushMaskChange(maskIndex, [&](Clip& c) { c.masks[maskIndex].type = type; }))
        showMaskChange(maskIndex);
}

void EffectControlsWidget::onMaskInvertedToggled(int maskIndex, bool on) {
    if (pushMaskChange(maskIndex, [&](Clip& c) { c.masks[maskIndex].inverted = on; }))
        showMaskChange(maskIndex);
}

void EffectControlsWidget::onMaskConstrainToggled(int maskIndex, bool on) {
    if (pushMaskChange(maskIndex, [&](Clip& c) { c.masks[maskIndex].constrainProportions = on; }))
        showMaskChange(maskIndex);
}

void EffectControlsWidget::onMaskRemoveClicked(int maskIndex) {
    // The index must not be selected again: after removing mask 0 of three, index 0 means the
    // former mask 1, and after removing the last one it means nothing.
    if (pushMaskChange(maskIndex, [&](Clip& c) { c.masks.removeAt(maskIndex); }))
        showMaskChange(-1);
}

// Centre and size buttons key both values of their line.
void EffectControlsWidget::onMaskKeyframeToggled(int maskIndex, QToolButton* button, bool on) {
    const Clip* clip = getTargetClip();
    // Checked here although pushMaskChange checks again, because the selection signal and the
    // access to maskRows come first.
    if (!clip || maskIndex < 0 || maskIndex >= clip->masks.size())
        return;
    emit maskSelected(maskIndex);
    const double t = playheadTime - clip->start;
    // The row is compared inside the change function, which runs before the push, so a rebuild
    // caused by the push cannot disturb it.
    const MaskUIElements& row = maskRows[size_t(maskIndex)];
    const bool changed = pushMaskChange(maskIndex, [&](Clip& c) {
        ClipMask& mask = c.masks[maskIndex];
        if (button == row.centerKeyframeButton) {
            setPropertyKeyframed(on, t, mask.centerX);
            setPropertyKeyframed(on, t, mask.centerY);
        } else if (button == row.sizeKeyframeButton) {
            setPropertyKeyframed(on, t, mask.width);
            setPropertyKeyframed(on, t, mask.height);
        } else if (button == row.rotationKeyframeButton) {
            setPropertyKeyframed(on, t, mask.rotation);
        } else if (button == row.featherKeyframeButton) {
            setPropertyKeyframed(on, t, mask.feather);
        }
    });
    if (!changed)
        return;
    // This path redraws the keyframe timeline and makes no refresh call of its own, unlike
    // showMaskChange.
    keyframeTimeline->update();
    emit clipUpdated();
}

void EffectControlsWidget::addMask(int type) {
    const Clip* clip = getTargetClip();
    if (!clip || !undoStack)
        return;
    Clip after = *clip;
    // Apart from its type the mask keeps the defaults of ClipMask. The push needs no comparison,
    // as one more mask always makes the clip differ.
    ClipMask mask;
    mask.type = type;
    after.masks.append(mask);
    undoStack->push(new ChangeClipStateCommand(model, clip->id, *clip, after));
    refresh();
    emit clipUpdated();
    // Sent last, so the refresh has already run when listeners hear of the new mask. It was
    // appended, so its index is the new count less one: 2 when there were two masks before.
    emit maskSelected(int(after.masks.size()) - 1);
}

void EffectControlsWidget::onAddRectMask() {
    addMask(ClipMask::Rectangle);
}

void EffectControlsWidget::onAddEllipseMask() {
    addMask(ClipMask::Ellipse);
}

// The first listed control with keyboard focus decides, and without one no signal is sent, so the
// present selection stays. The constrain box and the remove and keyframe buttons are not in the
// list.
void EffectControlsWidget::notifyMaskSelection() {
    for (size_t j = 0; j < maskRows.size(); ++j) {
        const MaskUIElements& row = maskRows[j];
        // The casts give the list a single element type, which C++ needs to deduce it from
        // different widget classes.
        for (QWidget* widget :
             {static_cast<QWidget*>(row.centerXBox), static_cast<QWidget*>(row.centerYBox),
              static_cast<QWidget*>(row.widthBox), static_cast<QWidget*>(row.heightBox),
              static_cast<QWidget*>(row.rotationBox), static_cast<QWidget*>(row.featherBox),
              static_cast<QWidget*>(row.typeCombo), static_cast<QWidget*>(row.invertedBox)}) {
            if (widget && widget->hasFocus()) {
                emit maskSelected(int(j));
                return;
            }
        }
    }
}
