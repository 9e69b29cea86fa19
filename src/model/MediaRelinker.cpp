/*
 * Walks the missing media in id order and gives each a new path, first by looking for its file
 * name in the folder of the last file chosen, and otherwise by asking through the callback.
 */
#include "model/MediaRelinker.h"

#include "model/TimelineModel.h"

#include <QDir>
#include <QFileInfo>

namespace MediaRelinker {

namespace {

QString fileNameOf(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

void relinkTo(MediaSource& entry, const QString& path) {
    entry.path = path;
    entry.isMissing = false;
}

} // namespace

QList<int> missingMediaIds(const TimelineModel& model) {
    QList<int> ids;
    for (const MediaSource& m : model.media)
        if (m.isMissing)
            ids.append(m.id);
    return ids; // the media table is ordered by id
}

int relink(TimelineModel& model, const Locate& locate) {
    int relinked = 0;
    QString lastFolder;
    for (int id : missingMediaIds(model)) {
        // Looked up again by id on each turn, since the callback runs in between; an entry that is
        // gone or no longer missing is skipped.
        MediaSource* entry = model.findMedia(id);
        if (!entry || !entry->isMissing)
            continue;
        if (!lastFolder.isEmpty()) {
            const QString candidate = QDir(lastFolder).filePath(fileNameOf(entry->path));
            if (QFileInfo(candidate).isFile()) {
                relinkTo(*entry, candidate);
                ++relinked;
                continue;
            }
        }
        const QString startFolder = lastFolder.isEmpty() ? QFileInfo(entry->path).path() : lastFolder;
        const QString chosen = locate(*entry, startFolder);
        // A cancelled choice skips this entry alone: the remembered folder stays and the next
        // entry is still tried.
        if (chosen.isEmpty())
            continue;
        relinkTo(*entry, chosen);
        lastFolder = QFileInfo(chosen).absolutePath();
        ++relinked;
    }
    return relinked;
}

} // namespace MediaRelinker
