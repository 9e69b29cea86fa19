#pragma once

#include "playback/AudioClipMix.h"
#include "playback/AudioDebugStats.h"
#include "playback/AudioPluginChain.h"
#include "playback/AudioRenderClip.h"

#include <SDL.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class AudioMixer;
class VSTHost;
struct TimelineModel;

// The playback audio engine and the master clock of playback. A mixing thread
// renders the timeline's audio clips block by block into a lock-free ring of
// 16-bit stereo frames; SDL's pull callback drains it, and the frames it has
// consumed give the clock. Without an output device a wall-clock thread
// drains the ring instead, so playback still runs, silently.
// Every public operation is meant for the GUI thread.
class AudioDecoder {
public:
    static constexpr int kRingFrames = 65536;
    static constexpr int kBlockFrames = 4096;
    static constexpr int kTrackCount = 32;
    // Frames the clock stays behind the frames handed to the device.
    static constexpr std::int64_t kLatencyFrames = 4096;
    // The device's buffer: between two of its requests the clock runs on by at most this much.
    static constexpr int kDeviceBufferFrames = 2048;

    AudioDecoder();
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // Ends both threads, closes the device, frees every reader and plug-in chain.
    void cleanup();

    // Rebuilds the mixing list, the track gains and the media paths from the project.
    void updateTimeline(const TimelineModel* model);

    void play();
    void pause();
    // The reset happens on the mixing thread; the clock reads the target meanwhile.
    void seek(double seconds);
    bool seekPending() const { return seekRequests.load() != seekApplied.load(); }

    double getAudioClock() const;
    // The largest absolute samples (0..1) consumed since the previous call.
    void getPeaks(float& left, float& right);
    AudioDebugStats getDebugStats() const;

    void updateLiveVSTState(int clipId, int pluginIndex, const QByteArray& state);
    void updateLiveVSTParam(int clipId, int pluginIndex, std::uint32_t paramId, float value);

    bool hasOutputDevice() const { return device != 0; }
    // Copies of what updateTimeline built, for diagnostics.
    std::vector<AudioRenderClip> mixingList() const;
    float trackGain(int track) const;

    // Renders the block of kBlockFrames frames that starts at timeline frame
    // firstFrame into out (kBlockFrames × 2 samples). The mixing thread's
    // step; public so that its cost can be measured on its own.
    void mixBlock(std::int64_t firstFrame, std::int16_t* out);

private:
    enum State : int { Constructing = 0, Playing = 1, Paused = 2 };

    // A clip's reader and the path it was opened on; no reader when the open failed.
    struct ClipReader {
        std::unique_ptr<AudioMixer> reader;
        std::string path;
    };

    static void sdlAudioCallback(void* userData, Uint8* stream, int length);
    void dummyAudioLoop();
    void producerLoop();

    SDL_AudioDeviceID openOutputDevice();
    void startWallClock();
    std::int64_t ringFill() const;
    void consumeFrames(std::int16_t* destination, int frames);
    void applyPendingSeek();
    // The clock's anchor: frames played and when the consumer last took
    // some. Written by whoever holds the consumer (callback, wall clock, seek
    // reset, play), read without locking under a sequence count.
    struct ClockAnchor {
        std::int64_t played = 0;
        std::int64_t atNs = 0;
        int span = 0; // the most the clock interpolates past `played`
    };
    void advanceClock(std::int64_t frames, int span, std::int64_t atNs);
    void restartClock(std::int64_t played, std::int64_t atNs);
    ClockAnchor readClockAnchor() const;
    void lockConsumer();
    void unlockConsumer();
    template <typename Predicate> void waitForWake(std::chrono::milliseconds timeout, Predicate ready);
    void wakeMixer();
    void writeToRing(const std::int16_t* block);

    AudioMixer* readerFor(const AudioRenderClip& clip);
    void writeMaster(std::int16_t* out) const;
    void retireReaders(const std::map<int, int>& presentMedia, const TimelineModel& model);

    std::atomic<int> state{Constructing};
    std::thread producerThread;
    std::thread dummyThread;
    std::atomic<bool> stopRequested{false};
    std::condition_variable wakeCondition;
    std::mutex wakeMutex;
    // Held by the wall-clock thread while it consumes, so that a seek reset
    // never races it (the SDL device has its own lock for the same purpose).
    std::mutex consumerMutex;

    mutable std::mutex engineMutex;
    std::vector<AudioRenderClip> clips;
    std::map<int, std::string> mediaPaths;
    std::map<int, ClipReader> clipMixers;
    std::map<int, std::vector<ClipReader>> spareMixers;
    std::map<int, AudioPluginChain> clipHosts;
    std::vector<float> mixBuffer;  // kBlockFrames × channels, under engineMutex
    AudioClipMix::Scratch scratch; // one clip's frames and weights of a block, under engineMutex

    std::array<std::atomic<float>, kTrackCount> trackGains;
    std::vector<std::int16_t> ring;
    std::atomic<std::uint64_t> writePos{0};
    std::atomic<std::uint64_t> readPos{0};
    std::atomic<std::int64_t> playedFrames{0};
    std::atomic<std::uint64_t> clockSequence{0}; // odd while the anchor is written
    std::atomic<std::int64_t> clockAnchorNs{0};
    std::atomic<int> clockAnchorSpan{0};
    // The last clock read, per applied seek: the clock never runs backwards.
    mutable std::atomic<double> lastClock{0.0};
    mutable std::atomic<std::uint64_t> lastClockSeek{~std::uint64_t(0)};
    std::atomic<std::int64_t> mixedFrames{0};
    std::atomic<double> baseTime{0.0};
    // A seek is pending while the mixing thread has not applied the latest request.
    std::atomic<std::uint64_t> seekRequests{0};
    std::atomic<std::uint64_t> seekApplied{0};
    std::atomic<double> seekTarget{0.0};
    std::atomic<float> peakLeft{0.0f};
    std::atomic<float> peakRight{0.0f};
    std::atomic<int> underruns{0};
    std::atomic<int> loopsPerSecond{0};
    SDL_AudioDeviceID device = 0;
    bool sdlAudioReady = false;
    int sampleRate = 48000;
    int channels = 2;
};
