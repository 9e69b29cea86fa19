#pragma once

#include <algorithm>
#include <cstddef>

// How much memory the preview may hold in decoded pictures: three quarters
// for the frame cache, a sixteenth for each decoder's queue (a 1080p RGBA
// picture is 8 MB, so counts alone let a few tracks exhaust a machine). The
// counts of the cache and the queues stay as upper limits.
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
};
