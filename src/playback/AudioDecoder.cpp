#include "playback/AudioDecoder.h"

#include "model/TimelineModel.h"
#include "playback/AudioFade.h"
#include "playback/AudioMixer.h"
#include "playback/VSTHost.h"

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using SteadyClock = std::chrono::steady_clock;

// While playing the ring is topped up until more than this many frames wait;
// while paused, one block is enough.
constexpr std::int64_t kPlayingFill = 8191;
constexpr std::int64_t kPausedFill = 4095;
constexpr float kMasterScale = 0.89f;

void raisePeak(std::atomic<float>& peak, float value) {
    float current = peak.load();
    while (value > current && !peak.compare_exchange_weak(current, value)) {
    }
}

std::uint32_t automationParameterId(const QString& key) {
    const QStringList parts = key.split(QLatin1Char('_'));
    bool ok = false;
    const uint id = parts.value(1).toUInt(&ok, 10);
    return ok ? std::uint32_t(id) : 0;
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
    state.store(Playing);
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

double AudioDecoder::getAudioClock() const {
    if (seekPending())
        return seekTarget.load();
    // The allowance applies whether playing or paused, so the clock reads the
    // same position on both sides of a pause.
    const std::int64_t played = std::max<std::int64_t>(0, playedFrames.load() - kLatencyFrames);
    return double(played) / sampleRate + baseTime.load();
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
        self->playedFrames.fetch_add(requested);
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
                playedFrames.fetch_add(frames);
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
    playedFrames.store(0);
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
        if (!reader || std::abs(clip.speed) < 0.01)
            continue;
        mixClip(clip, *reader, mixPos);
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

void AudioDecoder::mixClip(const AudioRenderClip& clip, AudioMixer& reader, std::int64_t mixPos) {
    const std::int64_t first = std::max(mixPos, clip.startSample);
    const int frames = int(std::min(mixPos + kBlockFrames, clip.endSample) - first);
    if (frames <= 0)
        return;
    const double a = double(first - clip.startSample) * clip.speed + double(clip.sourceInSample);
    const double b = double(first + frames - clip.startSample) * clip.speed + double(clip.sourceInSample);
    // A clip far into its source or sped up absurdly (a project can say so)
    // reads nothing: silence rather than an overflow or a giant request.
    if (!(std::abs(a) < AudioMixer::kMaxFrameIndex && std::abs(b) < AudioMixer::kMaxFrameIndex))
        return;
    const std::int64_t readStart = std::int64_t(std::trunc(std::min(a, b)));
    const std::int64_t readCount = std::int64_t(std::trunc(std::max(a, b))) + 4 - readStart;
    if (!AudioMixer::isReadableSpan(readCount))
        return;
    const std::vector<float> source = reader.getAudioSamples(readStart, int(readCount));
    resampleAndWeigh(clip, source, a, readStart, first, frames);
    runPluginChain(clip, first, frames);

    const float gain = trackGains[std::size_t(clip.track)].load();
    float* mix = mixBuffer.data() + std::size_t(first - mixPos) * 2;
    for (int i = 0; i < frames; ++i) {
        const float w = clipWeights[std::size_t(i)] * gain;
        mix[2 * i] += clipOutput[2 * std::size_t(i)] * w;
        mix[2 * i + 1] += clipOutput[2 * std::size_t(i) + 1] * w;
    }
}

// Linear interpolation at the clip's speed, and per frame the clip level
// times the fade weight (linear in gain).
void AudioDecoder::resampleAndWeigh(const AudioRenderClip& clip, const std::vector<float>& source, double a,
                                    std::int64_t readStart, std::int64_t first, int frames) {
    clipOutput.assign(std::size_t(frames) * 2, 0.0f);
    clipWeights.assign(std::size_t(frames), 1.0f);
    const std::int64_t n = std::int64_t(source.size() / 2);
    const AudioFade fade{clip.duration, clip.fadeIn, clip.fadeOut, clip.overlapFadeIn, clip.overlapFadeOut};
    for (int i = 0; i < frames; ++i) {
        const double v = double(i) * clip.speed + a - double(readStart);
        const double floorV = std::floor(v);
        if (floorV < 0.0 || floorV + 1.0 >= double(n))
            continue;
        const std::size_t w = std::size_t(floorV);
        const float x = float(v - floorV);
        clipOutput[2 * std::size_t(i)] = source[2 * w] * (1.0f - x) + source[2 * w + 2] * x;
        clipOutput[2 * std::size_t(i) + 1] = source[2 * w + 1] * (1.0f - x) + source[2 * w + 3] * x;

        const double t = double(first + i - clip.startSample) / sampleRate;
        clipWeights[std::size_t(i)] = float(clip.volume.getValue(t) * fade.weightAt(t));
    }
}

AudioDecoder::PluginChain& AudioDecoder::currentChain(const AudioRenderClip& clip) {
    PluginChain& chain = clipHosts[clip.clipId];
    bool current = !chain.empty() && chain.size() == clip.vstPaths.size();
    for (std::size_t k = 0; current && k < chain.size(); ++k)
        current = chain[k]->pluginPath == clip.vstPaths[k];
    if (current)
        return chain;
    PluginChain rebuilt;
    for (std::size_t k = 0; k < clip.vstPaths.size(); ++k) {
        auto host = std::make_unique<VSTHost>();
        if (!host->loadPlugin(clip.vstPaths[k], double(sampleRate)))
            continue;
        if (k < clip.vstStates.size() && !clip.vstStates[k].isEmpty()) {
            const QByteArray& state = clip.vstStates[k];
            host->setState(std::vector<char>(state.begin(), state.end()));
        }
        rebuilt.push_back(std::move(host));
    }
    chain = std::move(rebuilt);
    return chain;
}

void AudioDecoder::runPluginChain(const AudioRenderClip& clip, std::int64_t first, int frames) {
    if (clip.vstPaths.empty())
        return;
    PluginChain& chain = currentChain(clip);
    const double t0 = double(first - clip.startSample) / sampleRate;
    const std::size_t count = std::min({clip.vstPaths.size(), clip.vstParams.size(), chain.size()});
    for (std::size_t k = 0; k < count; ++k) {
        const QMap<QString, AnimatableProperty>& params = clip.vstParams[k];
        for (auto it = params.cbegin(); it != params.cend(); ++it) {
            if (it.key().startsWith(QLatin1String("VST_")) && it.key().split(QLatin1Char('_')).size() >= 2)
                chain[k]->queueParameterChange(automationParameterId(it.key()), it.value().getValue(t0));
        }
        chain[k]->processAudio(clipOutput.data(), frames, channels);
    }
}

// Master scale, then clip to ±1; non-finite sums become silence.
void AudioDecoder::writeMaster(std::int16_t* out) const {
    for (std::size_t i = 0; i < mixBuffer.size(); ++i) {
        const float x = mixBuffer[i];
        if (!std::isfinite(x)) {
            out[i] = 0;
            continue;
        }
        float y = x * kMasterScale;
        if (y > 1.0f) {
            out[i] = 32767;
            continue;
        }
        if (y < -1.0f)
            y = -1.0f;
        out[i] = std::int16_t(y * 32767.0f);
    }
}

// ---- live plug-in edits --------------------------------------------------

void AudioDecoder::updateLiveVSTState(int clipId, int pluginIndex, const QByteArray& state) {
    std::lock_guard<std::mutex> lock(engineMutex);
    const auto chain = clipHosts.find(clipId);
    if (chain == clipHosts.end() || pluginIndex < 0 || std::size_t(pluginIndex) >= chain->second.size())
        return;
    chain->second[std::size_t(pluginIndex)]->setState(std::vector<char>(state.begin(), state.end()));
}

void AudioDecoder::updateLiveVSTParam(int clipId, int pluginIndex, std::uint32_t paramId, float value) {
    std::lock_guard<std::mutex> lock(engineMutex);
    if (const auto chain = clipHosts.find(clipId);
        chain != clipHosts.end() && pluginIndex >= 0 && std::size_t(pluginIndex) < chain->second.size())
        chain->second[std::size_t(pluginIndex)]->queueParameterChange(paramId, value);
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
