/*
 * Checks TimelineModel on its own, with no undo commands involved. The cases cover what addMedia
 * derives from a path and a duration, removal of clips by position, the list of clip edges, the
 * sort and total length made by finishEdit, lookups of absent things, and the reset for a new
 * project. Each case builds its own model, often by assigning the public lists directly. Such
 * direct edits leave the stored duration stale until updateDuration or finishEdit runs.
 */
#include "model/TimelineModel.h"

#include <QtTest>

class TestTimelineModel : public QObject {
    Q_OBJECT

private slots:
    void addMediaKinds_data();
    void addMediaKinds();
    void addMediaSamePathSameId();
    void removeClips_data();
    void removeClips();
    void boundaries_data();
    void boundaries();
    void durationAndSort();
    void lookupsNeverInsert();
    void resetForNewProject();
};

void TestTimelineModel::addMediaKinds_data() {
    // The kind follows from the file extension without regard to case. "duration" is what the
    // caller passes in and "expectedDuration" what the model stores.
    QTest::addColumn<QString>("path");
    QTest::addColumn<double>("duration");
    QTest::addColumn<bool>("isImage");
    QTest::addColumn<bool>("isGif");
    QTest::addColumn<bool>("hasVideo");
    QTest::addColumn<bool>("hasAudio");
    QTest::addColumn<double>("expectedDuration");
    QTest::addColumn<QString>("name");

    // A picture that arrives without a usable duration is given 5 seconds.
    QTest::newRow("upper-case JPG, no duration") << "/m/Photo.JPG" << 0.0 << true << false << true << false
                                                 << 5.0 << "Photo.JPG";
    QTest::newRow("still keeps a real duration") << "/m/Photo.JPG" << 2.0 << true << false << true << false
                                                 << 2.0 << "Photo.JPG";
    // Exactly 0.001 still counts as no duration; the next row, 0.0011, is kept. The comparison at
    // the threshold must stay as it is for both rows to pass.
    QTest::newRow("png at the threshold") << "/a/b.png" << 0.001 << true << false << true << false << 5.0
                                          << "b.png";
    QTest::newRow("jpeg just above threshold") << "x.jpeg" << 0.0011 << true << false << true << false
                                               << 0.0011 << "x.jpeg";
    // A GIF is not flagged as an image, yet it gets the same 5 seconds as a still.
    QTest::newRow("GIF tiny duration") << "/m/anim.GIF" << 0.0005 << false << true << true << false << 5.0
                                       << "anim.GIF";
    QTest::newRow("flac is sound only") << "/m/song.flac" << 3.0 << false << false << false << true << 3.0
                                        << "song.flac";
    // The 5-second default is for pictures only: a sound file with duration 0 keeps 0.
    QTest::newRow("M4A is sound only") << "/m/v.M4A" << 0.0 << false << false << false << true << 0.0
                                       << "v.M4A";
    QTest::newRow("mp4 picture and sound") << "/m/clip.mp4" << 4.0 << false << false << true << true << 4.0
                                           << "clip.mp4";
    // Without a known extension the source is taken to have both picture and sound.
    QTest::newRow("no extension") << "/m/noext" << 1.0 << false << false << true << true << 1.0 << "noext";
    // The name is whatever follows the last slash, for generated sources as well as files.
    QTest::newRow("generated colour") << "quillet://color/#ff00ff00" << 5.0 << false << false << true << true
                                      << 5.0 << "#ff00ff00";
}

void TestTimelineModel::addMediaKinds() {
    QFETCH(QString, path);
    QFETCH(double, duration);
    TimelineModel model;
    const int id = model.addMedia(path, duration);
    QCOMPARE(id, 1);
    // The new id is the counter's old value, and the counter then moves on by one.
    QCOMPARE(model.nextMediaId, 2);
    const MediaSource* m = model.findMedia(id);
    QVERIFY(m);
    QCOMPARE(m->id, id);
    QCOMPARE(m->path, path);
    // QTEST looks up the expected column by its name, which is why only the inputs are fetched
    // above.
    QTEST(m->name, "name");
    QTEST(m->isImage, "isImage");
    QTEST(m->isGif, "isGif");
    QTEST(m->hasVideo, "hasVideo");
    QTEST(m->hasAudio, "hasAudio");
    QTEST(m->duration, "expectedDuration");
}

void TestTimelineModel::addMediaSamePathSameId() {
    TimelineModel model;
    const int a = model.addMedia("/m/a.mp4", 3.0);
    const int b = model.addMedia("/m/b.mp4", 2.0);
    // Adding a known path returns its id and changes nothing else: the 99.0 is ignored, and after
    // two real additions the counter stands at 3.
    QCOMPARE(model.addMedia("/m/a.mp4", 99.0), a);
    QCOMPARE(model.nextMediaId, 3);
    QCOMPARE(model.media.value(a).duration, 3.0);
    // Paths are compared with case, unlike extensions, so this is a third source.
    const int upper = model.addMedia("/m/A.mp4", 1.0);
    QVERIFY(upper != a && upper != b);
    QCOMPARE(model.media.size(), 3);
}

static Clip clipAt(int id, double start, double duration) {
    Clip c;
    c.id = id;
    c.start = start;
    c.duration = duration;
    return c;
}

void TestTimelineModel::removeClips_data() {
    // Indices are positions in the clip list. The ids run from 1 to 3 at positions 0 to 2, so
    // position 0 holds id 1.
    QTest::addColumn<QList<int>>("indices");
    QTest::addColumn<QList<int>>("remainingIds");
    QTest::newRow("first and last") << QList<int>{0, 2} << QList<int>{2};
    // Removing position 0 first would move the last clip from 2 to 1, and a later removal at 2
    // would miss it. The order of the given list must not matter.
    QTest::newRow("unsorted list") << QList<int>{2, 0} << QList<int>{2};
    QTest::newRow("out of range only") << QList<int>{5, -1} << QList<int>{1, 2, 3};
    QTest::newRow("empty") << QList<int>{} << QList<int>{1, 2, 3};
    // Position 3 is one past the end and is skipped, while the valid 1 still removes id 2.
    QTest::newRow("middle and invalid") << QList<int>{1, 3} << QList<int>{1, 3};
}

void TestTimelineModel::removeClips() {
    QFETCH(QList<int>, indices);
    QFETCH(QList<int>, remainingIds);
    TimelineModel model;
    model.clips = {clipAt(1, 0, 2), clipAt(2, 2, 2), clipAt(3, 4, 5)};
    // The clips end at 2, 4 and 9, so 9 is stored. When positions 0 and 2 go, the remaining clip
    // ends at 4, yet the stored 9 must stay.
    model.updateDuration();
    model.removeClips(indices);
    QList<int> ids;
    for (const Clip& c : model.clips)
        ids.append(c.id);
    QCOMPARE(ids, remainingIds);
    QCOMPARE(model.duration, 9.0); // the caller's finishing step recomputes it
}

void TestTimelineModel::boundaries_data() {
    QTest::addColumn<QList<int>>("excluded");
    QTest::addColumn<QList<double>>("expected");
    // Each clip gives its start and then its end, in list order: 0 and 2, then 1 and 3. The result
    // is not sorted, so a caller cannot rely on rising values.
    QTest::newRow("none excluded") << QList<int>{} << QList<double>{0, 2, 1, 3};
    QTest::newRow("second excluded") << QList<int>{1} << QList<double>{0, 2};
    QTest::newRow("out of range ignored") << QList<int>{7, -2} << QList<double>{0, 2, 1, 3};
    QTest::newRow("all excluded") << QList<int>{0, 1} << QList<double>{};
}

void TestTimelineModel::boundaries() {
    QFETCH(QList<int>, excluded);
    TimelineModel model;
    // The second clip is audio, to show that edges of both kinds are collected.
    Clip audio = clipAt(2, 1, 2);
    audio.type = ClipType::Audio;
    model.clips = {clipAt(1, 0, 2), audio};
    QTEST(model.getClipBoundariesExcluding(excluded), "expected");
}

void TestTimelineModel::durationAndSort() {
    TimelineModel model;
    model.updateDuration();
    QCOMPARE(model.duration, 0.0);
    model.clips = {clipAt(1, 5, 4), clipAt(2, 0, 4), clipAt(3, 2, 1)};
    // Sorts by start, 0, 2, 5, and takes the latest end as the length: the ends are 9, 4 and 3, so
    // 9. The last clip in the list need not be the one that ends last.
    model.finishEdit();
    QCOMPARE(model.duration, 9.0);
    QCOMPARE(model.clips[0].id, 2);
    QCOMPARE(model.clips[1].id, 3);
    QCOMPARE(model.clips[2].id, 1);
    model.clips.clear();
    model.updateDuration();
    QCOMPARE(model.duration, 0.0);
}

void TestTimelineModel::lookupsNeverInsert() {
    TimelineModel model;
    // Gives the model exactly one video and one audio track, which the index checks below rely on.
    model.resetForNewProject();
    model.videoTracks[0].opacity = 0.5;
    QCOMPARE(model.trackState(ClipType::Video, 0).opacity, 0.5);
    // An index outside the list, too high or negative, reads as a default state. findTrack gives
    // null for it instead.
    QCOMPARE(model.trackState(ClipType::Video, 3), TimelineModel::TrackState{});
    QCOMPARE(model.trackState(ClipType::Audio, -1), TimelineModel::TrackState{});
    QVERIFY(!model.findTrack(ClipType::Audio, 1));
    // The failed lookups must not have added tracks; the same is checked for the media table
    // below.
    QCOMPARE(model.videoTracks.size(), 1);

    QVERIFY(!model.findMedia(12));
    QVERIFY(model.media.isEmpty());
    Clip c = clipAt(4, 0, 1);
    c.mediaId = 12;
    // A clip whose media id is unknown is not treated as a still, and asking must not create an
    // entry for 12.
    QVERIFY(!model.isStillPicture(c));
    QVERIFY(model.media.isEmpty());
    QVERIFY(!model.findClip(4));
    model.clips.append(c);
    QCOMPARE(model.findClip(4)->mediaId, 12);
}

void TestTimelineModel::resetForNewProject() {
    TimelineModel model;
    model.projectSettings = {1280, 720, 25.0};
    model.addMedia("/m/a.mp4", 1.0);
    model.clips.append(clipAt(3, 0, 1));
    model.binFolders = {"B-roll"};
    model.nextClipId = 9;
    model.nextLinkId = 4;
    model.duration = 1.0;
    model.videoTracks = {{}, {}, {}};
    // Ids can restart at 1 because the clips and media that used the old ones are dropped in the
    // same call. The project settings are the one thing set above that survives.
    model.resetForNewProject();
    QVERIFY(model.clips.isEmpty() && model.media.isEmpty() && model.binFolders.isEmpty());
    QCOMPARE(model.duration, 0.0);
    QCOMPARE(model.nextMediaId, 1);
    QCOMPARE(model.nextClipId, 1);
    QCOMPARE(model.nextLinkId, 1);
    QCOMPARE(model.videoTracks.size(), 1);
    QCOMPARE(model.audioTracks.size(), 1);
    // The extra parentheses are needed: the commas inside the braces would otherwise split the
    // macro's arguments.
    QCOMPARE(model.projectSettings, (ProjectSettings{1280, 720, 25.0}));
}

QTEST_APPLESS_MAIN(TestTimelineModel)
#include "tst_timelinemodel.moc"
