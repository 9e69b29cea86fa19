/*
 * Turns media dropped on the timeline into clips laid end to end from the drop time. Both entry
 * points share one layout: build adds ids, links and selection and advances the model's counters,
 * while preview returns the bare clips and leaves the model as it is.
 */
#include "model/DroppedMediaClips.h"

#include "model/TimelineModel.h"

namespace DroppedMediaClips {

namespace {

struct Placed {
    Clip clip;
    bool linkedToNext = false; // the video half of a media with both kinds
};

Clip makeClip(const MediaSource& media, ClipType type, int track, double start) {
    Clip clip;
    clip.mediaId = media.id;
    clip.type = type;
    clip.track = track;
    clip.start = start;
    clip.duration = media.duration;
    if (type == ClipType::Video) {
        clip.isImage = media.isImage;
        clip.isGif = media.isGif;
    }
    return clip;
}

QList<Placed> layOut(const TimelineModel& model, const QList<int>& mediaIds, double dropTime, int trackType,
                     int trackIndex) {
    // The track index applies to the kind of track dropped on; the other kind goes to track 0.
    const int videoTrack = trackType == 0 ? trackIndex : 0;
    const int audioTrack = trackType == 1 ? trackIndex : 0;
    QList<Placed> placed;
    // Files of 5 and 3 seconds dropped at 10 start at 10 and 15. An unknown id takes no room.
    double at = dropTime;
    for (int id : mediaIds) {
        const MediaSource* media = model.findMedia(id);
        if (!media)
            continue;
        const bool both = media->hasVideo && media->hasAudio;
        // The video half must come directly before its audio half, because build hands the link id
        // on to the next clip.
        if (media->hasVideo)
            placed.append({makeClip(*media, ClipType::Video, videoTrack, at), both});
        if (media->hasAudio)
            placed.append({makeClip(*media, ClipType::Audio, audioTrack, at), false});
        // Files without usable streams still take their place in the row.
        at += media->duration;
    }
    return placed;
}

} // namespace

QList<Clip> build(TimelineModel& model, const QList<int>& mediaIds, double dropTime, int trackType,
                  int trackIndex) {
    const QList<Placed> placed = layOut(model, mediaIds, dropTime, trackType, trackIndex);
    QList<Clip> clips;
    clips.reserve(placed.size());
    // 0 stands for unlinked. A video half draws a new id that its audio half reuses, and a clip
    // from media with one kind keeps 0.
    int linkId = 0;
    for (const Placed& entry : placed) {
        Clip clip = entry.clip;
        if (entry.linkedToNext)
            linkId = model.nextLinkId++;
        clip.id = model.nextClipId++;
        clip.linkId = linkId;
        clip.selected = true;
        clips.append(clip);
        if (!entry.linkedToNext)
            linkId = 0; // the pair ends with its audio half
    }
    return clips;
}

QList<Clip> preview(const TimelineModel& model, const QList<int>& mediaIds, double dropTime, int trackType,
                    int trackIndex) {
    QList<Clip> clips;
    for (const Placed& entry : layOut(model, mediaIds, dropTime, trackType, trackIndex))
        clips.append(entry.clip);
    return clips;
}

} // namespace DroppedMediaClips
