#pragma once

#include "model/Clip.h"
#include "model/TimelineCommandBase.h"

#include <QList>

// Replaces clips by others in one step: redo removes the clips with the ids
// of the removed ones (wherever they are now) and appends copies of the
// added ones, raising the next clip and link ids past them; undo swaps the
// roles. Both sort the clips and recompute the duration. The added clips'
// ids are handed out before the command is built.
class ReplaceClipsCommand : public TimelineCommandBase {
public:
    ReplaceClipsCommand(TimelineModel* model, const QString& text, const QList<Clip>& removed,
                        const QList<Clip>& added);

    void undo() override;
    void redo() override;

private:
    void replace(QList<Clip>& out, const QList<Clip>& in);

    QList<Clip> removed;
    QList<Clip> added;
};
