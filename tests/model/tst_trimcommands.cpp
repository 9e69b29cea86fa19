/*
 * Checks the commands that record trims, ripple shifts, rolls and rate stretches. Apart from the
 * rolls, a case usually first writes the finished edit into the model, as dragging would, and then
 * pushes a command holding the states before and after. The push runs redo on a model that already
 * shows the result, so redo must set values and not add to them. Positions stored in a command can
 * go stale when the list is sorted, so several cases reorder it and expect the right clips to
 * change.
 */
#include "CommandTestSupport.h"

#include "model/MoveClipsCommand.h"
#include "model/RateStretchCommand.h"
#include "model/RippleShiftCommand.h"
#include "model/RollTrimCommand.h"
#include "model/TrimCommand.h"

#include <QUndoStack>
#include <QtTest>

using namespace CommandTestSupport;

class TestTrimCommands : public QObject {
    Q_OBJECT

private slots:
    void endTrimOfLatestClipSetsDuration();
    void startMovedPastAnotherSortsTheList_data();
    void startMovedPastAnotherSortsTheList();
    void emptyTrimOnlyRecomputesDuration();
    void rippleShiftSkipsPositionsOutsideTheList_data();
    void rippleShiftSkipsPositionsOutsideTheList();
    void rippleShiftFollowsItsClipsAfterAReorder();
    void rollChangesExactlyItsTwoClips();
    void rollWithAbsentIdsChangesNothing();
    void rateStretchUndoRestoresSpeedLengthAndInPoint();
};

// What the timeline does on release: the model already shows the new state.
static TrimState trimmed(TimelineModel& model, int position, const std::function<void(Clip&)>& change) {
    // Both copies are taken before the change, so "before" keeps the original clip while only
    // "after" is edited and written to the model.
    TrimState state{position, model.clips[position], model.clips[position]};
    change(state.after);
    model.clips[position] = state.after;
    return state;
}

void TestTrimCommands::endTrimOfLatestClipSetsDuration() {
    TimelineModel model = modelWith({videoClip(1, 0, 5), audioClip(2, 4, 6)});
    QCOMPARE(model.duration, 10.0);
    // The clip still starts at 4, so with 4 seconds it ends at 8, which is later than clip 1's end
    // at 5 and sets the length.
    const TrimState state = trimmed(model, 1, [](Clip& c) { c.duration = 4.0; });
    QUndoStack stack;
    stack.push(new TrimCommand(&model, TrimCommand::End, {state}));
    QCOMPARE(model.duration, 8.0);
    stack.undo();
    QCOMPARE(model.clips[1].end(), 10.0);
    QCOMPARE(model.duration, 10.0);
}

// Rules that take the first clip in list order (neighbours, the nearest
// cut, drop hits) must not depend on the edit history.
void TestTrimCommands::startMovedPastAnotherSortsTheList_data() {
    QTest::addColumn<bool>("stretch");
    QTest::newRow("start trim") << false;
    QTest::newRow("left stretch") << true;
}

void TestTrimCommands::startMovedPastAnotherSortsTheList() {
    QFETCH(bool, stretch);
    TimelineModel model = modelWith({videoClip(1, 2.0, 6.0), audioClip(2, 5.0, 1.0), videoClip(3, 5.0, 1.0)});
    // Both variants move the start from 2 to 6 and keep the end at 8. The trim skips 4 seconds of
    // source, while the stretch fits the 6 seconds of source into 2 by playing at speed 3.
    const TrimState state = trimmed(model, 0, [stretch](Clip& c) {
        c.start = 6.0;
        c.duration = 2.0;
        if (stretch)
            c.speed = 3.0;
        else
            c.sourceIn = 4.0;
    });
    QUndoStack stack;
    if (stretch)
        stack.push(new RateStretchCommand(&model, {{state.clipIndex, state.before, state.after}}));
    else
        stack.push(new TrimCommand(&model, TrimCommand::Start, {state}));
    // Clips starting together keep their order.
    QCOMPARE(idsInOrder(model), (QList<int>{2, 3, 1}));
    // Clip 1 now stands last, so it is looked up by id and not at its old position 0.
    QVERIFY(*model.findClip(1) == state.after);
    // The stored position is still 0, where clip 2 now stands. Undo must change clip 1 and then
    // sort it back to the front.
    stack.undo();
    QCOMPARE(idsInOrder(model), (QList<int>{1, 2, 3}));
    QVERIFY(model.clips[0] == state.before);
    stack.redo();
    QCOMPARE(idsInOrder(model), (QList<int>{2, 3, 1}));
    QVERIFY(*model.findClip(1) == state.after);
}

void TestTrimCommands::emptyTrimOnlyRecomputesDuration() {
    TimelineModel model = modelWith({videoClip(1, 0, 3)});
    // A deliberately wrong length: with no states to apply, the push must still recompute it to 3.
    model.duration = 42.0;
    const QList<Clip> before = model.clips;
    QUndoStack stack;
    stack.push(new TrimCommand(&model, TrimCommand::End, {}));
    QCOMPARE(model.duration, 3.0);
    QCOMPARE(model.clips, before);
}

void TestTrimCommands::rippleShiftSkipsPositionsOutsideTheList_data() {
    QTest::addColumn<int>("badPosition");
    QTest::newRow("-1") << -1;
    QTest::newRow("clip count") << 3;
    QTest::newRow("far beyond") << 100;
}

void TestTrimCommands::rippleShiftSkipsPositionsOutsideTheList() {
    QFETCH(int, badPosition);
    TimelineModel model = modelWith({videoClip(1, 0, 4), videoClip(2, 4, 2), videoClip(3, 6, 2)});
    const TimelineModel initial = model;
    // One second is cut from the front of clip 1. It keeps its start at 0, while its in-point and
    // keyframes move by that second and the two followers close up to the left.
    const TrimState trim = trimmed(model, 0, [](Clip& c) {
        c.duration = 3.0;
        c.sourceIn = 1.0;
        c.shiftKeyframes(1.0);
    });
    model.clips[1].start = 3.0;
    model.clips[2].start = 5.0;
    QUndoStack stack;
    // Each shift holds a position, the old start and the new start. The bad entry stands in the
    // middle, so a command that stopped there would fail to shift clip 3.
    stack.push(
        new RippleShiftCommand(&model, {trim}, {{1, 4.0, 3.0}, {badPosition, 1.0, 50.0}, {2, 6.0, 5.0}}));
    QCOMPARE(startsInOrder(model), (QList<double>{0.0, 3.0, 5.0}));
    // The last clip now starts at 5 and lasts 2 seconds.
    QCOMPARE(model.duration, 7.0);
    stack.undo();
    QVERIFY2(differences(model, initial, true).isEmpty(),
             qPrintable(differences(model, initial, true).join('\n')));
    QCOMPARE(idsInOrder(model), (QList<int>{1, 2, 3}));
}

// A ripple may leave the list out of start order (a follower moves left past
// a clip of another track). A later sorting command then reorders the list;
// undoing the ripple must still move the follower, not the clip that now
// stands at the follower's old position.
void TestTrimCommands::rippleShiftFollowsItsClipsAfterAReorder() {
    // Clip 2 is on the other track at 2.8, just before clip 3 at 3.0. Shortening clip 1 by half a
    // second takes clip 3 to 2.5, past clip 2.
    TimelineModel model = modelWith({videoClip(1, 0, 2), videoClip(2, 2.8, 2, 1), videoClip(3, 3.0, 2)}, 2);
    const TimelineModel initial = model;
    QUndoStack stack;

    const TrimState trim = trimmed(model, 0, [](Clip& c) {
        c.duration = 1.5;
        c.sourceIn = 0.5;
    });
    model.clips[2].start = 2.5; // the follower on the trimmed clip's track
    // The ripple stores position 2 for clip 3. The push does not sort, which leaves the starts as
    // 0, 2.8, 2.5.
    stack.push(new RippleShiftCommand(&model, {trim}, {{2, 3.0, 2.5}}));
    const TimelineModel afterRipple = model;
    QCOMPARE(idsInOrder(model), (QList<int>{1, 2, 3})); // out of start order now

    // Any sorting command would do. This one moves clip 1, named by its id, a little, so the
    // starts become 0.25, 2.5, 2.8 and clip 3 comes before clip 2.
    stack.push(new MoveClipsCommand(&model, {{1, 0.0, 0}}, {{1, 0.25, 0}}));
    QCOMPARE(idsInOrder(model), (QList<int>{1, 3, 2}));
    stack.undo(); // the move's undo sorts too: clip 3 stays at position 1
    QCOMPARE(idsInOrder(model), (QList<int>{1, 3, 2}));

    // Position 2 now holds clip 2. Writing the old start 3.0 there would move the wrong clip and
    // leave clip 3 at 2.5.
    stack.undo();
    QVERIFY2(differences(model, initial, true).isEmpty(),
             qPrintable(differences(model, initial, true).join('\n')));
    QCOMPARE(model.findClip(3)->start, 3.0);
    QCOMPARE(model.findClip(2)->start, 2.8);
    stack.redo();
    QVERIFY2(differences(model, afterRipple, true).isEmpty(),
             qPrintable(differences(model, afterRipple, true).join('\n')));
}

void TestTrimCommands::rollChangesExactlyItsTwoClips() {
    // Clips 3 and 4 have the same times as 1 and 2, so a command that picked clips by time would
    // change the wrong pair.
    TimelineModel model =
        modelWith({videoClip(1, 0, 3), videoClip(2, 3, 3), audioClip(3, 0, 3), audioClip(4, 3, 3)});
    RollState roll;
    roll.leftIndex = 0;
    roll.rightIndex = 1;
    roll.leftBefore = model.clips[0];
    roll.rightBefore = model.clips[1];
    roll.leftAfter = roll.leftBefore;
    // The cut moves from 3 to 4. The left clip grows by a second; the right one starts a second
    // later, skips a second of source and loses a second of length, so it still ends at 6.
    roll.leftAfter.duration = 4.0;
    roll.rightAfter = roll.rightBefore;
    roll.rightAfter.start = 4.0;
    roll.rightAfter.sourceIn = 1.0;
    roll.rightAfter.duration = 2.0;
    // The indices are not read: put the clips elsewhere in the list.
    std::reverse(model.clips.begin(), model.clips.end());
    const QList<Clip> before = model.clips;

    QUndoStack stack;
    // Unlike in the trim cases the model still holds the old values, so here the push itself makes
    // the change.
    stack.push(new RollTrimCommand(&model, {roll}));
    QVERIFY(*model.findClip(1) == roll.leftAfter);
    QVERIFY(*model.findClip(2) == roll.rightAfter);
    // The saved list is the reversed one, so its entry 1 is clip 3 and entry 0 is clip 4.
    QVERIFY(*model.findClip(3) == before[1]);
    QVERIFY(*model.findClip(4) == before[0]);
    // A roll does not sort: the list keeps its reversed order.
    QCOMPARE(idsInOrder(model), (QList<int>{4, 3, 2, 1}));
    stack.undo();
    QCOMPARE(model.clips, before);
}

void TestTrimCommands::rollWithAbsentIdsChangesNothing() {
    TimelineModel model = modelWith({videoClip(1, 0, 3), videoClip(2, 3, 3)});
    const QList<Clip> before = model.clips;
    RollState roll;
    // Ids 8 and 9 are not in the model, so redo and undo must both pass over this entry without
    // adding clips.
    roll.leftBefore = videoClip(8, 0, 3);
    roll.rightBefore = videoClip(9, 3, 3);
    roll.leftAfter = videoClip(8, 0, 1);
    roll.rightAfter = videoClip(9, 1, 5);
    QUndoStack stack;
    stack.push(new RollTrimCommand(&model, {roll}));
    QCOMPARE(model.clips, before);
    stack.undo();
    QCOMPARE(model.clips, before);
}

void TestTrimCommands::rateStretchUndoRestoresSpeedLengthAndInPoint() {
    Clip clip = videoClip(1, 2, 4);
    clip.sourceIn = 1.0;
    clip.opticalFlowReady = true;
    TimelineModel model = modelWith({clip});
    RateStretchState state{0, clip, clip};
    // The clip ran from 2 to 6 and now fills 0 to 6. The 4 seconds of source spread over 6 give a
    // speed of 4/6, and the in-point stays at 1.
    state.after.start = 0.0; // a left stretch keeps the end
    state.after.duration = 6.0;
    state.after.speed = 4.0 / 6.0;
    state.after.opticalFlowReady = false;
    model.clips[0] = state.after;

    QUndoStack stack;
    stack.push(new RateStretchCommand(&model, {state}));
    QCOMPARE(model.duration, 6.0);
    stack.undo();
    QVERIFY(model.clips[0] == clip);
    QCOMPARE(model.clips[0].speed, 1.0);
    QCOMPARE(model.clips[0].duration, 4.0);
    QCOMPARE(model.clips[0].sourceIn, 1.0);
    // The ready flag was cleared by the stretch. It belongs to the saved clip, so undo has to
    // bring it back with the old speed.
    QVERIFY(model.clips[0].opticalFlowReady);
    stack.redo();
    QVERIFY(model.clips[0] == state.after);
}

QTEST_GUILESS_MAIN(TestTrimCommands)
#include "tst_trimcommands.moc"
