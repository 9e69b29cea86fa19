#include "analysis/WaveformGenerator.h"

#include "playback/FFmpegHandles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Running peak over windows of a fixed number of sample frames.
class PeakEnvelope {
public:
    explicit PeakEnvelope(int window) : m_window(window) {}

    void add(float magnitude) {
        m_peak = std::max(m_peak, magnitude);
        if (++m_count == m_window) {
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
float magnitude(std::int16_t x) { return float(std::abs(int(x))) / 32768.0f; }
float magnitude(float x) { return std::fabs(x); }

template <typename Sample> void measurePacked(const AVFrame* frame, int channels, PeakEnvelope& envelope) {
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
        case AV_SAMPLE_FMT_S16: measurePacked<std::int16_t>(frame, channels, m_envelope); break;
        case AV_SAMPLE_FMT_S16P: measurePlanar<std::int16_t>(frame, channels, m_envelope); break;
        case AV_SAMPLE_FMT_FLT: measurePacked<float>(frame, channels, m_envelope); break;
        case AV_SAMPLE_FMT_FLTP: measurePlanar<float>(frame, channels, m_envelope); break;
        default: measureConverted(frame, channels); break;
        }
    }
    std::vector<std::uint8_t> take() { return m_envelope.take(); }

private:
    void measureConverted(const AVFrame* frame, int channels) {
        if (!m_converter && !openConverter(frame))
            return;
        ff::Frame converted = ff::makeFrame();
        converted->format = AV_SAMPLE_FMT_FLTP;
        converted->sample_rate = frame->sample_rate;
        if (av_channel_layout_copy(&converted->ch_layout, &frame->ch_layout) < 0)
            return;
        if (swr_convert_frame(m_converter.get(), converted.get(), frame) < 0)
            return;
        measurePlanar<float>(converted.get(), channels, m_envelope);
    }

    // Same layout and rate in and out: a pure sample-format conversion.
    bool openConverter(const AVFrame* frame) {
        SwrContext* raw = nullptr;
        // The 5.1 signature takes non-const layouts but only reads them.
        auto* layout = const_cast<AVChannelLayout*>(&frame->ch_layout);
        if (swr_alloc_set_opts2(&raw, layout, AV_SAMPLE_FMT_FLTP, frame->sample_rate, layout,
                                AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr) < 0)
            return false;
        m_converter.reset(raw);
        if (swr_init(m_converter.get()) >= 0)
            return true;
        m_converter.reset();
        return false;
    }

    PeakEnvelope m_envelope;
    ff::Swr m_converter;
};

int firstAudioStream(const AVFormatContext* input) {
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return int(i);
    }
    return -1;
}

} // namespace

WaveformGenerator::WaveformGenerator(QObject* parent) : QThread(parent) { start(); }

WaveformGenerator::~WaveformGenerator() {
    m_abort = true;
    m_queue.wakeAll();
    wait();
}

void WaveformGenerator::requestWaveform(int mediaId, const QString& path) { m_queue.push({mediaId, path}); }

void WaveformGenerator::clearQueue() { m_queue.clear(); }

void WaveformGenerator::run() {
    while (const auto request = m_queue.waitForNext(m_abort)) {
        std::vector<std::uint8_t> data = analyze(request->path, &m_abort);
        if (!data.empty())
            emit waveformReady(request->mediaId, data);
    }
}

std::vector<std::uint8_t> WaveformGenerator::analyze(const QString& path, const std::atomic_bool* abort) {
    ff::OpenOptions options;
    options.onlyType = AVMEDIA_TYPE_AUDIO;
    ff::InputContext input = ff::openInput(path, nullptr, options);
    if (!input)
        return {};
    const int streamIndex = firstAudioStream(input.get());
    if (streamIndex < 0)
        return {};
    ff::CodecContext decoder = ff::openDecoder(input->streams[streamIndex], nullptr, 1);
    if (!decoder)
        return {};
    const int window = decoder->sample_rate >= 100 ? decoder->sample_rate / 100 : 1;
    FrameMeasurer measurer(window);
    ff::Packet packet = ff::makePacket();
    ff::Frame frame = ff::makeFrame();
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (abort && abort->load())
            return {};
        const bool accepted =
            packet->stream_index == streamIndex && avcodec_send_packet(decoder.get(), packet.get()) >= 0;
        av_packet_unref(packet.get());
        while (accepted && avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            measurer.measure(frame.get());
            av_frame_unref(frame.get());
        }
    }
    return measurer.take();
}
