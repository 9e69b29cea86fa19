/*
 * Keeps decoded frames in a list ordered by use, with a map from exact key and time to the list
 * entry. put uses the map, while get and getNearest walk the list because they match within a
 * tolerance. Each entry is in both containers and its picture is counted in heldBytes, so code
 * that adds or removes one must update all three. Public methods take the mutex; the private
 * helpers expect it to be held and must not call back into them, as it is not recursive.
 */
#include "playback/FrameCache.h"

#include <algorithm>
#include <cmath>

FrameCache::FrameCache(std::size_t capacity) : capacity(capacity) {}

FrameCache::~FrameCache() = default;

bool FrameCache::get(int key, double time, double tolerance, VideoFramePtr& out) {
    std::lock_guard lock(mutex);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // Written so that a NaN difference never matches.
        if (it->mediaId == key && std::abs(it->time - time) <= tolerance) {
            touch(it);
            out = it->frame;
            return true;
        }
    }
    return false;
}

bool FrameCache::getNearest(int key, double time, double tolerance, VideoFramePtr& out) {
    std::lock_guard lock(mutex);
    // Starting above the tolerance makes the first candidate always acceptable;
    // the strict comparison keeps the more recent of two equally close entries.
    double bound = tolerance + 0.001;
    // With tolerance 0.02 and time 1.008, an entry at 1.00 sets bound to 0.008 and one at 1.01
    // then wins with 0.002. The walk starts at the most recently used entry, which is why ties go
    // to it.
    auto best = entries.end();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->mediaId != key)
            continue;
        const double d = std::abs(it->time - time);
        if (d <= tolerance && d < bound) {
            best = it;
            bound = d;
        }
    }
    if (best == entries.end() || !best->frame)
        return false;
    touch(best);
    out = best->frame;
    return true;
}

void FrameCache::put(int key, double time, VideoFramePtr frame) {
    // A NaN time has no place in the ordered index.
    if (std::isnan(time))
        return;
    std::lock_guard lock(mutex);
    const CacheKey cacheKey{key, time};
    if (auto found = index.find(cacheKey); found != index.end()) {
        // The old picture leaves the count before the new one enters, so replacing a frame never
        // counts both. The frame must be counted before the move, which empties the pointer.
        uncountBytes(found->second->frame);
        countBytes(frame);
        found->second->frame = std::move(frame);
        touch(found->second);
        trimToByteLimit();
        return;
    }
    if (capacity == 0)
        return;
    if (entries.size() >= capacity)
        evictLeastRecent();
    countBytes(frame);
    entries.push_front(CacheEntry{key, time, std::move(frame)});
    index.emplace(cacheKey, entries.begin());
    // Trimming comes after the insertion: the new entry is at the front, so older ones go first
    // and it survives even when larger than the limit.
    trimToByteLimit();
}

void FrameCache::clearMedia(int key) {
    std::lock_guard lock(mutex);
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->mediaId == key) {
            // The index entry goes before the list entry, as its key is read from there and its
            // iterator would otherwise dangle.
            index.erase(CacheKey{it->mediaId, it->time});
            uncountBytes(it->frame);
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
}

void FrameCache::clearAll() {
    std::lock_guard lock(mutex);
    index.clear();
    entries.clear();
    sharedUses.clear();
    heldBytes = 0;
}

void FrameCache::setCapacity(std::size_t newCapacity) {
    std::lock_guard lock(mutex);
    capacity = newCapacity;
    while (entries.size() > capacity)
        evictLeastRecent();
}

void FrameCache::setByteLimit(std::size_t bytes) {
    std::lock_guard lock(mutex);
    maxBytes = bytes;
    trimToByteLimit();
}

std::size_t FrameCache::byteLimit() const {
    std::lock_guard lock(mutex);
    return maxBytes;
}

std::size_t FrameCache::framesFitting(std::size_t frameBytes) const {
    std::lock_guard lock(mutex);
    // With capacity 100 and a limit of 1000 bytes, pictures of 300 bytes fit 3 times. Size 0
    // avoids the division and leaves only the entry limit.
    return frameBytes == 0 ? capacity : std::min(capacity, maxBytes / frameBytes);
}

std::size_t FrameCache::size() const {
    std::lock_guard lock(mutex);
    return entries.size();
}

std::size_t FrameCache::bytes() const {
    std::lock_guard lock(mutex);
    return heldBytes;
}

void FrameCache::touch(Entries::iterator entry) {
    // splice keeps the iterator (and so the index) valid.
    entries.splice(entries.begin(), entries, entry);
}

void FrameCache::evictLeastRecent() {
    if (entries.empty())
        return;
    // A reference into the list, so the index and the byte count must be updated before pop_back
    // destroys the entry.
    const CacheEntry& last = entries.back();
    index.erase(CacheKey{last.mediaId, last.time});
    uncountBytes(last.frame);
    entries.pop_back();
}

void FrameCache::trimToByteLimit() {
    while (heldBytes > maxBytes && entries.size() > 1)
        evictLeastRecent();
}

void FrameCache::countBytes(const VideoFramePtr& frame) {
    if (!frame)
        return;
    heldBytes += frame->pixels.size();
    // A shared picture adds its size with its first entry only: three entries on one 8 MB picture
    // count 8 MB, which uncountBytes takes off when the last leaves. A frame's buffers must keep
    // their size while cached, as removal subtracts the size found then.
    if (frame->sharedPixels && sharedUses[frame->sharedPixels.get()]++ == 0)
        heldBytes += frame->sharedPixels->size();
}

void FrameCache::uncountBytes(const VideoFramePtr& frame) {
    if (!frame)
        return;
    heldBytes -= frame->pixels.size();
    if (!frame->sharedPixels)
        return;
    auto uses = sharedUses.find(frame->sharedPixels.get());
    if (uses != sharedUses.end() && --uses->second == 0) {
        heldBytes -= frame->sharedPixels->size();
        sharedUses.erase(uses);
    }
}
