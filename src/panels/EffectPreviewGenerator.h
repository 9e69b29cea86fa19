#pragma once

#include <QImage>
#include <QMutex>
#include <QQueue>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

class QOffscreenSurface;

// Renders the small animated pictures of the effects library on a thread and
// OpenGL context of its own: the GUI thread queues (entry id, time) requests
// and receives the pictures through previewReady. At most one request per id
// waits, so the newest time of a fast-moving hover wins.
class EffectPreviewGenerator : public QThread {
    Q_OBJECT

public:
    explicit EffectPreviewGenerator(QObject* parent = nullptr);
    // Stops the renderer (a picture being drawn is finished, queued requests
    // are dropped) and waits for it.
    ~EffectPreviewGenerator() override;

    // GUI thread: makes the surface once, then starts the thread unless it runs.
    void startGeneration();
    struct PreviewReq {
        QString id;
        double time = 0.0;
    };

    // Any thread: replaces the queued request of the same id.
    void requestPreview(const QString& id, double time);
    // The requests not yet taken, oldest first.
    QList<PreviewReq> pendingRequests() const;

signals:
    void previewReady(const QString& payload, const QImage& img);

protected:
    void run() override;

private:
    bool takeRequest(PreviewReq& request);

    QOffscreenSurface* surface = nullptr;
    mutable QMutex mutex;
    QWaitCondition condition;
    QQueue<PreviewReq> queue;
    std::atomic_bool abort{false};
};
