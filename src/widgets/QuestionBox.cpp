#include "widgets/QuestionBox.h"

#include <QEvent>
#include <QPushButton>

namespace {

// A dialog makes its focused auto-default button the default one, and a
// button box makes its first accepting button ("Save") the default one when
// it is shown. The box's own show event comes after its children's, so
// clearing both there leaves no default button.
class NoDefaultButton : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            for (QPushButton* button : watched->findChildren<QPushButton*>()) {
                button->setAutoDefault(false);
                button->setDefault(false);
            }
        }
        return false;
    }
};

} // namespace

QMessageBox::StandardButton QuestionBox::ask(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                             const QString& text, QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton escape) {
    QMessageBox box(icon, title, text, buttons, parent);
    NoDefaultButton noDefault;
    box.installEventFilter(&noDefault);
    if (escape != QMessageBox::NoButton)
        box.setEscapeButton(escape);
    box.exec();
    return box.standardButton(box.clickedButton());
}
