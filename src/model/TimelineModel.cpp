/*
 * Looks up and edits the clips, media and tracks of the open project. Clips are found by walking
 * the list, media by key in a map. Removing keeps the order of the remaining clips, but a changed
 * start or length leaves order and duration stale until sortClips and updateDuration run. The
 * pointers handed out lead into the containers, so they must not be kept across a change to those.
 */
#include "model/TimelineModel.h"

#include "model/MediaKind.h"

#include <algorithm>
#include <vector>

namespace {

constexpr double shortestPictureDuration = 0.001;
constexpr double defaultPictureDuration = 5.0;

} // namespace

void TimelineModel::resetForNewProject() {
    clips.clear();
    media.clear();
    binFolders.clear();
    duration = 0.0;
    nextMediaId = 1;
    nextClipId = 1;
    // Link ids start at 1 because 0 marks a clip without a link.
    nextLinkId = 1;
    videoTracks = {TrackState{}};
    audioTracks = {TrackState{}};
}

int TimelineModel::addMedia(const QString& path, double mediaDuration) {
    // The table is keyed by id, so a path has to be searched for. For a known path the given
    // duration is ignored.
    for (auto it = media.cbegin(); it != media.cend(); ++it) {
        if (it.value().path == path)
            return it.key();
    }
    MediaSource entry;
    entry.id = nextMediaId++;
    entry.path = path;
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole path as the name.
    entry.name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const MediaKind kind = MediaKind::ofPath(path);
    entry.isImage = kind.isImage;
    entry.isGif = kind.isGif;
    entry.hasVideo = kind.hasVideo;
    entry.hasAudio = kind.hasAudio;
    entry.duration = mediaDuration;
    // A picture given 0 lasts 5.0, while a GIF given 0.8 keeps that. Other media keep even a
    // duration of 0.
    if ((kind.isImage || kind.isGif) && mediaDuration <= shortestPictureDuration)
        entry.duration = defaultPictureDuration;
    media.insert(entry.id, entry);
    return entry.id;
}

QList<int> TimelineModel::getSelectedIndices() const {
    QList<int> result;
    for (int i = 0; i < clips.size(); ++i) {
        if (clips[i].selected)
            result.append(i);
    }
    return result;
}

void TimelineModel::removeClips(const QList<int>& indices) {
    if (indices.isEmpty())
        return;
    // One pass over the list however many go: removing one at a time moves the tail each time.
    std::vector<bool> doomed(std::size_t(clips.size()), false);
    // Marking positions first makes their order and any repeats harmless.
    for (int index : indices) {
        if (index >= 0 && index < clips.size())
            doomed[std::size_t(index)] = true;
    }
    qsizetype kept = 0;
    for (qsizetype i = 0; i < clips.size(); ++i) {
        if (doomed[std::size_t(i)])
            continue;
        // Until the first gap a clip would be moved onto itself. Removing position 1 of four moves
        // clip 2 to 1 and clip 3 to 2, and the resize then cuts the list to three.
        if (kept != i)
            clips[kept] = std::move(clips[i]);
        ++kept;
    }
    clips.resize(kept);
}

QList<double> TimelineModel::getClipBoundariesExcluding(const QList<int>& excluded) const {
    QList<bool> isExcluded(clips.size(), false);
    for (int index : excluded) {
        if (index >= 0 && index < clips.size())
            isExcluded[index] = true;
    }
    QList<double> points;
    points.reserve(clips.size() * 2);
    for (int i = 0; i < clips.size(); ++i) {
        if (isExcluded[i])
            continue;
        points.append(clips[i].start);
        points.append(clips[i].end());
    }
    // Neither sorted nor made unique: clips over 0 to 2 and 2 to 5 give 0, 2, 2, 5.
    return points;
}

// Stable, so that clips starting together (a linked pair) keep their order
// whatever edits came before.
void TimelineModel::sortClips() {
    const auto earlier = [](const Clip& a, const Clip& b) { return a.start < b.start; };
    // Most edits and every saved file leave the list in order: a sort would
    // still move each clip many times over.
    if (!std::is_sorted(clips.cbegin(), clips.cend(), earlier))
        std::stable_sort(clips.begin(), clips.end(), earlier);
}

void TimelineModel::updateDuration() {
    // The clip that starts last need not end last: spans 0 to 10 and 4 to 6 give 10. Without clips
    // the duration is 0.
    double latestEnd = 0.0;
    for (const Clip& clip : std::as_const(clips))
        latestEnd = std::max(latestEnd, clip.end());
    duration = latestEnd;
}

TimelineModel::TrackState TimelineModel::trackState(ClipType type, int track) const {
    const QList<TrackState>& tracks = tracksOf(type);
    if (track < 0 || track >= tracks.size())
        return TrackState{};
    return tracks[track];
}

TimelineModel::TrackState* TimelineModel::findTrack(ClipType type, int track) {
    QList<TrackState>& tracks = type == ClipType::Video ? videoTracks : audioTracks;
    if (track < 0 || track >= tracks.size())
        return nullptr;
    // Appending a track, as lowestFreeTrack may do, can invalidate this pointer.
    return &tracks[track];
}

int TimelineModel::lowestFreeTrack(ClipType type, double start, double end, const QSet<int>& taken) {
    QList<TrackState>& tracks = type == ClipType::Video ? videoTracks : audioTracks;
    // One walk of the clips for all tracks: a paste asks once per source track.
    std::vector<bool> busy(std::size_t(tracks.size()), false);
    // Clips of the other kind or with a track number outside the list block nothing.
    for (const Clip& clip : std::as_const(clips)) {
        if (clip.type == type && clip.track >= 0 && clip.track < tracks.size() && clip.overlaps(start, end))
            busy[std::size_t(clip.track)] = true;
    }
    // With three tracks, clips in the span on 0 and 2, and 1 in taken, none is left, so track 3 is
    // appended and returned. The caller's look-up has then changed the model.
    for (int track = 0; track < tracks.size(); ++track) {
        if (!taken.contains(track) && !busy[std::size_t(track)])
            return track;
    }
    tracks.append(TrackState{});
    return int(tracks.size()) - 1;
}

const MediaSource* TimelineModel::findMedia(int mediaId) const {
    auto it = media.constFind(mediaId);
    return it == media.cend() ? nullptr : &it.value();
}

MediaSource* TimelineModel::findMedia(int mediaId) {
    auto it = media.find(mediaId);
    return it == media.end() ? nullptr : &it.value();
}

int TimelineModel::indexOfClip(int clipId) const {
    for (int i = 0; i < clips.size(); ++i) {
        if (clips[i].id == clipId)
            return i;
    }
    return -1;
}

const Clip* TimelineModel::findClip(int clipId) const {
    const int i = indexOfClip(clipId);
    return i < 0 ? nullptr : &clips[i];
}

Clip* TimelineModel::findClip(int clipId) {
    const int i = indexOfClip(clipId);
    return i < 0 ? nullptr : &clips[i];
}

bool TimelineModel::isStillPicture(const Clip& clip) const {
    // A clip whose media is not in the table counts as moving, and so does a GIF unless its entry
    // also has isImage set.
    const MediaSource* source = findMedia(clip.mediaId);
    return source && source->isImage;
}
