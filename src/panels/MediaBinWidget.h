#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QStringList>
#include <QWidget>

struct TimelineModel;

// The media bin: the project's media and bin folders. Asks the main window
// for imports, generated media and deletions through its signals.
class MediaBinWidget : public QWidget {
    Q_OBJECT

public:
    explicit MediaBinWidget(QWidget* parent = nullptr);
    ~MediaBinWidget() override;

    // Stores the model (owned by the main window) and refreshes.
    void setModel(TimelineModel* model);
    void addMedia(int mediaId);

signals:
    void importRequested();
    void filesDropped(QStringList paths);
    void createSolidColorRequested(QColor color);
    void createTransparentRequested();
    void deleteMediaRequested(QList<int> mediaIds);
    void mediaDoubleClicked(int mediaId);

public slots:
    // Rebuilds the bin's items from the model's media table and folders.
    void refresh();

private:
    TimelineModel* model = nullptr;
};
