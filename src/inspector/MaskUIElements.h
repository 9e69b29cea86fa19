#pragma once

class QCheckBox;
class QComboBox;
class QFrame;
class QPushButton;
class QToolButton;
class ScrubbingSpinBox;

// The widgets of one mask row of the inspector, owned by the panel's widget
// tree; null until the row builds them.
struct MaskUIElements {
    QFrame* frame = nullptr;
    QComboBox* typeCombo = nullptr;
    QCheckBox* invertedBox = nullptr;
    QPushButton* removeButton = nullptr;
    QCheckBox* constrainBox = nullptr;
    ScrubbingSpinBox* centerXBox = nullptr;
    ScrubbingSpinBox* centerYBox = nullptr;
    ScrubbingSpinBox* widthBox = nullptr;
    ScrubbingSpinBox* heightBox = nullptr;
    ScrubbingSpinBox* rotationBox = nullptr;
    ScrubbingSpinBox* featherBox = nullptr;
    QToolButton* centerKeyframeButton = nullptr;
    QToolButton* sizeKeyframeButton = nullptr;
    QToolButton* rotationKeyframeButton = nullptr;
    QToolButton* featherKeyframeButton = nullptr;
};
