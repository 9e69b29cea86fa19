#pragma once

#include "model/Clip.h"

#include <QList>

struct TimelineModel;

// The clips made for media files dropped on the timeline: laid end to end
// from the drop time, a video and an audio clip linked for media with both,
// all selected. Clip and link ids are taken from the model's counters.
namespace DroppedMediaClips {

// trackType 0 = video, 1 = audio; the track of the other kind is 0.
QList<Clip> build(TimelineModel& model, const QList<int>& mediaIds, double dropTime, int trackType,
                  int trackIndex);

} // namespace DroppedMediaClips
