/*
 * Runs random edit sequences on a timeline and checks that undo and redo lead back to exactly the
 * states they should. A sequence builds a start project from a seed, lets RandomEditor make its
 * steps through an undo stack, then undoes everything and redoes up to where the steps ended.
 * Invariants of the model are checked after each step, undo and redo, and the first and last
 * models are compared as a whole. Random choices inside a sequence come from generators seeded by
 * its number, so a failure can be repeated; adding or reordering draws changes what a given seed
 * does.
 */
#include "CommandTestSupport.h"
#include "support/TestSupport.h"

#include "model/AddClipsCommand.h"
#include "model/ChangeAnimatablePropertyCommand.h"
#include "model/ChangeClipFadeCommand.h"
#include "model/ChangeClipStateCommand.h"
#include "model/ChangeTrackPropertyCommand.h"
#include "model/DeleteCommand.h"
#include "model/MoveClipsCommand.h"
#include "model/RateStretchCommand.h"
#include "model/RemoveTrackCommand.h"
#include "model/RippleShiftCommand.h"
#include "model/RollTrimCommand.h"
#include "model/SplitCommand.h"
#include "model/TimeMapping.h"
#include "model/ToggleLinkCommand.h"
#include "model/ToggleTrackStateCommand.h"
#include "model/TransformClipCommand.h"
#include "model/TrimCommand.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QUndoStack>
#include <QtTest>

#include <algorithm>
#include <cmath>

using namespace CommandTestSupport;

namespace {

// The shortest clip any edit may leave: no split cuts closer to an edge.
constexpr double shortestClip = 0.02;
// The timeline's own limits for the gestures it records.
constexpr double shortestTrim = 0.1;
constexpr double shortestRippleOrRoll = 0.5;

// Together these give 32000 random steps per run, and the undo and redo passes over them come on
// top.
constexpr int sequenceCount = 2000;
constexpr int stepsPerSequence = 16;

// Drives random edits the way the timeline, the inspector and the shell do:
// gestures write the model first and then push their snapshots, actions
// only push. Every step is checked against the invariants of the model.
class RandomEditor {
public:
    // The start model is copied, and the commands are given a pointer to that copy. Editing
    // therefore never touches the model the caller later compares with.
    RandomEditor(quint32 seed, const QMap<int, double>& mediaLengths, const TimelineModel& start)
        : rng(seed), lengths(mediaLengths), model(start) {}

private:
    QRandomGenerator rng;
    QMap<int, double> lengths;

public:
    // Declared before the stack so that it is destroyed after it: the commands on the stack point
    // to this model.
    TimelineModel model;
    QUndoStack stack;
    QStringList log;

    void step() {
        // Split takes two of the seventeen cases and so comes up twice as often as the others. The
        // bound must grow with each new case, or the new one is never drawn.
        switch (rng.bounded(17)) {
        case 0:
            add();
            break;
        case 1:
            move();
            break;
        case 2:
            trimEnd();
            break;
        case 3:
            trimStart();
            break;
        case 4:
            rippleStartTrim();
            break;
        case 5:
            roll();
            break;
        case 6:
            stretch();
            break;
        case 7:
        case 8:
            split();
            break;
        case 9:
            remove();
            break;
        case 10:
            toggleSelection();
            break;
        case 11:
            fade();
            break;
        case 12:
            transform();
            break;
        case 13:
            trackState();
            break;
        case 14:
            removeTrack();
            break;
        case 15:
            link();
            break;
        case 16:
            undoSome();
            break;
        }
    }

private:
    // generateDouble() stays below 1, so the result can be `lo` but is meant to stay below `hi`.
    double uniform(double lo, double hi) { return lo + rng.generateDouble() * (hi - lo); }
    bool chance(int percent) { return int(rng.bounded(100)) < percent; }
    // Gives -1 when there is no clip, which callers check before using it as an index. remove() is
    // the exception and hands it on.
    int anyPosition() { return model.clips.isEmpty() ? -1 : int(rng.bounded(int(model.clips.size()))); }

    void push(QUndoCommand* command) {
        // The text is taken before the push, because the stack then owns the command and may merge
        // it into the previous one and delete it. The push also calls redo() at once, so a gesture
        // that has already written the model gets the same result applied a second time.
        log << command->text();
        stack.push(command);
    }

    // The clip and the partners that share its link group, as positions.
    QList<int> withPartners(int position) {
        // The grabbed clip comes first and its partners follow in model order. A link id of 0
        // means no group, so the loop then ends before its first round and unlinked clips are not
        // taken for partners of each other.
        QList<int> positions{position};
        const int linkId = model.clips[position].linkId;
        for (int i = 0; linkId != 0 && i < model.clips.size(); ++i) {
            if (i != position && model.clips[i].linkId == linkId)
                positions.append(i);
        }
        return positions;
    }

    // The longest duration the clip can have before its source runs out, at its present rate. With
    // 4 seconds of media, a sourceIn of 1 and a rate of 2 this gives 1.5 seconds. The absolute
    // rate is used so that reversed clips get a positive length. Stills have no such limit and get
    // a very large number instead.
    double sourceLimit(const Clip& clip) {
        if (clip.isImage || clip.isGif)
            return 999999.0;
        const double rate = std::abs(TimeMapping::effectiveRate(clip));
        return (lengths.value(clip.mediaId, 99999.0) - clip.sourceIn) / rate;
    }

    bool isStill(const Clip& clip) const { return clip.isImage || clip.isGif; }

    void add() {
        const QList<int> mediaIds = lengths.keys();
        const int mediaId = mediaIds[rng.bounded(int(mediaIds.size()))];
        const MediaSource* media = model.findMedia(mediaId);
        // The chance is drawn only when the media has both picture and sound, so other media do
        // not use up a random number here.
        const bool pair = media->hasVideo && media->hasAudio && chance(60);
        const ClipType type = media->hasVideo ? ClipType::Video : ClipType::Audio;
        // Without a track there is nowhere to put the clip, and drawing a track number from an
        // empty list would have no valid result. The check comes before any counter is raised.
        if (model.tracksOf(type).isEmpty() || (pair && model.audioTracks.isEmpty()))
            return;
        // The counters are raised directly on the model, outside the command. Undo does not need
        // to lower them again, since they are only required never to go down.
        const int linkId = pair ? model.nextLinkId++ : 0;
        const double start = uniform(0, 20);
        // The clip is never longer than its media: for a source of 3 seconds a draw of 5 is cut to
        // 3.
        const double duration = std::min(media->duration, uniform(0.5, 6));
        QList<Clip> clips;
        // Called once per clip. Both halves of a pair share start, duration and link id, but each
        // draws its own track, selection, keys and effect.
        auto make = [&](ClipType kind) {
            Clip clip = makeClip(model.nextClipId++, kind, int(rng.bounded(int(model.tracksOf(kind).size()))),
                                 start, duration, linkId);
            clip.mediaId = mediaId;
            clip.isImage = media->isImage;
            clip.selected = chance(20);
            if (chance(40)) {
                clip.posX.keyframed = true;
                clip.posX.keys = {{0.0, 0.0}, {uniform(0, 3), uniform(-100, 100)}};
            }
            if (chance(30)) {
                ClipEffect effect;
                effect.type = EffectType::Blur;
                effect.blurRadius.keys = {{uniform(0, 2), 4.0}};
                clip.effects.append(effect);
                clip.masks.append(ClipMask{});
            }
            // The clips are collected here and not added to the model; that happens when the
            // command is pushed.
            clips.append(clip);
        };
        make(type);
        if (pair)
            make(ClipType::Audio);
        push(new AddClipsCommand(&model, clips));
    }

    void move() {
        const int grabbed = anyPosition();
        if (grabbed < 0)
            return;
        // One distance is used for the whole link group. A clip that would pass the beginning
        // stops at 0, so the spacing may shrink: clips at 1 and 3 moved by -2 end up at 0 and 1.
        const double delta = uniform(-5, 5);
        QList<ClipMoveState> before, after;
        for (int position : withPartners(grabbed)) {
            Clip& clip = model.clips[position];
            // The old state must be recorded before the lines below write through the reference
            // into the model.
            before.append({clip.id, clip.start, clip.track});
            const int tracks = int(model.tracksOf(clip.type).size());
            // Only the grabbed clip may change its track, as its partners can be of the other
            // type, with a track list of their own.
            if (position == grabbed && tracks > 0 && chance(30))
                clip.track = int(rng.bounded(tracks));
            clip.start = std::max(0.0, clip.start + delta);
            after.append({clip.id, clip.start, clip.track});
        }
        push(new MoveClipsCommand(&model, before, after));
    }

    void trimEnd() {
        const int grabbed = anyPosition();
        if (grabbed < 0)
            return;
        const double delta = uniform(-3, 3);
        QList<TrimState> states;
        for (int position : withPartners(grabbed)) {
            // The second copy is the starting point of the edited clip, so fields the trim does
            // not touch are equal in both snapshots.
            TrimState state{position, model.clips[position], model.clips[position]};
            // A clip that already runs past its source keeps its length as the limit. With a
            // duration of 2 and 1.5 seconds of source left, it may stay at 2 but not grow, and a
            // small negative delta is not turned into a big cut.
            const double limit = std::max(state.before.duration, sourceLimit(state.before));
            state.after.duration = std::clamp(state.before.duration + delta, shortestTrim, limit);
            state.after.thumbnailReady = false;
            model.clips[position] = state.after;
            states.append(state);
        }
        push(new TrimCommand(&model, TrimCommand::End, states));
    }

    void trimStart() {
        const int grabbed = anyPosition();
        if (grabbed < 0)
            return;
        QList<TrimState> states;
        // The first pass narrows the range of shifts until it suits the whole link group, and the
        // second applies one shift to all of them. Clamping clip by clip would pull linked picture
        // and sound apart.
        double lowest = -1e9, highest = 1e9;
        for (int position : withPartners(grabbed)) {
            const Clip& clip = model.clips[position];
            const double rate = TimeMapping::effectiveRate(clip);
            highest = std::min(highest, clip.duration - shortestTrim);
            // Moving the start to the left uses material before sourceIn. With a sourceIn of 1 and
            // a rate of 2 only half a second is available, so the shift may not go below -0.5. At
            // a negative rate a shift to the left raises sourceIn, so this bound does not apply.
            if (!isStill(clip) && rate > 0)
                lowest = std::max(lowest, -clip.sourceIn / rate);
            lowest = std::max(lowest, -clip.start);
        }
        // The range can be empty, for example for a clip of 0.05 seconds at the very beginning: it
        // would have to give up length and cannot move left. std::clamp() requires its bounds in
        // order, so this check must come first.
        if (lowest > highest)
            return;
        const double shift = std::clamp(uniform(-3, 3), lowest, highest);
        for (int position : withPartners(grabbed)) {
            TrimState state{position, model.clips[position], model.clips[position]};
            Clip& c = state.after;
            // Start and duration change by opposite amounts, so the end of the clip stays where it
            // was. A shift of 0.5 at rate 2 moves the start by 0.5, takes 0.5 off the duration and
            // moves sourceIn by 1.
            c.start += shift;
            c.duration -= shift;
            c.sourceIn += TimeMapping::effectiveRate(c) * shift;
            c.shiftKeyframes(shift);
            model.clips[position] = c;
            states.append(state);
        }
        push(new TrimCommand(&model, TrimCommand::Start, states));
    }

    // The clip keeps its start and loses material at its head; everything
    // behind it on its track moves left by the same amount.
    void rippleStartTrim() {
        const int grabbed = anyPosition();
        // A clip at or below the minimum has nothing to give, so the gesture does not begin.
        if (grabbed < 0 || model.clips[grabbed].duration <= shortestRippleOrRoll)
            return;
        // A copy, because the loop below compares with the end of the clip as it was before the
        // trim.
        const Clip clip = model.clips[grabbed];
        const double rate = TimeMapping::effectiveRate(clip);
        // A positive shift removes material at the head and a negative one brings some back. The
        // upper bound leaves the clip at least half a second.
        double shift = std::min(uniform(-2, 3), clip.duration - shortestRippleOrRoll);
        if (!isStill(clip) && rate > 0)
            shift = std::max(shift, -clip.sourceIn / rate);
        TrimState state{grabbed, clip, clip};
        state.after.duration -= shift;
        state.after.sourceIn += rate * shift;
        state.after.shiftKeyframes(shift);
        QList<RippleShiftState> shifts;
        // Collects the clips to move. For a clip from 4 to 7 and a shift of 1, the clip still
        // starts at 4 but ends at 6, and a neighbour at 7 moves to 6. The millisecond of tolerance
        // catches neighbours that touch the end apart from rounding.
        for (int i = 0; i < model.clips.size(); ++i) {
            const Clip& other = model.clips[i];
            if (i != grabbed && other.type == clip.type && other.track == clip.track &&
                other.start >= clip.end() - 0.001)
                shifts.append({i, other.start, other.start - shift});
        }
        if (chance(10))
            shifts.append({int(model.clips.size()), 0.0, 1.0}); // a stale position is skipped
        model.clips[grabbed] = state.after;
        for (const RippleShiftState& s : std::as_const(shifts)) {
            // The stale entry added above is one past the last clip and must not be used as an
            // index here either.
            if (s.clipIndex < model.clips.size())
                model.clips[s.clipIndex].start = s.newStart;
        }
        push(new RippleShiftCommand(&model, {state}, shifts));
    }

    void roll() {
        const int left = anyPosition();
        if (left < 0)
            return;
        // Finds the nearest clip on the same track that starts at or after the left one. The two
        // need not touch, so rolls across a gap or an overlap are tried as well.
        int right = -1;
        for (int i = 0; i < model.clips.size(); ++i) {
            const Clip& c = model.clips[i];
            if (i != left && c.type == model.clips[left].type && c.track == model.clips[left].track &&
                c.start >= model.clips[left].start && (right < 0 || c.start < model.clips[right].start))
                right = i;
        }
        if (right < 0)
            return;
        RollState state{
            left, right, model.clips[left], model.clips[right], model.clips[left], model.clips[right]};
        const double rate = TimeMapping::effectiveRate(state.rightBefore);
        // Both bounds are for the distance the cut moves. To the left it is limited by the half
        // second the left clip must keep, so a clip of 2 seconds allows -1.5, and then by the
        // material in front of the right clip.
        double lowest = shortestRippleOrRoll - state.leftBefore.duration;
        if (!isStill(state.rightBefore) && rate > 0)
            lowest = std::max(lowest, -state.rightBefore.sourceIn / rate);
        // To the right the cut is limited by the source the left clip has left and by the half
        // second the right clip must keep. A left clip already past its source gives 0 and not a
        // negative limit.
        const double highest =
            std::min(std::max(0.0, sourceLimit(state.leftBefore) - state.leftBefore.duration),
                     state.rightBefore.duration - shortestRippleOrRoll);
        if (lowest > highest)
            return;
        const double u = std::clamp(uniform(-2, 2), lowest, highest);
        // The left clip changes only at its end and the right one only at its start, so the right
        // clip still ends at the same time.
        state.leftAfter.duration += u;
        state.rightAfter.start += u;
        state.rightAfter.sourceIn += rate * u;
        state.rightAfter.duration -= u;
        state.rightAfter.shiftKeyframes(u);
        model.clips[left] = state.leftAfter;
        model.clips[right] = state.rightAfter;
        push(new RollTrimCommand(&model, {state}));
    }

    void stretch() {
        const int grabbed = anyPosition();
        if (grabbed < 0)
            return;
        const double delta = uniform(-3, 6);
        QList<RateStretchState> states;
        for (int position : withPartners(grabbed)) {
            RateStretchState state{position, model.clips[position], model.clips[position]};
            Clip& c = state.after;
            // The amount of source played, which a stretch keeps constant. It is negative for a
            // reversed clip, which carries the direction over to the new speed.
            const double sourceLength = c.speed * c.duration;
            const double wanted = std::max(shortestTrim, c.duration + delta);
            double speed = sourceLength / wanted;
            const double magnitude = std::clamp(std::abs(speed), 0.01, 100.0);
            speed = speed < 0 ? -magnitude : magnitude;
            // Calculated again from the speed, since the speed may have been clamped. A source
            // length of 20 squeezed into 0.1 seconds would need speed 200; limited to 100, the
            // clip lasts 0.2 seconds instead. For a reversed clip both numbers are negative and
            // the duration comes out positive.
            c.duration = sourceLength / speed;
            c.speed = speed;
            c.opticalFlowReady = false;
            model.clips[position] = c;
            states.append(state);
        }
        push(new RateStretchCommand(&model, states));
    }

    void split() {
        const int position = anyPosition();
        if (position < 0)
            return;
        const Clip& clip = model.clips[position];
        // One cut in ten is placed 0.01 seconds after the start, closer than the shortest clip
        // allows. If it were carried out, the length check after the step would report it.
        const double time = chance(10) ? clip.start + 0.01 : uniform(clip.start, clip.end());
        push(new SplitCommand(&model, time));
    }

    void remove() {
        QList<int> positions = model.getSelectedIndices();
        // Even with a selection, half of the time another position is used. On an empty model that
        // is -1, and sometimes a position past the end is added, so the command also meets
        // positions that belong to no clip.
        if (positions.isEmpty() || chance(50)) {
            positions = {anyPosition()};
            if (chance(20))
                positions.append(int(model.clips.size()) + 2);
        }
        push(new DeleteCommand(&model, positions, chance(50)));
    }

    void toggleSelection() {
        const int position = anyPosition();
        if (position < 0)
            return;
        const Clip before = model.clips[position];
        Clip after = before;
        after.selected = !after.selected;
        // Nothing is written to the model beforehand; the command finds the clip by its id and
        // brings in the new state when pushed.
        push(new ChangeClipStateCommand(&model, before.id, before, after));
    }

    void fade() {
        const int position = anyPosition();
        if (position < 0)
            return;
        const Clip& clip = model.clips[position];
        const ClipFadeState before{clip.id, clip.fadeIn, clip.fadeOut};
        // Each fade takes at most half of the clip, so the two cannot overlap.
        const ClipFadeState after{clip.id, uniform(0, clip.duration / 2), uniform(0, clip.duration / 2)};
        model.clips[position].fadeIn = after.fadeIn;
        model.clips[position].fadeOut = after.fadeOut;
        push(new ChangeClipFadeCommand(&model, {before}, {after}));
    }

    void transform() {
        const int position = anyPosition();
        if (position < 0)
            return;
        const TransformState before = TransformState::of(model.clips[position]);
        // The model is left alone here and only the snapshot is changed. Both commands take the
        // same pair of snapshots, so one edit serves to test either of them.
        TransformState after = before;
        after.scaleX.base = -after.scaleX.base;
        after.opacity.keyframed = !after.opacity.keyframed;
        after.opacity.keys.insert(uniform(0, 2), uniform(0, 1));
        if (chance(50))
            push(new TransformClipCommand(&model, {before}, {after}));
        else
            push(new ChangeAnimatablePropertyCommand(&model, {before}, {after}));
    }

    void trackState() {
        const ClipType type = chance(50) ? ClipType::Video : ClipType::Audio;
        // The index can be one past the last track, so both commands and the lookup of the old
        // value are also tried with a track that does not exist.
        const int index = int(rng.bounded(int(model.tracksOf(type).size()) + 1));
        if (chance(50)) {
            push(new ToggleTrackStateCommand(&model, type, index,
                                             type == ClipType::Video ? ToggleTrackStateCommand::Visibility
                                                                     : ToggleTrackStateCommand::Mute));
            return;
        }
        const auto property = type == ClipType::Video ? ChangeTrackPropertyCommand::Opacity
                                                      : ChangeTrackPropertyCommand::Volume;
        // The old value is read before the push, as it is what undo has to restore.
        const TimelineModel::TrackState old = model.trackState(type, index);
        const double oldValue = type == ClipType::Video ? old.opacity : old.volume;
        push(new ChangeTrackPropertyCommand(&model, type, index, property, oldValue, uniform(0, 2)));
    }

    void removeTrack() {
        const ClipType type = chance(50) ? ClipType::Video : ClipType::Audio;
        const int count = int(model.tracksOf(type).size());
        // The last track of a type is removed in only about one of five tries. Otherwise sequences
        // would soon run out of tracks, and add() would do nothing more for that type.
        if (count <= 1 && chance(80))
            return;
        push(new RemoveTrackCommand(&model, type, int(rng.bounded(count + 1))));
    }

    void link() {
        QList<int> positions;
        // Draws one to three times. Repeated clips are skipped, so the list may be shorter than
        // the number drawn, and it stays empty only when the model has no clips.
        const int n = 1 + int(rng.bounded(3));
        for (int i = 0; i < n; ++i) {
            const int p = anyPosition();
            if (p >= 0 && !positions.contains(p))
                positions.append(p);
        }
        if (positions.isEmpty())
            return;
        push(new ToggleLinkCommand(&model, positions));
    }

    // Steps back a little; the next push then discards what was undone.
    void undoSome() {
        const int n = 1 + int(rng.bounded(3));
        // Stops early when the stack has nothing left to undo. Each undo goes into the log, since
        // the steps of a failure could not be followed without it.
        for (int i = 0; i < n && stack.canUndo(); ++i) {
            log << QStringLiteral("(undo)");
            stack.undo();
        }
    }
};

// Returns a description of the first broken rule, or an empty string. The two counters are the
// highest seen so far and are updated here. The caller passes the same variables through editing,
// undoing and redoing, so a counter lowered by an undo is noticed too.
QString invariantBreak(const TimelineModel& model, int& highestClipCounter, int& highestLinkCounter) {
    if (model.nextClipId < highestClipCounter || model.nextLinkId < highestLinkCounter)
        return QStringLiteral("a counter went down: %1/%2 after %3/%4")
            .arg(model.nextClipId)
            .arg(model.nextLinkId)
            .arg(highestClipCounter)
            .arg(highestLinkCounter);
    highestClipCounter = model.nextClipId;
    highestLinkCounter = model.nextLinkId;
    QSet<int> ids;
    for (const Clip& clip : model.clips) {
        if (ids.contains(clip.id))
            return QStringLiteral("two clips share id %1").arg(clip.id);
        ids.insert(clip.id);
        // An id at or above its counter would be handed out again to a later clip or link group.
        if (clip.id >= model.nextClipId || clip.linkId >= model.nextLinkId)
            return QStringLiteral("%1 is not below the counters").arg(describeClip(clip));
        // The small tolerance keeps rounding in the sums of starts and durations from being
        // reported as a clip that is too short.
        if (clip.duration < shortestClip - 1e-9)
            return QStringLiteral("%1 is too short").arg(describeClip(clip));
    }
    return {};
}

} // namespace

// The project and the media lengths are filled once in initTestCase() and only read afterwards.
// Each sequence works on its own copy, so sequences cannot influence one another and any of them
// can be run alone.
class TestCommandSequences : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void undoToFirstAndRedoToLast();

private:
    TimelineModel startModel(QRandomGenerator& rng) const;
    QString runSequence(quint32 seed) const;

    TimelineModel project;
    QMap<int, double> mediaLengths;
};

// A project of fixture media: picture with sound, picture only, sound only,
// and a still picture, with a few clips laid out and some of them linked.
void TestCommandSequences::initTestCase() {
    const QList<QPair<QString, double>> media{
        {QStringLiteral("av.mp4"), 3.0},
        {QStringLiteral("code.mp4"), 4.0},
        {QStringLiteral("tone.wav"), 2.0},
        {QStringLiteral("still.png"), 0.0},
    };
    // The reset comes first, so that the tracks and media added below are not wiped out again.
    project.resetForNewProject();
    project.videoTracks.append(TimelineModel::TrackState{});
    project.videoTracks.append(TimelineModel::TrackState{});
    project.audioTracks.append(TimelineModel::TrackState{});
    for (const auto& [name, length] : media) {
        const QString path = TestSupport::mediaPath(name);
        // A missing fixture fails initTestCase(), and Qt Test then skips the sequences instead of
        // running them without media.
        QVERIFY2(QFile::exists(path), qPrintable(path));
        const int id = project.addMedia(path, length);
        // The length is taken from the model and not from the list above, so the editor works with
        // the same number the model has stored.
        mediaLengths.insert(id, project.findMedia(id)->duration);
    }
}

TimelineModel TestCommandSequences::startModel(QRandomGenerator& rng) const {
    TimelineModel model = project;
    const QList<int> ids = mediaLengths.keys();
    // Three to seven rounds; a media with picture and sound adds two clips in its round.
    const int clips = 3 + int(rng.bounded(5));
    for (int i = 0; i < clips; ++i) {
        const int mediaId = ids[rng.bounded(int(ids.size()))];
        const MediaSource* media = model.findMedia(mediaId);
        const ClipType type = media->hasVideo ? ClipType::Video : ClipType::Audio;
        const double start = rng.generateDouble() * 12.0;
        // Between 0.6 seconds and the full media, so the media must be at least 0.6 seconds long.
        // The minimum lies above the half second that ripple and roll need, which lets them work
        // on fresh clips.
        const double duration = 0.6 + rng.generateDouble() * (media->duration - 0.6);
        const bool pair = media->hasVideo && media->hasAudio;
        const int linkId = pair ? model.nextLinkId++ : 0;
        Clip clip = makeClip(model.nextClipId++, type, int(rng.bounded(int(model.tracksOf(type).size()))),
                             start, duration, linkId);
        clip.mediaId = mediaId;
        clip.isImage = media->isImage;
        // The start in the source leaves room for the whole duration: a clip of 2 seconds from 3
        // seconds of media starts before second 1.
        clip.sourceIn = media->isImage ? 0.0 : rng.generateDouble() * (media->duration - duration);
        clip.rotation.keys = {{0.5, 10.0}, {1.5, 20.0}};
        clip.rotation.keyframed = true;
        model.clips.append(clip);
        if (pair) {
            // The sound half is the same clip with a new id, type and track. It keeps the start,
            // source position, keys and link id, so the two begin aligned.
            clip.id = model.nextClipId++;
            clip.type = ClipType::Audio;
            clip.track = int(rng.bounded(int(model.audioTracks.size())));
            model.clips.append(clip);
        }
    }
    // Called before the model is handed out, because runSequence() uses the returned state as the
    // one that undo has to reach.
    model.finishEdit();
    return model;
}

QString TestCommandSequences::runSequence(quint32 seed) const {
    QRandomGenerator setup(seed);
    const TimelineModel initial = startModel(setup);
    // The editor gets a different seed from the setup, so its edits do not repeat the random
    // numbers that laid out the start clips.
    RandomEditor editor(seed ^ 0x9e3779b9u, mediaLengths, initial);
    int clipCounter = initial.nextClipId;
    int linkCounter = initial.nextLinkId;
    // The editor is captured by reference, so the message lists the steps logged up to the moment
    // of the failure.
    auto failure = [&](const QString& what) {
        return what + QStringLiteral("\nsteps: ") + editor.log.join(", ");
    };

    for (int i = 0; i < stepsPerSequence; ++i) {
        editor.step();
        const QString broken = invariantBreak(editor.model, clipCounter, linkCounter);
        if (!broken.isEmpty())
            return failure(QStringLiteral("after step %1: %2").arg(i).arg(broken));
    }
    // A copy, since undoing is about to change the editor's model.
    const TimelineModel last = editor.model;
    const int lastIndex = editor.stack.index(); // a sequence may end with undone steps

    while (editor.stack.canUndo()) {
        editor.stack.undo();
        const QString broken = invariantBreak(editor.model, clipCounter, linkCounter);
        if (!broken.isEmpty())
            return failure(QStringLiteral("while undoing: ") + broken);
    }
    QStringList diff = differences(editor.model, initial, false);
    if (!diff.isEmpty())
        return failure(QStringLiteral("undo to the first state differs:\n") + diff.join('\n'));

    // Redo stops at the recorded index and not at the end of the stack. If 12 commands were pushed
    // and the last step undid 2, the saved state belongs to index 10, and redoing all 12 would go
    // past it.
    while (editor.stack.index() < lastIndex) {
        editor.stack.redo();
        const QString broken = invariantBreak(editor.model, clipCounter, linkCounter);
        if (!broken.isEmpty())
            return failure(QStringLiteral("while redoing: ") + broken);
    }
    diff = differences(editor.model, last, true);
    if (!diff.isEmpty())
        return failure(QStringLiteral("redo to the last state differs:\n") + diff.join('\n'));
    return {};
}

// Thousands of random edit sequences: undoing everything gives the first
// project (the id counters only rise), redoing everything the last one, and
// no step leaves two clips with one id or a clip shorter than any edit allows.
// Replay a failure with VELMORA_SEQUENCE_SEED set to the printed seed.
void TestCommandSequences::undoToFirstAndRedoToLast() {
    bool fixed = false;
    const quint32 baseSeed = qEnvironmentVariable("VELMORA_SEQUENCE_SEED").toUInt(&fixed);
    // An unset variable or one that is not an unsigned number leaves `fixed` false, and a random
    // seed is used.
    const quint32 seed = fixed ? baseSeed : QRandomGenerator::global()->generate();
    qInfo("sequence seed %u (replay with VELMORA_SEQUENCE_SEED=%u)", seed, seed);
    for (int i = 0; i < sequenceCount; ++i) {
        // Sequences use consecutive seeds, which simply wrap around at the end of the 32-bit
        // range. Setting the variable to the failing sequence's own seed makes it the first one to
        // run.
        const QString failure = runSequence(seed + quint32(i));
        QVERIFY2(failure.isEmpty(), qPrintable(QStringLiteral("seed %1, sequence %2 (its own seed %3): %4")
                                                   .arg(seed)
                                                   .arg(i)
                                                   .arg(seed + quint32(i))
                                                   .arg(failure)));
    }
}

// Creates a core application without a GUI, so the test needs no display.
QTEST_GUILESS_MAIN(TestCommandSequences)
#include "tst_commandsequences.moc"
