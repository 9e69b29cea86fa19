#pragma once

#include "model/ClipboardClip.h"

#include <QList>

struct TimelineModel;

// Copying clips out of a project and placing copies in one (the same or
// another).
namespace ClipboardPaste {

// The selected clips in list order with their offsets from the earliest of
// them; empty when nothing is selected.
QList<ClipboardClip> copySelection(const TimelineModel& model);

struct Placement {
    QList<Clip> clips;       // ready for AddClipsCommand, all selected
    QList<int> addedMediaIds; // entries the paste had to add to the project
};

// Lays the copies out from the playhead: the clips of one source track
// (per kind) stay together on the lowest track of their kind that is free
// over their span and not given to another group, appended when none is.
// Each clip gets a new id, each link group a new link id, and a media id of
// this project: the entry with the copied media's path, added when missing.
// Changes the model: counters, appended tracks, added media, and every
// existing clip deselected.
Placement place(TimelineModel& model, const QList<ClipboardClip>& entries, double playhead);

} // namespace ClipboardPaste
