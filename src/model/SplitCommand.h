#pragma once

#include "model/Clip.h"
#include "model/TimelineCommandBase.h"

#include <QList>
#include <QMap>

// Cuts the clips the user means at one time into a left half, which keeps the
// clip's id, and a selected right half with a new id. Ids are handed out when
// the command is built.
class SplitCommand : public TimelineCommandBase {
public:
    struct SplitAction {
        int index = -1; // position of the cut clip at construction
        Clip whole;
        Clip left;
        Clip right;
    };

    SplitCommand(TimelineModel* model, double time);

    void undo() override;
    void redo() override;

    bool changesAnything() const { return hasChanges; }

private:
    QList<int> candidatePositions(double time) const;
    SplitAction cut(int position, double time, QMap<int, int>& rightLinkOf);
    void setSelectedOfDeselected(bool selected);

    QList<SplitAction> actions;
    QList<int> deselectedIds;
    bool hasChanges = false;
};
