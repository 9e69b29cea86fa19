/*
 * Shows the model's media and bin folders as a tree of two levels and turns keys, menus and drops
 * into model edits or signals. Items carry just a media id or a folder name, and the actions work
 * on those rather than on item pointers, because a rebuild deletes the items. A folder edit
 * changes the model first, then emits documentModified and calls refresh, which compares the model
 * with a snapshot of what is shown and rebuilds only on a difference. addMedia and updateThumbnail
 * can change a single item and update the snapshot with it, which spares the next refresh a
 * rebuild.
 */
#include "panels/MediaBinWidget.h"

#include "model/TimelineModel.h"
#include "panels/DragText.h"
#include "widgets/ShownText.h"
#include "widgets/Translator.h"

#include <QColorDialog>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDropEvent>
#include <QHash>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QTreeWidgetItemIterator>
#include <QUrl>

namespace {

// The user role of an item: a media id (0 or more) or the folder mark.
constexpr int kFolderRole = -2;
// Neither a media id nor the folder mark, so code that tests for those two passes such an item by.
constexpr int kIgnoredRole = -1;
// A folder item's whole name; its text is only the part that can show.
constexpr int kFolderNameRole = Qt::UserRole + 1;
const QSize kIconSize(100, 70);

// The conversion fails for an item without the role, and ok tells that apart from a real media id
// 0, which toInt would also return.
int roleOf(const QTreeWidgetItem* item) {
    const QVariant value = item->data(0, Qt::UserRole);
    bool ok = false;
    const int role = value.toInt(&ok);
    return ok ? role : kIgnoredRole;
}

bool isFolder(const QTreeWidgetItem* item) {
    return roleOf(item) == kFolderRole;
}

QString folderNameOf(const QTreeWidgetItem* item) {
    return item->data(0, kFolderNameRole).toString();
}

QIcon drawFolderIcon() {
    QPixmap pixmap(kIconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2a, 0x82, 0xda));
    // The body covers x 5 to 95 and y 20 to 65 of the 100 x 70 icon. The tab below reaches from y
    // 10 to 30, overlapping the body by 10, so the two read as one shape.
    painter.drawRoundedRect(QRectF(5, 20, 90, 45), 4, 4);
    painter.drawRoundedRect(QRectF(5, 10, 40, 20), 4, 4);
    return QIcon(pixmap);
}

QIcon drawBadge(const QColor& fill, const QString& text) {
    QPixmap pixmap(kIconSize);
    pixmap.fill(fill);
    QPainter painter(&pixmap);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, text);
    return QIcon(pixmap);
}

const QColor kOfflineFill(150, 40, 40);
const QColor kOfflineText(255, 100, 100);

} // namespace

// The three icons are drawn once and shared by the items, so a rebuild does not paint them again.
// They are pixmaps, which need the GUI application to exist before the widget does.
MediaBinWidget::MediaBinWidget(QWidget* parent)
    : QTreeWidget(parent), folderIcon(drawFolderIcon()),
      loadingBadge(drawBadge(Qt::black, QStringLiteral("LOADING"))),
      offlineBadge(drawBadge(kOfflineFill, QStringLiteral("OFFLINE"))) {
    setColumnCount(1);
    setHeaderHidden(true);
    setIconSize(kIconSize);
    setIndentation(15);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setStyleSheet(QStringLiteral(
        "QTreeWidget { background: #2b2b2b; border: none; color: white; }"
        "QTreeWidget::item { height: 75px; background: #333; border-radius: 4px; margin: 2px; padding: 2px; }"
        "QTreeWidget::item:selected { background: #555; border: 1px solid #d48806; }"));
}

MediaBinWidget::~MediaBinWidget() = default;

// Another model leads to a rebuild even if its media are equal, since refresh compares the pointer
// too. With null, refresh returns at once and leaves the items alone.
void MediaBinWidget::setModel(TimelineModel* m) {
    model = m;
    refresh();
}

// A new top-level media goes after the others, where a rebuild would put it:
// an import of thousands of files must not rebuild the bin for each.
void MediaBinWidget::addMedia(int mediaId) {
    const MediaSource* media = model ? model->findMedia(mediaId) : nullptr;
    const QTreeWidgetItem* last = topLevelItemCount() > 0 ? topLevelItem(topLevelItemCount() - 1) : nullptr;
    // With media 7 as the last top-level item, id 8 is appended, while id 5 or a second 7 goes
    // through refresh. So do unknown ids and media inside a folder, whose place is not the end of
    // the top level.
    const bool appends = media && media->folder.isEmpty() && (!last || isFolder(last) || roleOf(last) < mediaId);
    if (appends) {
        // The snapshot grows only if this media is the single one it lacks: with 4 shown, the
        // model must hold 5 and this must be the fifth. Otherwise it stays as it is and the next
        // refresh decides by comparing.
        addMediaItem(nullptr, *media);
        // Shown as a rebuild would show it: the next refresh has nothing to do for it.
        if (shownModel == model && shownMedia.size() == model->media.size() - 1 &&
            model->media.last().id == mediaId)
            shownMedia.append(shownMediaOf(*media));
    } else
        refresh();
}

// Appends at the end of the top level; folders come before media only because refresh adds the
// model's folders first.
QTreeWidgetItem* MediaBinWidget::addFolderItem(const QString& name) {
    auto* item = new QTreeWidgetItem(this);
    item->setText(0, ShownText::forList(name));
    item->setData(0, Qt::UserRole, kFolderRole);
    item->setData(0, kFolderNameRole, name);
    item->setIcon(0, folderIcon);
    return item;
}

// What the user chose and where the list stood, by media id and folder name,
// since the rebuild makes every item anew.
struct MediaBinWidget::KeptView {
    QSet<int> selectedMedia;
    QSet<QString> selectedFolders;
    int currentRole = kIgnoredRole;
    QString currentText;
    int vertical = 0;
    int horizontal = 0;

    // Media are matched by id, so a renamed or moved one stays selected. Folders have nothing but
    // their name, so a renamed one does not.
    bool wasSelected(const QTreeWidgetItem* item) const {
        const int role = roleOf(item);
        return role >= 0 ? selectedMedia.contains(role) : role == kFolderRole && selectedFolders.contains(folderNameOf(item));
    }
    // Without a current item the kept role is kIgnoredRole, which passes neither test, so no item
    // matches.
    bool wasCurrent(const QTreeWidgetItem* item) const {
        const int role = roleOf(item);
        return role == currentRole && (role >= 0 || (role == kFolderRole && folderNameOf(item) == currentText));
    }
};

MediaBinWidget::KeptView MediaBinWidget::keptView() const {
    KeptView view;
    for (const QTreeWidgetItem* item : selectedItems()) {
        const int role = roleOf(item);
        if (role >= 0)
            view.selectedMedia.insert(role);
        else if (role == kFolderRole)
            view.selectedFolders.insert(folderNameOf(item));
    }
    // For a media the text comes out empty, which does no harm because wasCurrent compares it for
    // folders only.
    if (const QTreeWidgetItem* item = currentItem()) {
        view.currentRole = roleOf(item);
        view.currentText = folderNameOf(item);
    }
    view.vertical = verticalScrollBar()->value();
    view.horizontal = horizontalScrollBar()->value();
    return view;
}

void MediaBinWidget::restoreView(const KeptView& view) {
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        // By default setCurrentItem also changes the selection, which would drop the items
        // reselected earlier in this loop; NoUpdate moves just the current item.
        if (view.wasCurrent(*it))
            setCurrentItem(*it, 0, QItemSelectionModel::NoUpdate);
        if (view.wasSelected(*it))
            (*it)->setSelected(true);
    }
    // The scroll range follows the new items only once they are laid out.
    executeDelayedItemsLayout();
    // Set last, as making an item current can scroll the view. A value beyond the new range is
    // clamped: 900 kept against a maximum of 600 ends at 600.
    verticalScrollBar()->setValue(view.vertical);
    horizontalScrollBar()->setValue(view.horizontal);
}

// Must cover everything addMediaItem draws from: a property shown there but absent here could
// change without refresh noticing. The cache key stands for the picture, so comparing two entries
// never compares pixels.
MediaBinWidget::ShownMedia MediaBinWidget::shownMediaOf(const MediaSource& media) {
    return {media.id,        media.name,           media.folder,
            media.isMissing, media.thumbnailReady, media.thumbnail.cacheKey()};
}

// Needs a model; refresh checks for null before calling.
QList<MediaBinWidget::ShownMedia> MediaBinWidget::shownMediaList() const {
    QList<ShownMedia> shown;
    shown.reserve(model->media.size());
    for (const MediaSource& media : std::as_const(model->media))
        shown.append(shownMediaOf(media));
    return shown;
}

void MediaBinWidget::refresh() {
    if (!model)
        return;
    QList<ShownMedia> nowShown = shownMediaList();
    // All three must match: the same media in another folder order still needs a rebuild, and so
    // does an equal table in another model.
    if (model == shownModel && model->binFolders == shownFolders && nowShown == shownMedia)
        return;
    shownModel = model;
    shownFolders = model->binFolders;
    shownMedia = std::move(nowShown);
    // The selection, scroll position and open folders live in the items and the view, so they must
    // be read before clear() deletes the items.
    const KeptView kept = keptView();
    QSet<QString> openFolders;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = topLevelItem(i);
        if (isFolder(item) && item->isExpanded())
            openFolders.insert(folderNameOf(item));
    }
    clear();

    QHash<QString, QTreeWidgetItem*> folderItems;
    for (const QString& name : std::as_const(model->binFolders))
        folderItems.insert(name, addFolderItem(name)); // a repeated name: the later item wins
    for (const MediaSource& media : std::as_const(model->media)) {
        QTreeWidgetItem* parent = nullptr;
        if (!media.folder.isEmpty()) {
            // A name missing from binFolders gives null, and its folder is then created at this
            // point, where later media of that folder find it. With folder A, media 1 at the top
            // level and media 2 in B, the order is A, 1, B.
            parent = folderItems.value(media.folder);
            if (!parent) // a folder only media name
                parent = folderItems.insert(media.folder, addFolderItem(media.folder)).value();
        }
        addMediaItem(parent, media);
    }

    // New items start collapsed. The folders are reopened before restoreView runs, because the
    // scroll range depends on which rows are open.
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        if (isFolder(item) && openFolders.contains(folderNameOf(item)))
            item->setExpanded(true);
    }
    restoreView(kept);
}

void MediaBinWidget::addMediaItem(QTreeWidgetItem* parent, const MediaSource& media) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, ShownText::forList(media.name));
    item->setData(0, Qt::UserRole, media.id);
    // Missing wins over a ready thumbnail. A thumbnail marked ready but null gets the loading
    // badge, like one that has not arrived.
    if (media.isMissing) {
        item->setIcon(0, offlineBadge);
        item->setForeground(0, QBrush(kOfflineText));
    } else if (media.thumbnailReady && !media.thumbnail.isNull()) {
        item->setIcon(0, QIcon(QPixmap::fromImage(media.thumbnail)));
    } else {
        item->setIcon(0, loadingBadge);
    }
}

void MediaBinWidget::updateThumbnail(int mediaId, const QImage& image) {
    if (!model)
        return;
    // The model is written first, since shownMediaOf reads the picture back from it. An id the
    // model does not know changes neither the model nor the snapshot.
    if (MediaSource* media = model->findMedia(mediaId)) {
        media->thumbnail = image;
        media->thumbnailReady = true;
        // The item shows the picture as a rebuild would, unless it is offline.
        for (ShownMedia& shown : shownMedia)
            if (shown.id == mediaId && !media->isMissing)
                shown = shownMediaOf(*media);
    }
    // The iterator also visits the media inside collapsed folders, and the search ends at the
    // first item with this id.
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        if (roleOf(*it) == mediaId) {
            (*it)->setIcon(0, QIcon(QPixmap::fromImage(image)));
            return;
        }
    }
}

// Counts only media selected themselves. A selected folder adds nothing here, unlike in
// selectedContent, so dragging a folder alone starts no drag.
QList<int> MediaBinWidget::selectedMediaIds() const {
    QList<int> ids;
    for (const QTreeWidgetItem* item : selectedItems()) {
        const int role = roleOf(item);
        if (role >= 0)
            ids << role;
    }
    return ids;
}

// An id can repeat: a folder holding media 3 and 4, selected together with item 3, yields 3 twice.
// moveMediaToFolder copes with that, as the second pass finds the folder already set.
MediaBinWidget::SelectedContent MediaBinWidget::selectedContent() const {
    SelectedContent content;
    for (const QTreeWidgetItem* item : selectedItems()) {
        const int role = roleOf(item);
        if (role >= 0) {
            content.mediaIds << role;
        } else if (role == kFolderRole) {
            // addFolderItem makes top-level items only, so the children of a folder are media and
            // their role is an id.
            for (int i = 0; i < item->childCount(); ++i)
                content.mediaIds << roleOf(item->child(i));
            content.folders << folderNameOf(item);
        }
    }
    return content;
}

void MediaBinWidget::createEmptyFolder() {
    if (!model)
        return;
    const QString name = QInputDialog::getText(this, Translator::tr("New Folder"), Translator::tr("Folder Name:"),
                                               QLineEdit::Normal, QString());
    // Cancelling gives an empty string and ends here as well. Trimming serves the test only: " A"
    // is stored with its blank, and "a" and "A" are two folders.
    if (name.trimmed().isEmpty() || model->binFolders.contains(name, Qt::CaseSensitive))
        return;
    model->binFolders.append(name);
    // Emitted after the model changed, so a receiver sees the new folder. If it refreshes the bin
    // itself, the call below finds no difference and returns.
    emit documentModified();
    refresh();
}

// A selected folder contributes its media, but no folder name is removed from the model.
void MediaBinWidget::groupSelectedItems() {
    if (!model || selectedItems().isEmpty())
        return;
    // Read the selection before the dialog: a rebuild while it is open would
    // leave the selected items behind.
    const SelectedContent selection = selectedContent();
    const QString name =
        QInputDialog::getText(this, Translator::tr("Group Media"), Translator::tr("Enter a name for the new Bin Folder:"),
                              QLineEdit::Normal, QString());
    if (name.trimmed().isEmpty())
        return;
    bool changed = false;
    // Naming an existing folder is allowed: the media join it, and the document counts as modified
    // only if at least one of them really moves.
    if (!model->binFolders.contains(name, Qt::CaseSensitive)) {
        model->binFolders.append(name);
        changed = true;
    }
    // The operator |= always runs the call; a short-circuiting || would skip the move whenever the
    // folder was new.
    changed |= moveMediaToFolder(selection.mediaIds, name);
    if (changed)
        emit documentModified();
    refresh();
}

// Needs a model, which the callers check. An empty folder name means the top level.
bool MediaBinWidget::moveMediaToFolder(const QList<int>& mediaIds, const QString& folder) {
    bool changed = false;
    for (int id : mediaIds) {
        MediaSource* media = model->findMedia(id);
        // Media already in the folder are passed over, so a drop onto their own folder does not
        // mark the document modified.
        if (media && media->folder != folder) {
            media->folder = folder;
            changed = true;
        }
    }
    return changed;
}

// Takes out the first entry of that name and leaves the media's own folder fields alone.
bool MediaBinWidget::removeFolderName(const QString& name) {
    const qsizetype index = model->binFolders.indexOf(name);
    if (index < 0)
        return false;
    model->binFolders.removeAt(index);
    return true;
}

void MediaBinWidget::deleteSelectedItems() {
    if (!model || selectedItems().isEmpty())
        return;
    // Names and ids, not items: the receiver rebuilds the bin.
    const SelectedContent selection = selectedContent();
    if (!selection.mediaIds.isEmpty()) {
        // The receiver may decline; when it deletes, the folders go in the
        // same undoable step, so that an undo puts them back where they were.
        emit deleteMediaRequested(selection.mediaIds, selection.folders);
        return;
    }
    // Only folders without media get here, since a single child would have put its id into
    // mediaIds. They are removed without asking the receiver.
    bool folderRemoved = false;
    for (const QString& folder : selection.folders)
        folderRemoved |= removeFolderName(folder);
    if (folderRemoved)
        emit documentModified();
    refresh();
}

void MediaBinWidget::askForSolidColor() {
    const QColor color =
        QColorDialog::getColor(Qt::black, this, QStringLiteral("Select Solid Color"), QColorDialog::ShowAlphaChannel);
    // A cancelled dialog returns an invalid colour, and then nothing is requested.
    if (color.isValid())
        emit createSolidColorRequested(color);
}

void MediaBinWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    const QTreeWidgetItem* item = itemAt(event->position().toPoint());
    if (!item) {
        emit importRequested();
        return;
    }
    // Read before the signal, and the item is not used after it, so a receiver may rebuild the
    // bin.
    const int role = roleOf(item);
    if (role >= 0)
        emit mediaDoubleClicked(role);
    QTreeWidget::mouseDoubleClickEvent(event);
}

// The keys handled here return without the base class, so the tree's own handling of them does not
// run as well.
void MediaBinWidget::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        deleteSelectedItems();
        return;
    }
    if (event->key() == Qt::Key_G && (event->modifiers() & Qt::ControlModifier)) {
        groupSelectedItems();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void MediaBinWidget::contextMenuEvent(QContextMenuEvent* event) {
    // The menu can live on the stack because exec blocks until it closes, and a chosen action runs
    // within that call.
    QMenu menu(this);
    menu.addAction(Translator::tr("Import Media..."), this, &MediaBinWidget::importRequested);
    menu.addSeparator();
    menu.addAction(Translator::tr("New Solid Color..."), this, &MediaBinWidget::askForSolidColor);
    menu.addAction(Translator::tr("New Transparent Object"), this, &MediaBinWidget::createTransparentRequested);
    menu.addSeparator();
    menu.addAction(Translator::tr("New Empty Folder"), this, &MediaBinWidget::createEmptyFolder);
    menu.addSeparator();
    // Both actions work on the selection and are left out without one; the methods check again
    // because the keys reach them too.
    if (!selectedItems().isEmpty()) {
        menu.addAction(Translator::tr("Group Selected (Ctrl+G)"), this, &MediaBinWidget::groupSelectedItems);
        menu.addSeparator();
        menu.addAction(Translator::tr("Delete (Del)"), this, &MediaBinWidget::deleteSelectedItems);
    }
    menu.exec(event->globalPos());
}

// Shared by the enter and move handlers so that both give the same answer for one drag.
bool MediaBinWidget::acceptsDrag(QDropEvent* event) const {
    const QMimeData* data = event->mimeData();
    return data->hasUrls() || (data->hasText() && DragText::kindOf(data->text()) == DragText::Kind::MediaIds);
}

void MediaBinWidget::dragEnterEvent(QDragEnterEvent* event) {
    if (acceptsDrag(event))
        event->acceptProposedAction();
    else
        QTreeWidget::dragEnterEvent(event);
}

// Qt asks again as the pointer moves, so accepting on entry alone would leave the later answers to
// the base view.
void MediaBinWidget::dragMoveEvent(QDragMoveEvent* event) {
    if (acceptsDrag(event))
        event->acceptProposedAction();
    else
        QTreeWidget::dragMoveEvent(event);
}

void MediaBinWidget::moveDroppedMedia(const QString& text, const QPoint& position) {
    if (!model)
        return;
    // Stays empty over blank space, which moves the media to the top level. Over a media item the
    // target is that item's folder, so dropping beside a media joins its group.
    QString target;
    if (const QTreeWidgetItem* item = itemAt(position)) {
        const int role = roleOf(item);
        if (role == kFolderRole) {
            target = folderNameOf(item);
        } else if (const MediaSource* media = role >= 0 ? model->findMedia(role) : nullptr) {
            target = media->folder;
        }
    }
    if (moveMediaToFolder(DragText::parseMediaIds(DragText::payloadOf(text)), target))
        emit documentModified();
    refresh();
}

// Only local files are kept: two files and a web link give one signal with two paths, and a web
// link alone gives none.
void MediaBinWidget::importDroppedUrls(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    if (!paths.isEmpty())
        emit filesDropped(paths);
}

void MediaBinWidget::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    // Tested before the URLs, so a drag carrying both moves media within the bin and imports
    // nothing.
    if (data->hasText() && DragText::kindOf(data->text()) == DragText::Kind::MediaIds) {
        moveDroppedMedia(data->text(), event->position().toPoint());
        event->acceptProposedAction();
    } else if (data->hasUrls()) {
        importDroppedUrls(data->urls());
        event->acceptProposedAction();
    } else {
        QTreeWidget::dropEvent(event);
    }
}

void MediaBinWidget::startDrag(Qt::DropActions) {
    const QList<int> ids = selectedMediaIds();
    if (ids.isEmpty())
        return;
    auto* data = new QMimeData;
    data->setText(DragText::mediaIdsText(ids));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // There is a first item because ids is not empty. With a mixed selection it may be a folder,
    // whose icon is then the picture.
    const QIcon icon = selectedItems().first()->icon(0);
    if (!icon.isNull())
        drag->setPixmap(icon.pixmap(kIconSize));
    // The returned action is ignored, so a move removes no items here; the bin follows the model
    // instead. A drop on the bin itself can rebuild it during this call, so no item is used
    // afterwards.
    drag->exec(Qt::CopyAction | Qt::MoveAction);
}
