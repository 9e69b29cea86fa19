/*
 * Checks the undoable commands that flip a track's flags, change its opacity or volume, remove it,
 * and link or unlink clips. Each case builds a small model, pushes a command on a QUndoStack,
 * which runs redo at once, and then steps through undo and redo. After an undo the model is
 * usually compared with a copy made before the push. Commands receive positions or track indices
 * from outside, so the cases also pass ones that match nothing.
 */
#include "CommandTestSupport.h"

#include "model/ChangeTrackPropertyCommand.h"
#include "model/RemoveTrackCommand.h"
#include "model/ToggleLinkCommand.h"
#include "model/ToggleTrackStateCommand.h"

#include <QUndoStack>
#include <QtTest>

using namespace CommandTestSupport;

class TestTrackCommands : public QObject {
    Q_OBJECT

private slots:
    void toggleFlipsTheFlag_data();
    void toggleFlipsTheFlag();
    void trackPropertyWritesOldAndNewValue_data();
    void trackPropertyWritesOldAndNewValue();
    void removeMiddleVideoTrackAndUndo();
    void removeTheOnlyTrackOfAKind();
    void removeTrackThatDoesNotExist_data();
    void removeTrackThatDoesNotExist();
    void linkToggle_data();
    void linkToggle();
    void linkUndoWritesBackOnlyTheLink();
    void linkOfNothingStillTakesAValue();
};

void TestTrackCommands::toggleFlipsTheFlag_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("index");
    // Kept as plain numbers and cast to the enums in the test, so that a row can also carry a
    // value that is neither 0 for mute nor 1 for hide.
    QTest::addColumn<int>("stateType");
    QTest::addColumn<bool>("hidden"); // the flag that flips: hidden, else muted

    QTest::newRow("hide video track 2") << 0 << 2 << 1 << true;
    QTest::newRow("mute audio track 0") << 1 << 0 << 0 << false;
    // 7 is neither of the two states in the rows above; it has to flip hidden and leave muted
    // alone.
    QTest::newRow("other state value acts as visibility") << 1 << 1 << 7 << true;
}

void TestTrackCommands::toggleFlipsTheFlag() {
    QFETCH(int, type);
    QFETCH(int, index);
    QFETCH(int, stateType);
    QFETCH(bool, hidden);
    // No clips, three video tracks and two audio tracks, so each index in the rows exists.
    TimelineModel model = modelWith({}, 3, 2);
    const TimelineModel initial = model;
    QUndoStack stack;
    // The stack takes ownership of the command, so it is created with new and not deleted here.
    stack.push(new ToggleTrackStateCommand(&model, ClipType(type), index,
                                           ToggleTrackStateCommand::StateType(stateType)));
    const TimelineModel::TrackState on = model.trackState(ClipType(type), index);
    // Both flags start off, so exactly one may be on now.
    QCOMPARE(on.hidden, hidden);
    QCOMPARE(on.muted, !hidden);
    stack.undo();
    QVERIFY(differences(model, initial, true).isEmpty());
    stack.redo();
    QCOMPARE(model.trackState(ClipType(type), index), on);

    // Out of range: nothing changes.
    TimelineModel other = modelWith({}, 1, 1);
    // Run directly and not through a stack, since only redo matters here: index 5 lies beyond the
    // single track.
    ToggleTrackStateCommand outside(&other, ClipType(type), 5, ToggleTrackStateCommand::StateType(stateType));
    outside.redo();
    // The copy has more tracks than this model, but they are untouched, so its first one is enough
    // for comparison.
    QCOMPARE(other.videoTracks, initial.videoTracks.mid(0, 1));
    QCOMPARE(other.audioTracks, initial.audioTracks.mid(0, 1));
}

void TestTrackCommands::trackPropertyWritesOldAndNewValue_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("property");
    QTest::addColumn<bool>("opacity");
    QTest::newRow("video opacity") << 0 << 1 << true;
    QTest::newRow("audio volume") << 1 << 0 << false;
}

void TestTrackCommands::trackPropertyWritesOldAndNewValue() {
    QFETCH(int, type);
    QFETCH(int, property);
    QFETCH(bool, opacity);
    TimelineModel model = modelWith({}, 2, 2);
    QUndoStack stack;
    // The slider already wrote the value while it moved.
    TimelineModel::TrackState* track = model.findTrack(ClipType(type), 1);
    (opacity ? track->opacity : track->volume) = 0.4;
    // The old value has to be passed in: the model already holds 0.4, so a command that read it
    // there would undo to 0.4. The redo run by the push just writes the same value again.
    stack.push(new ChangeTrackPropertyCommand(&model, ClipType(type), 1,
                                              ChangeTrackPropertyCommand::Property(property), 1.0, 0.4));
    // Reads the model afresh on each call, so the same check works after push, undo and redo.
    auto value = [&] {
        const TimelineModel::TrackState s = model.trackState(ClipType(type), 1);
        return opacity ? s.opacity : s.volume;
    };
    QCOMPARE(value(), 0.4);
    stack.undo();
    QCOMPARE(value(), 1.0);
    stack.redo();
    QCOMPARE(value(), 0.4);
    // The neighbouring track of the same kind must not be touched.
    QCOMPARE(model.trackState(ClipType(type), 0), TimelineModel::TrackState{});
}

void TestTrackCommands::removeMiddleVideoTrackAndUndo() {
    TimelineModel model = modelWith({videoClip(1, 0, 2, 0), videoClip(2, 1, 9, 1), audioClip(3, 1.5, 2, 1),
                                     videoClip(4, 2, 3, 2), videoClip(5, 4, 1, 1)},
                                    3, 2);
    // The track to be removed gets a state of its own, so undo has to restore its settings and not
    // just insert an empty track.
    model.videoTracks[1] = {true, true, 0.3, 0.6};
    model.videoTracks[2].opacity = 0.8;
    const TimelineModel initial = model;

    QUndoStack stack;
    stack.push(new RemoveTrackCommand(&model, ClipType::Video, 1));
    // Clips 2 and 5 were on the removed track and go with it.
    QCOMPARE(idsInOrder(model), (QList<int>{1, 3, 4}));
    // Tracks above the removed one move down, so clip 4 goes from track 2 to 1, and the opacity of
    // 0.8 moves with it.
    QCOMPARE(model.findClip(4)->track, 1);
    QCOMPARE(model.findClip(3)->track, 1); // audio clips are left alone
    QCOMPARE(model.videoTracks.size(), 2);
    QCOMPARE(model.videoTracks[1].opacity, 0.8);
    QCOMPARE(model.audioTracks.size(), 2);
    // Clip 2 ended at 10. The remaining clips end at 2, 3.5 and 5, so the length shrinks to 5.
    QCOMPARE(model.duration, 5.0);

    stack.undo();
    QVERIFY2(differences(model, initial, true).isEmpty(),
             qPrintable(differences(model, initial, true).join('\n')));
    QCOMPARE(idsInOrder(model), (QList<int>{1, 2, 3, 4, 5})); // the finishing step sorts them in again
    stack.redo();
    QCOMPARE(model.videoTracks.size(), 2);
}

void TestTrackCommands::removeTheOnlyTrackOfAKind() {
    TimelineModel model = modelWith({audioClip(1, 0, 2), videoClip(2, 0, 3)}, 1, 1);
    model.audioTracks[0].muted = true;
    const TimelineModel initial = model;
    QUndoStack stack;
    stack.push(new RemoveTrackCommand(&model, ClipType::Audio, 0));
    // Removing the last track of a kind is allowed and leaves an empty list, so undo has to insert
    // into that empty list and restore the muted flag.
    QVERIFY(model.audioTracks.isEmpty());
    QCOMPARE(idsInOrder(model), QList<int>{2});
    stack.undo();
    QVERIFY2(differences(model, initial, true).isEmpty(),
             qPrintable(differences(model, initial, true).join('\n')));
}

void TestTrackCommands::removeTrackThatDoesNotExist_data() {
    QTest::addColumn<int>("index");
    QTest::newRow("one past the last") << 2;
    QTest::newRow("far past the last") << 7;
    QTest::newRow("negative") << -1;
}

// An index that names no track removes no track, so undo must not add one.
void TestTrackCommands::removeTrackThatDoesNotExist() {
    QFETCH(int, index);
    TimelineModel model = modelWith({videoClip(1, 0, 2, 0), videoClip(2, 0, 2, 1)}, 2, 1);
    const TimelineModel initial = model;
    QUndoStack stack;
    stack.push(new RemoveTrackCommand(&model, ClipType::Video, index));
    QCOMPARE(model.videoTracks.size(), 2);
    // Repeated because an undo that added a track by mistake would do so again in each round.
    for (int round = 0; round < 3; ++round) {
        stack.undo();
        QVERIFY2(differences(model, initial, true).isEmpty(),
                 qPrintable(differences(model, initial, true).join('\n')));
        stack.redo();
        QCOMPARE(model.videoTracks.size(), 2);
    }
}

void TestTrackCommands::linkToggle_data() {
    QTest::addColumn<QList<Clip>>("clips");
    // Positions in the clip list, not clip ids. The fifth argument of videoClip and audioClip is
    // the link number, where 0 means unlinked.
    QTest::addColumn<QList<int>>("positions");
    QTest::addColumn<QList<int>>("links"); // link of every clip after the push, by position
    QTest::addColumn<int>("nextLinkId");   // the model starts at 5

    // Both clips take the counter's value 5, and the counter moves on to 6.
    QTest::newRow("link two unlinked clips")
        << QList<Clip>{videoClip(1, 0, 2), audioClip(2, 0, 2)} << QList<int>{0, 1} << QList<int>{5, 5} << 6;
    QTest::newRow("toggle a linked pair unlinks it")
        << QList<Clip>{videoClip(1, 0, 2, 0, 3), audioClip(2, 0, 2, 0, 3)} << QList<int>{0, 1}
        << QList<int>{0, 0} << 5;
    // One linked clip in the selection is enough to turn the toggle into an unlink, so no new
    // number is used. The partner outside the selection keeps its link 3, although it is now alone
    // with it.
    QTest::newRow("one linked to a clip outside the selection")
        << QList<Clip>{videoClip(1, 0, 2, 0, 3), audioClip(2, 0, 2, 0, 3), videoClip(3, 3, 2)}
        << QList<int>{0, 2} << QList<int>{0, 3, 0} << 5;
    // Only position 1 exists, so that clip gets a link number by itself.
    QTest::newRow("positions outside the list are left out")
        << QList<Clip>{videoClip(1, 0, 2), audioClip(2, 0, 2)} << QList<int>{-1, 1, 2} << QList<int>{0, 5}
        << 6;
}

void TestTrackCommands::linkToggle() {
    QFETCH(QList<Clip>, clips);
    QFETCH(QList<int>, positions);
    TimelineModel model = modelWith(clips);
    model.nextLinkId = 5;
    const TimelineModel initial = model;
    QUndoStack stack;
    stack.push(new ToggleLinkCommand(&model, positions));
    QList<int> links;
    // as_const keeps the loop from detaching the list, which Qt containers do when iterated
    // through a non-const reference.
    for (const Clip& clip : std::as_const(model.clips))
        links.append(clip.linkId);
    QTEST(links, "links");
    QTEST(model.nextLinkId, "nextLinkId");
    stack.undo();
    QVERIFY2(differences(model, initial, false).isEmpty(),
             qPrintable(differences(model, initial, false).join('\n')));
    // Undo does not hand back the link number: in the first row the counter stays at 6 although
    // both clips are unlinked again.
    QTEST(model.nextLinkId, "nextLinkId");
}

void TestTrackCommands::linkUndoWritesBackOnlyTheLink() {
    TimelineModel model = modelWith({videoClip(1, 0, 2), audioClip(2, 0, 2)});
    QUndoStack stack;
    stack.push(new ToggleLinkCommand(&model, {0, 1}));
    // Later edits outside the stack: undo of the link keeps them.
    model.clips[0].start = 4.0;
    model.clips[1].fadeIn = 0.5;
    // The clips trade places, so the remembered positions now point at the wrong ones. Undo and
    // redo must find them by id.
    std::swap(model.clips[0], model.clips[1]);
    stack.undo();
    QCOMPARE(model.findClip(1)->linkId, 0);
    QCOMPARE(model.findClip(2)->linkId, 0);
    QCOMPARE(model.findClip(1)->start, 4.0);
    QCOMPARE(model.findClip(2)->fadeIn, 0.5);
    stack.redo();
    // Only equality and not being 0 matter: redo has to join the two clips again.
    QCOMPARE(model.findClip(1)->linkId, model.findClip(2)->linkId);
    QVERIFY(model.findClip(1)->linkId != 0);
}

void TestTrackCommands::linkOfNothingStillTakesAValue() {
    TimelineModel model = modelWith({videoClip(1, 0, 2)});
    model.nextLinkId = 9;
    QUndoStack stack;
    stack.push(new ToggleLinkCommand(&model, {4}));
    // Position 4 matches no clip, so nothing is linked, yet the counter still moves from 9 to 10.
    QCOMPARE(model.nextLinkId, 10);
    QCOMPARE(model.clips[0].linkId, 0);
}

QTEST_GUILESS_MAIN(TestTrackCommands)
#include "tst_trackcommands.moc"
