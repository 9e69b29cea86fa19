/*
 * Sets one number on one track, which is found again by type and index on each undo or redo, so no
 * track pointer is kept between steps.
 */
#include "model/ChangeTrackPropertyCommand.h"

#include "model/TimelineModel.h"

ChangeTrackPropertyCommand::ChangeTrackPropertyCommand(TimelineModel* model, ClipType trackType,
                                                       int trackIndex, Property property, double oldValue,
                                                       double newValue)
    : TimelineCommandBase(model, property == Volume ? QStringLiteral("Change Track Volume")
                                                    : QStringLiteral("Change Track Opacity")),
      trackType(trackType), trackIndex(trackIndex), property(property), oldValue(oldValue),
      newValue(newValue) {}

void ChangeTrackPropertyCommand::undo() {
    write(oldValue);
}

void ChangeTrackPropertyCommand::redo() {
    write(newValue);
}

void ChangeTrackPropertyCommand::write(double value) {
    TimelineModel::TrackState* track = model->findTrack(trackType, trackIndex);
    if (!track)
        return;
    // The property alone picks the field; the track's type is not consulted. A track that was not
    // found has already ended the write with nothing changed.
    if (property == Volume)
        track->volume = value;
    else
        track->opacity = value;
}
