#pragma once

#include "playback/FFmpegHandles.h"
#include "playback/FrameResampler.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

// Reads the sound of one media file as interleaved stereo float frames at
// 48 kHz, addressed by absolute frame index from the start of the file.
// It keeps a sliding window of decoded frames: requests that follow on from
// the previous one decode forward, jumps backwards or far ahead reposition
// the demuxer. Whatever cannot be read comes back as silence.
// One thread at a time; no lock of its own.
class AudioMixer {
public:
    AudioMixer() = default;
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    // Opens the file's first audio stream (cover pictures are not audio).
    bool open(const std::string& path);
    void cleanup();

    // Frame indices are kept within ±2^53 (six thousand years), so the sum
    // of a position and a count never overflows.
    static constexpr double kMaxFrameIndex = 9007199254740992.0;
    // Rounded to the nearest frame; times too far out for any media land on
    // the largest index instead of overflowing.
    static std::int64_t secondsToSamples(double seconds);
    // The most frames one request may ask for (a minute): a clip played a
    // million times faster would otherwise ask for billions per block.
    static constexpr std::int64_t kMaxRequestFrames = 60 * 48000;
    static bool isReadableSpan(std::int64_t frames);

    // Exactly count * 2 floats: the frames from position on.
    std::vector<float> getAudioSamples(std::int64_t position, int count);
    std::vector<float> getAudio(double start, double duration);
    // The frames just beyond the window.
    std::vector<float> getAudioNextSamples(int count);

    // The window, for diagnostics and tests: -1 before the first request.
    std::int64_t bufferStartFrame() const { return bufferStart; }
    std::int64_t bufferedFrames() const { return std::int64_t(buffer.size()) / channels; }

private:
    bool seekToSample(std::int64_t position);
    bool decodeMore();

    int convertAndAppend(const AVFrame* input);
    int receiveFrames();
    bool drainAtEnd();
    void resyncFromFrame(const AVFrame* frame);
    std::int64_t windowEnd() const { return bufferStart + bufferedFrames(); }
    std::optional<std::int64_t> repositionTarget(std::int64_t position, int count) const;
    void trimWindow(std::int64_t position);
    void copyWindow(std::int64_t position, int count, std::vector<float>& out) const;

    ff::InputContext formatContext;
    ff::CodecContext codecContext;
    FrameResampler resampler{AV_SAMPLE_FMT_FLT, 2, 48000};
    int audioStream = -1;
    std::int64_t bufferStart = -1;
    bool resyncPending = false;
    std::deque<float> buffer;
    int sampleRate = 48000;
    int channels = 2;

    // Set once the demuxer ran dry and the decoder and resampler were drained;
    // cleared by a seek.
    bool endReached = false;
    ff::Packet packet;
    ff::Frame frame;
};
