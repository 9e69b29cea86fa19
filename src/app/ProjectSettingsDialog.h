#pragma once

#include "model/ProjectSettings.h"

#include <QDialog>

class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

// Asks for the project's frame size and rate. The size comes from a preset
// or, with "Custom", from the two size fields; no preset sets the rate.
class ProjectSettingsDialog : public QDialog {
    Q_OBJECT

public:
    explicit ProjectSettingsDialog(QWidget* parent = nullptr);
    ~ProjectSettingsDialog() override;

    // Selects the first preset of that size, else "Custom" with the size.
    void setSettings(const ProjectSettings& settings);
    ProjectSettings getSettings() const;

private slots:
    void onPresetChanged(int index);

private:
    QComboBox* presetCombo = nullptr;
    QSpinBox* widthSpin = nullptr;
    QSpinBox* heightSpin = nullptr;
    QDoubleSpinBox* fpsSpin = nullptr;
};
