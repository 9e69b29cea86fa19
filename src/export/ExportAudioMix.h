#pragma once

#include "export/ExportAudioClip.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class AudioMixer;
class ExportFrameAssembler;
struct TimelineModel;

// The sound of one export, mixed span by span in step with the frame loop:
// every unmuted audio clip that overlaps a frame's samples is read at its
// speed, run through its plug-in chain, weighted by its level, fades and
// track volume, summed, scaled by 0.89, clipped to 16-bit stereo and handed
// on in pieces of exactly one codec frame. 48 kHz stereo throughout.
// Export thread only; the readers and plug-in chains live in the frame
// assembler, which releases those of clips that leave.
class ExportAudioMix {
public:
    static constexpr int sampleRate = 48000;

    // Receives one chunk of interleaved S16 stereo bytes and the sample frame
    // index of its first frame.
    using ChunkSink = std::function<void(const std::uint8_t* bytes, int byteCount, std::int64_t pts)>;

    ExportAudioMix(const TimelineModel& model, ExportFrameAssembler& assembler, int fps, int audioFrameSize,
                   ChunkSink sink);

    // The project's audio clips by track, sorted by start, with their
    // overlap fades.
    static std::map<int, std::vector<ExportAudioClip>> buildAudioClipList(const TimelineModel& model);

    // Mixes the samples up to the end of frame i and passes on every complete chunk.
    void mixFrameAudio(std::int64_t frameIndex);
    // Completes what is left with silence to one chunk and passes it on.
    void flushAudio();

    std::int64_t samplesMixed() const { return samplesWritten; }
    const std::map<int, std::vector<ExportAudioClip>>& clipsByTrack() const { return audioClipsByTrack; }

private:
    void mixClip(const ExportAudioClip& clip, double tStart, std::int64_t n, float trackVolume,
                 std::vector<float>& mix);
    AudioMixer& readerFor(const ExportAudioClip& clip);
    void runPluginChain(const ExportAudioClip& clip, double tStart, std::vector<float>& block, int frames);
    void appendMaster(const std::vector<float>& mix);
    void emitCompleteChunks();

    const TimelineModel& model;
    ExportFrameAssembler& assembler;
    int fps;
    int audioFrameSize;
    std::size_t chunkBytes;
    ChunkSink sink;
    std::map<int, std::vector<ExportAudioClip>> audioClipsByTrack;
    std::int64_t samplesWritten = 0;
    std::int64_t audioPts = 0;
    std::vector<std::uint8_t> pcmFifo;
};
