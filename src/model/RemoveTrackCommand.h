#pragma once

#include "model/Clip.h"
#include "model/TimelineCommandBase.h"
#include "model/TimelineModel.h"

#include <QList>

// Removes a track with its clips; the later tracks of its kind and their
// clips move down one place. Undo puts track, state and clips back.
class RemoveTrackCommand : public TimelineCommandBase {
public:
    RemoveTrackCommand(TimelineModel* model, ClipType trackType, int trackIndex);

    void undo() override;
    void redo() override;

private:
    QList<TimelineModel::TrackState>& tracks();
    void moveHigherClips(int by);

    ClipType trackType;
    int trackIndex;
    TimelineModel::TrackState trackState;
    QList<Clip> removedClips;
    QList<int> higherClipIds;
    // Only a track that existed is taken out and put back: inserting a state
    // for an index that named no track would add a track nobody removed.
    bool trackExisted = false;
};
