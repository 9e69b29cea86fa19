/*
 * Writes the project as a JSON document and reads one back, filling in what is absent and
 * repairing ids that would clash. Writing streams tracks, folders, media, clips and settings
 * through one writer. Reading fills tracks and media, then clips, and repairs ids once both lists
 * are there, because renumbering media also rewrites the references held by clips. Sorting by
 * start comes last. The media counter is not stored but worked out from the highest id read.
 */
#include "model/JsonFields.h"
#include "model/JsonTextWriter.h"
#include "model/MediaKind.h"
#include "model/TimelineModel.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <climits>

// Reading and writing the project document. Every key is optional; older
// clip layouts are understood by Clip::fromJson.

namespace {

using JsonFields::boolean;
using JsonFields::integer;
using JsonFields::number;
using JsonFields::object;
using JsonFields::string;

// A corrupt count must not make us allocate without bound.
constexpr int maxTracksOfAKind = 1000;
constexpr int textNameLength = 10;
// A media path with this prefix names a colour instead of a file, and the rest of the path is the
// colour text.
const QLatin1String colourPrefix("quillet://color/");

void writeTrack(JsonTextWriter& out, const TimelineModel::TrackState& t, ClipType kind) {
    out.beginObject();
    out.field(QLatin1String("muted"), t.muted);
    out.field(QLatin1String("hidden"), t.hidden);
    if (kind == ClipType::Video)
        out.number(QLatin1String("opacity"), t.opacity);
    else
        out.number(QLatin1String("volume"), t.volume);
    out.endObject();
}

// A video track stores no volume and an audio track no opacity: those read as 0.
TimelineModel::TrackState trackFromJson(const QJsonObject& o, ClipType kind) {
    TimelineModel::TrackState t;
    t.muted = boolean(o, QLatin1String("muted"), false);
    t.hidden = boolean(o, QLatin1String("hidden"), false);
    const bool video = kind == ClipType::Video;
    // The value that belongs to the kind falls back to 1.0 when its key is absent. The other one
    // becomes 0 and not the struct's 1.0, so a track read from a list does not compare equal to a
    // default one.
    t.opacity = video ? number(o, QLatin1String("opacity"), 1.0) : 0.0;
    t.volume = video ? 0.0 : number(o, QLatin1String("volume"), 1.0);
    return t;
}

void writeTracks(JsonTextWriter& out, QLatin1String key, const QList<TimelineModel::TrackState>& tracks,
                 ClipType kind) {
    out.key(key);
    out.beginArray();
    for (const auto& t : tracks)
        writeTrack(out, t, kind);
    out.endArray();
}

// The listed tracks, then default ones up to the stored count, at least one.
QList<TimelineModel::TrackState> tracksFromJson(const QJsonValue& listed, int count, ClipType kind) {
    QList<TimelineModel::TrackState> tracks;
    // A value that is not an array reads as an empty one, which leaves just the default tracks
    // added below.
    for (const QJsonValue& element : listed.toArray()) {
        if (tracks.size() == maxTracksOfAKind)
            break;
        tracks.append(trackFromJson(object(element), kind));
    }
    // The count can add tracks but not drop listed ones: three listed with a count of 1 stay
    // three, one listed with a count of 4 gets three defaults. A count of 0 or less works as 1.
    const int wanted = std::clamp(count, 1, maxTracksOfAKind);
    while (tracks.size() < wanted)
        tracks.append(TimelineModel::TrackState{});
    return tracks;
}

// The name and the picture and missing flags are left out, because mediaFromJson works them out
// again.
void writeMedia(JsonTextWriter& out, const MediaSource& m) {
    out.beginObject();
    out.field(QLatin1String("id"), m.id);
    out.field(QLatin1String("path"), m.path);
    out.number(QLatin1String("dur"), m.duration);
    out.field(QLatin1String("isText"), m.isText);
    out.field(QLatin1String("folder"), m.folder);
    out.field(QLatin1String("w"), m.width);
    out.field(QLatin1String("h"), m.height);
    out.field(QLatin1String("proxy"), m.proxyPath);
    out.field(QLatin1String("pReady"), m.proxyReady);
    out.field(QLatin1String("hasV"), m.hasVideo);
    out.field(QLatin1String("hasA"), m.hasAudio);
    // Reading looks at this key under the same condition, so other media need no empty object.
    if (m.isText) {
        out.key(QLatin1String("textProps"));
        m.textProps.writeJson(out);
    }
    out.endObject();
}

// The first ten UTF-16 units, one fewer when the tenth starts a surrogate pair.
QString textMediaName(const QString& text) {
    QString shown = text;
    if (shown.size() > textNameLength) {
        int cut = textNameLength;
        // Cutting inside a pair would leave half a character at the end of the name.
        if (shown.at(cut - 1).isHighSurrogate())
            --cut;
        shown.truncate(cut);
    }
    // The dots follow uncut text too: "Hi" becomes "Text: Hi...".
    return QLatin1String("Text: ") + shown + QLatin1String("...");
}

QString colourMediaName(const QString& path) {
    const QString colourText = path.mid(colourPrefix.size());
    // The hash sign is dropped for the comparison alone, so the transparent colour is recognised
    // with or without it. Other names show the colour text as stored.
    const QString digits = colourText.startsWith(QLatin1Char('#')) ? colourText.mid(1) : colourText;
    if (digits == QLatin1String("00000000"))
        return QStringLiteral("Transparent Object");
    return QLatin1String("Solid Color: ") + colourText;
}

// What is not stored is derived again from the path on every load.
MediaSource mediaFromJson(const QJsonObject& o) {
    MediaSource m;
    m.id = integer(o, QLatin1String("id"), 0);
    m.path = string(o, QLatin1String("path"));
    m.duration = number(o, QLatin1String("dur"), 0.0);
    m.isText = boolean(o, QLatin1String("isText"), false);
    m.folder = string(o, QLatin1String("folder"));
    m.width = integer(o, QLatin1String("w"), 0);
    m.height = integer(o, QLatin1String("h"), 0);
    m.proxyPath = string(o, QLatin1String("proxy"));
    m.proxyReady = boolean(o, QLatin1String("pReady"), false);
    m.name = m.path.mid(m.path.lastIndexOf(QLatin1Char('/')) + 1);

    // The kind of the path is the starting point. Stored hasV and hasA override it where present,
    // and the text and colour branches further down override both.
    const MediaKind kind = MediaKind::ofPath(m.path);
    m.isImage = kind.isImage;
    m.isGif = kind.isGif;
    m.hasVideo = kind.hasVideo;
    m.hasAudio = kind.hasAudio;
    // A stored flag of the wrong type counts as false.
    if (o.contains(QLatin1String("hasV")))
        m.hasVideo = boolean(o, QLatin1String("hasV"), false);
    if (o.contains(QLatin1String("hasA")))
        m.hasAudio = boolean(o, QLatin1String("hasA"), false);

    if (m.isText) {
        m.textProps.fromJson(object(o, QLatin1String("textProps")));
        m.isImage = false;
        m.hasVideo = true;
        m.hasAudio = false;
        m.name = textMediaName(m.textProps.text);
    } else if (m.path.startsWith(colourPrefix)) {
        m.isImage = true;
        m.hasVideo = true;
        m.hasAudio = false;
        m.name = colourMediaName(m.path);
    } else {
        // Generated media have no file to lose.
        m.isMissing = !m.isGenerated() && !QFileInfo::exists(m.path);
    }
    return m;
}

// The counter after the highest id, or 0 when no id is left above it.
qint64 counterAbove(qint64 highest, int stored) {
    // Computed in 64 bits so that INT_MAX + 1 does not overflow. Highest 7 with stored 5 gives 8.
    // With stored 20 it gives 20, so ids the counter has already passed are not handed out again.
    const qint64 next = std::max<qint64>({highest + 1, stored, 1});
    return next > INT_MAX ? 0 : next;
}

// Ids are only repaired when they would mislead a later edit: a repeated
// clip id, or a counter at or below an id in use. When the file used up
// the id range, everything is renumbered densely.
void repairClipIds(QList<Clip>& clips, int& nextClipId) {
    // Starting at 0 keeps negative ids from pulling the counter below 1.
    qint64 highest = 0;
    for (const Clip& c : std::as_const(clips))
        highest = std::max<qint64>(highest, c.id);
    qint64 next = counterAbove(highest, nextClipId);
    // In the worst case the loop below gives every clip a new id. Asking for that much room up
    // front keeps next within int.
    if (next == 0 || next + clips.size() > INT_MAX) {
        for (int i = 0; i < clips.size(); ++i)
            clips[i].id = i + 1;
        nextClipId = int(clips.size()) + 1;
        return;
    }
    QSet<int> seen;
    seen.reserve(clips.size());
    for (Clip& c : clips) {
        // The first clip with an id keeps it; later repeats and -1 get fresh ids, which lie above
        // all those in use and so cannot clash with a clip still to come. Ids 3, 3, -1 with a
        // stored counter of 1 start next at 4 and become 3, 4, 5, with the counter at 6.
        if (c.id == -1 || seen.contains(c.id))
            c.id = int(next++);
        seen.insert(c.id);
    }
    nextClipId = int(next);
}

void repairLinkIds(QList<Clip>& clips, int& nextLinkId) {
    qint64 highest = 0;
    for (const Clip& c : std::as_const(clips))
        highest = std::max<qint64>(highest, c.linkId);
    const qint64 next = counterAbove(highest, nextLinkId);
    // Repeated link ids are what makes a group, so they are left alone and normally just the
    // counter is raised.
    if (next != 0) {
        nextLinkId = int(next);
        return;
    }
    // Groups are numbered in the order they first appear, and 0 stays unlinked. Link ids 9, 0,
    // 2147483647, 9 become 1, 0, 2, 1, and the counter 3.
    QHash<int, int> groups;
    for (Clip& c : clips) {
        if (c.linkId == 0)
            continue;
        auto it = groups.constFind(c.linkId);
        if (it == groups.cend())
            it = groups.insert(c.linkId, int(groups.size()) + 1);
        c.linkId = it.value();
    }
    nextLinkId = int(groups.size()) + 1;
}

// Media ids are referenced by clips and image parameters, so a renumbering
// carries those along; a reference to no entry becomes "no media".
void renumberMedia(TimelineModel& model) {
    QHash<int, int> newIds;
    QMap<int, MediaSource> renumbered;
    // The map is walked by ascending key, so entries keep their relative order: 4, 9, 2147483647
    // become 1, 2, 3.
    for (auto it = model.media.begin(); it != model.media.end(); ++it) {
        const int id = int(renumbered.size()) + 1;
        newIds.insert(it.key(), id);
        // The id inside the entry has to change together with its key, since writeMedia stores the
        // inner one.
        it.value().id = id;
        renumbered.insert(id, std::move(it.value()));
    }
    model.media = std::move(renumbered);
    model.nextMediaId = int(model.media.size()) + 1;
    for (Clip& c : model.clips) {
        // Looked up by the old id, so this may run just once per clip; a second pass would map new
        // ids as if they were old.
        c.mediaId = newIds.value(c.mediaId, -1);
        for (ClipEffect& e : c.effects) {
            for (auto it = e.imageParams.begin(); it != e.imageParams.end(); ++it)
                it.value() = newIds.value(it.value(), -1);
        }
    }
}

} // namespace

QJsonObject TimelineModel::toJson() const {
    return JsonTextWriter::objectOf(*this);
}

void TimelineModel::writeJson(JsonTextWriter& out) const {
    out.beginObject();
    out.number(QLatin1String("duration"), duration);
    out.field(QLatin1String("nextClipId"), nextClipId);
    out.field(QLatin1String("nextLinkId"), nextLinkId);
    // The counts repeat the array lengths; on reading they matter when they exceed the number of
    // listed tracks.
    out.field(QLatin1String("numV"), int(videoTracks.size()));
    out.field(QLatin1String("numA"), int(audioTracks.size()));
    writeTracks(out, QLatin1String("videoTracks"), videoTracks, ClipType::Video);
    writeTracks(out, QLatin1String("audioTracks"), audioTracks, ClipType::Audio);
    out.key(QLatin1String("binFolders"));
    out.beginArray();
    for (const QString& folder : binFolders)
        out.value(folder);
    out.endArray();
    out.key(QLatin1String("media"));
    out.beginArray();
    for (const MediaSource& m : media)
        writeMedia(out, m);
    out.endArray();
    JsonFields::writeArray(out, QLatin1String("clips"), clips);
    out.key(QLatin1String("projSettings"));
    out.beginObject();
    out.field(QLatin1String("w"), projectSettings.width);
    out.field(QLatin1String("h"), projectSettings.height);
    out.number(QLatin1String("fps"), projectSettings.fps);
    out.endObject();
    out.endObject();
}

bool TimelineModel::fromJson(const QJsonObject& document) {
    // The old content goes before the document has been judged, so a false result still leaves the
    // model changed.
    clips.clear();
    media.clear();
    binFolders.clear();
    nextMediaId = 1;

    // Taken as stored; nothing further down recomputes it from the clips.
    duration = number(document, QLatin1String("duration"), 0.0);
    nextClipId = integer(document, QLatin1String("nextClipId"), 1);
    nextLinkId = integer(document, QLatin1String("nextLinkId"), 1);
    const int numV = integer(document, QLatin1String("numV"), 1);
    const int numA = integer(document, QLatin1String("numA"), 1);

    if (document.contains(QLatin1String("projSettings"))) {
        const QJsonObject s = object(document, QLatin1String("projSettings"));
        // Once the key is there, a missing field takes the default of fresh settings and not the
        // value of the project open before.
        const ProjectSettings fresh;
        projectSettings.width = integer(s, QLatin1String("w"), fresh.width);
        projectSettings.height = integer(s, QLatin1String("h"), fresh.height);
        projectSettings.fps = number(s, QLatin1String("fps"), fresh.fps);
    }

    videoTracks = tracksFromJson(document.value(QLatin1String("videoTracks")), numV, ClipType::Video);
    audioTracks = tracksFromJson(document.value(QLatin1String("audioTracks")), numA, ClipType::Audio);

    for (const QJsonValue& folder : document.value(QLatin1String("binFolders")).toArray())
        binFolders.append(folder.toString());

    qint64 highestMediaId = 0;
    for (const QJsonValue& element : document.value(QLatin1String("media")).toArray()) {
        MediaSource m = mediaFromJson(object(element));
        highestMediaId = std::max<qint64>(highestMediaId, m.id);
        // Insert replaces, so of several entries with the same id the last one remains.
        media.insert(m.id, std::move(m));
    }

    clips = JsonFields::listOf<Clip>(document.value(QLatin1String("clips")));
    repairClipIds(clips, nextClipId);
    repairLinkIds(clips, nextLinkId);
    // With no stored counter, 1 is passed as the lowest start. A highest id of 2147483647 gives 0,
    // which calls for the renumbering; clips must be loaded by then, as their references change
    // too.
    nextMediaId = int(counterAbove(highestMediaId, 1));
    if (nextMediaId == 0)
        renumberMedia(*this);

    // Sorted after the repair, so the order in the file decides which of two clips with the same
    // id keeps it.
    sortClips();
    const bool isProject =
        document.value(QLatin1String("media")).isArray() && document.value(QLatin1String("clips")).isArray();
    return !media.isEmpty() || isProject;
}
