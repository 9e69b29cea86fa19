#pragma once

#include <QString>

// What a media file holds, judged by its name alone (letter case ignored).
struct MediaKind {
    bool isImage = false;
    bool isGif = false;
    bool hasVideo = true;
    bool hasAudio = true;

    static MediaKind ofPath(const QString& path);
};
