/*
 * Records at construction the track's state, copies of its clips and the ids of the same type's
 * clips on higher tracks; redo and undo then work from these records. Because the higher clips are
 * known by id, undo shifts exactly the clips that redo shifted, and clips of the other type keep
 * their track.
 */
#include "model/RemoveTrackCommand.h"

RemoveTrackCommand::RemoveTrackCommand(TimelineModel* model, ClipType trackType, int trackIndex)
    : TimelineCommandBase(model, QStringLiteral("Remove Track")), trackType(trackType),
      trackIndex(trackIndex) {
    if (const TimelineModel::TrackState* track = model->findTrack(trackType, trackIndex)) {
        trackState = *track;
        trackExisted = true;
    }
    for (const Clip& clip : std::as_const(model->clips)) {
        if (clip.type != trackType)
            continue;
        if (clip.track == trackIndex)
            removedClips.append(clip);
        else if (clip.track > trackIndex)
            higherClipIds.append(clip.id);
    }
}

// A negative index names no track; the timeline never passes one.
void RemoveTrackCommand::redo() {
    if (trackIndex < 0)
        return;
    removeClipsWithIdsOf(removedClips);
    // With track 1 removed, clips on track 2 go to 1 and those on 3 go to 2.
    moveHigherClips(-1);
    if (trackExisted && trackIndex < tracks().size())
        tracks().removeAt(trackIndex);
    model->updateDuration();
}

void RemoveTrackCommand::undo() {
    if (trackIndex < 0)
        return;
    // Unlike in redo the size itself is a valid index: a removed last track goes back in at the
    // end.
    if (trackExisted && trackIndex <= tracks().size())
        tracks().insert(trackIndex, trackState);
    moveHigherClips(+1);
    for (const Clip& clip : std::as_const(removedClips))
        appendClip(clip);
    model->finishEdit();
}

QList<TimelineModel::TrackState>& RemoveTrackCommand::tracks() {
    return trackType == ClipType::Video ? model->videoTracks : model->audioTracks;
}

void RemoveTrackCommand::moveHigherClips(int by) {
    for (Clip& clip : model->clips) {
        if (higherClipIds.contains(clip.id))
            clip.track += by;
    }
}
