#pragma once

#include "analysis/WorkerQueue.h"

#include <QSize>
#include <QString>
#include <QThread>

#include <atomic>

struct ProxyRequest {
    int mediaId = 0;
    QString path;
};

// Makes an intra-only MJPEG copy of a video's first picture stream, at most
// 1280 pixels wide, that decodes and seeks cheaply during editing.
class ProxyGenerator : public QThread {
    Q_OBJECT
public:
    explicit ProxyGenerator(QObject* parent = nullptr);
    ~ProxyGenerator() override;

    // Paths of stills and audio files are not queued.
    void requestProxy(int mediaId, const QString& path);
    void clearQueue();
    static bool acceptsPath(const QString& path);

    // The proxy's path, or empty when none was made.
    static QString generateProxy(const ProxyRequest& request, const std::atomic_bool* abort = nullptr);
    // Output size for a source picture: at most 1280 wide, even sides.
    static QSize proxySize(int width, int height);

signals:
    void proxyReady(int mediaId, QString proxyPath, QString sourcePath);

protected:
    void run() override;

private:
    WorkerQueue<ProxyRequest> m_queue;
    std::atomic_bool m_abort{false};
};
