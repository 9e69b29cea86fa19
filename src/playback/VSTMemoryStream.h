#pragma once

#include "playback/VstObject.h"

#include <vector>

// A plug-in's view of a byte vector it reads state from or writes state
// into. The vector belongs to the caller and must outlive the stream.
class VSTMemoryStream : public VstObject<vst3::IBStream> {
public:
    explicit VSTMemoryStream(std::vector<char>* target) : target(target) {}

    vst3::tresult read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) override;
    vst3::tresult write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) override;
    vst3::tresult seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) override;
    vst3::tresult tell(vst3::int64* pos) override;

private:
    std::vector<char>* target;
    vst3::int32 position = 0;
};
