/*
 * Shows a form for the look of generated subtitles and turns the choices into a SubtitleStyle.
 * Font, sizes, highlighting and position live in their widgets and are read when style() or
 * longestSegment() is called. The colours live in members instead, which the colour buttons change
 * through pointers. A caller is expected to read the values after the dialog has been accepted,
 * since cancelling does not restore them.
 */
#include "app/AutoSubtitleDialog.h"

#include "widgets/TextEditorDialog.h"
#include "widgets/Translator.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// These texts are shown in the box and also compared in style(), so both uses must share the same
// constants.
const char* const kBottom = "Bottom (TikTok/Shorts Style)";
const char* const kCenter = "Center";
const char* const kTop = "Top";

} // namespace

AutoSubtitleDialog::AutoSubtitleDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Translator::tr("Auto-Subtitle Settings"));
    resize(400, 300);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    fontBox = new QFontComboBox(this);
    sizeBox = new QSpinBox(this);
    sizeBox->setRange(10, 300);
    sizeBox->setValue(70);
    textColorButton = makeColorButton(&textColor);
    outlineColorButton = makeColorButton(&outlineColor);
    highlightCheck = new QCheckBox(QStringLiteral("Enable Word Highlighting"), this);
    highlightCheck->setChecked(true);
    highlightColorButton = makeColorButton(&highlightColor);
    maxCharsBox = new QSpinBox(this);
    maxCharsBox->setRange(10, 100);
    maxCharsBox->setValue(30);
    positionBox = new QComboBox(this);
    // The first item added to an empty box becomes the current one, which makes the bottom
    // position the default.
    positionBox->addItems({QString::fromLatin1(kBottom), QString::fromLatin1(kCenter), QString::fromLatin1(kTop)});

    form->addRow(QStringLiteral("Font:"), fontBox);
    form->addRow(QStringLiteral("Size:"), sizeBox);
    form->addRow(QStringLiteral("Text Color:"), textColorButton);
    form->addRow(QStringLiteral("Outline Color:"), outlineColorButton);
    form->addRow(QStringLiteral("Highlight Active Word:"), highlightCheck);
    form->addRow(QStringLiteral("Highlight Color:"), highlightColorButton);
    form->addRow(QStringLiteral("Max Chars Per Segment:"), maxCharsBox);
    form->addRow(QStringLiteral("Position:"), positionBox);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// The pointer is kept by the click handler, so it must point to something that lives as long as
// the button, such as a member of the dialog. The colour must already have its starting value,
// because the button is painted with it at once.
QPushButton* AutoSubtitleDialog::makeColorButton(QColor* color) {
    auto* button = new QPushButton(this);
    button->setFixedSize(60, 24);
    TextEditorDialog::updateColorButton(button, *color);
    connect(button, &QPushButton::clicked, this, [this, button, color] {
        const QColor chosen =
            QColorDialog::getColor(*color, this, QStringLiteral("Select Color"), QColorDialog::ShowAlphaChannel);
        // Cancelling the colour dialog returns an invalid colour, and the earlier choice is kept.
        if (!chosen.isValid())
            return;
        *color = chosen;
        TextEditorDialog::updateColorButton(button, chosen);
    });
    return button;
}

SubtitleStyle AutoSubtitleDialog::style(int projectHeight) const {
    SubtitleStyle style;
    style.fontFamily = fontBox->currentText();
    style.size = sizeBox->value();
    style.textColor = textColor;
    style.outlineColor = outlineColor;
    style.highlightColor = highlightColor;
    style.highlight = highlightCheck->isChecked();
    const QString position = positionBox->currentText();
    // Positions scale with the project height: at 1080 the bottom style is placed at 810 and the
    // top one at 162. Center gets -1, which cannot be mistaken for a position computed from a
    // positive height.
    if (position == QLatin1String(kBottom))
        style.posY = 0.75 * projectHeight;
    else if (position == QLatin1String(kTop))
        style.posY = 0.15 * projectHeight;
    else
        style.posY = -1.0;
    return style;
}

int AutoSubtitleDialog::longestSegment() const {
    return maxCharsBox->value();
}
