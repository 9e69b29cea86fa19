/*
 * Mixes the timeline's audio in step with the video frames and cuts it into codec-sized chunks.
 * Each mixFrameAudio() call sums the clips that overlap its span into a float buffer, appends that
 * as 16-bit bytes to a FIFO and passes full chunks to the sink. Frames must come in ascending
 * order, since samplesWritten marks where the next span begins, and flushAudio() belongs after the
 * last one.
 */
#include "export/ExportAudioMix.h"

#include "export/ExportFrameAssembler.h"
#include "model/TimelineModel.h"
#include "playback/AudioMixer.h"
#include "playback/AudioPluginChain.h"

#include <algorithm>
#include <memory>


// Members are initialised in the order they are declared, so chunkBytes relies on audioFrameSize
// standing before it in the class. Rates and sizes below 1 are raised to 1.
ExportAudioMix::ExportAudioMix(const TimelineModel& project, ExportFrameAssembler& frames, int frameRate,
                               int frameSize, ChunkSink chunkSink)
    : model(project), assembler(frames), fps(std::max(1, frameRate)), audioFrameSize(std::max(1, frameSize)),
      chunkBytes(std::size_t(audioFrameSize) * 4), sink(std::move(chunkSink)),
      audioClipsByTrack(buildAudioClipList(project)) {}

std::map<int, std::vector<AudioRenderClip>> ExportAudioMix::buildAudioClipList(const TimelineModel& model) {
    std::map<int, std::vector<AudioRenderClip>> byTrack;
    for (AudioRenderClip& clip : AudioClipMix::mixingList(model)) {
        if (clip.track >= 0 && clip.track < model.audioTracks.size())
            byTrack[clip.track].push_back(std::move(clip));
    }
    return byTrack;
}

void ExportAudioMix::mixFrameAudio(std::int64_t frameIndex) {
    // The end is computed from the frame index instead of adding up span lengths, so rounding does
    // not accumulate. A frame already covered gives n <= 0 and mixes nothing.
    const auto target = std::int64_t(double(frameIndex + 1) * (1.0 / fps) * sampleRate);
    const std::int64_t n = target - samplesWritten;
    if (n <= 0)
        return;
    mix.assign(std::size_t(n) * 2, 0.0f);
    for (const auto& [track, clips] : audioClipsByTrack) {
        const TimelineModel::TrackState state = model.trackState(ClipType::Audio, track);
        if (state.muted)
            continue;
        for (const AudioRenderClip& clip : clips) {
            // Spans are half open: a clip that ends exactly at samplesWritten is left out.
            if (clip.startSample >= target || clip.endSample <= samplesWritten)
                continue;
            AudioMixer& reader = readerFor(clip);
            AudioPluginChain* chain =
                clip.vstPaths.empty() ? nullptr : &AudioPluginChain::current(assembler.clipPluginChains(), clip);
            AudioClipMix::mixInto(clip, reader, chain, samplesWritten, int(n), float(state.volume), mix.data(),
                                  scratch);
        }
    }
    appendMaster(mix);
    emitCompleteChunks();
    samplesWritten = target;
}

// Looks first for the clip's own reader, then for an idle one of the same media, and opens a new
// one last.
AudioMixer& ExportAudioMix::readerFor(const AudioRenderClip& clip) {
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

void ExportAudioMix::appendMaster(const std::vector<float>& mix) {
    const std::size_t offset = pcmFifo.size();
    pcmFifo.resize(offset + mix.size() * 2);
    for (std::size_t i = 0; i < mix.size(); ++i) {
        // The low byte goes first: a sample of -2 is 0xFFFE and is stored as FE FF.
        const auto value = std::uint16_t(AudioClipMix::masterSample(mix[i]));
        pcmFifo[offset + i * 2] = std::uint8_t(value & 0xff);
        pcmFifo[offset + i * 2 + 1] = std::uint8_t(value >> 8);
    }
}

// With 1024-frame chunks, 6400 bytes give one chunk of 4096 and leave 2304 for the next call.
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
    // Less than one chunk is left after emitCompleteChunks(), so this resize only adds zeros and
    // cuts nothing off.
    pcmFifo.resize(chunkBytes, 0);
    sink(pcmFifo.data(), int(chunkBytes), audioPts);
    audioPts += audioFrameSize;
    pcmFifo.clear();
}
