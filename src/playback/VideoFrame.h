#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// One decoded or generated 8-bit RGBA picture, rows from the top. Created
// whole by its producer, then only read: decoder queues, the frame cache,
// the last-frame map and render layers may hold it at once.
struct VideoFrame {
    std::vector<std::uint8_t> pixels;
    // Generated frames share one picture between all frames of identical content.
    std::shared_ptr<const std::vector<std::uint8_t>> sharedPixels;
    int width = 0;  // always even
    int height = 0; // always even
    int stride = 0; // width * 4
    double pts = 0.0;
    bool valid = false;
    bool accurate = false;
    bool draft = false;
    // Same non-zero value, same picture: the hash of a generator's content, or
    // for decoded and loaded pictures an identity of their own (newIdentity),
    // shared by the copies a still or looping picture hands out.
    std::uint64_t contentHash = 0;

    static std::uint64_t newIdentity() {
        static std::atomic<std::uint64_t> next{1};
        return next.fetch_add(1);
    }

    // The picture: the shared one when set, else the frame's own.
    const std::uint8_t* data() const { return sharedPixels ? sharedPixels->data() : pixels.data(); }
    std::size_t byteSize() const { return sharedPixels ? sharedPixels->size() : pixels.size(); }
};

using VideoFramePtr = std::shared_ptr<const VideoFrame>;
