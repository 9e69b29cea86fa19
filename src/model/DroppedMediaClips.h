#pragma once

#include "model/Clip.h"

#include <QList>

struct TimelineModel;

// The clips made for media dropped on the timeline: laid end to end from the
// drop time, a video and an audio clip linked for media with both, all
// selected. Media ids missing from the table are skipped without taking room.
namespace DroppedMediaClips {

// trackType 0 = video, 1 = audio; the track of the other kind is 0. Clip and
// link ids are taken from the model's counters.
QList<Clip> build(TimelineModel& model, const QList<int>& mediaIds, double dropTime, int trackType,
                  int trackIndex);

// The same clips as build would make, drawn while the drag hovers: no ids, no
// link groups, not selected, and the model's counters untouched.
QList<Clip> preview(const TimelineModel& model, const QList<int>& mediaIds, double dropTime, int trackType,
                    int trackIndex);

} // namespace DroppedMediaClips
