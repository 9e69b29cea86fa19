#pragma once

#include "playback/FFmpegHandles.h"

#include <array>
#include <vector>

// The measures of one 2048-sample window of 48 kHz mono audio: mean FFT
// magnitudes of three bands and a 64-band logarithmic spectrum (20 Hz to 20 kHz).
struct AudioFrameBands {
    float low = 0.0f;
    float mid = 0.0f;
    float high = 0.0f;
    std::array<float, 64> spectrum{};
};

// Holds the transform and the buffers for one analysis job, made once.
class AudioFrameAnalyzer {
public:
    static constexpr int kWindow = 2048;
    static constexpr int kBands = 64;

    AudioFrameAnalyzer();
    bool isValid() const { return bool(m_tx); }

    // samples: kWindow values.
    AudioFrameBands analyze(const float* samples);

    // Bands without a bin take the value between their nearest measured
    // neighbours (filled bands never serve as neighbours).
    static void fillEmptyBands(std::array<float, kBands>& values, const std::array<int, kBands>& counts);

private:
    ff::Tx m_tx;
    av_tx_fn m_transform = nullptr;
    std::vector<float> m_hann;
    // Spectrum band of each FFT bin, worked out once (-1: outside 20 Hz to 20 kHz).
    std::vector<int> m_binBand;
    ff::AlignedArray<float> m_input;
    ff::AlignedArray<AVComplexFloat> m_output;
};
