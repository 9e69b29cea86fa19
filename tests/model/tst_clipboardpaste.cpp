/*
 * Checks copying the selected clips and pasting them into the same or another project.
 * copySelection() takes a snapshot in which each clip has its offset from the earliest one and the
 * media entries it refers to. place() then prepares the target: it picks or appends tracks,
 * matches or adds media, hands out ids and clears the old selection, but it returns the new clips
 * without inserting them. AddClipsCommand does the inserting once it is pushed on an undo stack.
 * Undo therefore removes the clips, while tracks appended by place() stay.
 */
#include "CommandTestSupport.h"

#include "model/AddClipsCommand.h"
#include "model/ClipboardPaste.h"

#include <QUndoStack>
#include <QtTest>

using namespace CommandTestSupport;

using TrackById = QMap<int, int>;

class TestClipboardPaste : public QObject {
    Q_OBJECT

private slots:
    void copyKeepsOffsetsAndMedia();
    void copyWithoutSelectionIsEmpty();
    void pasteKeepsRelativeTiming();
    void pasteHandsOutFreshIdsAndSelection();
    void linkedPairPastedTwiceGetsTwoNewLinks();
    void separateLinkGroupsStaySeparate();
    void groupsLandOnFreeTracks_data();
    void groupsLandOnFreeTracks();
    void pasteAppendsMissingTrackKind();
    void undoKeepsAppendedTracks();
    void pasteIntoAnotherProjectFindsMediaByPath();
    void pasteIntoAnotherProjectAddsMissingMedia();
    void referenceWithoutEntryBecomesNoMedia();
};

// The name is the part after the last slash, so "/m/a.mp4" gives "a.mp4". Without a slash
// lastIndexOf() returns -1 and the whole path is used.
static MediaSource mediaEntry(int id, const QString& path) {
    MediaSource m;
    m.id = id;
    m.path = path;
    m.name = path.mid(path.lastIndexOf('/') + 1);
    m.duration = 30.0;
    return m;
}

// Replaces the media id 1 that the clip builders give to every clip.
static Clip withMedia(Clip clip, int mediaId) {
    clip.mediaId = mediaId;
    return clip;
}

// A model holding the clips and the media entries, with counters past them.
static TimelineModel projectWith(const QList<Clip>& clips, const QList<MediaSource>& media, int videoTracks = 1,
                                 int audioTracks = 1) {
    // modelWith() knows nothing of media, so the media counter is raised in the loop below. With
    // entries 1 and 2 it ends at 3 or higher.
    TimelineModel model = modelWith(clips, videoTracks, audioTracks);
    for (const MediaSource& m : media) {
        model.media.insert(m.id, m);
        model.nextMediaId = std::max(model.nextMediaId, m.id + 1);
    }
    return model;
}

void TestClipboardPaste::copyKeepsOffsetsAndMedia() {
    const TimelineModel model = projectWith({videoClip(1, 0, 2), selected(videoClip(2, 12, 2)),
                                             withMedia(selected(audioClip(3, 15, 2)), 2)},
                                            {mediaEntry(1, "/m/a.mp4"), mediaEntry(2, "/m/b.wav")});
    // Clip 1 is not selected, so it is neither copied nor used as the origin. Offsets count from
    // the earliest selected start, 12, which gives 12 - 12 = 0 and 15 - 12 = 3.
    const QList<ClipboardClip> copied = ClipboardPaste::copySelection(model);
    QCOMPARE(copied.size(), 2);
    QCOMPARE(copied[0].clip, model.clips[1]);
    QCOMPARE(copied[0].offset, 0.0);
    QCOMPARE(copied[1].offset, 3.0);
    // A copied clip carries just the entry it uses, not the whole media table of the project.
    QCOMPARE(copied[0].media.keys(), QList<int>{1});
    QCOMPARE(copied[1].media.value(2).path, QStringLiteral("/m/b.wav"));
}

void TestClipboardPaste::copyWithoutSelectionIsEmpty() {
    // The model does hold a clip, so the empty result comes from the missing selection and not
    // from an empty timeline.
    const TimelineModel model = modelWith({videoClip(1, 0, 2)});
    QVERIFY(ClipboardPaste::copySelection(model).isEmpty());
}

void TestClipboardPaste::pasteKeepsRelativeTiming() {
    TimelineModel model = projectWith({selected(videoClip(1, 12, 2)), selected(videoClip(2, 15, 2))},
                                      {mediaEntry(1, "/m/a.mp4")});
    const QList<ClipboardClip> copied = ClipboardPaste::copySelection(model);
    // Each start is the paste time plus the offset: 40 + 0 and 40 + 3. The gap of one second
    // between the clips is kept.
    const ClipboardPaste::Placement placement = ClipboardPaste::place(model, copied, 40.0);
    QCOMPARE(placement.clips.size(), 2);
    QCOMPARE(placement.clips[0].start, 40.0);
    QCOMPARE(placement.clips[1].start, 43.0);
    // Free over 40..45 in the same project: the same track.
    QCOMPARE(placement.clips[0].track, 0);
    QCOMPARE(placement.clips[1].track, 0);
    // Pasting into the project of origin finds the media entry again and adds no second one.
    QVERIFY(placement.addedMediaIds.isEmpty());
    QCOMPARE(placement.clips[0].mediaId, 1);
}

void TestClipboardPaste::pasteHandsOutFreshIdsAndSelection() {
    Clip source = selected(videoClip(5, 0, 2));
    // Gives the source a finished thumbnail, so the checks below can tell that the pasted clip
    // starts without one while ordinary settings such as the fade are kept.
    source.thumbnail = QImage(4, 4, QImage::Format_RGB32);
    source.thumbnailReady = true;
    source.fadeIn = 0.5;
    // The two clips overlap in time, 0 to 2 and 1 to 3, so they sit on separate tracks.
    TimelineModel model = projectWith({source, selected(videoClip(6, 1, 2, 1))}, {mediaEntry(1, "/m/a.mp4")}, 2);
    const QList<ClipboardClip> copied = ClipboardPaste::copySelection(model);
    const ClipboardPaste::Placement placement = ClipboardPaste::place(model, copied, 10.0);
    // Ids 5 and 6 are taken, so the paste gets 7 and 8. The counter already stands at 9 although
    // no clip has been inserted yet; ids are used up by place() itself.
    QCOMPARE(placement.clips[0].id, 7);
    QCOMPARE(placement.clips[1].id, 8);
    QCOMPARE(model.nextClipId, 9);
    for (const Clip& clip : placement.clips) {
        QVERIFY(clip.selected);
        QVERIFY(!clip.thumbnailReady);
        QVERIFY(clip.thumbnail.isNull());
    }
    QCOMPARE(placement.clips[0].fadeIn, 0.5);
    // Placing clears the selection in the model, which leaves the pasted clips as the selected
    // ones once they are added.
    for (const Clip& clip : model.clips)
        QVERIFY(!clip.selected);
}

void TestClipboardPaste::linkedPairPastedTwiceGetsTwoNewLinks() {
    // Clips 1 and 2 form a pair through link 3; clip 3 has no link and must not gain one.
    TimelineModel model = projectWith({selected(videoClip(1, 0, 4, 0, 3)), selected(audioClip(2, 0, 4, 0, 3)),
                                       selected(videoClip(3, 5, 1))},
                                      {mediaEntry(1, "/m/a.mp4")});
    const QList<ClipboardClip> copied = ClipboardPaste::copySelection(model);
    QUndoStack stack;
    QList<int> links;
    // The same copied list is pasted twice, so the second round must not reuse link ids from the
    // first.
    for (double at : {20.0, 30.0}) {
        const ClipboardPaste::Placement placement = ClipboardPaste::place(model, copied, at);
        QCOMPARE(placement.clips[0].linkId, placement.clips[1].linkId);
        QCOMPARE(placement.clips[2].linkId, 0);
        links.append(placement.clips[0].linkId);
        // Pushing runs the command at once, so the first paste is in the model before the second
        // is placed. The stack owns the command and deletes it.
        stack.push(new AddClipsCommand(&model, placement.clips));
    }
    QVERIFY(links[0] != 3);
    QVERIFY(links[1] != 3);
    QVERIFY(links[0] != links[1]);
    // The counter ends one past the highest link handed out, ready for the next group.
    QCOMPARE(model.nextLinkId, std::max(links[0], links[1]) + 1);
}

void TestClipboardPaste::separateLinkGroupsStaySeparate() {
    // Two linked pairs, link 3 at time 0 and link 4 at time 5, are copied together and must not
    // merge into one.
    TimelineModel model = projectWith({selected(videoClip(1, 0, 4, 0, 3)), selected(audioClip(2, 0, 4, 0, 3)),
                                       selected(videoClip(3, 5, 1, 0, 4)), selected(audioClip(4, 5, 1, 0, 4))},
                                      {mediaEntry(1, "/m/a.mp4")});
    const ClipboardPaste::Placement placement =
        ClipboardPaste::place(model, ClipboardPaste::copySelection(model), 20.0);
    QCOMPARE(placement.clips.size(), 4);
    QMap<int, int> linkOfOld; // old clip start (0 or 5) to its new link
    for (const Clip& clip : placement.clips) {
        // The new link may be neither 0, which would mean unlinked, nor one of the old numbers,
        // which would tie the paste to its originals.
        QVERIFY(clip.linkId != 0 && clip.linkId != 3 && clip.linkId != 4);
        // Pasted at 20, the pairs start at 20 and 25, so 24 tells them apart. The numbers 0 and 5
        // name the groups by their old start.
        const int group = clip.start < 24.0 ? 0 : 5;
        // The first clip of a group records the link, and its partner must then match it.
        if (linkOfOld.contains(group))
            QCOMPARE(clip.linkId, linkOfOld.value(group));
        linkOfOld.insert(group, clip.linkId);
    }
    QCOMPARE(linkOfOld.size(), 2);
    QVERIFY(linkOfOld.value(0) != linkOfOld.value(5));
}

void TestClipboardPaste::groupsLandOnFreeTracks_data() {
    QTest::addColumn<bool>("track3Busy");
    QTest::addColumn<TrackById>("expectedTracks");
    QTest::addColumn<int>("videoTracksAfter");
    // Copied: clip 1 on track 1 and clip 2 on track 3, pasted at 100.
    QTest::newRow("onto the free tracks 2 and 3") << false << TrackById{{1, 2}, {2, 3}} << 4;
    QTest::newRow("the second group onto a new track 4") << true << TrackById{{1, 2}, {2, 4}} << 5;
}

void TestClipboardPaste::groupsLandOnFreeTracks() {
    QFETCH(bool, track3Busy);
    QFETCH(TrackById, expectedTracks);
    // Pasted at 100, clip 1 covers 100 to 105 and clip 2 covers 102 to 107. Clip 10 blocks track 0
    // from 98 to 118 and clip 11 blocks track 1 from 104 to 106, so clip 1 moves from its own
    // track 1 to the free track 2.
    QList<Clip> clips = {selected(videoClip(1, 0, 5, 1)), selected(videoClip(2, 2, 5, 3)),
                         videoClip(10, 98, 20, 0), videoClip(11, 104, 2, 1)};
    // Covers 106.5 to 107.5 on track 3. The half second of overlap with clip 2 is enough to rule
    // the track out, and a fifth track is appended.
    if (track3Busy)
        clips.append(videoClip(12, 106.5, 1, 3));
    TimelineModel model = projectWith(clips, {mediaEntry(1, "/m/a.mp4")}, 4);
    const QList<ClipboardClip> copied = ClipboardPaste::copySelection(model);
    // Runs after the copy, so the offsets are already fixed. The originals move to 200 and 202,
    // well past the pasted range.
    for (Clip& clip : model.clips)
        clip.start += clip.selected ? 200.0 : 0.0; // out of the way of the paste
    const ClipboardPaste::Placement placement = ClipboardPaste::place(model, copied, 100.0);
    TrackById tracks;
    // Relies on the placement listing its clips in the order of the copied list, so that equal
    // indexes belong together.
    for (int i = 0; i < placement.clips.size(); ++i)
        tracks.insert(copied[i].clip.id, placement.clips[i].track);
    QCOMPARE(tracks, expectedTracks);
    QFETCH(int, videoTracksAfter);
    QCOMPARE(model.videoTracks.size(), videoTracksAfter);
}

void TestClipboardPaste::pasteAppendsMissingTrackKind() {
    TimelineModel model = projectWith({selected(videoClip(1, 0, 4, 0, 1)), selected(audioClip(2, 0, 4, 0, 1))},
                                      {mediaEntry(1, "/m/a.mp4")});
    const QList<ClipboardClip> copied = ClipboardPaste::copySelection(model);
    // The clips were copied by value, so the snapshot survives this. Track 0 is now free for the
    // video clip, and the audio clip has no track to go to.
    model.clips.clear();
    model.audioTracks.clear();
    const ClipboardPaste::Placement placement = ClipboardPaste::place(model, copied, 0.0);
    QCOMPARE(model.audioTracks.size(), 1);
    // The appended track has default state, nothing carried over from the removed one.
    QCOMPARE(model.audioTracks[0], TimelineModel::TrackState{});
    QCOMPARE(placement.clips[1].track, 0);
    QCOMPARE(placement.clips[0].track, 0);
}

void TestClipboardPaste::undoKeepsAppendedTracks() {
    TimelineModel model =
        projectWith({selected(videoClip(1, 0, 10)), selected(videoClip(2, 0, 10, 1))}, {mediaEntry(1, "/m/a.mp4")}, 2);
    const QList<ClipboardClip> copied = ClipboardPaste::copySelection(model);
    QUndoStack stack;
    // Pasting at 5 puts both clips over 5 to 15, which collides with the originals over 0 to 10 on
    // tracks 0 and 1. Two tracks are appended by place() before the command is even built, so they
    // are not part of what undo takes back.
    stack.push(new AddClipsCommand(&model, ClipboardPaste::place(model, copied, 5.0).clips));
    QCOMPARE(model.videoTracks.size(), 4);
    QCOMPARE(model.clips.size(), 4);
    stack.undo();
    QCOMPARE(idsInOrder(model), (QList<int>{1, 2}));
    QCOMPARE(model.videoTracks.size(), 4);
}

// The other project uses id 1 for another file: the paste must find its own
// file by path.
void TestClipboardPaste::pasteIntoAnotherProjectFindsMediaByPath() {
    const TimelineModel first = projectWith({withMedia(selected(videoClip(1, 0, 4)), 1)},
                                            {mediaEntry(1, "/m/cat.mp4"), mediaEntry(2, "/m/dog.png")});
    // The model is const, so the clip is edited as a copy and put into a second model. It then
    // refers to media twice: by its own media id and by an image parameter of an effect.
    Clip withImage = first.clips[0];
    ClipEffect effect;
    effect.imageParams.insert(QStringLiteral("overlay"), 2);
    withImage.effects.append(effect);
    TimelineModel source = first;
    source.clips[0] = withImage;
    const QList<ClipboardClip> copied = ClipboardPaste::copySelection(source);

    // Ids 1 and 2 exist here too but name other files. Going by path, the clip must change from 1
    // to 3 and the overlay image from 2 to 4, with no new entry.
    TimelineModel second = projectWith({}, {mediaEntry(1, "/m/other.mp4"), mediaEntry(2, "/m/cow.png"),
                                            mediaEntry(3, "/m/cat.mp4"), mediaEntry(4, "/m/dog.png")});
    const ClipboardPaste::Placement placement = ClipboardPaste::place(second, copied, 0.0);
    QCOMPARE(placement.clips[0].mediaId, 3);
    QCOMPARE(placement.clips[0].effects[0].imageParams.value(QStringLiteral("overlay")), 4);
    QVERIFY(placement.addedMediaIds.isEmpty());
    QCOMPARE(second.media.size(), 4);
}

void TestClipboardPaste::pasteIntoAnotherProjectAddsMissingMedia() {
    // The fields set here let the checks below tell what is carried into the new project from what
    // is reset.
    MediaSource cat = mediaEntry(1, "/m/cat.mp4");
    cat.width = 640;
    cat.height = 360;
    cat.hasAudio = false;
    cat.fps = 25.0;
    cat.folder = QStringLiteral("Animals");
    cat.thumbnailReady = true;
    cat.waveformReady = true;
    // Both clips use the same file, so the paste must add one entry and point both at it.
    TimelineModel first = projectWith({withMedia(selected(videoClip(1, 0, 4)), 1),
                                       withMedia(selected(videoClip(2, 5, 4, 1)), 1)},
                                      {cat}, 2);
    // The folder exists in the source project alone, which is why the added entry ends up without
    // one.
    first.binFolders = {QStringLiteral("Animals")};
    const QList<ClipboardClip> copied = ClipboardPaste::copySelection(first);

    TimelineModel second = projectWith({}, {mediaEntry(1, "/m/other.mp4")});
    const ClipboardPaste::Placement placement = ClipboardPaste::place(second, copied, 0.0);
    // Id 1 is taken in the target, so the new entry gets 2 and the media counter moves on to 3.
    QCOMPARE(placement.addedMediaIds, QList<int>{2});
    QCOMPARE(placement.clips[0].mediaId, 2);
    QCOMPARE(placement.clips[1].mediaId, 2);
    const MediaSource* added = second.findMedia(2);
    // Stops the test here if the entry is missing, before the pointer is used.
    QVERIFY(added);
    QCOMPARE(added->path, QStringLiteral("/m/cat.mp4"));
    QCOMPARE(added->width, 640);
    QCOMPARE(added->hasAudio, false);
    QCOMPARE(added->fps, 25.0);
    QCOMPARE(added->duration, 30.0);
    // No such folder in this project; the workers' results are made anew.
    QVERIFY(added->folder.isEmpty());
    QVERIFY(!added->thumbnailReady);
    QVERIFY(!added->waveformReady);
    QCOMPARE(second.nextMediaId, 3);
}

void TestClipboardPaste::referenceWithoutEntryBecomesNoMedia() {
    // Clip 1 refers to media 9, but the project has no such entry, so the copy carries no path to
    // search by.
    TimelineModel first = projectWith({withMedia(selected(videoClip(1, 0, 4)), 9)}, {});
    const QList<ClipboardClip> copied = ClipboardPaste::copySelection(first);
    // The target has an unrelated file under id 9. Keeping the number would show that file, so the
    // pasted clip must get -1 instead.
    TimelineModel second = projectWith({}, {mediaEntry(9, "/m/unrelated.mp4")});
    QCOMPARE(ClipboardPaste::place(second, copied, 0.0).clips[0].mediaId, -1);
}

// Creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestClipboardPaste)
#include "tst_clipboardpaste.moc"
