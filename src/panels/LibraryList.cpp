/*
 * Stateless helpers that dress a QListWidget as a tile library: the list itself carries
 * everything, and rows appear in the order they are appended. A header is an ordinary row told
 * apart from tiles only by its empty item flags, which is how fitHeaders finds the rows to widen
 * after a resize.
 */
#include "panels/LibraryList.h"

#include <QDrag>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>

namespace {
constexpr int headerHeight = 35;
constexpr int headerMargin = 25;
// Used only while a list is built before the panel has a real width.
constexpr int fallbackHeaderWidth = 300;
} // namespace

void LibraryList::setUp(QListWidget* list) {
    list->setViewMode(QListView::IconMode);
    list->setIconSize(tileSize);
    list->setResizeMode(QListView::Adjust);
    list->setSpacing(10);
    list->setDragEnabled(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setStyleSheet(QStringLiteral(
        "QListWidget { background: #2b2b2b; border: none; color: white; padding: 10px; }"
        "QListWidget::item { background: #333; border-radius: 4px; padding: 5px; }"
        "QListWidget::item:selected { background: #555; border: 1px solid #2a82da; }"));
}

QListWidgetItem* LibraryList::addHeader(QListWidget* list, const QString& text) {
    auto* header = new QListWidgetItem(list);
    header->setFlags(Qt::NoItemFlags);
    header->setBackground(QBrush(Qt::transparent));
    // A viewport 640 wide gives a header of 615; one 120 wide gives 95, which is below the limit
    // of 100, so the fallback of 300 is used.
    const int width = list->viewport()->width() - headerMargin;
    header->setSizeHint(QSize(width > 99 ? width : fallbackHeaderWidth, headerHeight));
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    label->setStyleSheet(QStringLiteral("color: #a0a0a0; font-weight: bold; font-size: 11px; padding-bottom: 4px; "
                                        "border-bottom: 1px solid #444; background: transparent;"));
    list->setItemWidget(header, label);
    return header;
}

// A null item is no header. A tile whose flags were all cleared would count as one and be
// stretched by fitHeaders.
bool LibraryList::isHeader(const QListWidgetItem* item) {
    return item && item->flags() == Qt::NoItemFlags;
}

void LibraryList::addEntries(QListWidget* list, const QList<Entry>& entries) {
    if (entries.isEmpty())
        return;
    QStringList names;
    names.reserve(entries.size());
    for (const Entry& entry : entries)
        names.append(entry.name);
    // Taken before the insertion, so that entry i is found at row first + i: after one header,
    // three entries land on rows 1 to 3. This relies on the list not being sorted.
    const int first = list->count();
    list->addItems(names);
    for (int i = 0; i < entries.size(); ++i) {
        QListWidgetItem* item = list->item(first + i);
        item->setIcon(entries[i].icon);
        item->setData(Qt::TextAlignmentRole, int(Qt::AlignHCenter | Qt::AlignBottom));
        // Applied last, so an entry's own data can replace the icon or alignment set above.
        for (auto it = entries[i].data.cbegin(); it != entries[i].data.cend(); ++it)
            item->setData(it.key(), it.value());
    }
}

void LibraryList::fitHeaders(QListWidget* list) {
    // At a viewport width of 25 or less nothing is left for a header, and the old size hints stay.
    const int width = list->viewport()->width() - headerMargin;
    if (width <= 0)
        return;
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        if (isHeader(item))
            item->setSizeHint(QSize(width, headerHeight));
    }
}

void LibraryList::dragEntry(QListWidget* list, const QString& text, const QIcon& icon) {
    auto* mime = new QMimeData;
    mime->setText(text);
    // The drag takes ownership of the mime data, and Qt deletes the drag object itself once it is
    // over.
    auto* drag = new QDrag(list);
    drag->setMimeData(mime);
    // An icon may return a picture smaller than asked for, so the hot spot is computed from the
    // real size; a full tile gives (80, 45).
    const QPixmap picture = icon.pixmap(tileSize, QIcon::Normal, QIcon::Off);
    drag->setPixmap(picture);
    drag->setHotSpot(QPoint(picture.width() / 2, picture.height() / 2));
    drag->exec(Qt::CopyAction);
}
