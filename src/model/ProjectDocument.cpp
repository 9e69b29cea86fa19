#include "model/ProjectDocument.h"

#include "model/JsonFile.h"
#include "model/JsonTextWriter.h"
#include "model/TimelineModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace ProjectDocument {

namespace {

const QString kExtension = QStringLiteral(".vlproj");
const QString kAutosaveName = QStringLiteral("autosave.vlproj");
// Far beyond any project a user makes (a million keyframes is about 40 MB,
// 100 000 clips about 300 MB); larger files are refused rather than parsed
// into memory several times their size.
constexpr qint64 kMaxProjectBytes = qint64(1) << 30;

// Tried rather than asked: permission bits say nothing for the superuser or
// on a read-only mount.
bool isWritableFolder(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".velmora_write_test_XXXXXX")));
    return probe.open();
}

// Saved renders live in the temporary folder and may be gone by the time the
// project is opened again; a decoder must never be pointed at them.
QList<int> markVanishedRenders(TimelineModel& model) {
    QList<int> proxiesToRemake;
    for (MediaSource& m : model.media) {
        if (m.proxyReady && !QFileInfo::exists(m.proxyPath)) {
            m.proxyReady = false;
            proxiesToRemake.append(m.id);
        }
    }
    for (Clip& clip : model.clips) {
        if (clip.opticalFlowReady && !QFileInfo::exists(clip.opticalFlowPath))
            clip.opticalFlowReady = false;
    }
    return proxiesToRemake;
}

} // namespace

bool save(const TimelineModel& model, const QString& path) {
    return JsonFile::write(path, JsonTextWriter::documentOf(model));
}

LoadResult load(const QString& path, TimelineModel& into) {
    LoadResult result;
    // A FIFO or a device would block the window or never end.
    if (!QFileInfo(path).isFile())
        return result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    if (file.size() > kMaxProjectBytes) {
        result.status = LoadStatus::Corrupt;
        return result;
    }
    // A document that does not parse reads as an empty object, which the
    // model refuses.
    const QByteArray text = file.read(kMaxProjectBytes + 1); // the file may grow meanwhile
    const QJsonObject document =
        text.size() > kMaxProjectBytes ? QJsonObject() : QJsonDocument::fromJson(text).object();
    TimelineModel parsed;
    parsed.projectSettings = into.projectSettings;
    if (!parsed.fromJson(document)) {
        result.status = LoadStatus::Corrupt;
        return result;
    }
    result.proxiesToRemake = markVanishedRenders(parsed);
    into = std::move(parsed);
    result.status = LoadStatus::Loaded;
    return result;
}

QString withProjectExtension(const QString& path) {
    return path.endsWith(kExtension) ? path : path + kExtension;
}

QString autosaveFolder(const QString& programFolder) {
    if (isWritableFolder(programFolder))
        return programFolder;
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (dataFolder.isEmpty() || !QDir().mkpath(dataFolder))
        return {};
    return isWritableFolder(dataFolder) ? dataFolder : QString();
}

QString autosavePath() {
    const QString folder = autosaveFolder(QCoreApplication::applicationDirPath());
    return folder.isEmpty() ? QString() : QDir(folder).filePath(kAutosaveName);
}

bool hasUnsavedWork(const TimelineModel& model, bool stackClean, bool titled) {
    if (!stackClean)
        return true;
    return !titled && (!model.clips.isEmpty() || !model.media.isEmpty());
}

} // namespace ProjectDocument
