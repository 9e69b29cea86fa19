#include "export/ExportAudioClip.h"

#include "model/Clip.h"

#include <algorithm>

namespace {
constexpr double shortestFade = 0.001;
}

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
    audio.rate = clip.speed;
    audio.gain = clip.opacity;
    for (const ClipEffect& effect : clip.effects) {
        if (!effect.enabled || effect.type != EffectType::Vst3Plugin || effect.vst3Path.isEmpty())
            continue;
        audio.vstPaths.push_back(effect.vst3Path.toStdString());
        audio.vstStates.emplace_back(effect.vst3State.begin(), effect.vst3State.end());
        audio.vstParams.push_back(effect.customParams);
    }
    return audio;
}

double ExportAudioClip::fadeWeight(double t) const {
    const double inLength = autoFadeIn > shortestFade ? autoFadeIn : fadeIn;
    const double outLength = autoFadeOut > shortestFade ? autoFadeOut : fadeOut;
    double g = 1.0;
    bool faded = false;
    if (inLength > shortestFade && t < inLength) {
        g = t / inLength;
        faded = true;
    }
    if (outLength > shortestFade && t > duration - outLength) {
        g *= (duration - t) / outLength;
        faded = true;
    }
    return faded ? std::clamp(g, 0.0, 1.0) : g;
}
