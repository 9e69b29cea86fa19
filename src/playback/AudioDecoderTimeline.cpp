// The mixing list: what the audio engine mixes, rebuilt from the project.
#include "playback/AudioDecoder.h"

#include "model/TimelineModel.h"
#include "playback/AudioMixer.h"
#include "playback/VSTHost.h"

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

    clips = AudioClipMix::mixingList(*model);
    std::map<int, int> presentMedia; // clip id -> media id
    for (const AudioRenderClip& clip : clips)
        presentMedia[clip.clipId] = clip.mediaId;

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
