#pragma once

#include <QString>

class QToolButton;
class ScrubbingSpinBox;

// One parameter row of a shader or plug-in effect: the parameter's key in
// the effect's custom parameters, its field and its keyframe button.
struct CustomParamUI {
    QString key;
    ScrubbingSpinBox* spin = nullptr;
    QToolButton* keyframeButton = nullptr;
    // What the field shows while the effect does not store the parameter
    // (its declared default); an edit stores it with this as the before value.
    double unsetValue = 0.0;
};
