/*
 * Checks how a media file is classified and measured, and how dropped media become clips on the
 * timeline. The probing tests read real files, partly prepared in a temporary folder, and compare
 * kind, size, rate and length, or expect a refusal. The extension and drop tests need no files:
 * they work on path names and on model entries whose stream flags are set by hand.
 */
#include "app/MediaProbe.h"
#include "model/DroppedMediaClips.h"
#include "model/TimelineModel.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using TestSupport::mediaPath;

class TestMediaProbe : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void probesKindSizeRateAndDuration_data();
    void probesKindSizeRateAndDuration();
    void unreadableFilesAreRefused_data();
    void unreadableFilesAreRefused();
    void extensionRulesIgnoreCase_data();
    void extensionRulesIgnoreCase();
    void droppedMediaLieEndToEndOnTheChosenTracks();
    void droppedFileWithoutStreamsMakesNoClipButTakesItsPlace();

private:
    QTemporaryDir m_dir;
};

// Runs before the data functions, so their rows can name files made here. The broken picture is
// flushed and closed when its QFile goes out of scope.
void TestMediaProbe::initTestCase() {
    QVERIFY(m_dir.isValid());
    QVERIFY(QFile::copy(mediaPath("still.jpg"), m_dir.filePath("STILL.JPG")));
    QFile broken(m_dir.filePath("broken.png"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
}

void TestMediaProbe::probesKindSizeRateAndDuration_data() {
    // Stills have no length of their own and are expected to get 5 seconds. A rate of 30 stands in
    // the rows of audio and stills, which have none; only the GIF differs, with 10.
    QTest::addColumn<QString>("path");
    QTest::addColumn<double>("duration");
    QTest::addColumn<bool>("hasVideo");
    QTest::addColumn<bool>("hasAudio");
    QTest::addColumn<bool>("isImage");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("fps");
    QTest::newRow("video with sound")
        << mediaPath("av.mp4") << 3.0 << true << true << false << QSize(320, 240) << 30.0;
    // Cover art is stored in the file as a picture stream, but must not turn a song into a video.
    QTest::newRow("mp3 with cover art is audio only")
        << mediaPath("cover.mp3") << 1.0 << false << true << false << QSize(0, 0) << 30.0;
    QTest::newRow("upper-case still")
        << m_dir.filePath("STILL.JPG") << 5.0 << true << false << true << QSize(640, 480) << 30.0;
    QTest::newRow("odd-sized png") << mediaPath("still.png") << 5.0 << true << false << true
                                   << QSize(1001, 667) << 30.0;
    // A regular file with a picture's extension is accepted even if it cannot be decoded; its size
    // of 0 x 0 tells that nothing was loaded.
    QTest::newRow("still that does not load")
        << m_dir.filePath("broken.png") << 5.0 << true << false << true << QSize(0, 0) << 30.0;
    // Counts as video and not as a still, so it keeps its own length and rate.
    QTest::newRow("gif") << mediaPath("anim.gif") << 2.0 << true << false << false << QSize(160, 120) << 10.0;
    QTest::newRow("wav") << mediaPath("tone.wav") << 2.0 << false << true << false << QSize(0, 0) << 30.0;
}

void TestMediaProbe::probesKindSizeRateAndDuration() {
    QFETCH(QString, path);
    QFETCH(double, duration);
    const std::optional<MediaProbe> probe = MediaProbe::probe(path);
    // Leaves the test when the probe is empty, which makes the dereferences below valid.
    QVERIFY(probe);
    // Containers and codecs round lengths to whole frames or packets: 3.04 s passes for 3.0 s, 3.2
    // s does not.
    QVERIFY2(std::abs(probe->duration - duration) < 0.1, qPrintable(QString::number(probe->duration)));
    QTEST(probe->hasVideo, "hasVideo");
    QTEST(probe->hasAudio, "hasAudio");
    QTEST(probe->isImage, "isImage");
    QTEST(QSize(probe->width, probe->height), "size");
    QFETCH(double, fps);
    QCOMPARE(probe->fps, fps);
}

void TestMediaProbe::unreadableFilesAreRefused_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("random bytes") << mediaPath("random.mp4");
    QTest::newRow("missing file") << m_dir.filePath("nothing.mp4");
    QTest::newRow("network address") << QStringLiteral("http://127.0.0.1:1/clip.mp4");
    // These would block the window or never end.
    QTest::newRow("FIFO") << mediaPath("corpus/fifo.mp4");
    QTest::newRow("device") << QStringLiteral("/dev/zero");
    QTest::newRow("folder") << mediaPath("corpus/folder.mp4");
    // The broken picture above is accepted although it does not load, so the refusal here has to
    // come from the kind of file and not from a failed decoding.
    QTest::newRow("FIFO with a picture's name") << mediaPath("corpus/fifo.png");
    // Formats that read other files named inside them.
    QTest::newRow("playlist") << mediaPath("corpus/playlist.mp4");
    QTest::newRow("concatenation script") << mediaPath("corpus/concat.mp4");
}

void TestMediaProbe::unreadableFilesAreRefused() {
    QFETCH(QString, path);
    QVERIFY(!MediaProbe::probe(path));
}

// The two rules are not opposites: a GIF is neither a still nor a file that wants a waveform and
// proxy. None of these paths is created, as only the name counts.
void TestMediaProbe::extensionRulesIgnoreCase_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("still");
    QTest::addColumn<bool>("waveformAndProxy");
    QTest::newRow("JPG") << "/m/A.JPG" << true << false;
    QTest::newRow("jpeg") << "/m/a.jpeg" << true << false;
    QTest::newRow("Png") << "/m/a.Png" << true << false;
    QTest::newRow("GIF") << "/m/a.GIF" << false << false;
    QTest::newRow("mp4") << "/m/a.MP4" << false << true;
    QTest::newRow("mp3") << "/m/a.mp3" << false << true;
}

void TestMediaProbe::extensionRulesIgnoreCase() {
    QFETCH(QString, path);
    QTEST(MediaProbe::isStillImagePath(path), "still");
    QTEST(MediaProbe::wantsWaveformAndProxy(path), "waveformAndProxy");
}

namespace {

// Sets both stream flags explicitly, so the clips built from an entry do not depend on defaults or
// on a file behind the path.
int addEntry(TimelineModel& model, const QString& path, double duration, bool video, bool audio) {
    const int id = model.addMedia(path, duration);
    model.findMedia(id)->hasVideo = video;
    model.findMedia(id)->hasAudio = audio;
    return id;
}

} // namespace

void TestMediaProbe::droppedMediaLieEndToEndOnTheChosenTracks() {
    TimelineModel model;
    // Start values other than the defaults show that the ids are taken from the model's counters.
    model.nextClipId = 7;
    model.nextLinkId = 3;
    const int av = addEntry(model, "/m/a.mp4", 4.0, true, true);
    const int sound = addEntry(model, "/m/b.wav", 2.0, false, true);
    const int av2 = addEntry(model, "/m/c.mp4", 1.5, true, true);
    // Dropped at 10 s on video track 2. Each file starts where the one before ends: 10 + 4 = 14
    // for the sound, 14 + 2 = 16 for the last file.
    const QList<Clip> clips = DroppedMediaClips::build(model, {av, sound, av2}, 10.0, 0, 2);
    QCOMPARE(clips.size(), 5);
    struct Expect {
        int id, mediaId, linkId;
        ClipType type;
        int track;
        double start, duration;
    };
    // A file with picture and sound gives two clips, video first, that share a link id. The lone
    // sound has link id 0, meaning no partner, and uses up no number: the pairs get 3 and 4.
    const Expect expected[] = {{7, av, 3, ClipType::Video, 2, 10.0, 4.0},
                               {8, av, 3, ClipType::Audio, 0, 10.0, 4.0},
                               {9, sound, 0, ClipType::Audio, 0, 14.0, 2.0},
                               {10, av2, 4, ClipType::Video, 2, 16.0, 1.5},
                               {11, av2, 4, ClipType::Audio, 0, 16.0, 1.5}};
    for (int i = 0; i < 5; ++i) {
        const Clip& c = clips[i];
        QCOMPARE(c.id, expected[i].id);
        QCOMPARE(c.mediaId, expected[i].mediaId);
        QCOMPARE(c.linkId, expected[i].linkId);
        QCOMPARE(c.type, expected[i].type);
        QCOMPARE(c.track, expected[i].track);
        QCOMPARE(c.start, expected[i].start);
        QCOMPARE(c.duration, expected[i].duration);
        QCOMPARE(c.sourceIn, 0.0);
        QCOMPARE(c.speed, 1.0);
        QVERIFY(c.selected);
    }
    // Five clips used the ids 7 to 11 and two pairs the links 3 and 4. The counters in the model
    // move on, so a later drop cannot hand out the same ids.
    QCOMPARE(model.nextClipId, 12);
    QCOMPARE(model.nextLinkId, 5);

    // Dropped on an audio track, the audio clips go there and video to track 0.
    const QList<Clip> onAudio = DroppedMediaClips::build(model, {av}, 0.0, 1, 3);
    // The video clip comes first in the list here too, whichever kind of track was hit.
    QCOMPARE(onAudio[0].track, 0);
    QCOMPARE(onAudio[1].track, 3);
}

void TestMediaProbe::droppedFileWithoutStreamsMakesNoClipButTakesItsPlace() {
    TimelineModel model;
    const int still = addEntry(model, "/m/s.png", 5.0, true, false);
    model.findMedia(still)->isImage = true;
    // Neither picture nor sound, so there is no track it could go to.
    const int empty = addEntry(model, "/m/x.gif", 5.0, false, false);
    const int sound = addEntry(model, "/m/b.wav", 2.0, false, true);
    const QList<Clip> clips = DroppedMediaClips::build(model, {still, empty, sound}, 1.0, 0, 0);
    QCOMPARE(clips.size(), 2);
    QVERIFY(clips[0].isImage);
    QCOMPARE(clips[0].linkId, 0);
    // The still covers 1 to 6 s and the file without streams keeps 6 to 11 s empty, so the sound
    // starts at 1 + 5 + 5 = 11.
    QCOMPARE(clips[1].start, 11.0);
    QVERIFY(!clips[1].isImage);
}

QTEST_MAIN(TestMediaProbe)
#include "tst_mediaprobe.moc"
