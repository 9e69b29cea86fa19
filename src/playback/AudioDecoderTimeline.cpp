// The mixing list: what the audio engine mixes, rebuilt from the project.
#include "playback/AudioDecoder.h"

#include "model/TimelineModel.h"
#include "playback/AudioFade.h"
#include "playback/AudioMixer.h"
#include "playback/VSTHost.h"

#include <algorithm>

namespace {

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
    for (const ClipEffect* effect : clip.audioPluginChain()) {
        r.vstPaths.push_back(effect->vst3Path.toStdString());
        r.vstStates.push_back(effect->vst3State);
        r.vstParams.push_back(effect->customParams);
    }
    r.startSample = AudioMixer::secondsToSamples(clip.start);
    r.endSample = AudioMixer::secondsToSamples(clip.start + clip.duration);
    r.sourceInSample = AudioMixer::secondsToSamples(clip.sourceIn);
    return r;
}

// Neighbours of one track that overlap cross-fade over the overlap, bounded by
// either clip's length.
void setOverlapFades(std::vector<AudioRenderClip>& group) {
    std::stable_sort(group.begin(), group.end(),
                     [](const AudioRenderClip& x, const AudioRenderClip& y) { return x.start < y.start; });
    for (std::size_t k = 0; k + 1 < group.size(); ++k) {
        AudioRenderClip& current = group[k];
        AudioRenderClip& next = group[k + 1];
        const double overlap =
            AudioFade::overlapOf(current.start, current.duration, next.start, next.duration);
        if (overlap > 0.0) {
            current.overlapFadeOut = overlap;
            next.overlapFadeIn = overlap;
        }
    }
}

} // namespace

void AudioDecoder::updateTimeline(const TimelineModel* model) {
    std::lock_guard<std::mutex> lock(engineMutex);
    clips.clear();
    mediaPaths.clear();
    if (!model)
        return;

    for (int j = 0; j < kTrackCount; ++j) {
        float gain = 0.0f;
        if (j < model->audioTracks.size()) {
            const TimelineModel::TrackState& track = model->audioTracks[j];
            gain = track.muted ? 0.0f : float(track.volume);
        }
        trackGains[std::size_t(j)].store(gain);
    }

    std::map<int, std::vector<AudioRenderClip>> groups;
    std::map<int, int> presentMedia; // clip id -> media id
    for (const Clip& clip : model->clips) {
        if (!clip.isAudio())
            continue;
        groups[clip.track].push_back(renderClipOf(clip));
        presentMedia[clip.id] = clip.mediaId;
    }
    for (auto& [track, group] : groups) {
        setOverlapFades(group);
        clips.insert(clips.end(), group.begin(), group.end());
    }

    // The media file itself, never a proxy; generated media have addresses
    // that no reader opens, so their clips stay silent.
    for (auto it = model->media.cbegin(); it != model->media.cend(); ++it)
        mediaPaths[it.key()] = it.value().path.toStdString();

    retireReaders(presentMedia, *model);
    for (auto it = clipHosts.begin(); it != clipHosts.end();)
        it = presentMedia.count(it->first) ? std::next(it) : clipHosts.erase(it);
}

// Readers of clips that left the list are kept for reuse while the model still
// holds the clip, else destroyed. A reader (or a failed open) whose media path
// changed, as after relinking, is dropped so that the next block opens the
// new file.
void AudioDecoder::retireReaders(const std::map<int, int>& presentMedia, const TimelineModel& model) {
    const auto currentPath = [this](int mediaId) {
        const auto path = mediaPaths.find(mediaId);
        return path == mediaPaths.end() ? std::string() : path->second;
    };
    for (auto it = clipMixers.begin(); it != clipMixers.end();) {
        if (const auto present = presentMedia.find(it->first); present != presentMedia.end()) {
            const bool stale = it->second.path != currentPath(present->second);
            it = stale ? clipMixers.erase(it) : std::next(it);
            continue;
        }
        const Clip* held = model.findClip(it->first);
        if (held && held->mediaId != -1 && it->second.reader)
            spareMixers[held->mediaId].push_back(std::move(it->second));
        it = clipMixers.erase(it);
    }
    for (auto& [mediaId, spares] : spareMixers) {
        const std::string path = currentPath(mediaId);
        std::erase_if(spares, [&](const ClipReader& spare) { return spare.path != path; });
    }
}
