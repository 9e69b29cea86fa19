#include "app/GestureInputGate.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

GestureInputGate::GestureInputGate(std::function<bool()> underWay, std::function<void()> mouseTakenAway,
                                   QObject* parent)
    : QObject(parent), underWay(std::move(underWay)), mouseTakenAway(std::move(mouseTakenAway)) {}

bool GestureInputGate::takesMouseAway(const QObject* watched, const QEvent* event) {
    switch (event->type()) {
    case QEvent::WindowBlocked:
    case QEvent::WindowDeactivate:
    case QEvent::UngrabMouse:
        return true;
    case QEvent::Show: {
        // A popup grabs the pointer; a modal window blocks the one dragged in.
        const auto* widget = qobject_cast<const QWidget*>(watched);
        return widget && widget->isWindow() &&
               (widget->windowType() == Qt::Popup || widget->windowModality() != Qt::NonModal);
    }
    default:
        return false;
    }
}

bool GestureInputGate::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    bool input = type == QEvent::KeyPress || type == QEvent::ShortcutOverride || type == QEvent::Shortcut;
    // Escape edits nothing: it only leaves the preview's edit mode.
    if (input && type != QEvent::Shortcut && static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape)
        input = false;
    if (!input && !takesMouseAway(watched, event))
        return false;
    if (!underWay())
        return false;
    if (!input) {
        mouseTakenAway();
        return false;
    }
    // An accepted override keeps the shortcut from firing; the key itself
    // is then swallowed as well.
    event->accept();
    return true;
}
