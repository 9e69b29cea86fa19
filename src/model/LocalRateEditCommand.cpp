#include "model/LocalRateEditCommand.h"

#include "model/TimeMapping.h"
#include "model/TimelineModel.h"

LocalRateEditCommand::LocalRateEditCommand(TimelineModel* model, const QList<Clip>& before,
                                           const QList<Clip>& after)
    : TimelineCommandBase(model, QStringLiteral("Reverse Clip")), before(before), after(after) {
    for (const Clip& clip : before)
        clipIds.append(clip.id);
}

LocalRateEditCommand::~LocalRateEditCommand() = default;

LocalRateEditCommand* LocalRateEditCommand::reversingSelection(TimelineModel* model) {
    QList<Clip> before;
    QList<Clip> after;
    for (const Clip& clip : std::as_const(model->clips)) {
        if (!clip.selected)
            continue;
        before.append(clip);
        Clip reversed = clip;
        TimeMapping::reverse(reversed);
        after.append(reversed);
    }
    return before.isEmpty() ? nullptr : new LocalRateEditCommand(model, before, after);
}

void LocalRateEditCommand::assignAll(const QList<Clip>& snapshots) {
    for (int i = 0; i < clipIds.size() && i < snapshots.size(); ++i)
        assignClip(clipIds[i], snapshots[i]);
}

void LocalRateEditCommand::undo() {
    assignAll(before);
}

void LocalRateEditCommand::redo() {
    assignAll(after);
}
