#pragma once

#include <cstdint>

// Counters of the playback audio engine for the once-a-second diagnostics line.
struct AudioDebugStats {
    std::int32_t underruns = 0;
    std::int32_t ringFill = 0;
    std::int32_t ringSize = 0;
    std::int32_t loopsPerSecond = 0;
};
