#include "playback/AudioMixer.h"

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

// Window policy, in seconds of output.
constexpr int kFirstRequestLeadInDivisor = 2; // half a second of lead-in
constexpr int kBackwardLeadInHalfSeconds = 5; // 2.5 s earlier on a backward jump
constexpr int kFarAheadSeconds = 2;           // beyond this a gap is skipped by seeking
constexpr int kWindowKeepSeconds = 5;         // frames before the request survive up to this
constexpr int kResyncToleranceSeconds = 300;
constexpr int kMaxPacketsPerDecode = 150;
constexpr int kMaxDecodesPerRequest = 5000;

} // namespace

AudioMixer::~AudioMixer() {
    cleanup();
}

void AudioMixer::cleanup() {
    resampler.reset();
    codecContext.reset();
    formatContext.reset();
    bufferStart = -1;
    resyncPending = false;
    endReached = false;
    buffer.clear();
}

std::int64_t AudioMixer::secondsToSamples(double seconds) {
    const double samples = seconds * 48000.0 + 0.5;
    if (!(samples > -kMaxFrameIndex)) // also NaN
        return -std::int64_t(kMaxFrameIndex);
    return std::int64_t(std::min(samples, kMaxFrameIndex));
}

bool AudioMixer::isReadableSpan(std::int64_t frames) {
    return frames >= 0 && frames <= kMaxRequestFrames;
}

bool AudioMixer::open(const std::string& path) {
    cleanup();
    formatContext = ff::openInput(QString::fromStdString(path));
    if (!formatContext)
        return false;

    audioStream = -1;
    for (unsigned i = 0; i < formatContext->nb_streams; ++i) {
        const AVStream* stream = formatContext->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            audioStream = int(i);
            break;
        }
    }
    if (audioStream < 0) {
        cleanup();
        return false;
    }

    codecContext = ff::openDecoder(formatContext->streams[audioStream]);
    if (!codecContext ||
        !resampler.prepare(codecContext->ch_layout, codecContext->sample_fmt, codecContext->sample_rate)) {
        cleanup();
        return false;
    }
    packet = ff::makePacket();
    frame = ff::makeFrame();
    if (!packet || !frame) {
        cleanup();
        return false;
    }
    return true;
}

std::vector<float> AudioMixer::getAudio(double start, double duration) {
    const double frames = double(sampleRate) * duration;
    return getAudioSamples(secondsToSamples(start), frames > 0.0 && frames <= kMaxRequestFrames ? int(frames) : 0);
}

std::vector<float> AudioMixer::getAudioNextSamples(int count) {
    return getAudioSamples(bufferStart < 0 ? 0 : windowEnd(), count);
}

std::vector<float> AudioMixer::getAudioSamples(std::int64_t position, int count) {
    count = std::max(count, 0);
    std::vector<float> out(std::size_t(count) * std::size_t(channels), 0.0f);
    if (!formatContext || !codecContext)
        return out;

    if (const std::optional<std::int64_t> target = repositionTarget(position, count))
        seekToSample(*target);
    for (int calls = 0; windowEnd() < position + count && calls < kMaxDecodesPerRequest; ++calls) {
        if (!decodeMore())
            break;
    }
    trimWindow(position);
    copyWindow(position, count, out);
    return out;
}

std::optional<std::int64_t> AudioMixer::repositionTarget(std::int64_t position, int count) const {
    if (bufferStart < 0) {
        if (position <= sampleRate)
            return std::max<std::int64_t>(position, 0);
        return std::max<std::int64_t>(position - sampleRate / kFirstRequestLeadInDivisor, 0);
    }
    if (position < bufferStart)
        return std::max<std::int64_t>(position - std::int64_t(sampleRate) * kBackwardLeadInHalfSeconds / 2,
                                      0);
    if (position + count > windowEnd() + std::int64_t(sampleRate) * kFarAheadSeconds)
        return position;
    return std::nullopt;
}

void AudioMixer::trimWindow(std::int64_t position) {
    const std::int64_t keep = std::int64_t(sampleRate) * kWindowKeepSeconds;
    const std::int64_t frames = bufferedFrames();
    if (frames <= keep)
        return;
    const std::int64_t drop = std::min(frames - keep, std::max<std::int64_t>(position - bufferStart, 0));
    buffer.erase(buffer.begin(), buffer.begin() + drop * channels);
    bufferStart += drop;
}

// Frames land at their own positions: a window that starts after the
// requested position leaves silence in front of it.
void AudioMixer::copyWindow(std::int64_t position, int count, std::vector<float>& out) const {
    const std::int64_t first = std::max(position, bufferStart);
    const std::int64_t last = std::min(position + count, windowEnd());
    if (first >= last)
        return;
    const auto from = buffer.begin() + (first - bufferStart) * channels;
    std::copy(from, from + (last - first) * channels, out.begin() + (first - position) * channels);
}

bool AudioMixer::seekToSample(std::int64_t position) {
    if (!formatContext || !codecContext || audioStream < 0)
        return false;
    const AVRational tb = formatContext->streams[audioStream]->time_base;
    // Frame-based codecs (AAC, MP3, Opus) need the packet before the target:
    // the first frame decoded after a flush lacks its overlap and comes out
    // garbled or silent. The window re-anchors on the first decoded frame, so
    // landing early only adds frames in front of the position.
    const std::int64_t preroll = std::max(codecContext->frame_size, 0) + codecContext->seek_preroll;
    const std::int64_t timestamp =
        av_rescale(position, tb.den, std::int64_t(sampleRate) * tb.num) -
        av_rescale(preroll, tb.den, std::int64_t(codecContext->sample_rate) * tb.num);
    if (av_seek_frame(formatContext.get(), audioStream, timestamp, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(formatContext.get(), audioStream, timestamp, AVSEEK_FLAG_ANY);
    avcodec_flush_buffers(codecContext.get());
    resampler.reset(); // drops the samples held from before the seek
    endReached = false;
    buffer.clear();
    bufferStart = position;
    resyncPending = true;
    return true;
}

bool AudioMixer::decodeMore() {
    if (!codecContext || endReached)
        return false;
    for (int packets = 0; packets < kMaxPacketsPerDecode; ++packets) {
        if (av_read_frame(formatContext.get(), packet.get()) < 0)
            return drainAtEnd();
        int produced = 0;
        if (packet->stream_index == audioStream && avcodec_send_packet(codecContext.get(), packet.get()) >= 0)
            produced = receiveFrames();
        av_packet_unref(packet.get());
        if (produced > 0)
            return true;
    }
    return false;
}

// The last frames sit in the decoder and the resampler until they are drained.
bool AudioMixer::drainAtEnd() {
    endReached = true;
    int produced = 0;
    if (avcodec_send_packet(codecContext.get(), nullptr) >= 0)
        produced = receiveFrames();
    produced += convertAndAppend(nullptr);
    return produced > 0;
}

int AudioMixer::receiveFrames() {
    int produced = 0;
    while (avcodec_receive_frame(codecContext.get(), frame.get()) >= 0) {
        if (resyncPending)
            resyncFromFrame(frame.get());
        produced += convertAndAppend(frame.get());
        av_frame_unref(frame.get());
    }
    return produced;
}

void AudioMixer::resyncFromFrame(const AVFrame* decoded) {
    resyncPending = false;
    if (decoded->pts == AV_NOPTS_VALUE)
        return;
    const AVRational tb = formatContext->streams[audioStream]->time_base;
    const std::int64_t index =
        av_rescale_rnd(decoded->pts, std::int64_t(tb.num) * sampleRate, tb.den, AV_ROUND_ZERO);
    const std::int64_t tolerance = std::int64_t(kResyncToleranceSeconds) * sampleRate;
    if (index >= 0 && std::llabs(index - bufferStart) < tolerance)
        bufferStart = index;
}

// Converts a decoded frame (none to flush what the resampler holds) and
// appends it to the window; returns the frames appended.
int AudioMixer::convertAndAppend(const AVFrame* input) {
    if (input && !resampler.prepare(input))
        return 0; // a frame of a form nothing converts is skipped
    const int capacity = resampler.capacityFor(input ? input->nb_samples : 0);
    if (capacity < 1)
        return 0;
    std::vector<float> converted(std::size_t(capacity) * std::size_t(channels), 0.0f);
    auto* out = reinterpret_cast<std::uint8_t*>(converted.data());
    const int frames = resampler.convert(input, &out, capacity);
    if (frames <= 0)
        return 0;
    buffer.insert(buffer.end(), converted.begin(), converted.begin() + std::ptrdiff_t(frames) * channels);
    return frames;
}
