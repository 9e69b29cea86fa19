/*
 * Undo and redo are one exchange with the two lists swapped.
 */
#include "model/ReplaceClipsCommand.h"

#include "model/TimelineModel.h"

ReplaceClipsCommand::ReplaceClipsCommand(TimelineModel* model, const QString& text, const QList<Clip>& removed,
                                         const QList<Clip>& added)
    : TimelineCommandBase(model, text), removed(removed), added(added) {}

void ReplaceClipsCommand::undo() {
    replace(added, removed);
}

void ReplaceClipsCommand::redo() {
    replace(removed, added);
}

void ReplaceClipsCommand::replace(QList<Clip>& out, const QList<Clip>& in) {
    // The outgoing list is passed as mutable, so that the clips can come back later as they were
    // when taken out.
    removeClipsWithIdsOf(out);
    for (const Clip& clip : in)
        appendClip(clip);
    model->finishEdit();
}
