#include "model/DeleteMediaCommand.h"

#include "model/DeleteCommand.h"
#include "model/TimelineModel.h"

#include <algorithm>

DeleteMediaCommand::DeleteMediaCommand(TimelineModel* model, const QList<int>& mediaIds)
    : TimelineCommandBase(model, QStringLiteral("Delete")) {
    for (int id : mediaIds) {
        const MediaSource* entry = model->findMedia(id);
        if (entry && !std::any_of(removedMedia.cbegin(), removedMedia.cend(),
                                  [id](const MediaSource& m) { return m.id == id; }))
            removedMedia.append(*entry);
    }
    const QList<int> positions = clipsUsing(*model, mediaIds);
    if (!positions.isEmpty())
        clipDeletion = std::make_unique<DeleteCommand>(model, positions, false);
}

DeleteMediaCommand::~DeleteMediaCommand() = default;

QList<int> DeleteMediaCommand::clipsUsing(const TimelineModel& model, const QList<int>& mediaIds) {
    QList<int> positions;
    for (int i = 0; i < model.clips.size(); ++i)
        if (mediaIds.contains(model.clips[i].mediaId))
            positions.append(i);
    return positions;
}

void DeleteMediaCommand::redo() {
    if (clipDeletion)
        clipDeletion->redo();
    for (const MediaSource& m : std::as_const(removedMedia))
        model->media.remove(m.id);
}

void DeleteMediaCommand::undo() {
    for (const MediaSource& m : std::as_const(removedMedia))
        model->media.insert(m.id, m);
    if (clipDeletion)
        clipDeletion->undo();
}
