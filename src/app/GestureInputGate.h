#pragma once

#include <QObject>

#include <functional>

class QEvent;

// Watches the whole application while a drag runs. Keys and shortcuts
// (Escape aside) do nothing then, so no action edits the project under the
// drag; and when
// something takes the mouse away from the dragging widget (a popup or a
// modal window opens, the window is blocked or deactivated) the drag is
// ended at once instead of waiting for a release that will never come.
class GestureInputGate : public QObject {
    Q_OBJECT

public:
    // `underWay` answers whether a drag runs; `mouseTakenAway` ends it.
    GestureInputGate(std::function<bool()> underWay, std::function<void()> mouseTakenAway,
                     QObject* parent = nullptr);

    // Events that take the mouse from a widget whose button is held.
    static bool takesMouseAway(const QObject* watched, const QEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool()> underWay;
    std::function<void()> mouseTakenAway;
};
