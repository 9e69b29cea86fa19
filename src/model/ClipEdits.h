#pragma once

#include "model/TransformState.h"

#include <QList>

struct TimelineModel;

// What the clip edit actions work on, read from the project: the clips a
// delete takes and the flipped transforms. The actions turn these into
// undo commands.
namespace ClipEdits {

// The clips a delete takes when nothing is selected, as list positions: the
// visible video clip under the playhead on the highest track, then the first
// audio clip under it on an unmuted track. A clip is under the playhead from
// its start up to, not including, its end (both 0.0001 s early).
QList<int> underPlayhead(const TimelineModel& model, double playhead);

// The selected positions in list order, else the clips under the playhead.
QList<int> deleteTargets(const TimelineModel& model, double playhead);

enum class FlipAxis { Horizontal, Vertical };

struct Flip {
    QList<TransformState> before;
    QList<TransformState> after;
};

// The selected video clips with the X (horizontal) or Y (vertical) scale
// negated: its base and every key value; key times and the keyframed flag
// stay. Empty lists when no video clip is selected.
Flip flipSelection(const TimelineModel& model, FlipAxis axis);

} // namespace ClipEdits
