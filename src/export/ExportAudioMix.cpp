#include "export/ExportAudioMix.h"

#include "export/ExportFrameAssembler.h"
#include "model/TimeMapping.h"
#include "model/TimelineModel.h"
#include "playback/AudioFade.h"
#include "playback/AudioMixer.h"
#include "playback/VSTHost.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

constexpr float masterScale = 0.89f;

void addOverlapFades(std::vector<ExportAudioClip>& clips) {
    for (std::size_t i = 0; i + 1 < clips.size(); ++i) {
        const double f = AudioFade::overlapOf(clips[i].start, clips[i].duration, clips[i + 1].start,
                                              clips[i + 1].duration);
        if (f > 0.0) {
            clips[i].autoFadeOut = f;
            clips[i + 1].autoFadeIn = f;
        }
    }
}

// The value of an automation lane key such as "VST_12_Gain": its second part.
bool vstParameterId(const QString& name, std::uint32_t& id) {
    if (!name.startsWith(QLatin1String("VST_")))
        return false;
    const QStringList parts = name.split(QLatin1Char('_'));
    if (parts.size() < 2)
        return false;
    bool ok = false;
    const uint value = parts[1].toUInt(&ok, 10);
    id = ok ? value : 0;
    return true;
}

std::int16_t toSample(float s) {
    if (!std::isfinite(s))
        return 0;
    const float y = std::clamp(masterScale * s, -1.0f, 1.0f);
    return std::int16_t(y * 32767.0f);
}

} // namespace

ExportAudioMix::ExportAudioMix(const TimelineModel& project, ExportFrameAssembler& frames, int frameRate,
                               int frameSize, ChunkSink chunkSink)
    : model(project), assembler(frames), fps(std::max(1, frameRate)), audioFrameSize(std::max(1, frameSize)),
      chunkBytes(std::size_t(audioFrameSize) * 4), sink(std::move(chunkSink)),
      audioClipsByTrack(buildAudioClipList(project)) {}

std::map<int, std::vector<ExportAudioClip>> ExportAudioMix::buildAudioClipList(const TimelineModel& model) {
    std::map<int, std::vector<ExportAudioClip>> byTrack;
    for (const Clip& clip : model.clips) {
        if (clip.isAudio() && clip.track >= 0 && clip.track < model.audioTracks.size())
            byTrack[clip.track].push_back(ExportAudioClip::fromClip(clip));
    }
    for (auto& [track, clips] : byTrack) {
        std::stable_sort(clips.begin(), clips.end(), [](const ExportAudioClip& a, const ExportAudioClip& b) {
            return a.start < b.start;
        });
        addOverlapFades(clips);
    }
    return byTrack;
}

void ExportAudioMix::mixFrameAudio(std::int64_t frameIndex) {
    const auto target = std::int64_t(double(frameIndex + 1) * (1.0 / fps) * sampleRate);
    const std::int64_t n = target - samplesWritten;
    if (n <= 0)
        return;
    std::vector<float> mix(std::size_t(n) * 2, 0.0f);
    const double tStart = double(samplesWritten) / sampleRate;
    const double tEnd = double(target) / sampleRate;
    for (const auto& [track, clips] : audioClipsByTrack) {
        const TimelineModel::TrackState state = model.trackState(ClipType::Audio, track);
        if (state.muted)
            continue;
        for (const ExportAudioClip& clip : clips) {
            if (clip.start < tEnd && clip.end() > tStart)
                mixClip(clip, tStart, n, float(state.volume), mix);
        }
    }
    appendMaster(mix);
    emitCompleteChunks();
    samplesWritten = target;
}

AudioMixer& ExportAudioMix::readerFor(const ExportAudioClip& clip) {
    auto& readers = assembler.clipAudioReaders();
    auto own = readers.find(clip.clipId);
    if (own != readers.end())
        return *own->second;
    std::unique_ptr<AudioMixer> reader;
    auto& pool = assembler.audioReaderPool();
    auto idle = pool.find(clip.mediaId);
    if (idle != pool.end() && !idle->second.empty()) {
        reader = std::move(idle->second.back());
        idle->second.pop_back();
    } else {
        reader = std::make_unique<AudioMixer>();
        // A reader that does not open gives silence; the clip still takes part.
        const MediaSource* media = model.findMedia(clip.mediaId);
        reader->open(media ? media->path.toStdString() : std::string());
    }
    return *(readers[clip.clipId] = std::move(reader));
}

void ExportAudioMix::mixClip(const ExportAudioClip& clip, double tStart, std::int64_t n, float trackVolume,
                             std::vector<float>& mix) {
    // The output samples whose time lies inside the clip.
    std::int64_t first = -1;
    std::int64_t m = 0;
    for (std::int64_t k = 0; k < n; ++k) {
        const double t = tStart + double(k) / sampleRate;
        if (t >= clip.start && t < clip.end()) {
            if (first < 0)
                first = k;
            ++m;
        } else if (first >= 0) {
            break;
        }
    }
    if (m == 0)
        return;

    AudioMixer& reader = readerFor(clip);
    const double r = TimeMapping::effectiveRate(clip.rate);
    const double tEnd = tStart + double(n) / sampleRate;
    const std::int64_t s0 =
        AudioMixer::secondsToSamples(TimeMapping::sourceTimeAt(clip.sourceIn, clip.start, clip.rate, tStart));
    const std::int64_t s1 =
        AudioMixer::secondsToSamples(TimeMapping::sourceTimeAt(clip.sourceIn, clip.start, clip.rate, tEnd));
    const std::int64_t lo = std::min(s0, s1);
    if (!AudioMixer::isReadableSpan(std::llabs(s1 - s0) + 4))
        return; // sped up beyond any sense: silence, not a giant read
    const int fetched = int(std::llabs(s1 - s0) + 4);
    const std::vector<float> source = reader.getAudioSamples(lo, fetched);

    std::vector<float> block(std::size_t(m) * 2, 0.0f);
    std::vector<float> gains(std::size_t(m), 1.0f);
    for (std::int64_t j = 0; j < m; ++j) {
        const std::int64_t k = first + j;
        const double p = r * double(k) + double(s0 - lo);
        const double q = std::floor(p);
        if (q < 0 || q + 1 >= fetched)
            continue;
        const auto at = std::size_t(q) * 2;
        const auto w = float(p - q);
        block[std::size_t(j) * 2] = source[at] + (source[at + 2] - source[at]) * w;
        block[std::size_t(j) * 2 + 1] = source[at + 1] + (source[at + 3] - source[at + 1]) * w;
        const double tl = double(k) / sampleRate + tStart - clip.start;
        gains[std::size_t(j)] = float(clip.gain.getValue(tl) * clip.fadeWeight(tl));
    }
    if (!clip.vstPaths.empty())
        runPluginChain(clip, tStart, block, int(m));
    for (std::int64_t j = 0; j < m; ++j) {
        const float weight = gains[std::size_t(j)] * trackVolume;
        mix[std::size_t(first + j) * 2] += weight * block[std::size_t(j) * 2];
        mix[std::size_t(first + j) * 2 + 1] += weight * block[std::size_t(j) * 2 + 1];
    }
}

void ExportAudioMix::runPluginChain(const ExportAudioClip& clip, double tStart, std::vector<float>& block,
                                    int frames) {
    auto& chains = assembler.clipPluginChains();
    auto chain = chains.find(clip.clipId);
    if (chain == chains.end()) {
        std::vector<std::unique_ptr<VSTHost>> places(clip.vstPaths.size());
        for (std::size_t k = 0; k < clip.vstPaths.size(); ++k) {
            auto host = std::make_unique<VSTHost>();
            if (!host->loadPlugin(clip.vstPaths[k], sampleRate))
                continue;
            if (!clip.vstStates[k].empty())
                host->setState(clip.vstStates[k]);
            places[k] = std::move(host);
        }
        chain = chains.emplace(clip.clipId, std::move(places)).first;
    }
    // Automation takes one value per parameter per span, at the span's start.
    const double clipTime = tStart - clip.start;
    for (std::size_t k = 0; k < chain->second.size(); ++k) {
        VSTHost* host = chain->second[k].get();
        if (!host)
            continue;
        for (auto lane = clip.vstParams[k].cbegin(); lane != clip.vstParams[k].cend(); ++lane) {
            std::uint32_t id = 0;
            if (vstParameterId(lane.key(), id))
                host->queueParameterChange(id, lane.value().getValue(clipTime));
        }
        host->processAudio(block.data(), frames, 2);
    }
}

void ExportAudioMix::appendMaster(const std::vector<float>& mix) {
    const std::size_t offset = pcmFifo.size();
    pcmFifo.resize(offset + mix.size() * 2);
    for (std::size_t i = 0; i < mix.size(); ++i) {
        const auto value = std::uint16_t(toSample(mix[i]));
        pcmFifo[offset + i * 2] = std::uint8_t(value & 0xff);
        pcmFifo[offset + i * 2 + 1] = std::uint8_t(value >> 8);
    }
}

void ExportAudioMix::emitCompleteChunks() {
    std::size_t consumed = 0;
    while (pcmFifo.size() - consumed >= chunkBytes) {
        sink(pcmFifo.data() + consumed, int(chunkBytes), audioPts);
        audioPts += audioFrameSize;
        consumed += chunkBytes;
    }
    pcmFifo.erase(pcmFifo.begin(), pcmFifo.begin() + std::ptrdiff_t(consumed));
}

void ExportAudioMix::flushAudio() {
    if (pcmFifo.empty())
        return;
    pcmFifo.resize(chunkBytes, 0);
    sink(pcmFifo.data(), int(chunkBytes), audioPts);
    audioPts += audioFrameSize;
    pcmFifo.clear();
}
