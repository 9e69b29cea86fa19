#pragma once

#include "model/Clip.h"
#include "model/MediaSource.h"
#include "model/ProjectSettings.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// The open project in memory. A plain value without a lock: the GUI thread
// changes it, the export thread reads it while editing is blocked.
struct TimelineModel {
    struct TrackState {
        bool muted = false;
        bool hidden = false;
        double volume = 1.0;
        double opacity = 1.0;

        friend bool operator==(const TrackState&, const TrackState&) = default;
    };

    QList<Clip> clips; // ascending start after each finishing step
    QMap<int, MediaSource> media;
    QStringList binFolders;
    double duration = 0.0;
    ProjectSettings projectSettings;
    int nextMediaId = 1;
    int nextClipId = 1;
    int nextLinkId = 1;
    // A new project has one track of each kind.
    QList<TrackState> videoTracks{TrackState{}};
    QList<TrackState> audioTracks{TrackState{}};

    // Empties clips, media and folders, resets the counters and leaves one
    // video and one audio track with defaults. Keeps the project settings.
    void resetForNewProject();

    // The project document: the eleven top-level keys, always.
    QJsonObject toJson() const;
    void writeJson(JsonTextWriter& out) const;
    // Replaces the whole content with the document's (the project settings
    // stay when the document has none). Returns whether it is a project: it
    // holds media, or at least the "media" and "clips" arrays.
    bool fromJson(const QJsonObject& document);

    // Id of the entry for path: the existing one when the exact path is
    // already in the table, else a new entry whose kind follows its name.
    int addMedia(const QString& path, double duration);

    QList<int> getSelectedIndices() const;
    // Erases the clips at those distinct positions; out-of-range ones are skipped.
    void removeClips(const QList<int>& indices);
    // Start and end of every clip not at an excluded position, in list order.
    QList<double> getClipBoundariesExcluding(const QList<int>& excluded) const;
    void sortClips();
    void updateDuration();
    // The finishing step of an edit: sort, then recompute the duration.
    void finishEdit() {
        sortClips();
        updateDuration();
    }

    // Bounds-checked look-ups: a missing track reads as the default state,
    // a missing media or clip as nullptr. None of them inserts anything.
    TrackState trackState(ClipType type, int track) const;
    TrackState* findTrack(ClipType type, int track);
    const QList<TrackState>& tracksOf(ClipType type) const {
        return type == ClipType::Video ? videoTracks : audioTracks;
    }
    // The lowest track of the kind, other than the taken ones, on which no
    // clip overlaps [start, end); appends a track with defaults when none is
    // free. New clips (pastes, titles, recordings) are placed with it.
    int lowestFreeTrack(ClipType type, double start, double end, const QSet<int>& taken = {});

    const MediaSource* findMedia(int mediaId) const;
    MediaSource* findMedia(int mediaId);
    int indexOfClip(int clipId) const;
    const Clip* findClip(int clipId) const;
    Clip* findClip(int clipId);
    // Whether the clip's media is a still picture (also colour media).
    bool isStillPicture(const Clip& clip) const;
};
