#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Overlaps the making of export frames (decoding, composition, the sound
// mix) with their encoding: a worker thread fills a small ring of reused
// slots in frame order while the caller's thread takes them out in the same
// order. What the worker throws is thrown again where the caller takes its
// next frame, so errors end the job as if it ran on one thread.
class ExportFramePipeline {
public:
    struct AudioChunk {
        std::vector<std::uint8_t> bytes;
        std::int64_t pts = 0;
    };
    // One frame in the making; its buffers are kept from one use to the next.
    struct Slot {
        std::int64_t index = -1;
        std::vector<std::uint8_t> picture;
        std::vector<AudioChunk> audio;
        int audioChunks = 0;

        void addAudio(const std::uint8_t* bytes, int count, std::int64_t pts);
    };
    // Runs on the worker: prepares, fills slot after slot, then finishes.
    struct Stages {
        std::function<void()> begin;
        std::function<void(std::int64_t index, Slot& slot)> produce;
        // Also after a stop; receives the slot for what is left over.
        std::function<void(Slot& tail)> end;
    };

    explicit ExportFramePipeline(int depth = 2);
    ~ExportFramePipeline();
    ExportFramePipeline(const ExportFramePipeline&) = delete;
    ExportFramePipeline& operator=(const ExportFramePipeline&) = delete;

    void start(std::int64_t frameCount, Stages stages);
    // The next frame in order, or null once every frame was taken. Rethrows
    // what the worker threw.
    Slot* next();
    // Gives the slot next() returned back to the worker.
    void release(Slot* slot);
    // Stops the worker after the frame it is making and waits for it; the
    // tail then holds what its end stage left.
    void stop();
    // Waits for the worker to end on its own after the last frame was taken;
    // rethrows what it threw.
    void join();
    Slot& tail() { return leftOver; }

private:
    void work(std::int64_t frameCount);

    std::vector<Slot> ring;
    Slot leftOver;
    Stages stages;
    std::mutex mutex;
    std::condition_variable changed;
    std::int64_t produced = 0; // frames published so far
    std::int64_t consumed = 0; // frames given back so far
    std::int64_t taken = 0;    // frames handed out by next()
    std::int64_t total = 0;
    bool stopping = false;
    bool workerDone = false;
    std::exception_ptr failure;
    std::thread worker;
};
