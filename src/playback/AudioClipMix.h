#pragma once

#include "playback/AudioRenderClip.h"

#include <cstdint>
#include <vector>

class AudioMixer;
class AudioPluginChain;
struct TimelineModel;

// How an audio clip sounds in a mix, the one rule that the playback engine's
// mixing thread and the export mix both follow: which clips take part and
// their cross-fades, the source position of every output frame at the clip's
// speed and direction, the weight of level times fade, the plug-in chain, the
// track gain, and the master scale and clipping of the sum. 48 kHz stereo.
class AudioClipMix {
public:
    static constexpr int sampleRate = 48000;
    static constexpr float masterScale = 0.89f;

    // Buffers reused from span to span, so that mixing allocates nothing once they have grown.
    struct Scratch {
        std::vector<float> output;  // one clip's frames, interleaved stereo
        std::vector<float> weights; // one clip's level times fade, per frame
    };

    // The project's audio clips as the mixers see them: track by track, by
    // start within a track, each with the cross-fades of its overlaps.
    static std::vector<AudioRenderClip> mixingList(const TimelineModel& model);

    // Source frames per output frame: tiny speeds count as 1, as for the picture.
    static double rateOf(const AudioRenderClip& clip);
    // Slower clips are silent.
    static bool isAudible(const AudioRenderClip& clip);

    // Adds the clip's sound over the timeline frames [spanStart, spanStart +
    // spanFrames) to mix (spanFrames interleaved stereo frames), times
    // trackGain. chain is the clip's plug-in chain, null when it has none.
    static void mixInto(const AudioRenderClip& clip, AudioMixer& reader, AudioPluginChain* chain,
                        std::int64_t spanStart, int spanFrames, float trackGain, float* mix, Scratch& scratch);

    // One mixed sample as written out: master scale, clipped to ±1, 16 bits;
    // a sum that is not finite becomes silence.
    static std::int16_t masterSample(float mixed);

private:
    static void resampleAndWeigh(const AudioRenderClip& clip, const std::vector<float>& source, double a,
                                 std::int64_t readStart, std::int64_t first, int frames, Scratch& scratch);
};
