/*
 * Fixes the new link value at construction; undo and redo then write just that field into clips
 * found by id, so other changes to them survive.
 */
#include "model/ToggleLinkCommand.h"

#include "model/TimelineModel.h"

#include <algorithm>

ToggleLinkCommand::ToggleLinkCommand(TimelineModel* model, const QList<int>& indices)
    : TimelineCommandBase(model, QStringLiteral("Link/Unlink")), indices(indices) {
    for (int position : indices) {
        if (position >= 0 && position < model->clips.size())
            oldClips.append(model->clips[position]);
    }
    newClips = oldClips;
    const bool anyLinked =
        std::any_of(newClips.cbegin(), newClips.cend(), [](const Clip& clip) { return clip.linkId != 0; });
    // Drawn here and not in redo, so that every redo brings back the same group id. Undo does not
    // return it to the counter.
    const int newLinkId = anyLinked ? 0 : model->nextLinkId++;
    for (Clip& clip : newClips)
        clip.linkId = newLinkId;
}

void ToggleLinkCommand::undo() {
    writeLinks(oldClips);
}

void ToggleLinkCommand::redo() {
    writeLinks(newClips);
}

void ToggleLinkCommand::writeLinks(const QList<Clip>& clips) {
    const QHash<int, Clip*> byId = clipsById();
    for (const Clip& copy : clips) {
        if (Clip* clip = byId.value(copy.id))
            clip->linkId = copy.linkId;
    }
}
