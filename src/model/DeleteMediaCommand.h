#pragma once

#include "model/MediaSource.h"
#include "model/TimelineCommandBase.h"

#include <QList>

#include <memory>

class DeleteCommand;

// Removes media entries together with every clip that uses them (and the
// clips linked to those); undo brings back clips and entries alike.
class DeleteMediaCommand : public TimelineCommandBase {
public:
    DeleteMediaCommand(TimelineModel* model, const QList<int>& mediaIds);
    ~DeleteMediaCommand() override;

    void undo() override;
    void redo() override;

    // Positions of the clips that use any of the media, in clip order.
    static QList<int> clipsUsing(const TimelineModel& model, const QList<int>& mediaIds);

private:
    QList<MediaSource> removedMedia;             // the entries present at construction
    std::unique_ptr<DeleteCommand> clipDeletion; // null when no clip used them
};
