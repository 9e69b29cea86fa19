#pragma once

#include "analysis/WorkerQueue.h"

#include <QString>
#include <QThread>

#include <atomic>

struct MediaFileRequest {
    int mediaId = 0;
    QString path;
};

// A thread that works through requests for whole media files, one at a time
// in the order they came. The derived class starts the thread at the end of
// its constructor and stops it first thing in its destructor, so process()
// never runs on a half-built or half-destroyed object.
class MediaFileWorker : public QThread {
    Q_OBJECT
public:
    // Drops every pending request; the file in progress is finished.
    void clearQueue();

protected:
    explicit MediaFileWorker(QObject* parent);

    void enqueue(int mediaId, const QString& path);
    // Ends the loop, abandoning the file in progress, and waits for the thread.
    void stop();
    // Set once stop() begins; long readers poll it.
    const std::atomic_bool& abortFlag() const { return m_abort; }

    // Runs on the worker thread for each request.
    virtual void process(const MediaFileRequest& request) = 0;

private:
    void run() final;

    WorkerQueue<MediaFileRequest> m_queue;
    std::atomic_bool m_abort{false};
};
