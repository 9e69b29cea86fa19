#pragma once

#include <QList>
#include <QString>

#include <functional>

struct MediaSource;
struct TimelineModel;

// Points missing media entries at files the user locates. Files that moved
// together are found again from the folder of the last file located, so a
// moved folder asks once.
namespace MediaRelinker {

// Asked for one entry with the folder to start in; returns the chosen file,
// or empty when the user cancelled.
using Locate = std::function<QString(const MediaSource& entry, const QString& startFolder)>;

// Ids of the entries flagged missing, ascending.
QList<int> missingMediaIds(const TimelineModel& model);

// Relinks the missing entries in ascending id order; only path and missing
// flag change. Returns how many entries were relinked.
int relink(TimelineModel& model, const Locate& locate);

} // namespace MediaRelinker
