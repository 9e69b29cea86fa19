#pragma once

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStringList>
#include <QTimer>

// Answers the next popup menu: records its entries ("-" for a separator),
// the entries and ticks of its submenus, closes it and triggers the entry
// named `choose` (none: only closes). Create it before the press that opens
// the menu; the menu runs in its own event loop, where this polls.
class PopupMenuChooser : public QObject {
public:
    explicit PopupMenuChooser(QString choose = {}) : m_choose(std::move(choose)) {
        m_poll.setInterval(10);
        connect(&m_poll, &QTimer::timeout, this, &PopupMenuChooser::poll);
        m_poll.start();
    }

    QStringList entries;
    QStringList submenu;
    QStringList ticked;
    bool chosen = false;

private:
    static QAction* find(QMenu* menu, const QString& text) {
        for (QAction* action : menu->actions()) {
            if (action->text() == text)
                return action;
            if (action->menu())
                if (QAction* inner = find(action->menu(), text))
                    return inner;
        }
        return nullptr;
    }

    void poll() {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        m_poll.stop();
        for (QAction* action : menu->actions()) {
            entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
            if (!action->menu())
                continue;
            for (QAction* inner : action->menu()->actions()) {
                submenu << inner->text();
                if (inner->isChecked())
                    ticked << inner->text();
            }
        }
        QAction* action = m_choose.isEmpty() ? nullptr : find(menu, m_choose);
        menu->close();
        if (action) {
            chosen = true;
            action->trigger();
        }
    }

    QString m_choose;
    QTimer m_poll;
};
