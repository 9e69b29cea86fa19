#pragma once

#include <algorithm>
#include <cstddef>

// How much memory the preview may hold in decoded pictures: three quarters
// for the frame cache, the rest for the decoders' queues, at most a
// sixteenth for each (a 1080p RGBA picture is 8 MB, so counts alone let a few
// tracks exhaust a machine). The counts of the cache and the queues stay as
// upper limits. However many clips overlap, no more decoders (each with its
// threads) are open than can each queue two pictures of the project's size.
struct PlaybackMemory {
    static constexpr const char* kSettingKey = "Settings/PlaybackMemoryMB";
    // Leaves room for the editor, its decoders and the system on an 8 GB machine.
    static constexpr long long kDefaultMiB = 1024;
    static constexpr long long kMinimumMiB = 64;

    std::size_t budgetBytes = std::size_t(kDefaultMiB) << 20;

    static PlaybackMemory fromMiB(long long mib) {
        return PlaybackMemory{std::size_t(std::max(mib, kMinimumMiB)) << 20};
    }
    std::size_t cacheBytes() const { return budgetBytes / 4 * 3; }
    std::size_t queueBytes() const { return budgetBytes / 16; }
    // What all the decoders' queues hold together.
    std::size_t queuesBytes() const { return budgetBytes - cacheBytes(); }

    static constexpr std::size_t kPicturesPerQueue = 2;
    // Even for tiny pictures: every decoder runs threads of its own.
    static constexpr std::size_t kMostDecoders = 64;
    std::size_t decoderLimit(std::size_t pictureBytes) const {
        const std::size_t perDecoder = std::max<std::size_t>(1, kPicturesPerQueue * pictureBytes);
        return std::clamp<std::size_t>(queuesBytes() / perDecoder, 1, kMostDecoders);
    }
};
