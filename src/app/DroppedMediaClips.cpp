/*
 * Builds clip values for the caller and does not insert them into the model; only the model's id
 * counters move on. Media of 4 and 3 seconds dropped at 10 start at 10 and 14.
 */
#include "app/DroppedMediaClips.h"

#include "model/TimelineModel.h"

namespace DroppedMediaClips {

namespace {

Clip makeClip(TimelineModel& model, const MediaSource& media, ClipType type, int track, double start,
              int linkId) {
    Clip clip;
    clip.id = model.nextClipId++;
    clip.mediaId = media.id;
    clip.linkId = linkId;
    clip.type = type;
    clip.track = track;
    clip.start = start;
    clip.duration = media.duration;
    clip.selected = true;
    // The image and GIF marks are set on video clips only; an audio clip keeps the defaults.
    if (type == ClipType::Video) {
        clip.isImage = media.isImage;
        clip.isGif = media.isGif;
    }
    return clip;
}

} // namespace

QList<Clip> build(TimelineModel& model, const QList<int>& mediaIds, double dropTime, int trackType,
                  int trackIndex) {
    const int videoTrack = trackType == 0 ? trackIndex : 0;
    const int audioTrack = trackType == 1 ? trackIndex : 0;
    QList<Clip> clips;
    double at = dropTime;
    for (int id : mediaIds) {
        const MediaSource* media = model.findMedia(id);
        // An unknown id gives no clip and takes no room in the row.
        if (!media)
            continue;
        // Link id 0 means not linked, so the counter is used only for media that gives two clips.
        const int linkId = media->hasVideo && media->hasAudio ? model.nextLinkId++ : 0;
        if (media->hasVideo)
            clips.append(makeClip(model, *media, ClipType::Video, videoTrack, at, linkId));
        if (media->hasAudio)
            clips.append(makeClip(model, *media, ClipType::Audio, audioTrack, at, linkId));
        // Files without usable streams still take their place in the row.
        at += media->duration;
    }
    return clips;
}

} // namespace DroppedMediaClips
