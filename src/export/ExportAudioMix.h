#pragma once

#include "playback/AudioClipMix.h"
#include "playback/AudioRenderClip.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class AudioMixer;
class ExportFrameAssembler;
struct TimelineModel;

// The sound of one export, mixed span by span in step with the frame loop by
// the rule playback mixes with (AudioClipMix): every unmuted audio clip that
// overlaps a frame's samples, summed, scaled and clipped to 16-bit stereo,
// and handed on in pieces of exactly one codec frame. 48 kHz stereo.
// Export thread only; the readers and plug-in chains live in the frame
// assembler, which releases those of clips that leave.
class ExportAudioMix {
public:
    static constexpr int sampleRate = AudioClipMix::sampleRate;

    // Receives one chunk of interleaved S16 stereo bytes and the sample frame
    // index of its first frame.
    using ChunkSink = std::function<void(const std::uint8_t* bytes, int byteCount, std::int64_t pts)>;

    ExportAudioMix(const TimelineModel& model, ExportFrameAssembler& assembler, int fps, int audioFrameSize,
                   ChunkSink sink);

    // The project's audio clips on its audio tracks, by track, sorted by
    // start, with their overlap fades: the playback engine's mixing list.
    static std::map<int, std::vector<AudioRenderClip>> buildAudioClipList(const TimelineModel& model);

    // Mixes the samples up to the end of frame i and passes on every complete chunk.
    void mixFrameAudio(std::int64_t frameIndex);
    // Completes what is left with silence to one chunk and passes it on.
    void flushAudio();

    std::int64_t samplesMixed() const { return samplesWritten; }
    const std::map<int, std::vector<AudioRenderClip>>& clipsByTrack() const { return audioClipsByTrack; }

private:
    AudioMixer& readerFor(const AudioRenderClip& clip);
    void appendMaster(const std::vector<float>& mix);
    void emitCompleteChunks();

    const TimelineModel& model;
    ExportFrameAssembler& assembler;
    int fps;
    int audioFrameSize;
    std::size_t chunkBytes;
    ChunkSink sink;
    std::map<int, std::vector<AudioRenderClip>> audioClipsByTrack;
    std::vector<float> mix;
    AudioClipMix::Scratch scratch;
    std::int64_t samplesWritten = 0;
    std::int64_t audioPts = 0;
    std::vector<std::uint8_t> pcmFifo;
};
