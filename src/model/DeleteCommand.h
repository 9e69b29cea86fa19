#pragma once

#include "model/Clip.h"
#include "model/TimelineCommandBase.h"

#include <QList>
#include <QSet>

// Removes clips with their link partners and, with ripple, closes the gaps
// that no remaining clip covers. Undo puts the whole list back.
class DeleteCommand : public TimelineCommandBase {
public:
    DeleteCommand(TimelineModel* model, const QList<int>& indices, bool ripple);

    void undo() override;
    void redo() override;

private:
    struct Gap {
        double start;
        double end;
    };

    // Positions of the clips to remove in the current list, descending.
    QList<int> positionsOfRemovedClips() const;
    void closeGaps(QList<Gap> gaps);
    QList<Gap> gapsNoClipCovers(const QList<Gap>& gaps) const;

    QList<int> indices; // positions at construction, link partners included, descending
    bool ripple;
    QList<Clip> snapshot;
    // The clips to remove, by id: undo sorts the restored list again, which
    // may reorder it, so a later redo finds the clips by id, not by position.
    QSet<int> removedIds;
};
