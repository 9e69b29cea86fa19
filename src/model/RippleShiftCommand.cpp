/*
 * Restores the trimmed clips from snapshots, then gives each shifted clip just its recorded start
 * and leaves its other fields alone.
 */
#include "model/RippleShiftCommand.h"

#include "model/TimelineModel.h"

RippleShiftCommand::RippleShiftCommand(TimelineModel* model, const QList<TrimState>& trimStates,
                                       const QList<RippleShiftState>& shifts)
    : TimelineCommandBase(model, QStringLiteral("Ripple Start Trim")), trimStates(trimStates),
      shifts(shifts) {
    shiftedIds.reserve(shifts.size());
    for (const RippleShiftState& shift : shifts) {
        // A position outside the list gets the id -1, which keeps shiftedIds parallel to shifts;
        // applyStarts skips it.
        const bool inList = shift.clipIndex >= 0 && shift.clipIndex < model->clips.size();
        shiftedIds.append(inList ? model->clips[shift.clipIndex].id : -1);
    }
}

void RippleShiftCommand::undo() {
    assignSnapshots(trimStates, &TrimState::before);
    // Starts are written after the snapshots, so for a clip in both lists the shift's start wins.
    applyStarts(&RippleShiftState::oldStart);
    model->updateDuration();
}

void RippleShiftCommand::redo() {
    assignSnapshots(trimStates, &TrimState::after);
    applyStarts(&RippleShiftState::newStart);
    model->updateDuration();
}

void RippleShiftCommand::applyStarts(double RippleShiftState::*start) {
    const QHash<int, Clip*> byId = clipsById();
    for (int i = 0; i < shifts.size(); ++i) {
        if (shiftedIds[i] < 0)
            continue;
        // An id that is no longer in the model gives a null pointer and is passed over.
        if (Clip* clip = byId.value(shiftedIds[i]))
            clip->start = shifts[i].*start;
    }
}
