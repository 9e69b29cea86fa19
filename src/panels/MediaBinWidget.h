#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QStringList>
#include <QTreeWidget>


struct MediaSource;
struct TimelineModel;

// The media bin: a view of the project's media and bin folders, rebuilt from
// the model whenever something changed. Folder edits go straight into the
// model; adding and removing media is asked of the main window through the
// signals.
class MediaBinWidget : public QTreeWidget {
    Q_OBJECT

public:
    explicit MediaBinWidget(QWidget* parent = nullptr);
    ~MediaBinWidget() override;

    // Stores the model (owned by the main window) and refreshes.
    void setModel(TimelineModel* model);
    void addMedia(int mediaId);
    // Stores the bin picture on the media entry and shows it on its item.
    void updateThumbnail(int mediaId, const QImage& image);
    void groupSelectedItems();
    void deleteSelectedItems();

signals:
    void importRequested();
    void filesDropped(QStringList paths);
    void createSolidColorRequested(QColor color);
    void createTransparentRequested();
    // folders: the selected folders, which go once their media are deleted.
    void deleteMediaRequested(QList<int> mediaIds, QStringList folders);
    void mediaDoubleClicked(int mediaId);
    // The bin changed folders or moved media in the model; these edits do
    // not go through the undo stack, so the document must be marked by hand.
    void documentModified();

public slots:
    // Rebuilds the bin's items from the model's media table and folders.
    void refresh();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    // A rebuild keeps the selection, the current item and the scroll position.
    struct KeptView;
    KeptView keptView() const;
    void restoreView(const KeptView& view);
    void createEmptyFolder();
    void askForSolidColor();
    QTreeWidgetItem* addFolderItem(const QString& name);
    // The media's item under parent (the top level when null).
    void addMediaItem(QTreeWidgetItem* parent, const MediaSource& media);
    // The selected media ids, and the names of the selected folders.
    struct SelectedContent {
        QList<int> mediaIds; // in selection order, a folder's media in its place
        QStringList folders;
    };
    SelectedContent selectedContent() const;
    QList<int> selectedMediaIds() const;
    bool acceptsDrag(QDropEvent* event) const;
    // Moves the media of a "mediaids" drag text into the folder under the point.
    void moveDroppedMedia(const QString& text, const QPoint& position);
    void importDroppedUrls(const QList<QUrl>& urls);
    // Both return whether the model changed; unknown ids are skipped.
    bool moveMediaToFolder(const QList<int>& mediaIds, const QString& folder);
    bool removeFolderName(const QString& name);

    // What the last rebuild showed: most undo steps change no media, and
    // rebuilding the whole bin at each would cost every step the bin's size.
    struct ShownMedia {
        int id = -1;
        QString name;
        QString folder;
        bool missing = false;
        bool thumbnailReady = false;
        qint64 thumbnailKey = 0;
        friend bool operator==(const ShownMedia&, const ShownMedia&) = default;
    };
    static ShownMedia shownMediaOf(const MediaSource& media);
    QList<ShownMedia> shownMediaList() const;

    TimelineModel* model = nullptr;
    const TimelineModel* shownModel = nullptr;
    QStringList shownFolders;
    QList<ShownMedia> shownMedia;
    QIcon folderIcon;
    QIcon loadingBadge;
    QIcon offlineBadge;
};
