#pragma once

#include <QHash>
#include <QIcon>
#include <QList>
#include <QSize>
#include <QString>
#include <QVariant>

class QListWidget;
class QListWidgetItem;

// What the library panels' lists share: the tile view and its style, the
// section headers that span the list, and the drag of one entry as text.
class LibraryList {
public:
    static inline const QSize tileSize{160, 90};

    // Icon view of 160 x 90 tiles laid out again on every resize, dragging on.
    static void setUp(QListWidget* list);

    // A header row: not selectable, not draggable, as wide as the viewport.
    static QListWidgetItem* addHeader(QListWidget* list, const QString& text);
    static bool isHeader(const QListWidgetItem* item);

    // One tile: its caption under the icon and the data of its roles.
    struct Entry {
        QString name;
        QIcon icon;
        QHash<int, QVariant> data;
    };
    // Appends the tiles as one insertion: a list on screen lays itself out
    // again at every insertion, which one item at a time costs the square of
    // their number.
    static void addEntries(QListWidget* list, const QList<Entry>& entries);
    // After the list was resized: the headers follow the viewport's width.
    static void fitHeaders(QListWidget* list);

    // Drags the text with the icon as its 160 x 90 picture, copy only.
    static void dragEntry(QListWidget* list, const QString& text, const QIcon& icon);
};
