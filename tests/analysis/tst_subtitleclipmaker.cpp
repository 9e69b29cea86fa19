/*
 * Checks how subtitle segments become text media and clips on the timeline. A test hands
 * SubtitleClipMaker a TimelineModel and a style, then passes addSegments the segments, a timeline
 * offset and a speed factor. The results come back along two paths: media, video tracks and the
 * next clip id change in the model itself, while the new clips go into a separate list. The
 * assertions therefore look at both, and at the returned media ids that tie them together.
 */
#include "analysis/SubtitleClipMaker.h"
#include "model/TimelineModel.h"
#include "playback/GeneratedMedia.h"

#include <QtTest>

namespace {

// Start and end are source seconds, as heard at normal speed; the clip's speed is applied later,
// by addSegments.
SubtitleSegment segment(double start, double end, const QString& text = QStringLiteral("Hello there"),
                        QList<WordTiming> words = {}) {
    return {start, end, text, words};
}

// The media id 1 is only a number here, as no test adds such a media entry to the model. Choosing
// a track needs no more than the type, track, start and duration.
Clip videoClip(int id, int track, double start, double duration) {
    Clip clip;
    clip.id = id;
    clip.mediaId = 1;
    clip.type = ClipType::Video;
    clip.track = track;
    clip.start = start;
    clip.duration = duration;
    return clip;
}

} // namespace

class TestSubtitleClipMaker : public QObject {
    Q_OBJECT

private slots:
    void placesASegmentWhereItIsHeard();
    void wordTimesFollowTheClipSpeed();
    void speedFactor_data();
    void speedFactor();
    void appliesTheChosenStyle();
    void segmentsThatDoNotEndAfterTheyStartMakeNothing();
    void choosesTheLowestFreeVideoTrack();
};

void TestSubtitleClipMaker::placesASegmentWhereItIsHeard() {
    TimelineModel model;
    // Starting at 40 rather than at the default shows that the clip's id is taken from this
    // counter, which then moves on to 41.
    model.nextClipId = 40;
    Clip source = videoClip(1, 0, 10.0, 6.0);
    source.speed = 2.0;
    QList<Clip> newClips;
    SubtitleClipMaker maker(model, SubtitleStyle{});
    // A segment time is divided by the factor and added to the offset: 10 + 4 / 2 = 12 for the
    // start, (6 - 4) / 2 = 1 for the duration.
    const QList<int> mediaIds = maker.addSegments({segment(4.0, 6.0)}, source.start,
                                                  SubtitleClipMaker::speedFactorOf(source), newClips);
    QCOMPARE(newClips.size(), 1);
    QCOMPARE(mediaIds.size(), 1);
    const Clip& clip = newClips[0];
    QCOMPARE(clip.start, 12.0);
    QCOMPARE(clip.duration, 1.0);
    QCOMPARE(clip.id, 40);
    QCOMPARE(model.nextClipId, 41);
    QCOMPARE(clip.mediaId, mediaIds[0]);
    QCOMPARE(clip.type, ClipType::Video);
    QCOMPARE(clip.linkId, 0);
    QCOMPARE(clip.sourceIn, 0.0);
    QCOMPARE(clip.speed, 1.0);
    QVERIFY(clip.selected);
    QVERIFY(model.clips.isEmpty()); // the undo step adds them

    const MediaSource* media = model.findMedia(mediaIds[0]);
    QVERIFY(media);
    // The media keeps the unscaled length, 6 - 4 = 2, although its clip lasts only 1 s on the
    // timeline.
    QCOMPARE(media->duration, 2.0); // source seconds
    QCOMPARE(media->name, QStringLiteral("Sub: Hello there"));
    QVERIFY(media->isText);
    QVERIFY(!media->isImage);
    QVERIFY(!media->hasAudio);
    QVERIFY(GeneratedMedia::isTextAddress(media->path));
    // The path must carry the whole text description, so that decoding it gives back the
    // properties stored beside it.
    QCOMPARE(GeneratedMedia::textPropertiesOf(media->path), media->textProps);
}

void TestSubtitleClipMaker::wordTimesFollowTheClipSpeed() {
    TimelineModel model;
    QList<Clip> newClips;
    SubtitleClipMaker maker(model, SubtitleStyle{});
    const QList<WordTiming> words{{"Hello", 0.0, 0.8}, {"there", 1.0, 2.0}};
    const QList<int> ids = maker.addSegments({segment(4.0, 6.0, "Hello there", words)}, 0.0, 2.0, newClips);
    const TextProperties& props = model.findMedia(ids[0])->textProps;
    QCOMPARE(props.words.size(), 2);
    // At speed 2 the word heard 1 s into the segment is heard 0.5 s into the subtitle.
    QCOMPARE(props.words[0].end, 0.4);
    QCOMPARE(props.words[1].start, 0.5);
    QCOMPARE(props.words[1].end, 1.0);
    // Words and clip have to be scaled by the same factor, or the last word would end before or
    // after its subtitle.
    QCOMPARE(props.words[1].end, newClips[0].duration);
}

void TestSubtitleClipMaker::speedFactor_data() {
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("factor");
    QTest::newRow("normal") << 1.0 << 1.0;
    QTest::newRow("fast") << 2.0 << 2.0;
    // The factor is a magnitude: playing backwards at half speed stretches times just as playing
    // forwards does.
    QTest::newRow("reversed") << -0.5 << 0.5;
    // The factor is a divisor, so a speed of zero, or one as small as 0.00005, falls back to 1
    // instead of giving endless durations.
    QTest::newRow("zero") << 0.0 << 1.0;
    QTest::newRow("near zero") << 0.00005 << 1.0;
}

void TestSubtitleClipMaker::speedFactor() {
    QFETCH(double, speed);
    QFETCH(double, factor);
    Clip clip;
    clip.speed = speed;
    QCOMPARE(SubtitleClipMaker::speedFactorOf(clip), factor);
}

void TestSubtitleClipMaker::appliesTheChosenStyle() {
    TimelineModel model;
    SubtitleStyle style;
    style.fontFamily = "DejaVu Serif";
    style.size = 55;
    style.textColor = QColor("#ff112233");
    style.outlineColor = QColor("#ff445566");
    style.highlightColor = QColor("#80ff0000");
    style.highlight = false;
    style.posY = 810.0;
    SubtitleClipMaker maker(model, style);
    const TextProperties props = maker.textPropertiesFor(segment(0.0, 1.0, "Styled"), 1.0);
    TextProperties expected;
    expected.text = "Styled";
    expected.fontFamily = "DejaVu Serif";
    expected.size = 55;
    expected.color = QColor("#ff112233");
    expected.outC = QColor("#ff445566");
    // The style above sets no outline width, yet 4 is expected in the result.
    expected.outW = 4;
    expected.highlightColor = QColor("#80ff0000");
    expected.useHighlight = false;
    expected.posY = 810.0;
    QCOMPARE(props, expected); // everything else keeps its default
}

void TestSubtitleClipMaker::segmentsThatDoNotEndAfterTheyStartMakeNothing() {
    TimelineModel model;
    QList<Clip> newClips;
    SubtitleClipMaker maker(model, SubtitleStyle{});
    // One segment has no length and the other ends before it starts. Neither may leave a trace: no
    // clip, no media and no used-up clip id.
    const QList<int> ids = maker.addSegments({segment(2.0, 2.0), segment(3.0, 2.5)}, 0.0, 1.0, newClips);
    QVERIFY(ids.isEmpty());
    QVERIFY(newClips.isEmpty());
    QVERIFY(model.media.isEmpty());
    QCOMPARE(model.nextClipId, 1);
}

void TestSubtitleClipMaker::choosesTheLowestFreeVideoTrack() {
    TimelineModel model;
    model.clips.append(videoClip(1, 0, 0.0, 10.0)); // the speech itself, on video track 0
    Clip audio = videoClip(2, 1, 0.0, 10.0);
    audio.type = ClipType::Audio;
    model.clips.append(audio); // sound on audio track 1 takes no video track
    model.nextClipId = 3;
    QList<Clip> newClips;
    SubtitleClipMaker maker(model, SubtitleStyle{});
    // Traced: a (0-2) finds track 0 taken by the speech and goes to 1; b (2-4) only touches a; c
    // (3-5) overlaps b; d (3.5-4.5) overlaps both b and c. The new clips are not in model.clips,
    // so the maker must also weigh those it has just made.
    maker.addSegments({segment(0.0, 2.0, "a"), segment(2.0, 4.0, "b"), segment(3.0, 5.0, "c"),
                       segment(3.5, 4.5, "d"), segment(12.0, 13.0, "e")},
                      0.0, 1.0, newClips);
    QList<int> tracks;
    for (const Clip& clip : newClips)
        tracks << clip.track;
    // Touching subtitles share track 1; overlapping ones open tracks 2 and 3;
    // past the speech, track 0 is free again.
    QCOMPARE(tracks, (QList<int>{1, 1, 2, 3, 0}));
    // The highest track used is 3, so tracks 0 to 3 must exist, and the added ones must have the
    // default state.
    QCOMPARE(model.videoTracks.size(), 4);
    for (const TimelineModel::TrackState& track : model.videoTracks)
        QCOMPARE(track, TimelineModel::TrackState{});
    QCOMPARE(model.audioTracks.size(), 1);
}

QTEST_GUILESS_MAIN(TestSubtitleClipMaker)
#include "tst_subtitleclipmaker.moc"
