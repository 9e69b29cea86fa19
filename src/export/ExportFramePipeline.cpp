/*
 * Passes frames in order from one worker thread to one consuming thread through a ring of reused
 * slots. Counters under one mutex decide who may touch a slot: the worker waits while the ring is
 * full, the consumer while nothing new is published. The calls go start(), then next() and
 * release() in turn, then join(), with stop() before it to end early; the tail is read after that.
 */
#include "export/ExportFramePipeline.h"

#include <algorithm>

void ExportFramePipeline::Slot::addAudio(const std::uint8_t* bytes, int count, std::int64_t pts) {
    // Entries past audioChunks keep their buffers from earlier frames, so a new one is added only
    // when all are in use.
    if (audioChunks == int(audio.size()))
        audio.emplace_back();
    AudioChunk& chunk = audio[std::size_t(audioChunks++)];
    chunk.bytes.assign(bytes, bytes + count);
    chunk.pts = pts;
}

ExportFramePipeline::ExportFramePipeline(int depth) : ring(std::size_t(std::max(1, depth))) {}

ExportFramePipeline::~ExportFramePipeline() {
    stop();
}

void ExportFramePipeline::start(std::int64_t frameCount, Stages workerStages) {
    stages = std::move(workerStages);
    total = frameCount;
    worker = std::thread([this, frameCount] { work(frameCount); });
}

void ExportFramePipeline::work(std::int64_t frameCount) {
    try {
        if (stages.begin)
            stages.begin();
        for (std::int64_t i = 0; i < frameCount; ++i) {
            {
                std::unique_lock lock(mutex);
                // A slot is free once the frame that used it before was given back.
                changed.wait(lock, [&] { return stopping || i - consumed < std::int64_t(ring.size()); });
                if (stopping)
                    break;
            }
            Slot& slot = ring[std::size_t(i % std::int64_t(ring.size()))];
            slot.index = i;
            slot.audioChunks = 0;
            stages.produce(i, slot);
            {
                std::lock_guard lock(mutex);
                produced = i + 1;
            }
            changed.notify_all();
        }
        leftOver.audioChunks = 0;
        if (stages.end)
            stages.end(leftOver);
    } catch (...) {
        std::lock_guard lock(mutex);
        failure = std::current_exception();
    }
    {
        std::lock_guard lock(mutex);
        workerDone = true;
    }
    changed.notify_all();
}

ExportFramePipeline::Slot* ExportFramePipeline::next() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return produced > taken || workerDone; });
    // A failure is thrown ahead of frames published but not yet taken, and cleared so that join()
    // does not throw it again.
    if (failure) {
        std::exception_ptr error = failure;
        failure = nullptr;
        std::rethrow_exception(error);
    }
    if (taken >= produced || taken >= total)
        return nullptr;
    return &ring[std::size_t(taken++ % std::int64_t(ring.size()))];
}

// The pointer is unused: only the count moves, so slots must come back in the order they were
// taken.
void ExportFramePipeline::release(Slot*) {
    {
        std::lock_guard lock(mutex);
        ++consumed;
    }
    changed.notify_all();
}

void ExportFramePipeline::stop() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    if (worker.joinable())
        worker.join();
}

void ExportFramePipeline::join() {
    if (worker.joinable())
        worker.join();
    std::lock_guard lock(mutex);
    if (failure) {
        std::exception_ptr error = failure;
        failure = nullptr;
        std::rethrow_exception(error);
    }
}
