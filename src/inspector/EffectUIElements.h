#pragma once

#include "inspector/CustomParamUI.h"
#include "inspector/ImageParamUI.h"

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QPushButton;
class QToolButton;
class ScrubbingSpinBox;

// The widgets of one effect row of the inspector, owned by the panel's
// widget tree. `type` and `path` record what the row was built for, so the
// refresh can tell when the clip's stack no longer matches the rows.
struct EffectUIElements {
    int type = -1;
    QString path;
    QFrame* frame = nullptr;
    QCheckBox* enableCheck = nullptr;
    QPushButton* removeButton = nullptr;
    ScrubbingSpinBox* valueBox1 = nullptr;
    ScrubbingSpinBox* valueBox2 = nullptr;
    ScrubbingSpinBox* valueBox3 = nullptr;
    QToolButton* keyButton1 = nullptr;
    QToolButton* keyButton2 = nullptr;
    QToolButton* keyButton3 = nullptr;
    QPushButton* colorButton = nullptr;
    QToolButton* colorKeyButton = nullptr;
    QComboBox* combo = nullptr;
    QCheckBox* automateCheck = nullptr;
    std::vector<CustomParamUI> paramRows;
    std::vector<ImageParamUI> imageRows;
    // The parameters a shader row was built from (numbers, then "image:"
    // and each image name), so that the refresh sees a changed declaration.
    QStringList declaredParams;
    // Top left x, y, top right x, y, bottom left x, y, bottom right x, y.
    std::array<ScrubbingSpinBox*, 8> cornerBoxes{};
    // Top left, top right, bottom left, bottom right.
    std::array<QToolButton*, 4> cornerKeyButtons{};
};
