#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QVariant>
#include <QWidget>

// Delivers one synthesized mouse event to a widget, as the window system
// would: a pressed button stays held, through the moves that follow, until
// its release. A move changes no button, so the button given with it is
// ignored.
namespace MouseEventsDetail {
constexpr char heldProperty[] = "heldMouseButtons";
}

inline void sendMouse(QWidget* widget, QEvent::Type type, QPointF pos, Qt::MouseButton button,
                      Qt::KeyboardModifiers modifiers = {}) {
    using MouseEventsDetail::heldProperty;
    Qt::MouseButtons held = Qt::MouseButtons::fromInt(widget->property(heldProperty).toInt());
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
        held |= button;
    else if (type == QEvent::MouseButtonRelease)
        held &= ~Qt::MouseButtons(button);
    widget->setProperty(heldProperty, held.toInt());
    const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : button;
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), changed, held, modifiers);
    QApplication::sendEvent(widget, &event);
}

// The button comes up over another window (a popup, a dialog): the widget
// gets no release, and its next move comes with the button up.
inline void releaseElsewhere(QWidget* widget, Qt::MouseButton button) {
    using MouseEventsDetail::heldProperty;
    const Qt::MouseButtons held = Qt::MouseButtons::fromInt(widget->property(heldProperty).toInt());
    widget->setProperty(heldProperty, (held & ~Qt::MouseButtons(button)).toInt());
}
