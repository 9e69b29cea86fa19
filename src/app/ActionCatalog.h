#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The editor's commands that have a menu entry or a keyboard shortcut: the
// untranslated id (key of the shortcut settings), the English text shown
// (translated when the action is made) and the default key sequence.
namespace ActionCatalog {

struct Entry {
    QString id;
    QString text;
    QString defaultShortcut; // portable key-sequence text; empty = none
    bool checkable = false;  // checkable actions start checked
};

const QList<Entry>& entries();

// Menu layouts as action ids; "-" is a separator. "Exit" is the menu's own
// action, not one of the entries.
inline const QString kSeparator = QStringLiteral("-");
inline const QString kExit = QStringLiteral("Exit");
QStringList fileMenu();
QStringList editMenu();
QStringList playbackMenu();

// The dock titles in the order of the Window menu.
QStringList dockTitles();

} // namespace ActionCatalog
