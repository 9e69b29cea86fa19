/*
 * Deletes media entries, the clips that use them and bin folders as one undoable step. The
 * constructor copies the entries and prepares a nested DeleteCommand, which redo and undo then run
 * together with their own media and folder changes.
 */
#include "model/DeleteMediaCommand.h"

#include "model/DeleteCommand.h"
#include "model/TimelineModel.h"

#include <algorithm>

DeleteMediaCommand::DeleteMediaCommand(TimelineModel* model, const QList<int>& mediaIds,
                                       const QStringList& folders)
    : TimelineCommandBase(model, QStringLiteral("Delete")), folders(folders) {
    for (int id : mediaIds) {
        const MediaSource* entry = model->findMedia(id);
        // An id given twice is stored once, and an id without an entry is skipped.
        if (entry && !std::any_of(removedMedia.cbegin(), removedMedia.cend(),
                                  [id](const MediaSource& m) { return m.id == id; }))
            removedMedia.append(*entry);
    }
    const QList<int> positions = clipsUsing(*model, mediaIds);
    if (!positions.isEmpty())
        clipDeletion = std::make_unique<DeleteCommand>(model, positions, false);
}

// Defined here, where DeleteCommand is a complete type, because the unique_ptr needs that to
// delete it.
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
    removedFolders.clear();
    for (const QString& name : std::as_const(folders)) {
        // The index is taken after the earlier removals: removing A, then B from A, B, C records 0
        // and 0. Undo inserts B at 0, then A at 0, which gives A, B, C again.
        const qsizetype index = model->binFolders.indexOf(name);
        if (index >= 0)
            removedFolders.append({index, model->binFolders.takeAt(index)});
    }
}

void DeleteMediaCommand::undo() {
    // Put back in the reverse order of removal, each where it was.
    for (auto it = removedFolders.crbegin(); it != removedFolders.crend(); ++it)
        model->binFolders.insert(std::min(it->first, model->binFolders.size()), it->second);
    removedFolders.clear();
    // The entries return before the clips that refer to them.
    for (const MediaSource& m : std::as_const(removedMedia))
        model->media.insert(m.id, m);
    if (clipDeletion)
        clipDeletion->undo();
}
