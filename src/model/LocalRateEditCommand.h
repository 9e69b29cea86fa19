#pragma once

#include "model/ChangeClipStatesCommand.h"

#include <QList>

// Rewrites whole clips whose speed and in-point changed in place (Reverse
// Clip). Start and duration stay, so the list keeps its order and the
// project its length.
class LocalRateEditCommand : public ChangeClipStatesCommand {
public:
    // before and after hold copies of the same clips in the same order.
    LocalRateEditCommand(TimelineModel* model, const QList<Clip>& before, const QList<Clip>& after);

    // The command reversing the selected clips, in list order; nullptr when
    // nothing is selected. Linked partners that are not selected stay.
    static LocalRateEditCommand* reversingSelection(TimelineModel* model);
};
