#pragma once

#include "playback/VideoFrame.h"

#include <cstddef>
#include <limits>
#include <list>
#include <map>
#include <mutex>

// Thread-safe least-recently-used store of decoded frames, keyed by a decoder
// key (the media id, or media id + 1000000 for optical-flow renders) and the
// frame's media time. Look-ups accept a tolerance so that the render tick can
// reuse a frame decoded ahead of the playhead without asking the decoder again.
// It is bounded by the number of entries and by the bytes of their pictures
// (a picture shared by several entries counts once).
class FrameCache {
public:
    struct CacheKey {
        int mediaId = 0;
        double time = 0.0;
        friend bool operator<(const CacheKey& a, const CacheKey& b) {
            return a.mediaId != b.mediaId ? a.mediaId < b.mediaId : a.time < b.time;
        }
    };
    struct CacheEntry {
        int mediaId = 0;
        double time = 0.0;
        VideoFramePtr frame;
    };

    explicit FrameCache(std::size_t capacity);
    ~FrameCache();
    FrameCache(const FrameCache&) = delete;
    FrameCache& operator=(const FrameCache&) = delete;

    // The most recently used entry of the key within the tolerance (not the closest).
    bool get(int key, double time, double tolerance, VideoFramePtr& out);
    // The entry of the key closest to time within the tolerance; ties go to the more recent.
    bool getNearest(int key, double time, double tolerance, VideoFramePtr& out);
    // Stores or replaces the entry of that exact key; a new key into a full cache evicts one entry.
    void put(int key, double time, VideoFramePtr frame);
    void clearMedia(int key);
    void clearAll();
    void setCapacity(std::size_t capacity);
    // The most picture bytes kept; the most recent entry is kept even when it alone exceeds it.
    void setByteLimit(std::size_t bytes);
    std::size_t byteLimit() const;
    // How many pictures of frameBytes each the cache keeps at once.
    std::size_t framesFitting(std::size_t frameBytes) const;

    std::size_t size() const;
    std::size_t bytes() const;

private:
    using Entries = std::list<CacheEntry>;

    void touch(Entries::iterator entry);
    void evictLeastRecent();
    void trimToByteLimit();
    void countBytes(const VideoFramePtr& frame);
    void uncountBytes(const VideoFramePtr& frame);

    mutable std::mutex mutex;
    std::size_t capacity;
    std::size_t maxBytes = std::numeric_limits<std::size_t>::max();
    std::size_t heldBytes = 0;
    // Shared pictures (stills, generated frames) and how many entries use each.
    std::map<const void*, std::size_t> sharedUses;
    Entries entries; // front = most recently used
    std::map<CacheKey, Entries::iterator> index;
};
