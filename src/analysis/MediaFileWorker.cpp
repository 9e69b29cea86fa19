/*
 * Works through queued requests on one thread; stop() sets the abort flag before waking the queue,
 * so the woken loop can see it.
 */
#include "analysis/MediaFileWorker.h"

MediaFileWorker::MediaFileWorker(QObject* parent) : QThread(parent) {}

void MediaFileWorker::clearQueue() {
    m_queue.clear();
}

void MediaFileWorker::enqueue(int mediaId, const QString& path) {
    m_queue.push({mediaId, path});
}

void MediaFileWorker::stop() {
    m_abort = true;
    m_queue.wakeAll();
    wait();
}

void MediaFileWorker::run() {
    while (const auto request = m_queue.waitForNext(m_abort))
        process(*request);
}
