#pragma once

#include "model/MediaSource.h"
#include "model/TimelineCommandBase.h"

#include <QList>
#include <QStringList>

#include <memory>
#include <utility>

class DeleteCommand;

// Removes media entries together with every clip that uses them (and the
// clips linked to those), and the bin folders deleted with their media;
// undo brings back clips, entries and folders alike, each folder at its place.
class DeleteMediaCommand : public TimelineCommandBase {
public:
    DeleteMediaCommand(TimelineModel* model, const QList<int>& mediaIds, const QStringList& folders = {});
    ~DeleteMediaCommand() override;

    void undo() override;
    void redo() override;

    // Positions of the clips that use any of the media, in clip order.
    static QList<int> clipsUsing(const TimelineModel& model, const QList<int>& mediaIds);

private:
    QList<MediaSource> removedMedia;             // the entries present at construction
    std::unique_ptr<DeleteCommand> clipDeletion; // null when no clip used them
    QStringList folders;                         // folder names to remove
    QList<std::pair<qsizetype, QString>> removedFolders; // by the last redo, in removal order
};
