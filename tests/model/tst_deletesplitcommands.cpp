/*
 * Checks DeleteCommand and SplitCommand on small models whose clips are given as id, start,
 * duration, track and link. Most tests push a command on a QUndoStack, which runs redo() at once,
 * then look at clip order, times, ids and links, and several go on through undo and redo.
 * Positions passed to a delete are indexes into the clip list, while the checks mostly find clips
 * by id, because sorting can change the indexes. The _data slots feed the tests of the same name
 * one row at a time.
 */
#include "CommandTestSupport.h"

#include "model/DeleteCommand.h"
#include "model/RippleShiftCommand.h"
#include "model/SplitCommand.h"

#include <QUndoStack>
#include <QtTest>

using namespace CommandTestSupport;

using StartsById = QMap<int, double>;
using LinksById = QMap<int, int>;

class TestDeleteSplitCommands : public QObject {
    Q_OBJECT

private slots:
    void deleteAndRippleGaps_data();
    void deleteAndRippleGaps();
    void emptyDeleteStillFinishes();
    void deleteRedoRemovesItsClipsAfterUndoReordered();
    void splitHalves_data();
    void splitHalves();
    void splitMargins_data();
    void splitMargins();
    void splitDeselectsSelectedClipsBeforeTheCut();
    void splitWithoutSelectionCutsEveryTrack();
    void splitRenumbersLinkGroups_data();
    void splitRenumbersLinkGroups();
    void splitHandsOutIdsInDescendingPositionOrder();
    void splitKeepsKeysOnTheirContent();
    void splitWithNothingToDoIsAnEmptyEntry();
};

void TestDeleteSplitCommands::deleteAndRippleGaps_data() {
    QTest::addColumn<QList<Clip>>("clips");
    QTest::addColumn<QList<int>>("positions");
    QTest::addColumn<bool>("ripple");
    QTest::addColumn<StartsById>("starts");
    QTest::addColumn<double>("duration");

    // Removing 5-10 leaves a gap of 5 s, so the audio clip at 12 moves to 7 and the end falls from
    // 15 to 10.
    QTest::newRow("gap closes on every track") << QList<Clip>{videoClip(1, 5, 5), audioClip(2, 12, 3)}
                                               << QList<int>{0} << true << StartsById{{2, 7.0}} << 10.0;
    // Clip 3 plays from 4 to 11 on the other track, across the whole gap 5-10. Closing the gap
    // would disturb it, so nothing moves.
    QTest::newRow("gap covered by another track")
        << QList<Clip>{videoClip(3, 4, 7, 1), videoClip(1, 5, 5), audioClip(2, 12, 3)} << QList<int>{1}
        << true << StartsById{{2, 12.0}, {3, 4.0}} << 15.0;
    // The gaps 2-4 and 4.00005-6 are 0.00005 apart and count as one gap 2-6. Clips after it move
    // by exactly 4: 6 becomes 2 and 9 becomes 5. Closed separately, they would leave clip 3 at
    // 2.00005.
    QTest::newRow("near gaps merge") << QList<Clip>{videoClip(1, 2, 2), videoClip(2, 4.00005, 1.99995),
                                                    audioClip(3, 6, 2), videoClip(4, 9, 1)}
                                     << QList<int>{0, 1} << true << StartsById{{3, 2.0}, {4, 5.0}} << 6.0;
    // Two gaps are closed one after the other, the later first; the sliver between them stays.
    QTest::newRow("gaps 0.0002 apart stay two")
        << QList<Clip>{videoClip(1, 2, 2), videoClip(2, 4.0002, 1.9998), audioClip(3, 6, 2)}
        << QList<int>{0, 1} << true << StartsById{{3, 6.0 - (6.0 - 4.0002) - 2.0}}
        << 6.0 - (6.0 - 4.0002) - 2.0 + 2.0;
    // Clip 3 ends at 5.0015 and so reaches 0.0015 into the gap 5-10. That is enough to keep the
    // gap open; the next row, with 0.0005, is not, so the tolerance lies between the two.
    QTest::newRow("overlap of 0.0015 covers")
        << QList<Clip>{videoClip(3, 2, 3.0015, 1), videoClip(1, 5, 5), audioClip(2, 12, 3)} << QList<int>{1}
        << true << StartsById{{2, 12.0}, {3, 2.0}} << 15.0;
    QTest::newRow("overlap of 0.0005 does not cover")
        << QList<Clip>{videoClip(3, 2, 3.0005, 1), videoClip(1, 5, 5), audioClip(2, 12, 3)} << QList<int>{1}
        << true << StartsById{{2, 7.0}, {3, 2.0}} << 10.0;
    // Clip 2 starts 0.0005 before the gap ends at 10. It neither covers the gap nor stays behind:
    // it moves by the full 5 s to 4.9995.
    QTest::newRow("start just before the gap end moves")
        << QList<Clip>{videoClip(1, 5, 5), videoClip(2, 9.9995, 2, 1)} << QList<int>{0} << true
        << StartsById{{2, 9.9995 - 5.0}} << 9.9995 - 5.0 + 2.0;
    // 2.9995 - 3 would be -0.0005, so the start is held at 0 and the model ends at 2.
    QTest::newRow("start below 0 becomes 0") << QList<Clip>{videoClip(1, 0, 3), videoClip(2, 2.9995, 2, 1)}
                                             << QList<int>{0} << true << StartsById{{2, 0.0}} << 2.0;
    // Gaps 1-2 and 3-5 close. Clip 3 has just the first before it and moves by 1; clips 5 and 6
    // have both before them and move by 3, from 5 to 2 and from 5.5 to 2.5.
    QTest::newRow("each clip moves by the gaps before it")
        << QList<Clip>{videoClip(1, 0, 1), videoClip(2, 1, 1), videoClip(3, 2, 1), videoClip(4, 3, 2),
                       videoClip(5, 5, 1), audioClip(6, 5.5, 1)}
        << QList<int>{1, 3} << true << StartsById{{1, 0.0}, {3, 1.0}, {5, 2.0}, {6, 2.5}} << 3.5;
    // Clip 8 spans 1-9 on the other track and keeps the gaps 2-4 and 6-8 open. The gap 10-12 is
    // free, so clip 7 moves from 12 to 10. Whether a gap closes is decided gap by gap, not for the
    // delete as a whole.
    QTest::newRow("one clip covers two gaps, the third closes")
        << QList<Clip>{videoClip(1, 0, 2), videoClip(2, 2, 2), videoClip(3, 4, 2), videoClip(4, 6, 2),
                       videoClip(5, 8, 2), videoClip(6, 10, 2), videoClip(7, 12, 2), videoClip(8, 1, 8, 1)}
        << QList<int>{1, 3, 5} << true
        << StartsById{{1, 0.0}, {3, 4.0}, {5, 8.0}, {7, 10.0}, {8, 1.0}} << 12.0;
    QTest::newRow("without ripple nothing moves") << QList<Clip>{videoClip(1, 5, 5), audioClip(2, 12, 3)}
                                                  << QList<int>{0} << false << StartsById{{2, 12.0}} << 15.0;
    // Position 1 is the audio clip, yet its partner in link group 4 is removed too. Both leave the
    // same gap 5-10, which counts once: clip 3 moves by 5, not 10.
    QTest::newRow("link partner goes too, given the audio")
        << QList<Clip>{selected(videoClip(1, 5, 5, 0, 4)), audioClip(2, 5, 5, 0, 4), videoClip(3, 12, 3)}
        << QList<int>{1} << true << StartsById{{3, 7.0}} << 10.0;
    QTest::newRow("link partner goes too, given the video")
        << QList<Clip>{selected(videoClip(1, 5, 5, 0, 4)), audioClip(2, 5, 5, 0, 4), videoClip(3, 12, 3)}
        << QList<int>{0} << false << StartsById{{3, 12.0}} << 15.0;
    // With three clips the valid positions are 0 to 2, so -1, 3 and 99 are ignored and the
    // repeated 1 removes a single clip.
    QTest::newRow("repeated and outside positions")
        << QList<Clip>{videoClip(1, 0, 2), videoClip(2, 2, 2), videoClip(3, 4, 2)}
        << QList<int>{1, 1, -1, 3, 99} << true << StartsById{{1, 0.0}, {3, 2.0}} << 4.0;
}

void TestDeleteSplitCommands::deleteAndRippleGaps() {
    QFETCH(QList<Clip>, clips);
    QFETCH(QList<int>, positions);
    QFETCH(bool, ripple);
    // The alias is needed here: the comma in QMap<int, double> would split the macro's arguments.
    QFETCH(StartsById, starts);
    TimelineModel model = modelWith(clips, 2, 1);
    const TimelineModel initial = model;

    QUndoStack stack;
    stack.push(new DeleteCommand(&model, positions, ripple));
    QCOMPARE(stack.undoText(), ripple ? QStringLiteral("Ripple Delete") : QStringLiteral("Delete"));
    StartsById actual;
    // as_const keeps the loop from detaching the list, which may still share its data with the
    // copy in initial.
    for (const Clip& clip : std::as_const(model.clips))
        actual.insert(clip.id, clip.start);
    // Maps are compared with ==, without the tolerance QCOMPARE has for plain doubles. That is why
    // some rows spell out the expected start as a calculation: it has to round the same way.
    QCOMPARE(actual, starts);
    QTEST(model.duration, "duration");
    const TimelineModel afterDelete = model;

    stack.undo();
    QVERIFY2(differences(model, initial, true).isEmpty(),
             qPrintable(differences(model, initial, true).join('\n')));
    stack.redo();
    QVERIFY2(differences(model, afterDelete, true).isEmpty(),
             qPrintable(differences(model, afterDelete, true).join('\n')));
}

void TestDeleteSplitCommands::emptyDeleteStillFinishes() {
    TimelineModel model = modelWith({videoClip(1, 4, 1), videoClip(2, 0, 9)});
    // A wrong duration and clips out of start order show that a delete with no positions still
    // sorts the list and works out the duration again, here 0 + 9.
    model.duration = 0.0;
    QUndoStack stack;
    stack.push(new DeleteCommand(&model, {}, true));
    QCOMPARE(idsInOrder(model), (QList<int>{2, 1}));
    QCOMPARE(model.duration, 9.0);
}

// A ripple start trim, which does not sort, can leave the list out of start
// order: a follower moves left past a clip of another track. Undoing a delete
// restores that list and sorts it, so the deleted clip comes back at another
// position; redoing must remove that clip again, not the one now standing at
// its old position.
void TestDeleteSplitCommands::deleteRedoRemovesItsClipsAfterUndoReordered() {
    TimelineModel model = modelWith({videoClip(1, 0, 2), videoClip(2, 2.8, 2, 1), videoClip(3, 3.0, 2)}, 2);
    QUndoStack stack;
    // The trim and the follower's move are made on the model by hand first; the command then
    // receives the old and new values. Clip 1 now ends at 1.5, and clip 3 moves from 3.0 to 2.5,
    // before clip 2 at 2.8.
    TrimState trim{0, model.clips[0], model.clips[0]};
    trim.after.duration = 1.5;
    trim.after.sourceIn = 0.5;
    model.clips[0] = trim.after;
    model.clips[2].start = 2.5; // the follower on the trimmed clip's track
    stack.push(new RippleShiftCommand(&model, {trim}, {{2, 3.0, 2.5}}));
    QCOMPARE(idsInOrder(model), (QList<int>{1, 2, 3}));

    stack.push(new DeleteCommand(&model, {2}, false));
    QCOMPARE(idsInOrder(model), (QList<int>{1, 2}));
    stack.undo();
    QCOMPARE(idsInOrder(model), (QList<int>{1, 3, 2}));
    // Position 2 now holds clip 2, so a redo that went by the stored position would remove the
    // wrong clip.
    stack.redo();
    QCOMPARE(idsInOrder(model), (QList<int>{1, 2}));
    stack.undo();
    // This undoes the trim while clip 3 no longer stands at the position 2 recorded for it. Its
    // start must still return to 3.0.
    stack.undo();
    QCOMPARE(model.findClip(3)->start, 3.0);
    QCOMPARE(model.clips.size(), 3);
}

void TestDeleteSplitCommands::splitHalves_data() {
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("sourceIn");
    QTest::addColumn<double>("rightSourceIn");
    // The cut at 13 lies 3 s into the clip, so the right half starts 3 * speed further into the
    // source: 4 + 3 * 2 = 10, and in reverse 40 - 3 * 2 = 34. A speed of 0.00005 is taken as 1 for
    // this sum, giving 4 + 3 = 7.
    QTest::newRow("speed 2") << 2.0 << 4.0 << 10.0;
    QTest::newRow("reversed at speed 2") << -2.0 << 40.0 << 34.0;
    QTest::newRow("near-zero speed counts as 1") << 0.00005 << 4.0 << 7.0;
}

void TestDeleteSplitCommands::splitHalves() {
    QFETCH(double, speed);
    QFETCH(double, sourceIn);
    Clip clip = selected(videoClip(5, 10, 10));
    clip.speed = speed;
    clip.sourceIn = sourceIn;
    clip.fadeIn = 0.5;
    clip.fadeOut = 0.7;
    clip.inTransition.type = ClipTransition::Crossfade;
    clip.outTransition.type = ClipTransition::DipToBlack;
    clip.outTransition.duration = 0.4;
    clip.thumbnail = QImage(2, 2, QImage::Format_RGB32);
    clip.thumbnailReady = true;
    TimelineModel model = modelWith({clip});
    // A start value well away from the existing id 5 makes the new half easy to tell apart.
    model.nextClipId = 30;

    QUndoStack stack;
    stack.push(new SplitCommand(&model, 13.0));
    QCOMPARE(idsInOrder(model), (QList<int>{5, 30}));
    QCOMPARE(model.nextClipId, 31);
    // Both references point into the model's list, so all reads through them come before undo()
    // changes it.
    const Clip& left = model.clips[0];
    QCOMPARE(left.start, 10.0);
    QCOMPARE(left.duration, 3.0);
    QCOMPARE(left.sourceIn, sourceIn);
    QCOMPARE(left.fadeIn, 0.5);
    QCOMPARE(left.fadeOut, 0.0);
    QCOMPARE(left.inTransition.type, int(ClipTransition::Crossfade));
    QCOMPARE(left.outTransition.type, int(ClipTransition::None));
    // At the cut the transition's type is cleared, but its duration is kept.
    QCOMPARE(left.outTransition.duration, 0.4);
    QVERIFY(!left.selected);
    QVERIFY(left.thumbnailReady);
    const Clip& right = model.clips[1];
    QCOMPARE(right.start, 13.0);
    QCOMPARE(right.duration, 7.0);
    QTEST(right.sourceIn, "rightSourceIn");
    // The near-zero speed counts as 1 just for the source position; the stored value is not
    // changed.
    QCOMPARE(right.speed, speed);
    QCOMPARE(right.fadeIn, 0.0);
    QCOMPARE(right.fadeOut, 0.7);
    QCOMPARE(right.inTransition.type, int(ClipTransition::None));
    QCOMPARE(right.outTransition.type, int(ClipTransition::DipToBlack));
    QVERIFY(right.selected);
    QVERIFY(right.thumbnail.isNull());
    QVERIFY(!right.thumbnailReady);
    QCOMPARE(model.duration, 20.0);

    stack.undo();
    QCOMPARE(model.clips, QList<Clip>{clip});
    // Undo does not take the id back. The counter stays at 31, so a later clip cannot get id 30,
    // which redo needs again for the right half.
    QCOMPARE(model.nextClipId, 31);
    stack.redo();
    QCOMPARE(idsInOrder(model), (QList<int>{5, 30})); // the same new id again
}

// The clip spans 10-20, and both halves must be longer than 0.02 s. A cut at 10.015 would leave
// 0.015 s on the left, so nothing is cut; 10.025 leaves 0.025 s and is allowed.
void TestDeleteSplitCommands::splitMargins_data() {
    QTest::addColumn<double>("time");
    QTest::addColumn<bool>("cuts");
    QTest::newRow("10.01 s, too near the start") << 10.01 << false;
    QTest::newRow("19.99 s, too near the end") << 19.99 << false;
    QTest::newRow("10.015 s, within 0.02 s of the start") << 10.015 << false;
    QTest::newRow("19.985 s, within 0.02 s of the end") << 19.985 << false;
    QTest::newRow("10.025 s, just past the margin") << 10.025 << true;
    QTest::newRow("19.975 s, just before the margin") << 19.975 << true;
    QTest::newRow("10.03 s") << 10.03 << true;
    QTest::newRow("19.97 s") << 19.97 << true;
    QTest::newRow("outside the clip") << 25.0 << false;
}

void TestDeleteSplitCommands::splitMargins() {
    QFETCH(double, time);
    QFETCH(bool, cuts);
    // The margin must hold both for a selected clip and when nothing is selected and the command
    // looks at the clips on all tracks.
    for (bool isSelected : {false, true}) {
        Clip clip = videoClip(1, 10, 10);
        clip.selected = isSelected;
        TimelineModel model = modelWith({clip});
        QUndoStack stack;
        stack.push(new SplitCommand(&model, time));
        QCOMPARE(model.clips.size(), cuts ? 2 : 1);
        if (cuts) {
            QVERIFY(model.clips[0].duration > 0.02);
            QVERIFY(model.clips[1].duration > 0.02);
        }
    }
}

void TestDeleteSplitCommands::splitDeselectsSelectedClipsBeforeTheCut() {
    // Clip 1 ends exactly at the cut and is not divided, yet it loses its selection like the left
    // half of clip 2. After the split the selection is just the new right half, clip 3.
    TimelineModel model = modelWith({selected(videoClip(1, 0, 5)), selected(videoClip(2, 3, 6, 1))}, 2);
    const TimelineModel initial = model;
    QUndoStack stack;
    stack.push(new SplitCommand(&model, 5.0));
    QCOMPARE(model.clips.size(), 3);
    QVERIFY(!model.findClip(1)->selected);
    QCOMPARE(model.findClip(1)->duration, 5.0);
    QVERIFY(!model.findClip(2)->selected);
    QCOMPARE(model.findClip(2)->duration, 2.0);
    QVERIFY(model.findClip(3)->selected);
    stack.undo();
    QCOMPARE(model.nextClipId, 4); // the right half's id stays handed out
    // The counter is 4 here and was 3 in initial, so this comparison has to be the one that leaves
    // it out, hence false.
    QVERIFY2(differences(model, initial, false).isEmpty(),
             qPrintable(differences(model, initial, false).join('\n')));
    QVERIFY(model.findClip(1)->selected);
}

void TestDeleteSplitCommands::splitWithoutSelectionCutsEveryTrack() {
    // Only clips 1 (0-10) and 2 (4-6) span the cut at 5, so five clips become seven. Clip 5 starts
    // at 6 and is not touched.
    TimelineModel model = modelWith({videoClip(1, 0, 10), videoClip(2, 4, 2, 1), audioClip(3, 1, 3),
                                     audioClip(4, 5.01, 3), videoClip(5, 6, 1)},
                                    2, 1);
    QUndoStack stack;
    stack.push(new SplitCommand(&model, 5.0));
    QCOMPARE(model.clips.size(), 7);
    for (int original : {1, 2}) {
        QCOMPARE(model.findClip(original)->end(), 5.0);
        QVERIFY(!model.findClip(original)->selected);
    }
    for (const Clip& clip : std::as_const(model.clips)) {
        // Ids above 5 belong to the new right halves, since the originals use 1 to 5.
        if (clip.id > 5) {
            QCOMPARE(clip.start, 5.0);
            QVERIFY(clip.selected);
        }
    }
    QCOMPARE(model.findClip(3)->duration, 3.0); // ends before the cut
    QCOMPARE(model.findClip(4)->start, 5.01);   // starts within the margin
}

void TestDeleteSplitCommands::splitRenumbersLinkGroups_data() {
    QTest::addColumn<QList<Clip>>("clips");
    QTest::addColumn<LinksById>("leftLinks");   // id -> link after the split
    QTest::addColumn<QList<int>>("rightLinks"); // links of the right halves, by ascending id
    QTest::addColumn<int>("nextLinkId");

    // The model's nextLinkId is 10; later positions are cut first.
    QTest::newRow("linked pair, one selected")
        << QList<Clip>{selected(videoClip(1, 0, 4, 0, 3)), audioClip(2, 0, 4, 0, 3)}
        << LinksById{{1, 3}, {2, 3}} << QList<int>{10, 10} << 11;
    // Positions are cut from the last to the first: clips 4 and 3 give ids 20 and 21 with link 10,
    // then clips 2 and 1 give 22 and 23 with link 11. The left halves keep links 3 and 7, so left
    // and right become separate groups.
    QTest::newRow("two groups at once")
        << QList<Clip>{selected(videoClip(1, 0, 4, 0, 3)), audioClip(2, 0, 4, 0, 3),
                       selected(videoClip(3, 1, 4, 1, 7)), audioClip(4, 1, 4, 1, 7)}
        << LinksById{{1, 3}, {2, 3}, {3, 7}, {4, 7}} << QList<int>{10, 10, 11, 11} << 12;
    QTest::newRow("unlinked stays unlinked")
        << QList<Clip>{selected(videoClip(1, 0, 4))} << LinksById{{1, 0}} << QList<int>{0} << 10;
    // Clip 2 ends at 1, before the cut at 2. The right half of clip 1 still gets the new link 10,
    // although no other clip shares it.
    QTest::newRow("partner not spanning the cut is left alone")
        << QList<Clip>{selected(videoClip(1, 0, 4, 0, 3)), audioClip(2, 0, 1, 0, 3)}
        << LinksById{{1, 3}, {2, 3}} << QList<int>{10} << 11;
}

void TestDeleteSplitCommands::splitRenumbersLinkGroups() {
    QFETCH(QList<Clip>, clips);
    QFETCH(LinksById, leftLinks);
    QFETCH(QList<int>, rightLinks);
    TimelineModel model = modelWith(clips, 2, 2);
    // The originals have ids below 20, which lets the loop below sort left halves from right ones
    // by id.
    model.nextClipId = 20;
    model.nextLinkId = 10;
    QUndoStack stack;
    stack.push(new SplitCommand(&model, 2.0));
    LinksById actualLeft;
    LinksById rightById;
    for (const Clip& clip : std::as_const(model.clips)) {
        if (clip.id < 20)
            actualLeft.insert(clip.id, clip.linkId);
        else
            rightById.insert(clip.id, clip.linkId);
    }
    QCOMPARE(actualLeft, leftLinks);
    // values() lists a QMap by ascending key, here the order in which the ids were handed out.
    QCOMPARE(rightById.values(), rightLinks);
    QTEST(model.nextLinkId, "nextLinkId");
}

void TestDeleteSplitCommands::splitHandsOutIdsInDescendingPositionOrder() {
    TimelineModel model = modelWith({videoClip(1, 0, 4), audioClip(2, 1, 4)});
    model.nextClipId = 50;
    // The command is built without a stack so that the counter can be read between construction
    // and the first redo().
    SplitCommand split(&model, 2.0);
    QCOMPARE(model.nextClipId, 52); // handed out when built, before any redo
    split.redo();
    QCOMPARE(model.nextClipId, 52);
    const Clip* rightOfSecond = nullptr;
    for (const Clip& clip : std::as_const(model.clips)) {
        if (clip.id >= 50 && clip.type == ClipType::Audio)
            rightOfSecond = &clip;
    }
    QVERIFY(rightOfSecond);
    // The audio clip stands at position 1 and is cut first, so its right half gets 50 and the
    // video's gets 51.
    QCOMPARE(rightOfSecond->id, 50);
}

void TestDeleteSplitCommands::splitKeepsKeysOnTheirContent() {
    Clip clip = videoClip(1, 10, 10);
    clip.posX.keyframed = true;
    // Key times count from the clip's start. The right half starts 3 s later, so its keys move
    // back by 3 to stay on the same content: 5 becomes 2, and in the effect 4 becomes 1 and 6
    // becomes 3.
    clip.posX.keys = {{5.0, 100.0}};
    ClipEffect effect;
    effect.type = EffectType::Warp;
    effect.warpAmount.keys = {{4.0, 1.0}};
    effect.customParams.insert(QStringLiteral("gain"), AnimatableProperty(0.0));
    effect.customParams[QStringLiteral("gain")].keys = {{6.0, 2.0}};
    clip.effects.append(effect);
    TimelineModel model = modelWith({clip});
    QUndoStack stack;
    stack.push(new SplitCommand(&model, 13.0));
    // The left half keeps its key at 5.0 even though it now lasts just 3 s.
    QCOMPARE(model.clips[0].posX.keys, (QMap<double, double>{{5.0, 100.0}}));
    QCOMPARE(model.clips[1].posX.keys, (QMap<double, double>{{2.0, 100.0}}));
    QCOMPARE(model.clips[1].effects[0].warpAmount.keys, (QMap<double, double>{{1.0, 1.0}}));
    QCOMPARE(model.clips[1].effects[0].customParams[QStringLiteral("gain")].keys,
             (QMap<double, double>{{3.0, 2.0}}));
}

void TestDeleteSplitCommands::splitWithNothingToDoIsAnEmptyEntry() {
    TimelineModel model = modelWith({videoClip(1, 4, 1), videoClip(2, 0, 2)}); // out of order on purpose
    const QList<Clip> before = model.clips;
    // At 3.0 there is a hole between clip 2 (0-2) and clip 1 (4-5), so nothing can be cut. The
    // stack owns the command once it is pushed, so changesAnything() is asked before that.
    auto* split = new SplitCommand(&model, 3.0);
    QVERIFY(!split->changesAnything());
    QUndoStack stack;
    stack.push(split);
    QCOMPARE(stack.count(), 1);
    // Unlike the empty delete above, a split with nothing to cut leaves the list order as it was,
    // though the stack still counts one entry.
    QCOMPARE(model.clips, before); // not even sorted
    stack.undo();
    QCOMPARE(model.clips, before);
    QCOMPARE(model.nextClipId, 3);
}

// A main without a GUI application is enough: QImage, used for the thumbnail, does not need one.
QTEST_GUILESS_MAIN(TestDeleteSplitCommands)
#include "tst_deletesplitcommands.moc"
