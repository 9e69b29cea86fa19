/*
 * Copies what the export needs from a timeline clip into a plain struct, and evaluates that copy's
 * fades through AudioFade.
 */
#include "export/ExportAudioClip.h"

#include "model/Clip.h"
#include "playback/AudioFade.h"

ExportAudioClip ExportAudioClip::fromClip(const Clip& clip) {
    ExportAudioClip audio;
    audio.clipId = clip.id;
    audio.mediaId = clip.mediaId;
    audio.track = clip.track;
    audio.start = clip.start;
    audio.sourceIn = clip.sourceIn;
    audio.duration = clip.duration;
    audio.fadeIn = clip.fadeIn;
    audio.fadeOut = clip.fadeOut;
    // The clip's speed serves as playback rate and its opacity as gain. The automatic fades keep
    // their default of 0, since one clip alone does not show its overlaps.
    audio.rate = clip.speed;
    audio.gain = clip.opacity;
    for (const ClipEffect* effect : clip.audioPluginChain()) {
        audio.vstPaths.push_back(effect->vst3Path.toStdString());
        audio.vstStates.emplace_back(effect->vst3State.begin(), effect->vst3State.end());
        audio.vstParams.push_back(effect->customParams);
    }
    return audio;
}

double ExportAudioClip::fadeWeight(double t) const {
    return AudioFade{duration, fadeIn, fadeOut, autoFadeIn, autoFadeOut}.weightAt(t);
}
