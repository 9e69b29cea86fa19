#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// The shell's questions. None of their buttons is a default one, not even the
// focused button, so Enter answers nothing: the user has to pick an answer.
class QuestionBox {
public:
    // Shows the question modally and returns the button clicked; NoButton
    // when the box was closed without one.
    static QMessageBox::StandardButton ask(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                           const QString& text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton escape = QMessageBox::NoButton);
};
