#pragma once

#include "model/TextProperties.h"

#include <QColor>
#include <QDialog>

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QPushButton;
class QTextEdit;
class ScrubbingSpinBox;

// The modal form in which a text title is written and styled. It edits the
// part of a TextProperties that has a control; every other field (vertical
// position, highlighting, timed words, shadow offsets) comes back at its
// default from getProperties.
class TextEditorDialog : public QDialog {
    Q_OBJECT

public:
    explicit TextEditorDialog(QWidget* parent = nullptr);
    ~TextEditorDialog() override;

    void setProperties(const TextProperties& props);
    TextProperties getProperties() const;

    // Paints the button with the colour, alpha included.
    static void updateColorButton(QPushButton* button, const QColor& color);

private slots:
    void onColorBtnClicked();
    void onOutlineColorBtnClicked();
    void onShadowColorBtnClicked();

private:
    QPushButton* makeColorButton(const char* objectName);
    ScrubbingSpinBox* makeScrubField(const char* objectName, double minimum, double maximum, int decimals,
                                     double value);
    void buildControls();
    void buildLayout();
    // Asks for a colour; keeps the old one when the colour dialog is cancelled.
    void chooseColor(QColor& color, QPushButton* button, const QString& title);
    void setFontFamily(const QString& family);

    QColor textColor{255, 255, 255, 255};
    QColor outlineColor{0, 0, 0, 255};
    QColor shadowColor{0, 0, 0, 150};

    QTextEdit* textEdit = nullptr;
    QFontComboBox* fontCombo = nullptr;
    ScrubbingSpinBox* sizeSpin = nullptr;
    QPushButton* colorButton = nullptr;
    QCheckBox* boldCheck = nullptr;
    QCheckBox* italicCheck = nullptr;
    QComboBox* alignCombo = nullptr;
    QCheckBox* outlineCheck = nullptr;
    QPushButton* outlineColorButton = nullptr;
    ScrubbingSpinBox* outlineWidthSpin = nullptr;
    QCheckBox* shadowCheck = nullptr;
    QPushButton* shadowColorButton = nullptr;
    QComboBox* animCombo = nullptr;
    ScrubbingSpinBox* speedSpin = nullptr;
};
