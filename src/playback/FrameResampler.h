#pragma once

#include "playback/FFmpegHandles.h"

#include <cstdint>

// Converts decoded audio frames to one output form (sample format, channels,
// rate). A resampler reads its input by the layout, rate and sample format it
// was set up for, and a file may change them midway (broadcast streams, joined
// MP3 or FLAC files): the context is rebuilt whenever a frame differs. The
// few samples the old context still held are dropped; the sound breaks there
// anyway.
class FrameResampler {
public:
    // channels 0: the input's channels in its own layout; rate 0: the input's rate.
    FrameResampler(AVSampleFormat format, int channels, int rate);
    ~FrameResampler();
    FrameResampler(const FrameResampler&) = delete;
    FrameResampler& operator=(const FrameResampler&) = delete;

    // Sets up for input of this form; false (and nothing set up) when it
    // cannot be converted. Cheap when nothing changed.
    bool prepare(const AVChannelLayout& layout, int sampleFormat, int sampleRate);
    bool prepare(const AVFrame* frame);
    bool isReady() const { return bool(m_context); }

    // Converts a decoded frame, set up for it first; null flushes what the
    // context holds. Returns the frames written to out (at most capacity),
    // 0 when nothing came out and negative on failure.
    int convert(const AVFrame* frame, std::uint8_t* const* out, int capacity);
    // Room in output frames that converting inputSamples more may need;
    // 0 when not set up or implausibly large.
    int capacityFor(int inputSamples) const;
    // Forgets the samples held from before a seek.
    void reset();

    int outputChannels() const { return m_outLayout.nb_channels; }
    int outputRate() const { return m_outRate; }

private:
    bool rebuild(const AVChannelLayout& inLayout, int sampleFormat, int sampleRate);

    const AVSampleFormat m_outFormat;
    const int m_wantedChannels;
    const int m_wantedRate;
    ff::Swr m_context;
    AVChannelLayout m_inLayout{};
    AVChannelLayout m_outLayout{};
    int m_inFormat = AV_SAMPLE_FMT_NONE;
    int m_inRate = 0;
    int m_outRate = 0;
};
