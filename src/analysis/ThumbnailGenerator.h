#pragma once

#include "analysis/WorkerQueue.h"

#include <QImage>
#include <QString>
#include <QThread>

#include <atomic>

struct ThumbRequest {
    int id = 0; // clip id for a timeline thumbnail, media id for a bin thumbnail
    bool isBin = false;
    QString path;      // file path or generated-media address
    double time = 0.0; // seconds into the media
};

// Makes small pictures of media on a thread of its own.
class ThumbnailGenerator : public QThread {
    Q_OBJECT
public:
    explicit ThumbnailGenerator(QObject* parent = nullptr);
    ~ThumbnailGenerator() override;

    void requestClipThumb(int clipId, const QString& mediaPath, double seconds);
    void requestBinThumb(int mediaId, const QString& mediaPath, double seconds);
    void clearQueue();
    // Drops pending timeline thumbnails only; bin thumbnails stay queued.
    void clearClipRequests();

    // The picture of the media at about the given time; null on failure.
    static QImage generate(const QString& path, double time);
    // What a file with streams but no usable picture shows.
    static QImage placeholder();

signals:
    // Each result names the path it was made from, so that a result of a
    // replaced project is told apart from one of the same id.
    void clipThumbnailReady(int clipIndex, QImage image, QString sourcePath);
    void binThumbnailReady(int mediaId, QImage image, QString sourcePath);

protected:
    void run() override;

private:
    static QImage generatedMediaPicture(const QString& path);
    static QImage decodedPicture(const QString& path, double time);

    WorkerQueue<ThumbRequest> m_queue;
    std::atomic_bool m_abort{false};
};
