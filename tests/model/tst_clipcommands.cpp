/*
 * Pushes timeline undo commands onto a QUndoStack, which runs redo at once, and compares the model
 * after that redo and after later undos and redos. Models are built in place from a few short
 * clips, so start order, total duration and the id counters can be worked out by hand. The two
 * tests that run over many commands receive them as factories, because a command needs the address
 * of a model that the test function creates only later. The last test stands apart: it writes
 * thumbnail and optical-flow results into the clips between the steps, as background workers
 * would, and follows them through undo and redo.
 */
#include "CommandTestSupport.h"

#include "model/AddClipsCommand.h"
#include "model/ChangeAnimatablePropertyCommand.h"
#include "model/ChangeClipFadeCommand.h"
#include "model/ChangeClipStateCommand.h"
#include "model/ChangeTrackPropertyCommand.h"
#include "model/DeleteCommand.h"
#include "model/DeleteMediaCommand.h"
#include "model/LocalMaskEditCommand.h"
#include "model/MoveClipsCommand.h"
#include "model/RateStretchCommand.h"
#include "model/RemoveTrackCommand.h"
#include "model/RippleShiftCommand.h"
#include "model/RollTrimCommand.h"
#include "model/SplitCommand.h"
#include "model/StripSilenceCommand.h"
#include "model/ToggleLinkCommand.h"
#include "model/ToggleTrackStateCommand.h"
#include "model/TransformClipCommand.h"
#include "model/TrimCommand.h"
#include "model/VelocitySyncCommand.h"

#include <QUndoStack>
#include <QtTest>

#include <QHash>

#include <functional>

using namespace CommandTestSupport;

using CommandFactory = std::function<QUndoCommand*(TimelineModel*)>;
// QTest keeps table cells as QVariant, so the std::function type must be known to the meta-type
// system before it can be a column or be fetched.
Q_DECLARE_METATYPE(CommandFactory)

class TestClipCommands : public QObject {
    Q_OBJECT

private slots:
    void undoTextsAndNoMerging_data();
    void undoTextsAndNoMerging();
    void sameTextPushesStayTwoEntries();
    void moveTakesItsPlaceInStartOrder();
    void changeClipStateWritesWholeClipWithoutFinishing();
    void changeClipStateAsChildOfGroup();
    void changeClipStateReplace();
    void addClipsRaisesCountersNeverLowers_data();
    void addClipsRaisesCountersNeverLowers();
    void addClipsUndoFindsClipsById();
    void transformCommandsRewriteAllSevenValues_data();
    void transformCommandsRewriteAllSevenValues();
    void fadeCommand();
    void missingIdsAreSkippedOthersComplete();
    void workerResultsSurviveUndoAndRedo_data();
    void workerResultsSurviveUndoAndRedo();
};

// A row holds a factory and the text its command must show in the undo menu. The factory runs
// twice per row, and the second command is built from the model as the first one left it.
void TestClipCommands::undoTextsAndNoMerging_data() {
    QTest::addColumn<CommandFactory>("make");
    QTest::addColumn<QString>("text");

    // Same id and span as the clip in the test's model, so the commands that write a whole clip
    // find their target.
    const Clip c = videoClip(1, 0, 2);
    auto row = [](const char* name, CommandFactory f, const char* text) {
        QTest::newRow(name) << f << QString::fromLatin1(text);
    };
    row(
        "clip state", [c](TimelineModel* m) { return new ChangeClipStateCommand(m, 1, c, c); },
        "Change Clip State");
    row(
        "mask edit", [c](TimelineModel* m) { return new LocalMaskEditCommand(m, 1, c, c); }, "Transform Mask");
    row(
        "add", [c](TimelineModel* m) { return new AddClipsCommand(m, {c}); }, "Add Clips");
    // From here on several rows pass empty lists. Such a command has nothing to write but must
    // still carry its text and take a place on the stack.
    row(
        "transform", [](TimelineModel* m) { return new TransformClipCommand(m, {}, {}); }, "Transform Clip");
    row(
        "keyframes", [](TimelineModel* m) { return new ChangeAnimatablePropertyCommand(m, {}, {}); },
        "Edit Keyframes");
    row(
        "fade", [](TimelineModel* m) { return new ChangeClipFadeCommand(m, {}, {}); }, "Change Clip Fade");
    row(
        "move", [](TimelineModel* m) { return new MoveClipsCommand(m, {}, {}); }, "Move Clips");
    row(
        "trim start", [](TimelineModel* m) { return new TrimCommand(m, TrimCommand::Start, {}); },
        "Trim Start");
    row(
        "trim end", [](TimelineModel* m) { return new TrimCommand(m, TrimCommand::End, {}); }, "Trim End");
    row(
        "ripple", [](TimelineModel* m) { return new RippleShiftCommand(m, {}, {}); }, "Ripple Start Trim");
    row(
        "roll", [](TimelineModel* m) { return new RollTrimCommand(m, {}); }, "Roll Edit");
    row(
        "stretch", [](TimelineModel* m) { return new RateStretchCommand(m, {}); }, "Speed Change");
    row(
        "ripple delete", [](TimelineModel* m) { return new DeleteCommand(m, {0}, true); }, "Ripple Delete");
    row(
        "delete", [](TimelineModel* m) { return new DeleteCommand(m, {0}, false); }, "Delete");
    row(
        "split", [](TimelineModel* m) { return new SplitCommand(m, 1.0); }, "Split Clip");
    row(
        "mute audio 0",
        [](TimelineModel* m) {
            // The text counts tracks from 1 while the argument counts from 0, so index 0 reads
            // "Track 1" and index 2 below reads "Track 3".
            return new ToggleTrackStateCommand(m, ClipType::Audio, 0, ToggleTrackStateCommand::Mute);
        },
        "Toggle Mute Track 1");
    row(
        "hide video 2",
        [](TimelineModel* m) {
            // Index 2 is the last valid video track, since the test builds its model with three.
            return new ToggleTrackStateCommand(m, ClipType::Video, 2, ToggleTrackStateCommand::Visibility);
        },
        "Toggle Visibility Track 3");
    row(
        "volume",
        [](TimelineModel* m) {
            return new ChangeTrackPropertyCommand(m, ClipType::Audio, 0, ChangeTrackPropertyCommand::Volume,
                                                  1, 0.5);
        },
        "Change Track Volume");
    row(
        "opacity",
        [](TimelineModel* m) {
            return new ChangeTrackPropertyCommand(m, ClipType::Video, 0, ChangeTrackPropertyCommand::Opacity,
                                                  1, 0.5);
        },
        "Change Track Opacity");
    row(
        "remove track", [](TimelineModel* m) { return new RemoveTrackCommand(m, ClipType::Video, 0); },
        "Remove Track");
    row(
        "link", [](TimelineModel* m) { return new ToggleLinkCommand(m, {0}); }, "Link/Unlink");
}

// Every command carries its exact text, keeps the id -1 and never merges.
void TestClipCommands::undoTextsAndNoMerging() {
    // The stack owns both commands, and they keep a pointer to the model. The model is therefore
    // declared before the stack and destroyed after it.
    QFETCH(CommandFactory, make);
    TimelineModel model = modelWith({videoClip(1, 0, 2)}, 3, 1);
    QUndoStack stack;
    stack.push(make(&model));
    stack.push(make(&model));
    // Two entries also means that neither command marked itself obsolete, because the stack would
    // drop such a command right after its redo, even where the second one found nothing left to
    // change.
    QCOMPARE(stack.count(), 2);
    QTEST(stack.command(0)->text(), "text");
    // An id of -1 tells QUndoStack not to try mergeWith at all, so two equal edits in a row stay
    // separate steps.
    QCOMPARE(stack.command(0)->id(), -1);
    QVERIFY(dynamic_cast<const TimelineCommandBase*>(stack.command(0)));
    QCOMPARE(stack.undoText(), stack.command(1)->text());
}

// Moves one clip from 0 to 1 and then from 1 to 2. A single undo must give 1.0; had the stack
// merged the two moves, it would jump back to 0. The entries of the move lists read id, start,
// track.
void TestClipCommands::sameTextPushesStayTwoEntries() {
    TimelineModel model = modelWith({videoClip(1, 0, 2)});
    QUndoStack stack;
    stack.push(new MoveClipsCommand(&model, {{1, 0, 0}}, {{1, 1, 0}}));
    stack.push(new MoveClipsCommand(&model, {{1, 1, 0}}, {{1, 2, 0}}));
    QCOMPARE(stack.count(), 2);
    stack.undo();
    QCOMPARE(model.clips[0].start, 1.0);
}

void TestClipCommands::moveTakesItsPlaceInStartOrder() {
    // Clip 7 covers 1 to 3 and clip 3 covers 5 to 6, so the duration is 6. The ids run against the
    // start order, which keeps a sort by id from passing.
    TimelineModel model = modelWith({videoClip(7, 1.0, 2.0), videoClip(3, 5.0, 1.0)});
    QUndoStack stack;
    // Clip 7 now covers 9 to 11. It has to move behind clip 3 in the list, and the duration
    // follows its new end, 11.
    stack.push(new MoveClipsCommand(&model, {{7, 1.0, 0}}, {{7, 9.0, 1}}));
    QCOMPARE(idsInOrder(model), (QList<int>{3, 7}));
    QCOMPARE(model.clips[1].track, 1);
    QCOMPARE(model.duration, 11.0);
    stack.undo();
    QCOMPARE(idsInOrder(model), (QList<int>{7, 3}));
    QCOMPARE(model.clips[0].track, 0);
    QCOMPARE(model.duration, 6.0);

    // With an empty list the duration simply becomes 0.
    TimelineModel empty;
    empty.duration = 4.0;
    // Clip 9 does not exist and there is no state to go back to, so redo is called directly,
    // without a stack. It still recomputes the duration and clears the stale 4.0.
    MoveClipsCommand nothing(&empty, {}, {{9, 1.0, 0}});
    nothing.redo();
    QCOMPARE(empty.duration, 0.0);
}

// The command writes the stored clip into its place in the list and stops there: no sorting and no
// new duration. Selection belongs to the snapshot, while the thumbnail and its ready flag stay
// with the live clip.
void TestClipCommands::changeClipStateWritesWholeClipWithoutFinishing() {
    Clip a = videoClip(1, 0.0, 2.0);
    a.selected = true;
    a.thumbnail = QImage(4, 4, QImage::Format_RGB32);
    a.thumbnail.fill(Qt::red);
    a.thumbnailReady = true;
    TimelineModel model = modelWith({a, videoClip(2, 3.0, 1.0)});
    Clip after = a;
    after.start = 5.0;
    after.selected = false;
    after.thumbnail = QImage();
    after.thumbnailReady = false;

    QUndoStack stack;
    stack.push(new ChangeClipStateCommand(&model, 1, a, after));
    // Clip 1 now starts at 5.0, after clip 2 at 3.0, yet it keeps the first position because this
    // command does not sort.
    QCOMPARE(idsInOrder(model), (QList<int>{1, 2}));
    QCOMPARE(model.clips[0].start, 5.0);
    QCOMPARE(model.duration, 4.0); // not recomputed until a finishing command runs
    // The picture is the thumbnail worker's: the snapshot's older one never replaces it.
    QCOMPARE(model.clips[0].thumbnail, a.thumbnail);
    QVERIFY(model.clips[0].thumbnailReady);

    model.clips[0].selected = true; // the user selects it in between
    stack.undo();
    // The snapshot has the red picture that the live clip kept through the redo, so the whole
    // clips can be compared.
    QVERIFY(model.clips[0] == a); // the selection as in the before snapshot
    QImage arrived(4, 4, QImage::Format_RGB32);
    arrived.fill(Qt::blue);
    model.clips[0].thumbnail = arrived; // delivered before the redo
    stack.redo();
    // After the redo the clip is the after snapshot in every respect but the picture: the blue
    // image stays although the snapshot holds an empty one and a cleared ready flag.
    Clip expected = after;
    expected.thumbnail = arrived;
    expected.thumbnailReady = true;
    QVERIFY(model.clips[0] == expected);
}

void TestClipCommands::changeClipStateAsChildOfGroup() {
    TimelineModel model = modelWith({videoClip(1, 0, 2), videoClip(2, 2, 2)});
    // Two children writing the same clip show the order: redo forward, undo backward.
    Clip first = model.clips[0];
    Clip second = first;
    second.fadeIn = 0.5;
    Clip third = second;
    third.fadeOut = 0.25;
    auto* group = new QUndoCommand(QStringLiteral("Apply Transition"));
    // Passing the group as parent hands it ownership of the child and appends it to the child
    // list, so the order of these two lines is the order of redo. If undo ran forward too, the
    // second child would write last and leave fadeIn at 0.5.
    new ChangeClipStateCommand(&model, 1, first, second, group);
    new ChangeClipStateCommand(&model, 1, second, third, group);
    QCOMPARE(group->childCount(), 2);

    QUndoStack stack;
    stack.push(group);
    // The children do not count as entries of their own; the user sees one step with the group's
    // text.
    QCOMPARE(stack.count(), 1);
    QCOMPARE(stack.undoText(), QStringLiteral("Apply Transition"));
    QVERIFY(model.clips[0] == third);
    stack.undo();
    QVERIFY(model.clips[0] == first);
}

// A call to replace puts a clip into the model for the moment, as a live preview needs, and leaves
// the stored before and after states alone. The duration shows which state was written: 2.5 from
// replace, 3.0 from redo, 2.0 from undo.
void TestClipCommands::changeClipStateReplace() {
    TimelineModel model = modelWith({videoClip(1, 0, 2)});
    const Clip before = model.clips[0];
    Clip after = before;
    after.duration = 3.0;
    // Built without a stack, so redo has not run yet and the model still holds the before state
    // when replace is called.
    ChangeClipStateCommand command(&model, 1, before, after);
    Clip live = before;
    live.duration = 2.5;
    command.replace(live);
    QCOMPARE(model.clips[0].duration, 2.5);
    command.redo();
    QCOMPARE(model.clips[0].duration, 3.0);
    command.undo();
    QCOMPARE(model.clips[0].duration, 2.0);
}

// A counter becomes the larger of its old value and the added id plus one. Clip id 57 turns 10
// into 58, id 3 leaves 10 alone, and id 10 gives 11, since the counter names the next free id and
// that one is now used. Link ids follow the same rule, and a link id of 0 leaves the counter at 4.
void TestClipCommands::addClipsRaisesCountersNeverLowers_data() {
    QTest::addColumn<int>("clipId");
    QTest::addColumn<int>("linkId");
    QTest::addColumn<int>("expectedNextClip");
    QTest::addColumn<int>("expectedNextLink");

    // The model starts with nextClipId 10 and nextLinkId 4.
    QTest::newRow("id far above") << 57 << 0 << 58 << 4;
    QTest::newRow("id below") << 3 << 0 << 10 << 4;
    QTest::newRow("id equal to counter") << 10 << 0 << 11 << 4;
    QTest::newRow("link above") << 12 << 9 << 13 << 10;
    QTest::newRow("link equal to counter") << 12 << 4 << 13 << 5;
    QTest::newRow("link below") << 12 << 2 << 13 << 4;
}

void TestClipCommands::addClipsRaisesCountersNeverLowers() {
    QFETCH(int, clipId);
    QFETCH(int, linkId);
    TimelineModel model = modelWith({videoClip(1, 0, 1)});
    model.nextClipId = 10;
    model.nextLinkId = 4;
    QUndoStack stack;
    stack.push(new AddClipsCommand(&model, {audioClip(clipId, 2.0, 3.0, 0, linkId)}));
    QTEST(model.nextClipId, "expectedNextClip");
    QTEST(model.nextLinkId, "expectedNextLink");
    QCOMPARE(model.duration, 5.0);
    // Undo takes the clip out but leaves both counters raised. If they fell back, a clip made
    // after the undo could receive the id that a redo brings back.
    stack.undo();
    QTEST(model.nextClipId, "expectedNextClip");
    QTEST(model.nextLinkId, "expectedNextLink");
    QCOMPARE(idsInOrder(model), QList<int>{1});
    QCOMPARE(model.duration, 1.0);
}

// The added clips are sorted in on redo; undo takes exactly them out by id and
// keeps the order of the rest.
void TestClipCommands::addClipsUndoFindsClipsById() {
    TimelineModel model = modelWith({videoClip(1, 0, 1), videoClip(2, 4, 1), audioClip(3, 8, 1)});
    QUndoStack stack;
    // The new starts 6 and 2 fall between the old ones at 0, 4 and 8, which gives the order 1, 21,
    // 2, 20, 3. The counters pass the highest ids added, 21 and link 5.
    stack.push(new AddClipsCommand(&model, {videoClip(20, 6, 1, 0, 5), audioClip(21, 2, 1, 0, 5)}));
    QCOMPARE(idsInOrder(model), (QList<int>{1, 21, 2, 20, 3}));
    QCOMPARE(model.nextClipId, 22);
    QCOMPARE(model.nextLinkId, 6);
    // A later edit outside the stack reorders the list: undo still finds its clips.
    std::swap(model.clips[0], model.clips[4]);
    stack.undo();
    QCOMPARE(idsInOrder(model), (QList<int>{3, 2, 1}));
    // Redo sorts the whole list by start, so it also repairs the order the swap had disturbed.
    stack.redo();
    QCOMPARE(idsInOrder(model), (QList<int>{1, 21, 2, 20, 3}));
}

void TestClipCommands::transformCommandsRewriteAllSevenValues_data() {
    QTest::addColumn<bool>("keyframeCommand");
    QTest::newRow("Transform Clip") << false;
    QTest::newRow("Edit Keyframes") << true;
}

// Both commands take the same before and after states and must have the same effect, so one body
// serves both rows.
void TestClipCommands::transformCommandsRewriteAllSevenValues() {
    QFETCH(bool, keyframeCommand);
    Clip clip = videoClip(1, 0, 4);
    clip.posX.base = 10;
    clip.posX.keys = {{1.0, 5.0}}; // keys kept while keyframing is off
    clip.opacity.base = 0.5;
    clip.fadeIn = 0.75;
    TimelineModel model = modelWith({clip});
    const TransformState oldState = TransformState::of(clip);
    TransformState newState = oldState;
    // The new state switches keyframing on with other keys and changes some base values, while
    // values such as posX.base keep the old number. Both kinds must come out right, because the
    // command writes the state as a whole.
    newState.posX.keyframed = true;
    newState.posX.keys = {{0.0, 1.0}, {2.0, 3.0}};
    newState.scaleX.base = -1.0;
    newState.rotation.base = 45.0;
    newState.opacity.base = 1.0;

    QUndoStack stack;
    if (keyframeCommand)
        stack.push(new ChangeAnimatablePropertyCommand(&model, {oldState}, {newState}));
    else
        stack.push(new TransformClipCommand(&model, {oldState}, {newState}));
    QVERIFY(TransformState::of(model.clips[0]) == newState);
    // The fade is not part of the transform state, so the command must not touch it.
    QCOMPARE(model.clips[0].fadeIn, 0.75);
    stack.undo();
    QVERIFY(model.clips[0] == clip);
    QVERIFY(!model.clips[0].posX.keyframed);
    // The keys were stored while keyframing was off. Undo must bring them back as they were and
    // not drop them as unused.
    QCOMPARE(model.clips[0].posX.keys, (QMap<double, double>{{1.0, 5.0}}));
}

void TestClipCommands::fadeCommand() {
    TimelineModel model = modelWith({videoClip(1, 0, 4)});
    QUndoStack stack;
    // An entry reads clip id, fade in, fade out.
    stack.push(new ChangeClipFadeCommand(&model, {{1, 0.0, 0.0}}, {{1, 0.5, 1.5}}));
    QCOMPARE(model.clips[0].fadeIn, 0.5);
    QCOMPARE(model.clips[0].fadeOut, 1.5);
    stack.undo();
    QCOMPARE(model.clips[0].fadeIn, 0.0);
    QCOMPARE(model.clips[0].fadeOut, 0.0);
}

// Id 99 belongs to no clip. Commands that take lists must step over it and finish the rest, and
// commands for a single clip must do nothing.
void TestClipCommands::missingIdsAreSkippedOthersComplete() {
    TimelineModel model = modelWith({videoClip(1, 0, 2), videoClip(2, 2, 2)});
    // A full copy taken before the first command, for the comparison once everything is undone.
    const TimelineModel untouched = model;
    QUndoStack stack;
    // The missing id comes first on purpose: a loop that stopped at the first miss would leave
    // clip 2 at 2 instead of moving it to 6.
    stack.push(new MoveClipsCommand(&model, {{99, 0, 0}, {2, 2, 0}}, {{99, 5, 0}, {2, 6, 0}}));
    QCOMPARE(startsInOrder(model), (QList<double>{0, 6}));
    stack.push(new ChangeClipFadeCommand(&model, {{99, 0, 0}, {1, 0, 0}}, {{99, 1, 1}, {1, 0.5, 0}}));
    QCOMPARE(model.clips[0].fadeIn, 0.5);
    TransformState s = TransformState::of(model.clips[0]);
    TransformState missing = s;
    missing.clipId = 99;
    s.rotation.base = 90;
    // The before and after lists are both given in the order missing, present, so the entries at
    // equal positions describe the same clip.
    stack.push(new TransformClipCommand(&model, {missing, TransformState::of(model.clips[0])}, {missing, s}));
    QCOMPARE(model.clips[0].rotation.base, 90.0);
    // These two have no valid target at all. They still become stack entries and must stay
    // harmless in redo and in undo.
    stack.push(new ChangeClipStateCommand(&model, 99, Clip{}, Clip{}));
    stack.push(new LocalMaskEditCommand(&model, 99, Clip{}, Clip{}));
    Clip masked = model.clips[1];
    masked.masks.append(ClipMask{});
    stack.push(new LocalMaskEditCommand(&model, 2, model.clips[1], masked));
    QCOMPARE(model.clips[1].masks.size(), 1);
    QCOMPARE(model.clips.size(), 2);
    // Steps back through the whole stack, so the undo of the commands with missing ids is run as
    // well.
    stack.setIndex(0);
    QVERIFY2(differences(model, untouched, true).isEmpty(),
             qPrintable(differences(model, untouched, true).join('\n')));
}

namespace {

// The n-th result a worker delivers: a picture and a render of its own.
QImage deliveredPicture(int n) {
    // The number goes into the red and green channels, so result 1 is (1, 254, 7) and result 2 is
    // (2, 253, 7). Pictures stay distinct for numbers up to 255, far more than a run delivers.
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.fill(qRgb(n, 255 - n, 7));
    return picture;
}

QString deliveredRender(int n) {
    // Only the text of the path is compared by the test; it creates no file there.
    return QStringLiteral("/renders/flow_%1.mp4").arg(n);
}

// The results the thumbnail and optical-flow workers deliver, and which one
// each clip got last.
struct WorkerDeliveries {
    // Runs on across rounds and clips, so no result is delivered twice and an older one cannot
    // pass for the latest.
    int count = 0;
    // Result number by clip id. An entry stays when its clip leaves the model, so a clip that
    // comes back is held to what it had received before.
    QHash<int, int> lastOf;

    // Gives every clip there but the skipped ones a new result.
    void deliverTo(TimelineModel& model, const QList<int>& skipped) {
        for (Clip& clip : model.clips) {
            if (skipped.contains(clip.id))
                continue;
            const int n = ++count;
            lastOf[clip.id] = n;
            clip.thumbnail = deliveredPicture(n);
            clip.thumbnailReady = true;
            clip.opticalFlowPath = deliveredRender(n);
            clip.opticalFlowReady = true;
        }
    }

    // The clips there that no longer hold the last result delivered to them.
    QStringList lostIn(const TimelineModel& model) const {
        // Looks only at clips now in the model. A clip that is out at the moment is not lost, and
        // one that was skipped or never served has no entry to compare with.
        QStringList lost;
        for (const Clip& clip : model.clips) {
            const auto it = lastOf.constFind(clip.id);
            if (it == lastOf.cend())
                continue;
            if (clip.thumbnail != deliveredPicture(*it) || !clip.thumbnailReady ||
                clip.opticalFlowPath != deliveredRender(*it) || !clip.opticalFlowReady)
                lost.append(QStringLiteral("clip %1 lost result %2 (holds '%3')")
                                .arg(clip.id)
                                .arg(*it)
                                .arg(clip.opticalFlowPath));
        }
        return lost;
    }
};

} // namespace

// Every command that writes whole clips back, or takes clips out and puts
// them back, leaves the worker results alone: a result that arrives between
// any two steps is still there after every later undo and redo.
void TestClipCommands::workerResultsSurviveUndoAndRedo_data() {
    QTest::addColumn<CommandFactory>("make");
    // Clips whose timing the command edits: they show the picture of the
    // span the command writes, so they are not followed.
    QTest::addColumn<QList<int>>("timingEdited");

    // A clip with its own source offset, for the commands that replace one clip by several pieces.
    auto piece = [](int id, double start, double duration, double sourceIn) {
        Clip clip = videoClip(id, start, duration);
        clip.sourceIn = sourceIn;
        return clip;
    };
    QTest::newRow("delete") << CommandFactory([](TimelineModel* m) { return new DeleteCommand(m, {0}, false); })
                            << QList<int>{};
    QTest::newRow("ripple delete") << CommandFactory([](TimelineModel* m) { return new DeleteCommand(m, {0}, true); })
                                   << QList<int>{};
    QTest::newRow("delete media") << CommandFactory([](TimelineModel* m) {
        return new DeleteMediaCommand(m, {1}, {});
    }) << QList<int>{};
    QTest::newRow("remove track") << CommandFactory([](TimelineModel* m) {
        return new RemoveTrackCommand(m, ClipType::Video, 1);
    }) << QList<int>{};
    QTest::newRow("add clips") << CommandFactory([](TimelineModel* m) {
        return new AddClipsCommand(m, {videoClip(9, 6.0, 1.0)});
    }) << QList<int>{};
    // Clip 1, from 0 to 2, gives way to pieces at 0 to 0.5 and 1 to 2, with a gap between them.
    QTest::newRow("strip silence") << CommandFactory([piece](TimelineModel* m) {
        return new StripSilenceCommand(m, {*m->findClip(1)}, {piece(9, 0.0, 0.5, 0.0), piece(10, 1.0, 1.0, 1.0)});
    }) << QList<int>{};
    // Clip 2, from 3 to 5, gives way to two pieces that meet at 4.5 and fill the same span.
    QTest::newRow("velocity sync") << CommandFactory([piece](TimelineModel* m) {
        return new VelocitySyncCommand(m, *m->findClip(2), {piece(9, 3.0, 1.5, 0.0), piece(10, 4.5, 0.5, 1.0)});
    }) << QList<int>{};
    // The cut at 4.0 lies inside clip 2, which runs from 3 to 5, so that clip is shortened and not
    // followed. Clip 3 ends exactly at 4.0.
    QTest::newRow("split") << CommandFactory([](TimelineModel* m) { return new SplitCommand(m, 4.0); })
                           << QList<int>{2};
    QTest::newRow("clip state") << CommandFactory([](TimelineModel* m) {
        // Both snapshots are taken before any delivery. Writing either back with its own picture
        // and render would wipe out results that came later.
        Clip after = *m->findClip(3);
        after.opacity.base = 0.5;
        return new ChangeClipStateCommand(m, 3, *m->findClip(3), after);
    }) << QList<int>{};
}

void TestClipCommands::workerResultsSurviveUndoAndRedo() {
    QFETCH(CommandFactory, make);
    QFETCH(QList<int>, timingEdited);
    // Sits alone on video track 1, so it is the clip that removing this track takes out.
    Clip other = videoClip(3, 0.0, 4.0, 1);
    other.mediaId = 2;
    TimelineModel model = modelWith({videoClip(1, 0.0, 2.0), videoClip(2, 3.0, 2.0), other}, 2);
    QUndoStack stack;
    stack.push(make(&model));
    WorkerDeliveries deliveries;
    // A delivery comes before each step. In the row that adds clip 9, the clip gets result 4, is
    // taken out by undo, misses the second round and must hold result 4 again after redo. The
    // second pair of steps shows that states kept by the first pair do not return in place of
    // newer results.
    for (const char* move : {"undo", "redo", "undo", "redo"}) {
        deliveries.deliverTo(model, timingEdited);
        if (qstrcmp(move, "undo") == 0)
            stack.undo();
        else
            stack.redo();
        const QStringList lost = deliveries.lostIn(model);
        QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("after %1: %2").arg(QLatin1String(move), lost.join("; "))));
    }
    // Without a delivery, lostIn would have nothing to compare and the test would pass without
    // proof.
    QVERIFY(deliveries.count > 0);
}

// A QCoreApplication is enough here, because QImage can be filled and compared without a GUI
// application. The moc file is included below because the Q_OBJECT class is declared in this
// source file.
QTEST_GUILESS_MAIN(TestClipCommands)
#include "tst_clipcommands.moc"
