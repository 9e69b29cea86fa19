#pragma once

#include <QIcon>
#include <QSize>
#include <QString>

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
    // After the list was resized: the headers follow the viewport's width.
    static void fitHeaders(QListWidget* list);

    // Drags the text with the icon as its 160 x 90 picture, copy only.
    static void dragEntry(QListWidget* list, const QString& text, const QIcon& icon);
};
