#pragma once

#include <QDialog>
#include <QMap>
#include <QString>

class QAction;
class QCheckBox;
class QTableWidget;

// Rebinds the key sequences of the main window's actions, restores the
// defaults and chooses whether the timeline snaps by default. Only OK
// changes anything: it refuses duplicate bindings, then applies and stores
// the table.
class ShortcutDialog : public QDialog {
    Q_OBJECT
public:
    ShortcutDialog(QMap<QString, QAction*>& actions, QWidget* parent = nullptr);

    bool getSnapByDefault() const;

    // The table, for the main window's tests and for keyboard-only use.
    QTableWidget* table() const { return m_table; }

public slots:
    void onOkClicked();
    void onResetClicked();

private:
    void fillTable();
    // The id of an earlier row bound to the same sequence as a later one,
    // with that row's id and the sequence; empty when the table has none.
    struct Conflict {
        QString sequence;
        QString firstId;
        QString secondId;
    };
    Conflict findConflict() const;
    void applyAndStore();

    QMap<QString, QAction*>& m_actions;
    QTableWidget* m_table = nullptr;
    QCheckBox* m_snapCheck = nullptr;
};
