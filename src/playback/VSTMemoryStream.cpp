/*
 * Reads, writes and seeks in the caller's vector through one shared position, which moves on by
 * the bytes transferred. Writing past the end grows the vector, while reading there gives fewer
 * bytes. A short read or a refused write still returns kResultOk, so the outcome shows only in the
 * byte counts.
 */
#include "playback/VSTMemoryStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

using namespace vst3;

tresult VSTMemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    // A negative request or one at the end gives 0: with 10 bytes and position 8, asking for 4
    // reads 2.
    const int32 count = std::max(std::min<int32>(numBytes, int32(target->size()) - position), 0);
    if (count > 0) {
        std::memcpy(buffer, target->data() + position, std::size_t(count));
        position += count;
    }
    if (numBytesRead)
        *numBytesRead = count;
    return kResultOk;
}

tresult VSTMemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
    // The position stays a 32-bit count: a write that would pass it is refused.
    const int64 end = int64(position) + numBytes;
    const bool writable = numBytes > 0 && end <= std::numeric_limits<int32>::max();
    if (writable) {
        if (std::size_t(end) > target->size())
            target->resize(std::size_t(end), 0);
        std::memcpy(target->data() + position, buffer, std::size_t(numBytes));
        position = int32(end);
    }
    if (numBytesWritten)
        *numBytesWritten = writable ? numBytes : 0;
    return kResultOk;
}

tresult VSTMemoryStream::seek(int64 pos, int32 mode, int64* result) {
    int64 next = position;
    if (mode == kIBSeekSet)
        next = pos;
    else if (mode == kIBSeekCur)
        next = position + pos;
    else if (mode == kIBSeekEnd)
        next = int64(target->size()) + pos;
    // Clamping keeps the position inside the data, so a later write leaves no gap: seeking to 100
    // in 10 bytes lands on 10.
    position = int32(std::clamp<int64>(next, 0, int64(target->size())));
    if (result)
        *result = position;
    return kResultOk;
}

tresult VSTMemoryStream::tell(int64* pos) {
    if (pos)
        *pos = position;
    return kResultOk;
}
