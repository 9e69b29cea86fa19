/*
 * Copies the selected clips out of one timeline and prepares new clips for another. Copying stores
 * the media entries with each clip, so pasting does not need the source project. Pasting measures
 * the span of each group that shares a kind and source track, picks a track per group, then gives
 * each copy new ids and remapped media. The finished clips are returned, not added to the model,
 * though its counters, tracks and media can change.
 */
#include "model/ClipboardPaste.h"

#include "model/TimelineModel.h"

#include <QHash>

#include <algorithm>
#include <map>
#include <utility>

namespace ClipboardPaste {

namespace {

void keepMedia(const TimelineModel& model, int mediaId, QMap<int, MediaSource>& kept) {
    if (const MediaSource* entry = model.findMedia(mediaId))
        kept.insert(mediaId, *entry);
}

QMap<int, MediaSource> mediaReferencedBy(const TimelineModel& model, const Clip& clip) {
    QMap<int, MediaSource> kept;
    keepMedia(model, clip.mediaId, kept);
    for (const ClipEffect& effect : clip.effects) {
        for (int mediaId : effect.imageParams)
            keepMedia(model, mediaId, kept);
    }
    return kept;
}

// The copy as a new entry of this project: what describes the file comes
// along, what the workers derive from it is made afresh here.
MediaSource asNewEntry(const TimelineModel& model, const MediaSource& copied, int id) {
    // Starts from a default entry, so a field not listed below keeps its default. A new field that
    // describes the file has to be copied here too.
    MediaSource entry;
    entry.id = id;
    entry.path = copied.path;
    entry.name = copied.name;
    // The folder is kept only if this project has a bin folder of that name.
    entry.folder = model.binFolders.contains(copied.folder) ? copied.folder : QString();
    entry.duration = copied.duration;
    entry.hasVideo = copied.hasVideo;
    entry.hasAudio = copied.hasAudio;
    entry.width = copied.width;
    entry.height = copied.height;
    entry.isMissing = copied.isMissing;
    entry.isImage = copied.isImage;
    entry.isGif = copied.isGif;
    entry.fps = copied.fps;
    entry.isText = copied.isText;
    entry.textProps = copied.textProps;
    return entry;
}

// Maps the copied project's media ids to this project's, by path.
class MediaRemap {
public:
    explicit MediaRemap(TimelineModel& model) : model(model) {}

    // -1 for a reference that had no entry when it was copied.
    int idFor(const ClipboardClip& entry, int copiedId) {
        const auto copied = entry.media.constFind(copiedId);
        if (copied == entry.media.cend())
            return -1;
        const QString& path = copied->path;
        // Each path is resolved once per paste, so clips that share a file get the same id.
        const auto known = idByPath.constFind(path);
        if (known != idByPath.cend())
            return known.value();
        // addMedia may hand back an entry that is already there. A grown count is the sign of a
        // new one, and just then is the entry filled from the copy and listed as added.
        const int before = int(model.media.size());
        const int id = model.addMedia(path, copied->duration);
        if (int(model.media.size()) > before) {
            model.media[id] = asNewEntry(model, *copied, id);
            added.append(id);
        }
        idByPath.insert(path, id);
        return id;
    }

    void remap(const ClipboardClip& entry, Clip& clip) {
        clip.mediaId = idFor(entry, clip.mediaId);
        for (ClipEffect& effect : clip.effects) {
            for (auto it = effect.imageParams.begin(); it != effect.imageParams.end(); ++it)
                it.value() = idFor(entry, it.value());
        }
    }

    QList<int> added;

private:
    TimelineModel& model;
    QHash<QString, int> idByPath;
};

using GroupKey = std::pair<ClipType, int>; // kind, source track

struct Span {
    double start;
    double end;
};

// Video before audio, then by source track: std::map's order on the key.
std::map<GroupKey, Span> groupSpans(const QList<ClipboardClip>& entries, double playhead) {
    // With the playhead at 10, two clips of one group at offsets 0 and 4, lasting 3 and 2, give
    // the span 10 to 16, the pause from 13 to 14 included.
    std::map<GroupKey, Span> spans;
    for (const ClipboardClip& entry : entries) {
        const GroupKey key{entry.clip.type, entry.clip.track};
        const double start = playhead + entry.offset;
        const double end = start + entry.clip.duration;
        auto [it, inserted] = spans.try_emplace(key, Span{start, end});
        if (!inserted) {
            it->second.start = std::min(it->second.start, start);
            it->second.end = std::max(it->second.end, end);
        }
    }
    return spans;
}

std::map<GroupKey, int> destinationTracks(TimelineModel& model, const std::map<GroupKey, Span>& spans) {
    std::map<GroupKey, int> destinations;
    // The pasted clips are not in the model yet, so two overlapping groups could be offered the
    // same track. The sets of taken tracks, one per kind, prevent that.
    QSet<int> taken[2];
    for (const auto& [key, span] : spans) {
        QSet<int>& takenOfKind = taken[key.first == ClipType::Video ? 0 : 1];
        const int track = model.lowestFreeTrack(key.first, span.start, span.end, takenOfKind);
        takenOfKind.insert(track);
        destinations.emplace(key, track);
    }
    return destinations;
}

} // namespace

QList<ClipboardClip> copySelection(const TimelineModel& model) {
    // With nothing selected this start value goes unused, since the second loop then appends
    // nothing.
    double earliest = 1e9;
    for (const Clip& clip : model.clips) {
        if (clip.selected)
            earliest = std::min(earliest, clip.start);
    }
    QList<ClipboardClip> entries;
    for (const Clip& clip : model.clips) {
        if (clip.selected)
            entries.append({clip, clip.start - earliest, mediaReferencedBy(model, clip)});
    }
    return entries;
}

Placement place(TimelineModel& model, const QList<ClipboardClip>& entries, double playhead) {
    Placement placement;
    if (entries.isEmpty())
        return placement;
    const std::map<GroupKey, int> destinations = destinationTracks(model, groupSpans(entries, playhead));
    MediaRemap media(model);
    QHash<int, int> newLinkOf;
    for (const ClipboardClip& entry : entries) {
        Clip clip = entry.clip;
        clip.id = model.nextClipId++;
        clip.start = playhead + entry.offset;
        clip.track = destinations.at({clip.type, entry.clip.track});
        // Link id 0 means unlinked and stays 0. Two copies that share link 7 both get the one new
        // id made when the first is met, so they are linked to each other and not to the
        // originals.
        if (clip.linkId != 0) {
            auto link = newLinkOf.find(clip.linkId);
            if (link == newLinkOf.end())
                link = newLinkOf.insert(clip.linkId, model.nextLinkId++);
            clip.linkId = link.value();
        }
        media.remap(entry, clip);
        clip.selected = true;
        clip.thumbnail = QImage();
        clip.thumbnailReady = false;
        placement.clips.append(clip);
    }
    // An empty paste has returned above, so it leaves the current selection as it was.
    for (Clip& clip : model.clips)
        clip.selected = false;
    placement.addedMediaIds = media.added;
    return placement;
}

} // namespace ClipboardPaste
