/*
 * Flips one flag of one track. A flip is its own inverse, so undo and redo share it and no old
 * state is kept, which relies on the two alternating as they do on an undo stack.
 */
#include "model/ToggleTrackStateCommand.h"

#include "model/TimelineModel.h"

namespace {

QString textFor(ToggleTrackStateCommand::StateType stateType, int trackIndex) {
    const QString text = stateType == ToggleTrackStateCommand::Mute
                             ? QStringLiteral("Toggle Mute Track %1")
                             : QStringLiteral("Toggle Visibility Track %1");
    return text.arg(trackIndex + 1);
}

} // namespace

ToggleTrackStateCommand::ToggleTrackStateCommand(TimelineModel* model, ClipType trackType, int trackIndex,
                                                 StateType stateType)
    : TimelineCommandBase(model, textFor(stateType, trackIndex)), trackType(trackType),
      trackIndex(trackIndex), stateType(stateType) {}

void ToggleTrackStateCommand::undo() {
    flip();
}

void ToggleTrackStateCommand::redo() {
    flip();
}

void ToggleTrackStateCommand::flip() {
    // Looked up on each call because the track list may have changed since; without such a track
    // nothing happens.
    TimelineModel::TrackState* track = model->findTrack(trackType, trackIndex);
    if (!track)
        return;
    if (stateType == Mute)
        track->muted = !track->muted;
    else
        track->hidden = !track->hidden;
}
