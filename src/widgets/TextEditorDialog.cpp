/*
 * Builds the title form in code and copies a TextProperties into it and back out. The constructor
 * creates the controls, lays them out and paints the colour buttons; after that setProperties
 * fills the form and getProperties gathers a new value from it. Text, numbers and check marks live
 * in the widgets themselves, but the three colours live in QColor members and a button only shows
 * each one. Code that changes a colour member must therefore repaint its button, as setProperties
 * and chooseColor do.
 */
#include "widgets/TextEditorDialog.h"

#include "widgets/DialogButtonRow.h"
#include "widgets/ScrubbingSpinBox.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Room on both sides for the field's "<" and ">" step zones.
const char* const scrubFieldStyle =
    "QDoubleSpinBox { background-color: #111111; color: #dcdcdc; border: 1px solid #333333; "
    "border-radius: 3px; padding-left: 24px; padding-right: 24px; height: 24px; } "
    "QDoubleSpinBox:focus { border: 1px solid #2a82da; }";

// The box comes back without a layout; buildLayout gives it one by naming it as the parent of a
// QFormLayout.
QGroupBox* makeGroup(const char* title, QWidget* parent) {
    return new QGroupBox(QString::fromUtf8(title), parent);
}

// A stored index outside the list (a hand-edited project) would leave no
// entry chosen and come back as -1: it shows as the nearest entry instead,
// like the number fields, which hold their values to their ranges.
void selectClamped(QComboBox* combo, int index) {
    // With the three alignment entries, 7 becomes 2 and -4 becomes 0. The list must be filled
    // before this is called: an empty one would put the upper bound at -1, below the lower bound,
    // which std::clamp does not allow.
    combo->setCurrentIndex(std::clamp(index, 0, combo->count() - 1));
}

} // namespace

// The order matters: buildLayout and updateColorButton work through member pointers that stay null
// until buildControls has run.
TextEditorDialog::TextEditorDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Text Generator"));
    resize(450, 500);
    buildControls();
    buildLayout();
    updateColorButton(colorButton, textColor);
    updateColorButton(outlineColorButton, outlineColor);
    updateColorButton(shadowColorButton, shadowColor);
}

// The widgets are children of the dialog, so Qt deletes them with it and nothing is released by
// hand.
TextEditorDialog::~TextEditorDialog() = default;

// The button has neither text nor colour yet; it becomes a swatch once updateColorButton gives it
// a style sheet.
QPushButton* TextEditorDialog::makeColorButton(const char* objectName) {
    auto* button = new QPushButton(this);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setFixedSize(60, 24);
    return button;
}

// The decimals, the range and the value are set in that order because each depends on the one
// before. The ends of the range are rounded to the decimals, and setValue holds its argument to
// the range in force at that moment: under the default range of 0 to 99.99, a start value of 120
// would be cut to 99.99.
ScrubbingSpinBox* TextEditorDialog::makeScrubField(const char* objectName, double minimum, double maximum,
                                                   int decimals, double value) {
    auto* field = new ScrubbingSpinBox(this);
    field->setObjectName(QString::fromLatin1(objectName));
    field->setDecimals(decimals);
    field->setRange(minimum, maximum);
    // A drag moves one step per pixel, so 20 pixels take the speed from 15 to 35; its fractions
    // have to be typed.
    field->setSingleStep(1.0);
    field->setValue(value);
    field->setStyleSheet(QString::fromLatin1(scrubFieldStyle));
    return field;
}

void TextEditorDialog::buildControls() {
    textEdit = new QTextEdit(this);
    textEdit->setObjectName(QStringLiteral("textEdit"));
    textEdit->setPlaceholderText(QStringLiteral("Enter your text here..."));
    textEdit->setMinimumHeight(80);
    // Only plain text is read back by getProperties, so formatting pasted from elsewhere would
    // show here and then be lost.
    textEdit->setAcceptRichText(false);

    fontCombo = new QFontComboBox(this);
    fontCombo->setObjectName(QStringLiteral("fontCombo"));
    // The range also bounds what passes through the form: a size of 600 given to setProperties is
    // shown, and returned, as 500.
    sizeSpin = makeScrubField("sizeSpin", 10, 500, 0, 72);

    colorButton = makeColorButton("colorButton");
    boldCheck = new QCheckBox(QStringLiteral("Bold"), this);
    boldCheck->setChecked(true);
    italicCheck = new QCheckBox(QStringLiteral("Italic"), this);

    alignCombo = new QComboBox(this);
    alignCombo->setObjectName(QStringLiteral("alignCombo"));
    // The row number itself is stored as the alignment, so the order of these entries has to agree
    // with the TextProperties constants, and reordering them would change the meaning of saved
    // titles.
    alignCombo->addItems({QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")});
    alignCombo->setCurrentIndex(TextProperties::AlignCenter);

    outlineCheck = new QCheckBox(QStringLiteral("Enable Outline"), this);
    outlineCheck->setChecked(true);
    outlineColorButton = makeColorButton("outlineColorButton");
    outlineWidthSpin = makeScrubField("outlineWidthSpin", 1, 50, 0, 3);

    shadowCheck = new QCheckBox(QStringLiteral("Enable Shadow"), this);
    shadowCheck->setChecked(true);
    shadowColorButton = makeColorButton("shadowColorButton");

    animCombo = new QComboBox(this);
    animCombo->setObjectName(QStringLiteral("animCombo"));
    // Here too the row number is the stored value, so a new style belongs at the end. Row 0, the
    // static one, is selected as soon as the empty list receives its entries.
    animCombo->addItems({QStringLiteral("Static (No Animation)"), QStringLiteral("Typewriter"),
                         QStringLiteral("Rolling Credits (Up)")});
    speedSpin = makeScrubField("speedSpin", 1, 500, 2, 15);

    connect(colorButton, &QPushButton::clicked, this, &TextEditorDialog::onColorBtnClicked);
    connect(outlineColorButton, &QPushButton::clicked, this, &TextEditorDialog::onOutlineColorBtnClicked);
    connect(shadowColorButton, &QPushButton::clicked, this, &TextEditorDialog::onShadowColorBtnClicked);
}

void TextEditorDialog::buildLayout() {
    // Passing the dialog installs this layout on it. The form and the row layouts start without a
    // parent and are taken over by addRow and addLayout.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(textEdit);

    auto* form = new QFormLayout;
    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(fontCombo);
    fontRow->addWidget(sizeSpin);
    form->addRow(QStringLiteral("Font:"), fontRow);

    auto* styleRow = new QHBoxLayout;
    styleRow->addWidget(colorButton);
    styleRow->addWidget(boldCheck);
    styleRow->addWidget(italicCheck);
    styleRow->addStretch();
    // A label beside a row of controls has no buddy and shows "&" as written.
    form->addRow(QStringLiteral("Color & Style:"), styleRow);
    form->addRow(QStringLiteral("Alignment:"), alignCombo);

    QGroupBox* outlineGroup = makeGroup("Outline / Stroke", this);
    auto* outlineForm = new QFormLayout(outlineGroup);
    outlineForm->addRow(outlineCheck);
    outlineForm->addRow(QStringLiteral("Color:"), outlineColorButton);
    outlineForm->addRow(QStringLiteral("Thickness:"), outlineWidthSpin);
    form->addRow(outlineGroup);

    QGroupBox* shadowGroup = makeGroup("Drop Shadow", this);
    auto* shadowForm = new QFormLayout(shadowGroup);
    shadowForm->addRow(shadowCheck);
    shadowForm->addRow(QStringLiteral("Color:"), shadowColorButton);
    form->addRow(shadowGroup);

    QGroupBox* animGroup = makeGroup("Dynamic Generator Animation", this);
    auto* animForm = new QFormLayout(animGroup);
    animForm->addRow(QStringLiteral("Style:"), animCombo);
    animForm->addRow(QStringLiteral("Speed:"), speedSpin);
    form->addRow(animGroup);
    layout->addLayout(form);
    layout->addStretch();

    DialogButtonRow::addCancelAndAccept(this, layout, QStringLiteral("OK / Apply"));
}

// HexArgb puts alpha first, the order Qt style sheets expect for eight digits: the initial shadow
// colour, black with alpha 150, becomes #96000000. The call replaces the button's whole style
// sheet, so the border is written again each time.
void TextEditorDialog::updateColorButton(QPushButton* button, const QColor& color) {
    button->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid #555; border-radius: 3px;")
                              .arg(color.name(QColor::HexArgb)));
}

// A family that is not installed here stays as written, so that a title
// keeps its font when the project moves to a machine that has it.
void TextEditorDialog::setFontFamily(const QString& family) {
    fontCombo->setCurrentFont(QFont(family));
    // The shown text is compared because it is what getProperties returns. setEditText changes
    // only the edit line and adds no entry to the list.
    if (fontCombo->currentText() != family)
        fontCombo->setEditText(family);
}

// Values outside a control's range are adjusted on the way in, so an outline width of 0 comes back
// as 1 even if the user touches nothing.
void TextEditorDialog::setProperties(const TextProperties& props) {
    textEdit->setPlainText(props.text);
    setFontFamily(props.fontFamily);
    sizeSpin->setValue(props.size);
    textColor = props.color;
    boldCheck->setChecked(props.bold);
    italicCheck->setChecked(props.italic);
    selectClamped(alignCombo, props.align);
    outlineCheck->setChecked(props.outline);
    outlineColor = props.outC;
    outlineWidthSpin->setValue(props.outW);
    shadowCheck->setChecked(props.shadow);
    shadowColor = props.shadC;
    selectClamped(animCombo, props.animStyle);
    speedSpin->setValue(props.animSpeed);
    updateColorButton(colorButton, textColor);
    updateColorButton(outlineColorButton, outlineColor);
    updateColorButton(shadowColorButton, shadowColor);
}

// Reads the controls as they stand, whether or not the dialog was accepted; the caller has to
// check the dialog's result before using the value.
TextProperties TextEditorDialog::getProperties() const {
    TextProperties props;
    props.text = textEdit->toPlainText();
    props.fontFamily = fontCombo->currentText();
    props.size = int(std::trunc(sizeSpin->value()));
    props.color = textColor;
    props.bold = boldCheck->isChecked();
    props.italic = italicCheck->isChecked();
    props.align = alignCombo->currentIndex();
    props.outline = outlineCheck->isChecked();
    props.outC = outlineColor;
    props.outW = int(std::trunc(outlineWidthSpin->value()));
    props.shadow = shadowCheck->isChecked();
    props.shadC = shadowColor;
    props.animStyle = animCombo->currentIndex();
    props.animSpeed = speedSpin->value();
    return props;
}

void TextEditorDialog::chooseColor(QColor& color, QPushButton* button, const QString& title) {
    // Without the alpha option the dialog returns opaque colours, and the shadow would lose its
    // translucency as soon as its colour was picked again.
    const QColor chosen = QColorDialog::getColor(color, this, title, QColorDialog::ShowAlphaChannel);
    if (!chosen.isValid())
        return;
    // The reference is to one of the colour members, so this assignment is what getProperties will
    // later return.
    color = chosen;
    updateColorButton(button, color);
}

void TextEditorDialog::onColorBtnClicked() {
    chooseColor(textColor, colorButton, QStringLiteral("Text Color"));
}

void TextEditorDialog::onOutlineColorBtnClicked() {
    chooseColor(outlineColor, outlineColorButton, QStringLiteral("Outline Color"));
}

void TextEditorDialog::onShadowColorBtnClicked() {
    chooseColor(shadowColor, shadowColorButton, QStringLiteral("Shadow Color"));
}
