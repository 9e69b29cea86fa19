/*
 * Lets the user choose a frame size and rate and hands them back as ProjectSettings. The combo box
 * drives the two size fields through onPresetChanged(): a preset fills and locks them, the last
 * entry unlocks them. setSettings() loads the dialog by finding the matching entry, and
 * getSettings() reads the fields alone, so they have to hold the right size whichever entry is
 * selected.
 */
#include "app/ProjectSettingsDialog.h"

#include "widgets/DialogButtonRow.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>

#include <array>

namespace {

struct Preset {
    const char* text;
    int width;
    int height;
};

// The entry after the last preset is "Custom".
constexpr std::array<Preset, 5> presets{{
    {"1080p HD (1920x1080)", 1920, 1080},
    {"Vertical / TikTok (1080x1920)", 1080, 1920},
    {"4K UHD (3840x2160)", 3840, 2160},
    {"720p HD (1280x720)", 1280, 720},
    {"Square / Instagram (1080x1080)", 1080, 1080},
}};
// Combo rows and array indexes run in step, so the row after the five presets has index 5.
constexpr int customIndex = int(presets.size());

QSpinBox* makeSizeField(QWidget* parent, const char* objectName, int value) {
    auto* field = new QSpinBox(parent);
    field->setObjectName(QString::fromLatin1(objectName));
    // A spin box clamps what setValue() passes: a width of 50 would be shown, and returned, as
    // 100.
    field->setRange(100, 8192);
    field->setValue(value);
    // Locked at first because the combo box starts on a preset.
    field->setEnabled(false);
    return field;
}

} // namespace

ProjectSettingsDialog::ProjectSettingsDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Project Settings"));
    resize(350, 200);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;

    presetCombo = new QComboBox(this);
    presetCombo->setObjectName(QStringLiteral("presetCombo"));
    for (const Preset& preset : presets)
        presetCombo->addItem(QString::fromLatin1(preset.text));
    presetCombo->addItem(QStringLiteral("Custom"));
    // These two values match the first preset, which the combo box selected by itself when it was
    // filled.
    widthSpin = makeSizeField(this, "widthSpin", 1920);
    heightSpin = makeSizeField(this, "heightSpin", 1080);
    fpsSpin = new QDoubleSpinBox(this);
    fpsSpin->setObjectName(QStringLiteral("fpsSpin"));
    fpsSpin->setRange(1.0, 240.0);
    // Three decimals keep rates such as 23.976; 30000/1001 is rounded to 29.970.
    fpsSpin->setDecimals(3);
    fpsSpin->setSingleStep(1.0);

    form->addRow(QStringLiteral("Preset:"), presetCombo);
    form->addRow(QStringLiteral("Width:"), widthSpin);
    form->addRow(QStringLiteral("Height:"), heightSpin);
    form->addRow(QStringLiteral("Framerate (FPS):"), fpsSpin);
    layout->addLayout(form);
    layout->addStretch();

    DialogButtonRow::addCancelAndAccept(this, layout, QStringLiteral("OK"));
    // Connected last, so that filling the combo box does not call the slot before the size fields
    // exist.
    connect(presetCombo, &QComboBox::currentIndexChanged, this, &ProjectSettingsDialog::onPresetChanged);
}

ProjectSettingsDialog::~ProjectSettingsDialog() = default;

void ProjectSettingsDialog::onPresetChanged(int index) {
    const bool custom = index == customIndex;
    widthSpin->setEnabled(custom);
    heightSpin->setEnabled(custom);
    // An index of -1, meaning no selection, locks the fields but leaves their numbers. The custom
    // row also keeps them, as a starting point for editing.
    if (index >= 0 && index < customIndex) {
        widthSpin->setValue(presets[index].width);
        heightSpin->setValue(presets[index].height);
    }
}

void ProjectSettingsDialog::setSettings(const ProjectSettings& settings) {
    fpsSpin->setValue(settings.fps);
    // 1280 x 720 stops at index 3. Width and height must both match.
    for (int i = 0; i < customIndex; ++i) {
        if (presets[i].width == settings.width && presets[i].height == settings.height) {
            presetCombo->setCurrentIndex(i);
            // Selecting the preset already shown emits nothing: apply it anyway.
            onPresetChanged(i);
            return;
        }
    }
    presetCombo->setCurrentIndex(customIndex);
    onPresetChanged(customIndex);
    // A size such as 1000 x 1000 matches no preset and goes straight into the unlocked fields,
    // within their range.
    widthSpin->setValue(settings.width);
    heightSpin->setValue(settings.height);
}

ProjectSettings ProjectSettingsDialog::getSettings() const {
    return ProjectSettings{widthSpin->value(), heightSpin->value(), fpsSpin->value()};
}
