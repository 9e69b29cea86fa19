/*
 * Collects the selected clips twice, as they are and reversed, and hands both lists to the base
 * command, which does the rewriting.
 */
#include "model/LocalRateEditCommand.h"

#include "model/TimeMapping.h"
#include "model/TimelineModel.h"

LocalRateEditCommand::LocalRateEditCommand(TimelineModel* model, const QList<Clip>& before,
                                           const QList<Clip>& after)
    : ChangeClipStatesCommand(model, QStringLiteral("Reverse Clip"), before, after) {}

LocalRateEditCommand* LocalRateEditCommand::reversingSelection(TimelineModel* model) {
    QList<Clip> before;
    QList<Clip> after;
    for (const Clip& clip : std::as_const(model->clips)) {
        if (!clip.selected)
            continue;
        before.append(clip);
        // The reversal works on a copy, so building the command leaves the model's clips as they
        // are.
        Clip reversed = clip;
        TimeMapping::reverse(reversed);
        after.append(reversed);
    }
    return before.isEmpty() ? nullptr : new LocalRateEditCommand(model, before, after);
}
