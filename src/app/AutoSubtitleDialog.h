#pragma once

#include "analysis/SubtitleStyle.h"

#include <QColor>
#include <QDialog>

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QPushButton;
class QSpinBox;

// Asks for the look of automatic subtitles: font, size, colours, word
// highlighting, the longest segment and the position on the canvas.
class AutoSubtitleDialog : public QDialog {
    Q_OBJECT
public:
    explicit AutoSubtitleDialog(QWidget* parent = nullptr);

    // The chosen look; the position is placed on a canvas of that height.
    SubtitleStyle style(int projectHeight) const;
    int longestSegment() const;

private:
    QPushButton* makeColorButton(QColor* color);

    QColor textColor = QColor(255, 255, 255, 255);
    QColor outlineColor = QColor(0, 0, 0, 255);
    QColor highlightColor = QColor(0, 255, 0, 255);
    QPushButton* textColorButton = nullptr;
    QPushButton* outlineColorButton = nullptr;
    QPushButton* highlightColorButton = nullptr;
    QFontComboBox* fontBox = nullptr;
    QSpinBox* sizeBox = nullptr;
    QCheckBox* highlightCheck = nullptr;
    QSpinBox* maxCharsBox = nullptr;
    QComboBox* positionBox = nullptr;
};
