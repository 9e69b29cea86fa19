#include "export/RowBandWorkers.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

QThreadPool& helpers() {
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        return true;
    }();
    (void)configured;
    return pool;
}

// What the caller and its helpers share. Helpers that start after the last
// band was taken only look at the counters, so the state outlives the call
// (it is shared) while the bands and the work are touched only by threads
// that took a band, which the caller waits for.
struct Progress {
    const std::vector<RowBandWorkers::Band>* bands = nullptr;
    const RowBandWorkers::Work* work = nullptr;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::mutex mutex;
    std::condition_variable allDone;
};

void takeBands(Progress& progress) {
    for (;;) {
        const std::size_t band = progress.next.fetch_add(1);
        if (band >= progress.count)
            return;
        const RowBandWorkers::Band& rows = (*progress.bands)[band];
        (*progress.work)(band, rows.first, rows.second);
        if (progress.done.fetch_add(1) + 1 == progress.count) {
            std::lock_guard lock(progress.mutex);
            progress.allDone.notify_all();
        }
    }
}

} // namespace

int RowBandWorkers::helperCount() {
    return helpers().maxThreadCount();
}

void RowBandWorkers::run(const std::vector<Band>& bands, const Work& work) {
    if (bands.empty())
        return;
    auto progress = std::make_shared<Progress>();
    progress->bands = &bands;
    progress->work = &work;
    progress->count = bands.size();
    const int helping = std::min(helperCount(), int(bands.size()) - 1);
    for (int i = 0; i < helping; ++i)
        helpers().start([progress] { takeBands(*progress); });
    takeBands(*progress);
    std::unique_lock lock(progress->mutex);
    progress->allDone.wait(lock, [&] { return progress->done.load() == progress->count; });
}
