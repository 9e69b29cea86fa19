/*
 * Turns the timeline's audio clips into render clips and adds them, one span at a time, to a
 * stereo float mix. For each clip, mixInto finds the overlap with the span, reads the source
 * frames it needs, resamples them, runs the plug-in chain and then applies level, fade and track
 * gain. Because clips are added up, the caller must clear the mix first and put the finished sum
 * through masterSample.
 */
#include "playback/AudioClipMix.h"

#include "model/TimeMapping.h"
#include "model/TimelineModel.h"
#include "playback/AudioFade.h"
#include "playback/AudioMixer.h"
#include "playback/AudioPluginChain.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

constexpr double slowestAudibleRate = 0.01;

AudioRenderClip renderClipOf(const Clip& clip) {
    AudioRenderClip r;
    r.clipId = clip.id;
    r.mediaId = clip.mediaId;
    r.start = clip.start;
    r.sourceIn = clip.sourceIn;
    r.duration = clip.duration;
    r.volume = clip.opacity; // the level of an audio clip
    r.track = clip.track;
    r.fadeIn = clip.fadeIn;
    r.fadeOut = clip.fadeOut;
    r.speed = clip.speed;
    // The three lists run in parallel: the same index in each means the same plug-in.
    for (const ClipEffect* effect : clip.audioPluginChain()) {
        r.vstPaths.push_back(effect->vst3Path.toStdString());
        r.vstStates.push_back(effect->vst3State);
        r.vstParams.push_back(effect->customParams);
    }
    r.startSample = AudioMixer::secondsToSamples(clip.start);
    // Converted from the end time rather than from a rounded length, so a clip that starts at
    // exactly this time begins on the same sample, without gap or overlap.
    r.endSample = AudioMixer::secondsToSamples(clip.start + clip.duration);
    r.sourceInSample = AudioMixer::secondsToSamples(clip.sourceIn);
    return r;
}

// Neighbours of one track that overlap cross-fade over the overlap, bounded by
// either clip's length.
void setOverlapFades(std::vector<AudioRenderClip>& group) {
    // Only direct neighbours are compared below, so the group must be in start order; clips with
    // equal starts keep the model's order.
    std::stable_sort(group.begin(), group.end(),
                     [](const AudioRenderClip& x, const AudioRenderClip& y) { return x.start < y.start; });
    for (std::size_t k = 0; k + 1 < group.size(); ++k) {
        AudioRenderClip& current = group[k];
        AudioRenderClip& next = group[k + 1];
        const double overlap = AudioFade::overlapOf(current.start, current.duration, next.start, next.duration);
        if (overlap > 0.0) {
            current.overlapFadeOut = overlap;
            next.overlapFadeIn = overlap;
        }
    }
}

} // namespace

std::vector<AudioRenderClip> AudioClipMix::mixingList(const TimelineModel& model) {
    std::map<int, std::vector<AudioRenderClip>> groups;
    for (const Clip& clip : model.clips) {
        if (clip.isAudio())
            groups[clip.track].push_back(renderClipOf(clip));
    }
    std::vector<AudioRenderClip> clips;
    for (auto& [track, group] : groups) {
        setOverlapFades(group);
        std::move(group.begin(), group.end(), std::back_inserter(clips));
    }
    return clips;
}

double AudioClipMix::rateOf(const AudioRenderClip& clip) {
    return TimeMapping::effectiveRate(clip.speed);
}

bool AudioClipMix::isAudible(const AudioRenderClip& clip) {
    return std::abs(rateOf(clip)) >= slowestAudibleRate;
}

void AudioClipMix::mixInto(const AudioRenderClip& clip, AudioMixer& reader, AudioPluginChain* chain,
                           std::int64_t spanStart, int spanFrames, float trackGain, float* mix, Scratch& scratch) {
    const std::int64_t first = std::max(spanStart, clip.startSample);
    // A span of 4096 frames from 1000 and a long clip starting at 2000 give first = 2000 and 3096
    // frames. Zero or less means they do not meet.
    const int frames = int(std::min(spanStart + spanFrames, clip.endSample) - first);
    if (frames <= 0 || !isAudible(clip))
        return;
    // Source frames are measured from the clip's first frame, so a span
    // boundary never moves the interpolation phase.
    const double speed = rateOf(clip);
    const double a = double(first - clip.startSample) * speed + double(clip.sourceInSample);
    const double b = double(first + frames - clip.startSample) * speed + double(clip.sourceInSample);
    // A clip far into its source or sped up absurdly (a project can say so)
    // reads nothing: silence rather than an overflow or a giant request.
    if (!(std::abs(a) < AudioMixer::kMaxFrameIndex && std::abs(b) < AudioMixer::kMaxFrameIndex))
        return;
    // In reverse b lies before a, hence min and max. At speed 2, 100 frames into a clip whose
    // source starts at 48000, 10 frames give a = 48200 and b = 48220, so 24 frames are read; the
    // extra 4 leave room for the right-hand neighbour in the interpolation.
    const std::int64_t readStart = std::int64_t(std::trunc(std::min(a, b)));
    const std::int64_t readCount = std::int64_t(std::trunc(std::max(a, b))) + 4 - readStart;
    if (!AudioMixer::isReadableSpan(readCount))
        return;
    const std::vector<float> source = reader.getAudioSamples(readStart, int(readCount));
    // Weights are kept apart from the samples so that the plug-ins hear the clip before level and
    // fades, which then shape their output.
    resampleAndWeigh(clip, source, a, readStart, first, frames, scratch);
    if (chain)
        chain->process(clip, double(first - clip.startSample) / sampleRate, scratch.output.data(), frames);

    float* out = mix + std::size_t(first - spanStart) * 2;
    for (int i = 0; i < frames; ++i) {
        const float w = scratch.weights[std::size_t(i)] * trackGain;
        out[2 * i] += scratch.output[2 * std::size_t(i)] * w;
        out[2 * i + 1] += scratch.output[2 * std::size_t(i) + 1] * w;
    }
}

// Linear interpolation at the clip's speed, and per frame the clip level
// times the fade weight (linear in gain).
void AudioClipMix::resampleAndWeigh(const AudioRenderClip& clip, const std::vector<float>& source, double a,
                                    std::int64_t readStart, std::int64_t first, int frames, Scratch& scratch) {
    scratch.output.assign(std::size_t(frames) * 2, 0.0f);
    scratch.weights.assign(std::size_t(frames), 1.0f);
    const std::int64_t n = std::int64_t(source.size() / 2);
    const double speed = rateOf(clip);
    const AudioFade fade{clip.duration, clip.fadeIn, clip.fadeOut, clip.overlapFadeIn, clip.overlapFadeOut};
    for (int i = 0; i < frames; ++i) {
        // Computed from i each time, so rounding does not add up. A v of 2.25 takes 75 % of source
        // frame 2 and 25 % of frame 3.
        const double v = double(i) * speed + a - double(readStart);
        const double floorV = std::floor(v);
        // Both neighbours must exist; otherwise the frame stays silent. An empty source skips the
        // whole span this way.
        if (floorV < 0.0 || floorV + 1.0 >= double(n))
            continue;
        const std::size_t w = std::size_t(floorV);
        const float x = float(v - floorV);
        scratch.output[2 * std::size_t(i)] = source[2 * w] * (1.0f - x) + source[2 * w + 2] * x;
        scratch.output[2 * std::size_t(i) + 1] = source[2 * w + 1] * (1.0f - x) + source[2 * w + 3] * x;

        // Timeline seconds since the clip's start, so fades and level keyframes do not stretch
        // with the speed.
        const double t = double(first + i - clip.startSample) / sampleRate;
        scratch.weights[std::size_t(i)] = float(clip.volume.getValue(t) * fade.weightAt(t));
    }
}

std::int16_t AudioClipMix::masterSample(float mixed) {
    // Must come before the clamp, which would let NaN through to the integer conversion.
    if (!std::isfinite(mixed))
        return 0;
    // A sum of 1.2 becomes 1.068, is clipped to 1 and written as 32767; the lowest value is
    // -32767.
    const float y = std::clamp(mixed * masterScale, -1.0f, 1.0f);
    return std::int16_t(y * 32767.0f);
}
