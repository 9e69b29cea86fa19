/*
 * Builds small timelines for the undo and paste tests and spells out how two timelines differ. The
 * clip builders produce plain values, modelWith turns a list of them into a model that is ready to
 * be edited, and the test then runs its command on that model. Afterwards the list readers give
 * ids or start times for a direct comparison, while differences compares whole projects and
 * returns readable lines, so a failing test shows what changed and not just that something did.
 */
#pragma once

#include "model/TimelineModel.h"

#include <QStringList>

#include <algorithm>
#include <map>

// Helpers shared by the undo command tests.
namespace CommandTestSupport {

// The media id is fixed at 1 whether or not the model has such an entry, so a test that depends on
// media must add one or overwrite the id.
inline Clip makeClip(int id, ClipType type, int track, double start, double duration, int linkId = 0) {
    Clip clip;
    clip.id = id;
    clip.mediaId = 1;
    clip.type = type;
    clip.track = track;
    clip.start = start;
    clip.duration = duration;
    clip.linkId = linkId;
    return clip;
}

// Start and duration come before the track here but after it in makeClip. Numbers convert silently
// between int and double, so a mix-up still compiles: videoClip(2, 0, 10, 1) starts at 0, lasts 10
// and sits on track 1.
inline Clip videoClip(int id, double start, double duration, int track = 0, int linkId = 0) {
    return makeClip(id, ClipType::Video, track, start, duration, linkId);
}

inline Clip audioClip(int id, double start, double duration, int track = 0, int linkId = 0) {
    return makeClip(id, ClipType::Audio, track, start, duration, linkId);
}

// Takes the clip by value, so it can wrap a builder call and leaves the caller's clip unselected.
inline Clip selected(Clip clip) {
    clip.selected = true;
    return clip;
}

// A model with the given clips in the given order, counters past their ids,
// and the requested number of tracks.
inline TimelineModel modelWith(const QList<Clip>& clips, int videoTracks = 1, int audioTracks = 1) {
    TimelineModel model;
    // Makes that many default track states. Nothing checks the clips against the count, so a clip
    // on track 1 needs a count of at least 2.
    model.videoTracks = QList<TimelineModel::TrackState>(videoTracks);
    model.audioTracks = QList<TimelineModel::TrackState>(audioTracks);
    model.clips = clips;
    for (const Clip& clip : clips) {
        // Taking the maximum makes the order of the ids irrelevant and never lowers a counter.
        // Clips 5 and 6 raise nextClipId to at least 7, so a new clip cannot reuse their ids.
        model.nextClipId = std::max(model.nextClipId, clip.id + 1);
        model.nextLinkId = std::max(model.nextLinkId, clip.linkId + 1);
    }
    // The clips were assigned straight to the list, so the duration is brought up to date here,
    // after the last of them is in.
    model.updateDuration();
    return model;
}

// Follows the list order, not time or id, so comparing the result also checks how the clips are
// arranged.
inline QList<int> idsInOrder(const TimelineModel& model) {
    QList<int> ids;
    for (const Clip& clip : model.clips)
        ids.append(clip.id);
    return ids;
}

inline QList<double> startsInOrder(const TimelineModel& model) {
    QList<double> starts;
    for (const Clip& clip : model.clips)
        starts.append(clip.start);
    return starts;
}

// Seventeen significant digits tell any two doubles apart, so a rounding difference in the last
// bit is visible in the output. Masks, effects and other fields not printed here can differ while
// two descriptions read the same.
inline QString describeClip(const Clip& c) {
    return QStringLiteral("clip %1 (media %2, link %3, type %4, track %5, start %6, in %7, dur %8, speed %9, "
                          "sel %10, fades %11/%12)")
        .arg(c.id)
        .arg(c.mediaId)
        .arg(c.linkId)
        .arg(int(c.type))
        .arg(c.track)
        .arg(c.start, 0, 'g', 17)
        .arg(c.sourceIn, 0, 'g', 17)
        .arg(c.duration, 0, 'g', 17)
        .arg(c.speed, 0, 'g', 17)
        .arg(c.selected)
        .arg(c.fadeIn)
        .arg(c.fadeOut);
}

// Differences between two whole projects, empty when they are the same.
// Clips are compared by id: the finishing sort is not stable and the trims do
// not sort, so undo may legitimately leave clips in another list order. The id
// counters are compared only when asked (they only ever rise).
inline QStringList differences(const TimelineModel& a, const TimelineModel& b, bool compareCounters) {
    QStringList out;
    // A multimap keeps clips that share an id, which a plain map would drop. The pointers refer
    // into the lists of a and b, which stay unchanged during the call.
    std::multimap<int, const Clip*> clipsA, clipsB;
    for (const Clip& c : a.clips)
        clipsA.emplace(c.id, &c);
    for (const Clip& c : b.clips)
        clipsB.emplace(c.id, &c);
    if (a.clips.size() != b.clips.size())
        out << QStringLiteral("clip count %1 vs %2").arg(a.clips.size()).arg(b.clips.size());
    // Walks both id-sorted maps in step, always advancing the side with the smaller id. Ids 1, 2,
    // 4 against 1, 3, 4 report 2 as only in first, 3 as only in second, and compare 1 and 4 as
    // pairs. The end checks come before the dereferences, so one side may run out early.
    for (auto ia = clipsA.begin(), ib = clipsB.begin(); ia != clipsA.end() || ib != clipsB.end();) {
        if (ib == clipsB.end() || (ia != clipsA.end() && ia->first < ib->first)) {
            out << QStringLiteral("only in first: ") + describeClip(*ia->second);
            ++ia;
        } else if (ia == clipsA.end() || ib->first < ia->first) {
            out << QStringLiteral("only in second: ") + describeClip(*ib->second);
            ++ib;
        } else {
            if (!(*ia->second == *ib->second))
                out << QStringLiteral("differs: %1 vs %2")
                           .arg(describeClip(*ia->second), describeClip(*ib->second));
            ++ia;
            ++ib;
        }
    }
    // Compared without tolerance: undo has to bring back the very same double.
    if (a.duration != b.duration)
        out << QStringLiteral("duration %1 vs %2").arg(a.duration, 0, 'g', 17).arg(b.duration, 0, 'g', 17);
    // The states are compared, not just the counts, so a message such as "2 vs 2" means that a
    // track's state changed.
    if (a.videoTracks != b.videoTracks)
        out << QStringLiteral("video tracks differ (%1 vs %2)")
                   .arg(a.videoTracks.size())
                   .arg(b.videoTracks.size());
    if (a.audioTracks != b.audioTracks)
        out << QStringLiteral("audio tracks differ (%1 vs %2)")
                   .arg(a.audioTracks.size())
                   .arg(b.audioTracks.size());
    if (a.binFolders != b.binFolders || !(a.projectSettings == b.projectSettings))
        out << QStringLiteral("folders or settings differ");
    // Looks at the ids alone; a changed path or name under the same id is not reported.
    if (a.media.keys() != b.media.keys())
        out << QStringLiteral("media tables differ");
    // Compared whatever compareCounters says; the flag covers just the clip and link counters.
    if (a.nextMediaId != b.nextMediaId)
        out << QStringLiteral("nextMediaId %1 vs %2").arg(a.nextMediaId).arg(b.nextMediaId);
    if (compareCounters && (a.nextClipId != b.nextClipId || a.nextLinkId != b.nextLinkId))
        out << QStringLiteral("counters %1/%2 vs %3/%4")
                   .arg(a.nextClipId)
                   .arg(a.nextLinkId)
                   .arg(b.nextClipId)
                   .arg(b.nextLinkId);
    return out;
}

} // namespace CommandTestSupport
