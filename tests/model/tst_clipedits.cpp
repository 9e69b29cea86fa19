/*
 * Checks the rules that decide which clips an edit applies to and what it turns them into: the
 * clips under the playhead or in the selection, flipping, reversing and the search for a free
 * track. The queries return positions in the model's clip list, not clip ids. Flip yields before
 * and after states that the test wraps in a command, while reverse hands back a finished command
 * or null. Both then go through a QUndoStack, so their undo is covered too.
 */
#include "CommandTestSupport.h"

#include "model/ClipEdits.h"
#include "model/LocalRateEditCommand.h"
#include "model/TimeMapping.h"
#include "model/TransformClipCommand.h"

#include <QUndoStack>
#include <QtTest>

#include <memory>

using namespace CommandTestSupport;

class TestClipEdits : public QObject {
    Q_OBJECT

private slots:
    void playheadRule_data();
    void playheadRule();
    void selectionComesBeforeThePlayhead();
    void flipNegatesKeyedScalesOfVideoOnly_data();
    void flipNegatesKeyedScalesOfVideoOnly();
    void reverse_data();
    void reverse();
    void reverseUndoRestoresTheWholeClip();
    void reverseTakesOnlySelectedClips();
    void reverseSkipsClipsThatAreGone();
    void lowestFreeTrack_data();
    void lowestFreeTrack();
};

void TestClipEdits::playheadRule_data() {
    QTest::addColumn<QList<Clip>>("clips");
    QTest::addColumn<QList<bool>>("hiddenVideo");
    QTest::addColumn<QList<bool>>("mutedAudio");
    QTest::addColumn<double>("playhead");
    QTest::addColumn<QList<int>>("expectedIds");

    // At playhead 5 all four clips are under it: video 1 on track 0 and 2 on track 2, audio 3 on
    // track 1 and 4 on track 0. At most one clip of each type is chosen, the video clip first.
    const QList<Clip> spread = {videoClip(1, 0, 10, 0), videoClip(2, 2, 10, 2), audioClip(3, 1, 10, 1),
                                audioClip(4, 3, 10, 0)};
    QTest::newRow("highest visible video track, first unmuted audio")
        << spread << QList<bool>{false, false, false} << QList<bool>{false, false} << 5.0 << QList<int>{2, 3};
    // The flags are indexed by track. With track 2 hidden, clip 2 drops out and the video clip on
    // track 0 takes its place.
    QTest::newRow("hidden track is passed over")
        << spread << QList<bool>{false, false, true} << QList<bool>{false, false} << 5.0 << QList<int>{1, 3};
    QTest::newRow("muted track is passed over")
        << spread << QList<bool>{false, false, false} << QList<bool>{false, true} << 5.0 << QList<int>{2, 4};
    QTest::newRow("everything hidden and muted")
        << spread << QList<bool>{true, true, true} << QList<bool>{true, true} << 5.0 << QList<int>{};
    // The end is exclusive: a clip from 0 to 5 no longer covers 5.0.
    QTest::newRow("clip ending at the playhead is not under it")
        << QList<Clip>{videoClip(1, 0, 5), audioClip(2, 0, 5)} << QList<bool>{false} << QList<bool>{false} << 5.0
        << QList<int>{};
    // The start has a small tolerance, so a clip that begins a rounding error after the playhead
    // still counts.
    QTest::newRow("clip starting 0.00005 s later is under it")
        << QList<Clip>{videoClip(1, 5.00005, 5), audioClip(2, 5.00005, 5)} << QList<bool>{false}
        << QList<bool>{false} << 5.0 << QList<int>{1, 2};
    QTest::newRow("equal tracks take the first in list order")
        << QList<Clip>{videoClip(1, 0, 10, 1), videoClip(2, 0, 10, 1)} << QList<bool>{false, false}
        << QList<bool>{false} << 5.0 << QList<int>{1};
    // Tracks 7 and 5 have no entry in lists of length one. The lookup must treat them as visible
    // and unmuted and not read past the end.
    QTest::newRow("track outside the list counts as visible and unmuted")
        << QList<Clip>{videoClip(1, 0, 10, 0), videoClip(2, 0, 10, 7), audioClip(3, 0, 10, 5)}
        << QList<bool>{false} << QList<bool>{false} << 5.0 << QList<int>{2, 3};
    QTest::newRow("nothing under the playhead")
        << spread << QList<bool>{false, false, false} << QList<bool>{false, false} << 30.0 << QList<int>{};
}

void TestClipEdits::playheadRule() {
    QFETCH(QList<Clip>, clips);
    QFETCH(QList<bool>, hiddenVideo);
    QFETCH(QList<bool>, mutedAudio);
    QFETCH(double, playhead);
    QFETCH(QList<int>, expectedIds);
    // The lengths of the flag lists also set how many tracks the model has, so a row can place a
    // clip on a track the model lacks.
    TimelineModel model = modelWith(clips, int(hiddenVideo.size()), int(mutedAudio.size()));
    for (int i = 0; i < hiddenVideo.size(); ++i)
        model.videoTracks[i].hidden = hiddenVideo[i];
    for (int i = 0; i < mutedAudio.size(); ++i)
        model.audioTracks[i].muted = mutedAudio[i];
    QList<int> ids;
    // Translates positions to ids, which keeps the expected values readable in the table.
    for (int position : ClipEdits::underPlayhead(model, playhead))
        ids.append(model.clips[position].id);
    QCOMPARE(ids, expectedIds);
    // No clip is selected in these rows, so the delete targets fall back to the playhead rule.
    QCOMPARE(ClipEdits::deleteTargets(model, playhead), ClipEdits::underPlayhead(model, playhead));
}

void TestClipEdits::selectionComesBeforeThePlayhead() {
    const TimelineModel model =
        modelWith({videoClip(1, 0, 10), selected(videoClip(2, 20, 5)), selected(audioClip(3, 30, 5))});
    // Clip 1 lies under the playhead but is not selected, so it is left out. The result 1, 2 is
    // made of positions and stands for the clips with ids 2 and 3.
    QCOMPARE(ClipEdits::deleteTargets(model, 5.0), (QList<int>{1, 2}));
}

void TestClipEdits::flipNegatesKeyedScalesOfVideoOnly_data() {
    QTest::addColumn<bool>("horizontal");
    QTest::newRow("horizontal") << true;
    QTest::newRow("vertical") << false;
}

void TestClipEdits::flipNegatesKeyedScalesOfVideoOnly() {
    QFETCH(bool, horizontal);
    Clip video = selected(videoClip(1, 0, 10));
    // A reference into the clip, so the lines below change the clip itself before it is copied
    // into the model.
    AnimatableProperty& scale = horizontal ? video.scaleX : video.scaleY;
    scale.base = 0.8;
    scale.keyframed = true;
    scale.keys = {{0.0, 1.0}, {2.0, 0.5}};
    Clip audio = selected(audioClip(2, 0, 10));
    // A scale other than 1 on a selected audio clip would show if the flip touched it.
    audio.scaleX.base = 0.7;
    TimelineModel model = modelWith({video, audio, videoClip(3, 0, 10, 1)});
    const Clip untouched = model.clips[2];

    const auto axis = horizontal ? ClipEdits::FlipAxis::Horizontal : ClipEdits::FlipAxis::Vertical;
    const ClipEdits::Flip flip = ClipEdits::flipSelection(model, axis);
    // Two clips are selected, but the audio clip yields no state, which leaves one entry.
    QCOMPARE(flip.before.size(), 1);
    QUndoStack stack;
    stack.push(new TransformClipCommand(&model, flip.before, flip.after));

    const Clip& flipped = model.clips[0];
    const AnimatableProperty& result = horizontal ? flipped.scaleX : flipped.scaleY;
    const AnimatableProperty& other = horizontal ? flipped.scaleY : flipped.scaleX;
    QCOMPARE(result.base, -0.8);
    QVERIFY(result.keyframed);
    // The base value and each key are negated while the key times stay. Negating only the base
    // would leave a keyframed clip looking unflipped.
    QCOMPARE(result.keys, (QMap<double, double>{{0.0, -1.0}, {2.0, -0.5}}));
    QCOMPARE(other, AnimatableProperty(1.0));
    QCOMPARE(model.clips[1], audio);
    QCOMPARE(model.clips[2], untouched);

    // A second flip of the same selection restores the clip.
    const ClipEdits::Flip back = ClipEdits::flipSelection(model, axis);
    stack.push(new TransformClipCommand(&model, back.before, back.after));
    QCOMPARE(model.clips[0], video);
    stack.undo();
    stack.undo();
    QCOMPARE(model.clips[0], video);
}

// The clip lasts 4 s. The new source start is the old one plus duration times speed, and the speed
// changes sign: 2 + 4 * 0.5 = 4 at -0.5, and from there 4 - 4 * 0.5 = 2 at 0.5 again.
void TestClipEdits::reverse_data() {
    QTest::addColumn<double>("sourceIn");
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("reversedIn");
    QTest::addColumn<double>("reversedSpeed");
    QTest::newRow("half speed") << 2.0 << 0.5 << 4.0 << -0.5;
    QTest::newRow("reversed half speed") << 4.0 << -0.5 << 2.0 << 0.5;
    QTest::newRow("double speed") << 1.0 << 2.0 << 9.0 << -2.0;
    // A stored 0 plays forward at 1; its reversal must run backward.
    QTest::newRow("rate zero") << 2.0 << 0.0 << 6.0 << -1.0;
}

void TestClipEdits::reverse() {
    QFETCH(double, sourceIn);
    QFETCH(double, speed);
    Clip clip = selected(videoClip(1, 10, 4));
    clip.sourceIn = sourceIn;
    clip.speed = speed;
    TimelineModel model = modelWith({clip});
    const double firstShownBefore = TimeMapping::sourceTimeAt(clip, 10.0);

    QUndoStack stack;
    // Holds the command until the push, where the stack takes ownership. If a check before that
    // fails and returns early, the command is still deleted.
    std::unique_ptr<LocalRateEditCommand> command(LocalRateEditCommand::reversingSelection(&model));
    QVERIFY(command);
    QCOMPARE(command->text(), QStringLiteral("Reverse Clip"));
    stack.push(command.release());
    const Clip& reversed = model.clips[0];
    QTEST(reversed.sourceIn, "reversedIn");
    QTEST(reversed.speed, "reversedSpeed");
    QCOMPARE(reversed.start, 10.0);
    QCOMPARE(reversed.duration, 4.0);
    // The reversed clip runs the other way and ends on the frame the
    // original began with.
    const double step = TimeMapping::sourceTimeAt(reversed, 11.0) - TimeMapping::sourceTimeAt(reversed, 10.0);
    const double stepBefore = TimeMapping::sourceTimeAt(clip, 11.0) - TimeMapping::sourceTimeAt(clip, 10.0);
    // Source time moves by opposite signs over the same second, so the product is negative. A clip
    // that stood still would give 0 and fail.
    QVERIFY(step * stepBefore < 0);
    // In the first row the clip ends at 14.0 on 4 - 4 * 0.5 = 2, the source time the original
    // showed at 10.0.
    QCOMPARE(TimeMapping::sourceTimeAt(reversed, 14.0), firstShownBefore);
}

void TestClipEdits::reverseUndoRestoresTheWholeClip() {
    Clip clip = selected(videoClip(1, 10, 4));
    clip.sourceIn = 2.0;
    clip.speed = 0.5;
    clip.fadeIn = 0.3;
    clip.posX.keyframed = true;
    clip.posX.keys = {{1.0, 5.0}};
    TimelineModel model = modelWith({clip, videoClip(2, 20, 1)});
    QUndoStack stack;
    stack.push(LocalRateEditCommand::reversingSelection(&model));
    // Built after the first reversal has run, so it reverses the reversed clip and arrives back at
    // source start 2 and speed 0.5. Fades and keys must come through both unchanged.
    stack.push(LocalRateEditCommand::reversingSelection(&model));
    QCOMPARE(model.clips[0], clip);
    stack.undo();
    QCOMPARE(model.clips[0].speed, -0.5);
    stack.undo();
    QCOMPARE(model.clips[0], clip);
    stack.redo();
    QCOMPARE(model.clips[0].sourceIn, 4.0);
}

void TestClipEdits::reverseTakesOnlySelectedClips() {
    // The clips share link id 7, but only the video clip is selected. Reversing follows the
    // selection and does not spread to linked clips.
    TimelineModel model = modelWith({selected(videoClip(1, 0, 4, 0, 7)), audioClip(2, 0, 4, 0, 7)});
    QUndoStack stack;
    stack.push(LocalRateEditCommand::reversingSelection(&model));
    QCOMPARE(model.clips[0].speed, -1.0);
    QCOMPARE(model.clips[1].speed, 1.0);

    model.clips[0].selected = false;
    // With nothing selected there is no command, so a caller has to test the pointer before
    // pushing it.
    QVERIFY(!LocalRateEditCommand::reversingSelection(&model));
}

void TestClipEdits::reverseSkipsClipsThatAreGone() {
    TimelineModel model = modelWith({selected(videoClip(1, 0, 4)), selected(videoClip(2, 5, 4))});
    QUndoStack stack;
    stack.push(LocalRateEditCommand::reversingSelection(&model));
    // Removed behind the stack's back, which also shifts clip 2 from position 1 to 0. Undo must
    // find it by id and pass over the clip that is gone.
    model.clips.removeFirst();
    stack.undo();
    QCOMPARE(model.clips.size(), 1);
    QCOMPARE(model.clips[0].id, 2);
    QCOMPARE(model.clips[0].speed, 1.0);
}

// The span asked for is 5 to 10 in each row. The last column is the number of video tracks
// afterwards, which grows only when no existing track is free.
void TestClipEdits::lowestFreeTrack_data() {
    QTest::addColumn<QList<Clip>>("clips");
    QTest::addColumn<int>("videoTracks");
    QTest::addColumn<QList<int>>("taken");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("tracksAfter");

    QTest::newRow("empty track 0") << QList<Clip>{} << 2 << QList<int>{} << 0 << 2;
    QTest::newRow("track 0 busy") << QList<Clip>{videoClip(1, 3, 4, 0)} << 2 << QList<int>{} << 1 << 2;
    QTest::newRow("clip ending at the span's start is no overlap")
        << QList<Clip>{videoClip(1, 0, 5, 0)} << 1 << QList<int>{} << 0 << 1;
    QTest::newRow("clip starting at the span's end is no overlap")
        << QList<Clip>{videoClip(1, 10, 5, 0)} << 1 << QList<int>{} << 0 << 1;
    QTest::newRow("audio clips do not block video tracks")
        << QList<Clip>{audioClip(1, 0, 20, 0)} << 1 << QList<int>{} << 0 << 1;
    // Tracks in this set count as occupied although they hold no clip, so a caller placing several
    // clips can reserve the tracks it has already given out.
    QTest::newRow("taken tracks are passed over") << QList<Clip>{} << 3 << QList<int>{0, 1} << 2 << 3;
    // The clip on track 1 covers only 6 to 7, but any overlap blocks the track. The new track gets
    // the old count, 2, as its index.
    QTest::newRow("all busy appends a track")
        << QList<Clip>{videoClip(1, 0, 20, 0), videoClip(2, 6, 1, 1)} << 2 << QList<int>{} << 2 << 3;
    QTest::newRow("no track at all appends one") << QList<Clip>{} << 0 << QList<int>{} << 0 << 1;
}

void TestClipEdits::lowestFreeTrack() {
    QFETCH(QList<Clip>, clips);
    QFETCH(int, videoTracks);
    QFETCH(QList<int>, taken);
    QFETCH(int, tracksAfter);
    TimelineModel model = modelWith(clips, videoTracks, 1);
    // Not a pure query: the call may append a track to the model, which is why the track counts
    // are checked after it.
    QTEST(model.lowestFreeTrack(ClipType::Video, 5.0, 10.0, QSet<int>(taken.begin(), taken.end())), "expected");
    QCOMPARE(model.videoTracks.size(), tracksAfter);
    // An appended track must start with default state, neither hidden nor otherwise altered.
    QCOMPARE(model.videoTracks.last(), TimelineModel::TrackState{});
    QCOMPARE(model.audioTracks.size(), 1);
}

QTEST_GUILESS_MAIN(TestClipEdits)
#include "tst_clipedits.moc"
