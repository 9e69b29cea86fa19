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
};
