#pragma once

#include "model/Clip.h"
#include "model/MediaSource.h"

#include <QMap>

// One copied clip: a whole copy, its start relative to the earliest copied
// clip, and the media entries it refers to, so that a paste into another
// project finds or brings along the same files rather than whatever media
// has those ids there.
struct ClipboardClip {
    Clip clip;
    double offset = 0.0;
    // By their ids in the copied project: the clip's media and the pictures
    // of its effects' image parameters. A reference missing here had no
    // entry when it was copied.
    QMap<int, MediaSource> media;
};
