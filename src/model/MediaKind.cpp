/*
 * Sorts a path into still picture, GIF, sound or video by its suffix, without opening the file.
 */
#include "model/MediaKind.h"

#include <algorithm>
#include <initializer_list>

MediaKind MediaKind::ofPath(const QString& path) {
    const QString lower = path.toLower();
    auto endsWithAny = [&lower](std::initializer_list<const char*> suffixes) {
        return std::any_of(suffixes.begin(), suffixes.end(),
                           [&lower](const char* s) { return lower.endsWith(QLatin1String(s)); });
    };
    if (endsWithAny({".png", ".jpg", ".jpeg"}))
        return {true, false, true, false};
    if (endsWithAny({".gif"}))
        return {false, true, true, false};
    if (endsWithAny({".mp3", ".wav", ".aac", ".m4a", ".ogg", ".flac"}))
        return {false, false, false, true};
    // Other names, even those without a suffix, count as video with sound, matching the struct's
    // defaults.
    return {false, false, true, true};
}
