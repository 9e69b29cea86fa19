#include "playback/AudioDecoder.h"

#include "model/TimelineModel.h"
#include "playback/AudioMixer.h"
#include "playback/VSTHost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using SteadyClock = std::chrono::steady_clock;

std::int64_t steadyNs(SteadyClock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

// While playing the ring is topped up until more than this many frames wait;
// while paused, one block is enough.
constexpr std::int64_t kPlayingFill = 8191;
constexpr std::int64_t kPausedFill = 4095;

void raisePeak(std::atomic<float>& peak, float value) {
    float current = peak.load();
    while (value > current && !peak.compare_exchange_weak(current, value)) {
    }
}

} // namespace

AudioDecoder::AudioDecoder()
    : mixBuffer(std::size_t(kBlockFrames) * 2), ring(std::size_t(kRingFrames) * 2, 0) {
    for (std::atomic<float>& gain : trackGains)
        gain.store(1.0f);
    SDL_SetMainReady();
    sdlAudioReady = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (sdlAudioReady)
        device = openOutputDevice();
    if (device == 0)
        startWallClock();
    state.store(Paused);
    stopRequested.store(false);
    producerThread = std::thread(&AudioDecoder::producerLoop, this);
}

AudioDecoder::~AudioDecoder() {
    cleanup();
}

SDL_AudioDeviceID AudioDecoder::openOutputDevice() {
    SDL_AudioSpec wanted{};
    wanted.freq = sampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = Uint8(channels);
    wanted.samples = 2048;
    wanted.callback = &AudioDecoder::sdlAudioCallback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to whatever the hardware needs.
    return SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0); // opens paused
}

void AudioDecoder::startWallClock() {
    std::printf("[AudioDecoder] WARNING: SDL failed to open hardware audio device. Starting Dummy Clock.\n");
    std::fflush(stdout);
    dummyThread = std::thread(&AudioDecoder::dummyAudioLoop, this);
}

void AudioDecoder::cleanup() {
    stopRequested.store(true);
    { std::lock_guard<std::mutex> lock(wakeMutex); }
    wakeCondition.notify_all();
    if (producerThread.joinable())
        producerThread.join();
    if (dummyThread.joinable())
        dummyThread.join();
    if (device != 0) {
        SDL_CloseAudioDevice(device);
        device = 0;
    }
    {
        std::lock_guard<std::mutex> lock(engineMutex);
        clipHosts.clear();
        clipMixers.clear();
        spareMixers.clear();
    }
    if (sdlAudioReady) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdlAudioReady = false;
    }
}

// ---- transport and clock -------------------------------------------------

void AudioDecoder::wakeMixer() {
    // Taking the mutex orders this wake-up after the mixing thread's check.
    { std::lock_guard<std::mutex> lock(wakeMutex); }
    wakeCondition.notify_one();
}

void AudioDecoder::play() {
    // The clock interpolates from now, not from the last request before the pause.
    lockConsumer();
    restartClock(playedFrames.load(), steadyNs(SteadyClock::now()));
    state.store(Playing);
    unlockConsumer();
    if (device != 0)
        SDL_PauseAudioDevice(device, 0);
    wakeMixer();
}

void AudioDecoder::pause() {
    state.store(Paused);
    if (device != 0)
        SDL_PauseAudioDevice(device, 1);
}

void AudioDecoder::seek(double seconds) {
    seekTarget.store(seconds);
    seekRequests.fetch_add(1);
    wakeMixer();
}

// The device takes its frames in blocks (2048 frames, 23 times a second), so
// between two requests the clock runs on with the steady clock, by at most
// the last request: it never gets ahead of the frames handed over by more
// than one block, and never runs backwards between two seeks.
double AudioDecoder::getAudioClock() const {
    for (;;) {
        const std::uint64_t applied = seekApplied.load();
        if (seekRequests.load() != applied)
            return seekTarget.load();
        const ClockAnchor anchor = readClockAnchor();
        const double base = baseTime.load();
        if (seekApplied.load() != applied)
            continue; // a seek was applied meanwhile: read its state instead
        std::int64_t played = anchor.played;
        if (state.load() == Playing) {
            const std::int64_t sinceNs = steadyNs(SteadyClock::now()) - anchor.atNs;
            if (sinceNs > 0)
                played += std::min<std::int64_t>(anchor.span, sinceNs * sampleRate / 1'000'000'000);
        }
        // The allowance applies whether playing or paused, so the clock reads the
        // same position on both sides of a pause.
        double clock = double(std::max<std::int64_t>(0, played - kLatencyFrames)) / sampleRate + base;
        if (lastClockSeek.load() == applied)
            clock = std::max(clock, lastClock.load());
        lastClock.store(clock);
        lastClockSeek.store(applied);
        return clock;
    }
}

void AudioDecoder::advanceClock(std::int64_t frames, int span, std::int64_t atNs) {
    clockSequence.fetch_add(1);
    playedFrames.fetch_add(frames);
    clockAnchorNs.store(atNs);
    clockAnchorSpan.store(span);
    clockSequence.fetch_add(1);
}

void AudioDecoder::restartClock(std::int64_t played, std::int64_t atNs) {
    clockSequence.fetch_add(1);
    playedFrames.store(played);
    clockAnchorNs.store(atNs);
    clockAnchorSpan.store(0);
    clockSequence.fetch_add(1);
}

AudioDecoder::ClockAnchor AudioDecoder::readClockAnchor() const {
    for (;;) {
        const std::uint64_t before = clockSequence.load();
        if (before % 2 != 0)
            continue;
        ClockAnchor anchor{playedFrames.load(), clockAnchorNs.load(), clockAnchorSpan.load()};
        if (clockSequence.load() == before)
            return anchor;
    }
}

void AudioDecoder::getPeaks(float& left, float& right) {
    left = peakLeft.exchange(0.0f);
    right = peakRight.exchange(0.0f);
}

AudioDebugStats AudioDecoder::getDebugStats() const {
    AudioDebugStats stats;
    stats.underruns = underruns.load();
    stats.ringFill = std::int32_t(ringFill());
    stats.ringSize = kRingFrames;
    stats.loopsPerSecond = loopsPerSecond.load();
    return stats;
}

// ---- ring and consumers --------------------------------------------------

// Never negative, so a read position ahead of the write position can never
// look like a full ring and stall the mixing thread.
std::int64_t AudioDecoder::ringFill() const {
    const std::uint64_t read = readPos.load();
    const std::uint64_t write = writePos.load();
    return write > read ? std::int64_t(write - read) : 0;
}

// Takes frames out of the ring (destination may be null: the wall clock
// discards them) and records their peaks. The caller checked the fill.
void AudioDecoder::consumeFrames(std::int16_t* destination, int frames) {
    const std::uint64_t start = readPos.load();
    int peakL = 0;
    int peakR = 0;
    for (int i = 0; i < frames; ++i) {
        const std::size_t index = std::size_t((start + std::uint64_t(i)) % kRingFrames) * 2;
        const std::int16_t left = ring[index];
        const std::int16_t right = ring[index + 1];
        peakL = std::max(peakL, std::abs(int(left)));
        peakR = std::max(peakR, std::abs(int(right)));
        if (destination) {
            destination[2 * i] = left;
            destination[2 * i + 1] = right;
        }
    }
    raisePeak(peakLeft, float(peakL) / 32768.0f);
    raisePeak(peakRight, float(peakR) / 32768.0f);
    readPos.fetch_add(std::uint64_t(frames));
}

void AudioDecoder::sdlAudioCallback(void* userData, Uint8* stream, int length) {
    auto* self = static_cast<AudioDecoder*>(userData);
    const int frameBytes = self->channels * 2;
    const int requested = length / frameBytes;
    const int available = int(std::min<std::int64_t>(self->ringFill(), kRingFrames));
    const int n = std::min(requested, available);
    if (n > 0)
        self->consumeFrames(reinterpret_cast<std::int16_t*>(stream), n);
    if (self->state.load() == Playing)
        self->advanceClock(requested, requested, steadyNs(SteadyClock::now()));
    if (requested > available) {
        self->underruns.fetch_add(1);
        std::memset(stream + std::size_t(n) * frameBytes, 0, std::size_t(length - n * frameBytes));
    }
    self->wakeCondition.notify_one();
}

void AudioDecoder::dummyAudioLoop() {
    SteadyClock::time_point last = SteadyClock::now();
    while (!stopRequested.load()) {
        if (state.load() != Playing) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            last = SteadyClock::now();
            continue;
        }
        const SteadyClock::time_point top = SteadyClock::now();
        const double elapsed = std::chrono::duration<double>(top - last).count();
        const int frames = int(sampleRate * std::min(0.1, elapsed));
        if (frames > 0) {
            {
                std::lock_guard<std::mutex> lock(consumerMutex);
                const int n = int(std::min<std::int64_t>(frames, ringFill()));
                if (n > 0)
                    consumeFrames(nullptr, n);
                advanceClock(frames, kDeviceBufferFrames, steadyNs(top));
            }
            wakeCondition.notify_one();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        last = top;
    }
}

void AudioDecoder::lockConsumer() {
    if (device != 0)
        SDL_LockAudioDevice(device);
    else
        consumerMutex.lock();
}

void AudioDecoder::unlockConsumer() {
    if (device != 0)
        SDL_UnlockAudioDevice(device);
    else
        consumerMutex.unlock();
}

// The consumer is held off while the positions restart, so it can neither
// take frames that were never written nor push the read position past the
// write position.
void AudioDecoder::applyPendingSeek() {
    const std::uint64_t request = seekRequests.load();
    if (request == seekApplied.load())
        return;
    const double target = seekTarget.load();
    lockConsumer();
    writePos.store(0);
    readPos.store(0);
    restartClock(0, steadyNs(SteadyClock::now()));
    mixedFrames.store(0);
    baseTime.store(target);
    unlockConsumer();
    seekApplied.store(request);
}

// ---- mixing thread -------------------------------------------------------

// The output callback wakes without the mutex (it never locks), so every wait
// is bounded: a missed wake-up costs at most the timeout.
template <typename Predicate>
void AudioDecoder::waitForWake(std::chrono::milliseconds timeout, Predicate ready) {
    std::unique_lock<std::mutex> lock(wakeMutex);
    wakeCondition.wait_for(lock, timeout, [&] { return stopRequested.load() || seekPending() || ready(); });
}

void AudioDecoder::producerLoop() {
    std::vector<std::int16_t> block(std::size_t(kBlockFrames) * channels);
    SteadyClock::time_point countStart = SteadyClock::now();
    int loops = 0;
    while (!stopRequested.load()) {
        ++loops;
        const SteadyClock::time_point now = SteadyClock::now();
        if (now - countStart > std::chrono::nanoseconds(999'999'999)) {
            loopsPerSecond.store(loops);
            loops = 0;
            countStart = now;
        }
        applyPendingSeek();
        const std::int64_t fill = ringFill();
        if (fill > kPlayingFill) {
            waitForWake(std::chrono::milliseconds(20), [this] { return ringFill() <= kPlayingFill; });
            continue;
        }
        if (state.load() != Playing && fill > kPausedFill) {
            waitForWake(std::chrono::milliseconds(50), [this] { return state.load() == Playing; });
            continue;
        }
        mixBlock(AudioMixer::secondsToSamples(baseTime.load()) + mixedFrames.load(), block.data());
        writeToRing(block.data());
    }
}

void AudioDecoder::writeToRing(const std::int16_t* block) {
    const std::size_t index = std::size_t(writePos.load() % kRingFrames);
    const std::size_t firstPart = std::min<std::size_t>(kBlockFrames, kRingFrames - index);
    const std::size_t stride = std::size_t(channels);
    std::copy(block, block + firstPart * stride, ring.begin() + std::ptrdiff_t(index * stride));
    std::copy(block + firstPart * stride, block + std::size_t(kBlockFrames) * stride, ring.begin());
    writePos.fetch_add(kBlockFrames);
    mixedFrames.fetch_add(kBlockFrames);
}

// ---- one block -----------------------------------------------------------

void AudioDecoder::mixBlock(std::int64_t mixPos, std::int16_t* out) {
    std::lock_guard<std::mutex> lock(engineMutex);
    std::fill(mixBuffer.begin(), mixBuffer.end(), 0.0f);
    for (const AudioRenderClip& clip : clips) {
        if (mixPos >= clip.endSample || mixPos + kBlockFrames - 1 < clip.startSample)
            continue;
        if (clip.track < 0 || clip.track >= kTrackCount)
            continue; // no gain slot: contributes nothing
        AudioMixer* reader = readerFor(clip);
        if (!reader || !AudioClipMix::isAudible(clip))
            continue;
        AudioPluginChain* chain = clip.vstPaths.empty() ? nullptr : &AudioPluginChain::current(clipHosts, clip);
        AudioClipMix::mixInto(clip, *reader, chain, mixPos, kBlockFrames, trackGains[std::size_t(clip.track)].load(),
                              mixBuffer.data(), scratch);
    }
    writeMaster(out);
}

// The clip's reader: its own, a spare one of the same media, or a new one.
// A failed open is remembered (an entry without reader) until the media's
// path changes.
AudioMixer* AudioDecoder::readerFor(const AudioRenderClip& clip) {
    if (auto own = clipMixers.find(clip.clipId); own != clipMixers.end())
        return own->second.reader.get();
    if (auto spare = spareMixers.find(clip.mediaId); spare != spareMixers.end() && !spare->second.empty()) {
        ClipReader& entry = clipMixers[clip.clipId];
        entry = std::move(spare->second.back());
        spare->second.pop_back();
        return entry.reader.get();
    }
    const auto path = mediaPaths.find(clip.mediaId);
    ClipReader entry;
    entry.path = path == mediaPaths.end() ? std::string() : path->second;
    entry.reader = std::make_unique<AudioMixer>();
    if (!entry.reader->open(entry.path))
        entry.reader.reset();
    return (clipMixers[clip.clipId] = std::move(entry)).reader.get();
}

void AudioDecoder::writeMaster(std::int16_t* out) const {
    for (std::size_t i = 0; i < mixBuffer.size(); ++i)
        out[i] = AudioClipMix::masterSample(mixBuffer[i]);
}

// ---- live plug-in edits --------------------------------------------------

void AudioDecoder::updateLiveVSTState(int clipId, int pluginIndex, const QByteArray& state) {
    std::lock_guard<std::mutex> lock(engineMutex);
    const auto chain = clipHosts.find(clipId);
    if (chain == clipHosts.end() || pluginIndex < 0)
        return;
    if (VSTHost* host = chain->second.host(std::size_t(pluginIndex)))
        host->setState(std::vector<char>(state.begin(), state.end()));
}

void AudioDecoder::updateLiveVSTParam(int clipId, int pluginIndex, std::uint32_t paramId, float value) {
    std::lock_guard<std::mutex> lock(engineMutex);
    if (const auto chain = clipHosts.find(clipId); chain != clipHosts.end() && pluginIndex >= 0) {
        if (VSTHost* host = chain->second.host(std::size_t(pluginIndex)))
            host->queueParameterChange(paramId, value);
    }
    // The live value wins over the automation until the list is rebuilt.
    const QString prefix = QStringLiteral("VST_%1_").arg(paramId);
    for (AudioRenderClip& clip : clips) {
        if (clip.clipId != clipId || pluginIndex < 0 || std::size_t(pluginIndex) >= clip.vstParams.size())
            continue;
        QMap<QString, AnimatableProperty>& params = clip.vstParams[std::size_t(pluginIndex)];
        for (auto it = params.begin(); it != params.end(); ++it) {
            if (it.key().startsWith(prefix)) {
                it.value().base = value;
                it.value().keyframed = false;
                break;
            }
        }
    }
}

std::vector<AudioRenderClip> AudioDecoder::mixingList() const {
    std::lock_guard<std::mutex> lock(engineMutex);
    return clips;
}

float AudioDecoder::trackGain(int track) const {
    return track >= 0 && track < kTrackCount ? trackGains[std::size_t(track)].load() : 0.0f;
}
