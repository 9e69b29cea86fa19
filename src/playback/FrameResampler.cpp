/*
 * Converts decoded audio frames to a chosen sample format, and to a chosen channel count and rate
 * where those are above 0. prepare keeps the current converter while the input format stays the
 * same and rebuilds it when that changes. A caller prepares for the frame, sizes its buffer with
 * capacityFor, then calls convert; a null frame at the end drains what the converter still holds.
 */
#include "playback/FrameResampler.h"

namespace {

// Beyond these a stream is damaged rather than unusual; converting it would
// only allocate without bound.
constexpr int kMaxChannels = 64;
constexpr int kMaxRate = 1000000;
constexpr std::int64_t kMaxCapacity = std::int64_t(1) << 22;

// Some containers give only a channel count; read it as the usual layout.
bool normalisedLayout(const AVChannelLayout& layout, AVChannelLayout& out) {
    const int channels = layout.nb_channels;
    if (channels <= 0 || channels > kMaxChannels)
        return false;
    // A layout that is unspecified or fails FFmpeg's check is replaced by the default for its
    // count, so 2 channels become stereo. The caller must uninit the result, since a copied layout
    // can own memory.
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC || !av_channel_layout_check(&layout)) {
        av_channel_layout_default(&out, channels);
        return true;
    }
    return av_channel_layout_copy(&out, &layout) >= 0;
}

} // namespace

FrameResampler::FrameResampler(AVSampleFormat format, int channels, int rate)
    : m_outFormat(format), m_wantedChannels(channels), m_wantedRate(rate) {}

FrameResampler::~FrameResampler() {
    av_channel_layout_uninit(&m_inLayout);
    av_channel_layout_uninit(&m_outLayout);
}

bool FrameResampler::prepare(const AVFrame* frame) {
    return frame && prepare(frame->ch_layout, frame->format, frame->sample_rate);
}

bool FrameResampler::prepare(const AVChannelLayout& layout, int sampleFormat, int sampleRate) {
    AVChannelLayout inLayout{};
    if (!normalisedLayout(layout, inLayout))
        return false;
    const bool same = m_context && sampleFormat == m_inFormat && sampleRate == m_inRate &&
                      av_channel_layout_compare(&inLayout, &m_inLayout) == 0;
    const bool ready = same || rebuild(inLayout, sampleFormat, sampleRate);
    av_channel_layout_uninit(&inLayout);
    return ready;
}

bool FrameResampler::rebuild(const AVChannelLayout& inLayout, int sampleFormat, int sampleRate) {
    // Dropping the old context first means a failed rebuild leaves none, so the next prepare tries
    // again and capacityFor returns 0. Samples still buffered in the old context are lost, so
    // drain it beforehand if they matter.
    m_context.reset();
    av_channel_layout_uninit(&m_inLayout);
    av_channel_layout_uninit(&m_outLayout);
    if (sampleRate <= 0 || sampleRate > kMaxRate || sampleFormat <= AV_SAMPLE_FMT_NONE ||
        sampleFormat >= AV_SAMPLE_FMT_NB)
        return false;
    if (m_wantedChannels > 0)
        av_channel_layout_default(&m_outLayout, m_wantedChannels);
    else if (av_channel_layout_copy(&m_outLayout, &inLayout) < 0)
        return false;
    m_outRate = m_wantedRate > 0 ? m_wantedRate : sampleRate;
    SwrContext* raw = nullptr;
    // The 5.1 signature takes non-const layouts but only reads them.
    const int rc = swr_alloc_set_opts2(&raw, &m_outLayout, m_outFormat, m_outRate,
                                       const_cast<AVChannelLayout*>(&inLayout),
                                       AVSampleFormat(sampleFormat), sampleRate, 0, nullptr);
    // Takes ownership before the checks, so a context that was allocated but failed to initialise
    // is freed on return.
    ff::Swr context(raw);
    if (rc < 0 || !context || swr_init(context.get()) < 0)
        return false;
    if (av_channel_layout_copy(&m_inLayout, &inLayout) < 0)
        return false;
    m_context = std::move(context);
    m_inFormat = sampleFormat;
    m_inRate = sampleRate;
    return true;
}

int FrameResampler::capacityFor(int inputSamples) const {
    if (!m_context || inputSamples < 0)
        return 0;
    // The delay is asked for in input samples so that it can be added to the input count. With no
    // delay, 1024 samples from 44100 to 48000 Hz give 1114.56, rounded up to 1115; rounding down
    // could leave a sample behind.
    const std::int64_t capacity = av_rescale_rnd(swr_get_delay(m_context.get(), m_inRate) + inputSamples,
                                                 m_outRate, m_inRate, AV_ROUND_UP);
    return capacity > 0 && capacity <= kMaxCapacity ? int(capacity) : 0;
}

int FrameResampler::convert(const AVFrame* frame, std::uint8_t* const* out, int capacity) {
    if (!frame)
        return m_context && capacity > 0 ? swr_convert(m_context.get(), const_cast<std::uint8_t**>(out),
                                                       capacity, nullptr, 0)
                                         : 0;
    // Prepares again by itself, so a frame in a new format is never fed to the old converter. -1
    // marks a frame that cannot be converted, while 0 means that there was no room for output.
    if (frame->nb_samples < 0 || !prepare(frame))
        return -1;
    if (capacity <= 0)
        return 0;
    // Output that does not fit in capacity stays buffered in the converter and comes out with
    // later calls.
    return swr_convert(m_context.get(), const_cast<std::uint8_t**>(out), capacity,
                       const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
}

void FrameResampler::reset() {
    // Initialising again clears buffered samples but keeps the settings, as needed after a jump in
    // the input. If it fails, the context is dropped so that the next prepare builds a new one.
    if (m_context && swr_init(m_context.get()) < 0)
        m_context.reset();
}
