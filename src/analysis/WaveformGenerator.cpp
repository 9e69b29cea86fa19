/*
 * Decodes the audio of one file and boils it down to a list of peak bytes, one per window of about
 * 10 ms. The reader hands over decoded frames one at a time; the measurer takes the loudest
 * channel at each sample position and passes that single value to the envelope, which turns each
 * full window into a byte. The envelope carries its unfinished window over from frame to frame, so
 * frame sizes need not match window sizes, but frames must arrive in playing order. The bytes are
 * taken out once, after the last frame has been read.
 */
#include "analysis/WaveformGenerator.h"

#include "analysis/AudioFrameReader.h"
#include "playback/FrameResampler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Running peak over windows of a fixed number of sample frames.
class PeakEnvelope {
public:
    explicit PeakEnvelope(int window) : m_window(window) {}

    // A window is closed when its count is reached, so samples left over at the end of the stream
    // yield no byte. With a window of 480, 1000 calls give two bytes and leave 40 samples pending.
    void add(float magnitude) {
        // The new value has to stay the second argument: std::max returns the first one when the
        // comparison is false, so a NaN sample leaves the peak as it was.
        m_peak = std::max(m_peak, magnitude);
        if (++m_count == m_window) {
            // Decoded float audio can exceed 1, and without the clamp the product would not fit a
            // byte. The cast cuts the fraction off: a peak of 0.5 gives 127.5 and is stored as
            // 127.
            m_bytes.push_back(std::uint8_t(std::min(1.0f, m_peak) * 255.0f));
            m_peak = 0.0f;
            m_count = 0;
        }
    }
    std::vector<std::uint8_t> take() { return std::move(m_bytes); }

private:
    int m_window;
    float m_peak = 0.0f;
    int m_count = 0;
    std::vector<std::uint8_t> m_bytes;
};

// |x| on the full-scale range; -32768 counts as exactly 1.
float magnitude(std::int16_t x) {
    // The absolute value is formed in int, where 32768 fits; in 16 bits it would not.
    return float(std::abs(int(x))) / 32768.0f;
}
float magnitude(float x) {
    return std::fabs(x);
}

template <typename Sample> void measurePacked(const AVFrame* frame, int channels, PeakEnvelope& envelope) {
    // Packed audio has all channels interleaved in the first plane: in stereo, channel 1 of sample
    // 3 is at index 3 * 2 + 1 = 7.
    const auto* samples = reinterpret_cast<const Sample*>(frame->extended_data[0]);
    for (int j = 0; j < frame->nb_samples; ++j) {
        float peak = 0.0f;
        for (int c = 0; c < channels; ++c)
            peak = std::max(peak, magnitude(samples[j * channels + c]));
        envelope.add(peak);
    }
}

template <typename Sample> void measurePlanar(const AVFrame* frame, int channels, PeakEnvelope& envelope) {
    for (int j = 0; j < frame->nb_samples; ++j) {
        float peak = 0.0f;
        // Planar audio has one plane per channel. The pointers come from extended_data because the
        // frame's data array has room for only eight of them.
        for (int c = 0; c < channels; ++c)
            peak = std::max(peak, magnitude(reinterpret_cast<const Sample*>(frame->extended_data[c])[j]));
        envelope.add(peak);
    }
}

// Measures frames of any sample format: 16-bit and float directly, the
// others (8-bit, 24/32-bit integer, double) converted to planar float first.
class FrameMeasurer {
public:
    explicit FrameMeasurer(int window) : m_envelope(window) {}

    void measure(const AVFrame* frame) {
        const int channels = frame->ch_layout.nb_channels;
        if (frame->nb_samples <= 0 || channels <= 0)
            return;
        switch (frame->format) {
        case AV_SAMPLE_FMT_S16:
            measurePacked<std::int16_t>(frame, channels, m_envelope);
            break;
        case AV_SAMPLE_FMT_S16P:
            measurePlanar<std::int16_t>(frame, channels, m_envelope);
            break;
        case AV_SAMPLE_FMT_FLT:
            measurePacked<float>(frame, channels, m_envelope);
            break;
        case AV_SAMPLE_FMT_FLTP:
            measurePlanar<float>(frame, channels, m_envelope);
            break;
        default:
            measureConverted(frame, channels);
            break;
        }
    }
    std::vector<std::uint8_t> take() { return m_envelope.take(); }

private:
    // Same layout and rate in and out: a pure sample-format conversion.
    void measureConverted(const AVFrame* frame, int channels) {
        // The output gets one pointer per channel of the frame, so a converter set up for another
        // channel count must not write into it.
        if (!m_converter.prepare(frame) || m_converter.outputChannels() != channels)
            return;
        const int capacity = m_converter.capacityFor(frame->nb_samples);
        if (capacity <= 0)
            return;
        m_planes.resize(size_t(channels));
        std::vector<std::uint8_t*> out(static_cast<size_t>(channels));
        for (int c = 0; c < channels; ++c) {
            // The planes are members so that their memory is reused by later frames; the pointers
            // are fetched again each time because a resize can move the data.
            m_planes[c].resize(size_t(capacity));
            out[c] = reinterpret_cast<std::uint8_t*>(m_planes[c].data());
        }
        const int produced = m_converter.convert(frame, out.data(), capacity);
        // Reads just the samples the converter reports, as the rest of the capacity may hold
        // values of an earlier frame. A zero or negative result adds nothing.
        for (int j = 0; j < produced; ++j) {
            float peak = 0.0f;
            for (int c = 0; c < channels; ++c)
                peak = std::max(peak, std::fabs(m_planes[c][j]));
            m_envelope.add(peak);
        }
    }

    PeakEnvelope m_envelope;
    FrameResampler m_converter{AV_SAMPLE_FMT_FLTP, 0, 0};
    std::vector<std::vector<float>> m_planes;
};

} // namespace

void WaveformGenerator::process(const MediaFileRequest& request) {
    // An empty result stands for a failure, an abort or audio shorter than one window; in all
    // three cases no signal is sent.
    const std::vector<std::uint8_t> data = analyze(request.path, &abortFlag());
    if (!data.empty())
        emit waveformReady(request.mediaId, data, request.path);
}

std::vector<std::uint8_t> WaveformGenerator::analyze(const QString& path, const std::atomic_bool* abort) {
    AudioFrameReader reader(path);
    if (!reader.isOpen())
        return {};
    const int rate = reader.sampleRate();
    // At 48000 Hz a window is 480 samples. Below 100 Hz the division would give 0, a count the
    // envelope steps past at once and so never matches, hence the minimum of 1.
    FrameMeasurer measurer(rate >= 100 ? rate / 100 : 1);
    // A read that does not finish discards the bytes gathered so far, so callers never get a
    // partial envelope.
    if (!reader.readAll([&measurer](const AVFrame* frame) { measurer.measure(frame); }, abort))
        return {};
    return measurer.take();
}
