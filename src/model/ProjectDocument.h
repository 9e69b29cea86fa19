#pragma once

#include <QList>
#include <QString>

struct TimelineModel;

// Reading and writing of project files (".vlproj") for the main window:
// the JSON of the model, indented. A failed read never touches the project
// that is open; a write goes through a temporary file, so a failed save
// leaves the previous file as it was.
namespace ProjectDocument {

enum class LoadStatus {
    Loaded,
    Unreadable, // the file could not be opened
    Corrupt,    // the model's reader refused the content
};

struct LoadResult {
    LoadStatus status = LoadStatus::Unreadable;
    // Media whose saved proxy file is gone: their proxy is to be made again.
    QList<int> proxiesToRemake;
};

// Writes the project; false when the file could not be opened, written or
// committed.
bool save(const TimelineModel& model, const QString& path);

// Parses the file into a separate model and moves it into `into` only when
// the reader accepts it. The project settings of `into` stay when the file
// has none. Proxy and optical-flow files that no longer exist are marked
// not ready.
LoadResult load(const QString& path, TimelineModel& into);

// The name with ".vlproj" appended unless it already ends so (case-sensitive).
QString withProjectExtension(const QString& path);

// Where the autosave goes: the program's folder when it is writable, else
// the per-user data folder (created when needed). Empty when neither can be
// written.
QString autosaveFolder(const QString& programFolder);
QString autosavePath();

// Whether closing the project loses work: the undo stack is not clean, or an
// untitled project holds clips or media.
bool hasUnsavedWork(const TimelineModel& model, bool stackClean, bool titled);

} // namespace ProjectDocument
