#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <deque>
#include <optional>

// The request queue every background worker shares: first in, first out,
// guarded by one mutex that is never held while a job runs.
template <typename Request> class WorkerQueue {
public:
    void push(const Request& request) {
        QMutexLocker lock(&m_mutex);
        m_queue.push_back(request);
        m_condition.wakeOne();
    }

    // Drops every pending request; the job in progress is not affected.
    void clear() {
        QMutexLocker lock(&m_mutex);
        std::deque<Request>().swap(m_queue);
    }

    // Drops the pending requests that match; the others keep their order.
    template <typename Predicate> void removeIf(Predicate matches) {
        QMutexLocker lock(&m_mutex);
        std::erase_if(m_queue, matches);
    }

    // Blocks until a request arrives or abort is set; empty on abort.
    std::optional<Request> waitForNext(const std::atomic_bool& abort) {
        QMutexLocker lock(&m_mutex);
        while (m_queue.empty() && !abort.load())
            m_condition.wait(&m_mutex);
        if (abort.load())
            return std::nullopt;
        Request request = m_queue.front();
        m_queue.pop_front();
        return request;
    }

    // Wakes the worker so that it sees the abort flag.
    void wakeAll() {
        QMutexLocker lock(&m_mutex);
        m_condition.wakeAll();
    }

    int size() const {
        QMutexLocker lock(&m_mutex);
        return int(m_queue.size());
    }

private:
    mutable QMutex m_mutex;
    QWaitCondition m_condition;
    std::deque<Request> m_queue;
};
