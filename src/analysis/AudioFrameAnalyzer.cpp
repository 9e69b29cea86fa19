/*
 * Turns one window of samples into three band averages and a logarithmic spectrum. The constructor
 * works out the window curve, the band of each FFT bin and the transform once, and analyze()
 * reuses them for each window. analyze() writes into the member buffers, so one object must not be
 * used by two threads at a time, and isValid() has to be true before the first call.
 */
#include "analysis/AudioFrameAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr float kBinHz = 48000.0f / AudioFrameAnalyzer::kWindow;
// Bins are 23.4375 Hz apart, so bins 1 to 6 lie below 150 Hz, 7 to 85 below 2000 Hz and 86 to 1024
// above that: 6, 79 and 939 bins. A change of window size or band limits must change these
// divisors too.
constexpr float kLowBins = 6.0f;
constexpr float kMidBins = 79.0f;
constexpr float kHighBins = 939.0f;
constexpr float kLnThousand = 6.9077554f;

// Equal frequency ratios get equal widths: 1000 Hz gives ln(50) / ln(1000) * 64 = 36.2, so band
// 36. The clamp keeps 20 kHz, which comes out at about 64, in band 63.
int bandOf(float frequency) {
    const int band = int(std::log(frequency / 20.0f) / kLnThousand * AudioFrameAnalyzer::kBands);
    return std::clamp(band, 0, AudioFrameAnalyzer::kBands - 1);
}
} // namespace

AudioFrameAnalyzer::AudioFrameAnalyzer()
    : m_hann(kWindow), m_input(ff::makeAlignedArray<float>(kWindow)),
      m_output(ff::makeAlignedArray<AVComplexFloat>(kWindow / 2 + 1)) {
    for (int k = 0; k < kWindow; ++k)
        m_hann[k] = float(0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * k / (kWindow - 1))));
    m_binBand.assign(kWindow / 2 + 1, -1);
    for (int bin = 1; bin <= kWindow / 2; ++bin) {
        const float f = float(bin) * kBinHz;
        if (f >= 20.0f && f <= 20000.0f)
            m_binBand[std::size_t(bin)] = bandOf(f);
    }
    AVTXContext* raw = nullptr;
    const float scale = 1.0f;
    if (m_input && m_output && av_tx_init(&raw, &m_transform, AV_TX_FLOAT_RDFT, 0, kWindow, &scale, 0) >= 0)
        m_tx.reset(raw);
}

AudioFrameBands AudioFrameAnalyzer::analyze(const float* samples) {
    m_input[0] = 0.0f;
    for (int k = 1; k < kWindow; ++k)
        m_input[k] = m_hann[k] * samples[k];
    m_transform(m_tx.get(), m_output.get(), m_input.get(), sizeof(float));

    AudioFrameBands result;
    std::array<float, kBands> sums{};
    std::array<int, kBands> counts{};
    for (int bin = 1; bin <= kWindow / 2; ++bin) {
        const float m = std::hypot(m_output[bin].re, m_output[bin].im);
        const float f = float(bin) * kBinHz;
        if (f < 20.0f)
            continue;
        if (f < 150.0f)
            result.low += m;
        else if (f < 2000.0f)
            result.mid += m;
        else
            result.high += m;
        if (const int band = m_binBand[std::size_t(bin)]; band >= 0) {
            sums[band] += m;
            ++counts[band];
        }
    }
    for (int b = 0; b < kBands; ++b)
        result.spectrum[b] = counts[b] > 0 ? sums[b] / float(counts[b]) : 0.0f;
    // Low bands are narrower than one bin: bins 1 and 2 land in bands 1 and 7, so bands 2 to 6 are
    // interpolated and band 0 copies band 1.
    fillEmptyBands(result.spectrum, counts);
    result.low /= kLowBins;
    result.mid /= kMidBins;
    result.high /= kHighBins;
    return result;
}

void AudioFrameAnalyzer::fillEmptyBands(std::array<float, kBands>& values,
                                        const std::array<int, kBands>& counts) {
    const std::array<float, kBands> measured = values;
    for (int b = 0; b < kBands; ++b) {
        if (counts[b] > 0)
            continue;
        int lower = b - 1;
        while (lower >= 0 && counts[lower] == 0)
            --lower;
        int higher = b + 1;
        while (higher < kBands && counts[higher] == 0)
            ++higher;
        const bool hasLower = lower >= 0;
        const bool hasHigher = higher < kBands;
        if (hasLower && hasHigher) {
            const float t = float(b - lower) / float(higher - lower);
            values[b] = (1.0f - t) * measured[lower] + t * measured[higher];
        } else if (hasLower) {
            values[b] = measured[lower];
        } else if (hasHigher) {
            values[b] = measured[higher];
        } else {
            values[b] = 0.0f;
        }
    }
}
