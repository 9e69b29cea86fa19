/*
 * Plays edge drags against TrimEngine and checks the clips it computes: limits from media and
 * shortest lengths, changes shared by linked clips, rolls, snapping, stretching and stale renders.
 * A test fills a Gesture with clips, media and a mode; its drag() copies the clips as they are at
 * the press, turns seconds of movement into a pointer x and hands both to compute(). The
 * TrimResult holds the edited clips by their index in the model, and commonDelta, the change in
 * seconds that linked clips share. Writing an edit back to a live clip is a separate step,
 * applyEdgeEdit, with its own test.
 */
#include "model/TimelineModel.h"
#include "timeline/TrimEngine.h"

#include <QtTest>

#include <cmath>
#include <vector>

// Lets QTest store the enum in data columns and fetch it again.
Q_DECLARE_METATYPE(InteractionMode)

namespace {

// The timeline at 50 px/s, unscrolled: time t lies at x 120 + 50 t.
constexpr double pps = 50.0;
double xAt(double t) {
    return 120.0 + t * pps;
}

// The defaults make a clip that plays media 1 forwards from its beginning at normal speed, so a
// row names just what differs.
Clip clipAt(int id, double start, double duration, double sourceIn = 0.0, double speed = 1.0,
            int mediaId = 1) {
    Clip c;
    c.id = id;
    c.mediaId = mediaId;
    c.start = start;
    c.duration = duration;
    c.sourceIn = sourceIn;
    c.speed = speed;
    // Starts as true so that a test can see an edit clear it.
    c.thumbnailReady = true;
    return c;
}

// One edge gesture over a small project: the press state is taken from the
// model as the timeline's press takes it.
struct Gesture {
    TimelineModel model;
    InteractionMode mode = InteractionMode::TrimEnd;
    // Indices into model.clips, not clip ids. The first one is the grabbed clip, whose edge
    // follows the pointer.
    std::vector<int> participants{0};
    std::vector<int> rollPartners;
    // Passed to the engine by index alone; drag() takes no press copy of them.
    std::vector<int> followers;
    // The engine receives a pointer to this map, so it has to stay alive and unchanged until
    // compute() returns.
    std::map<int, Clip> atPress;
    // RateStretch does not say which edge is held; this picks the start instead of the end.
    bool leftStretch = false;
    bool snapByDefault = false;
    double playhead = 0.0;

    void addMedia(int id, double duration) {
        MediaSource m;
        m.id = id;
        m.duration = duration;
        model.media.insert(id, m);
    }

    // The grabbed edge's time at the press; the pointer is pressed on it.
    double edgeAtPress() const {
        const Clip& g = model.clips[participants[0]];
        const bool start = mode == InteractionMode::TrimStart || mode == InteractionMode::RippleTrimStart ||
                           (mode == InteractionMode::RateStretch && leftStretch);
        // A roll holds the left clip, so its edge is that clip's end, which is the cut.
        return start ? g.start : g.end();
    }

    // Drags the grabbed edge by seconds of pointer movement.
    TrimResult drag(double seconds, Qt::KeyboardModifiers modifiers = {}) {
        // Taken anew for each drag, so a second drag in the same test starts from the model's
        // clips again and does not add to the first.
        atPress.clear();
        for (int i : participants)
            atPress[i] = model.clips[i];
        for (int i : rollPartners)
            atPress[i] = model.clips[i];
        const double pressTime = edgeAtPress();
        const TrimEngine::Gesture g{mode,         participants[0], pressTime, participants,
                                    rollPartners, followers,       &atPress,  leftStretch};
        const TrimEngine::View view{120, pps, 0.0, playhead, snapByDefault};
        // The pointer is pressed exactly on the edge, so there is no grab offset. An end at 6 s
        // dragged by 1.5 s puts the pointer at x 120 + 7.5 * 50 = 495.
        return TrimEngine(model, g, view).compute(xAt(pressTime + seconds), modifiers);
    }
};

} // namespace

class TestTrimEngine : public QObject {
    Q_OBJECT

private slots:
    void singleClipLimits_data();
    void singleClipLimits();
    void linkedPairSharesTheSmallerChange_data();
    void linkedPairSharesTheSmallerChange();
    void unmovedEdgeChangesNothing_data();
    void unmovedEdgeChangesNothing();
    void clipUnderTheFloorIsNeverLengthened_data();
    void clipUnderTheFloorIsNeverLengthened();
    void rollNextToAClipUnderTheFloor_data();
    void rollNextToAClipUnderTheFloor();
    void missingParticipantStopsTheGesture();
    void startTrimKeepsKeyframesOnTheirFrames();
    void rippleFollowersMoveByTheSmallestShift();
    void rollLimits_data();
    void rollLimits();
    void edgeSnapping_data();
    void edgeSnapping();
    void stretchSnapsToSpeedRatios_data();
    void stretchSnapsToSpeedRatios();
    void opticalFlowRenderGoesStaleWhenTheSourceRangeChanges_data();
    void opticalFlowRenderGoesStaleWhenTheSourceRangeChanges();
    void applyEdgeEditKeepsWhatArrivedMeanwhile();
    void snappedTimeTakesTheNearestWithinTheThreshold();
};

void TestTrimEngine::singleClipLimits_data() {
    QTest::addColumn<bool>("limited"); // dragging further changes nothing more
    QTest::addColumn<InteractionMode>("mode");
    QTest::addColumn<bool>("leftStretch");
    QTest::addColumn<Clip>("clip");
    QTest::addColumn<double>("mediaDuration"); // < 0: not in the media table
    QTest::addColumn<double>("drag");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("sourceIn");
    QTest::addColumn<double>("speed");

    const auto E = InteractionMode::TrimEnd;
    const auto S = InteractionMode::TrimStart;
    const auto R = InteractionMode::RippleTrimStart;
    const auto X = InteractionMode::RateStretch;
    Clip still = clipAt(1, 2, 3);
    still.isImage = true;

    QTest::newRow("end, free") << false << E << false << clipAt(1, 2, 4) << 30.0 << 1.5 << 2.0 << 5.5 << 0.0
                               << 1.0;
    // The media has 25 s left after in-point 5, and at speed 2 that lasts 12.5 s on the timeline.
    QTest::newRow("end, speed 2 stops at the media's end")
        << true << E << false << clipAt(1, 0, 10, 5, 2) << 30.0 << 20.0 << 0.0 << 12.5 << 5.0 << 2.0;
    QTest::newRow("end, shortest 0.1 s")
        << true << E << false << clipAt(1, 2, 4) << 30.0 << -10.0 << 2.0 << 0.1 << 0.0 << 1.0;
    // The clip refers to media 9, which is not added, so no source length is known and the end may
    // go on to 104 s.
    QTest::newRow("end, unknown media")
        << false << E << false << clipAt(1, 0, 4, 0, 1, 9) << -1.0 << 100.0 << 0.0 << 104.0 << 0.0 << 1.0;
    QTest::newRow("end, still picture")
        << false << E << false << still << 5.0 << 100.0 << 2.0 << 103.0 << 0.0 << 1.0;
    // A reversed clip plays backwards from its in-point: its end reaches
    // towards source time 0.
    QTest::newRow("end, reversed stops at source 0")
        << true << E << false << clipAt(1, 0, 4, 6, -1) << 30.0 << 10.0 << 0.0 << 6.0 << 6.0 << -1.0;

    QTest::newRow("start, free") << false << S << false << clipAt(1, 2, 4, 3) << 30.0 << 1.0 << 3.0 << 3.0
                                 << 4.0 << 1.0;
    // The start can move right by 0.9 s before 0.1 s is left; the in-point moves along, from 3 to
    // 3.9.
    QTest::newRow("start, shortest 0.1 s")
        << true << S << false << clipAt(1, 2, 1, 3) << 30.0 << 5.0 << 2.9 << 0.1 << 3.9 << 1.0;
    QTest::newRow("start, in-point 0.4 stops at source 0")
        << true << S << false << clipAt(1, 2, 1, 0.4) << 30.0 << -2.0 << 1.6 << 1.4 << 0.0 << 1.0;
    // One second of source lies before the in-point. At speed 2 it lasts 0.5 s, so the start stops
    // at 1.5 s instead of 0 s.
    QTest::newRow("start, speed 2") << true << S << false << clipAt(1, 2, 4, 1, 2) << 30.0 << -2.0 << 1.5
                                    << 4.5 << 0.0 << 2.0;
    // A picture shows the same image at any source time, so its in-point may become negative where
    // that of a video would stop at 0.
    QTest::newRow("start, still before its in-point")
        << false << S << false << still << 5.0 << -1.0 << 1.0 << 4.0 << -1.0 << 1.0;
    // A reversed clip's in-point is the upper end of its range.
    QTest::newRow("start, reversed stops at the media's end")
        << true << S << false << clipAt(1, 5, 4, 8, -1) << 10.0 << -5.0 << 3.0 << 6.0 << 10.0 << -1.0;
    // Cutting off the first second played means dropping source from the upper end, so the
    // in-point goes down from 8 to 7.
    QTest::newRow("start, reversed shortens")
        << false << S << false << clipAt(1, 5, 4, 8, -1) << 10.0 << 1.0 << 6.0 << 3.0 << 7.0 << -1.0;

    // A ripple start trim leaves the start at 2 s and takes the second off the front of the
    // source: the in-point grows while the length shrinks.
    QTest::newRow("ripple, free") << false << R << false << clipAt(1, 2, 4, 3) << 30.0 << 1.0 << 2.0 << 3.0
                                  << 4.0 << 1.0;
    // Its floor is 0.5 s rather than 0.1 s. A 4 s clip can therefore give up 3.5 s, which takes
    // the in-point from 3 to 6.5.
    QTest::newRow("ripple, shortest 0.5 s")
        << true << R << false << clipAt(1, 2, 4, 3) << 30.0 << 10.0 << 2.0 << 0.5 << 6.5 << 1.0;
    QTest::newRow("ripple, in-point stops at 0")
        << true << R << false << clipAt(1, 2, 4, 1) << 30.0 << -3.0 << 2.0 << 5.0 << 0.0 << 1.0;
    QTest::newRow("ripple, reversed stops at the media's end")
        << true << R << false << clipAt(1, 2, 4, 8, -1) << 10.0 << -5.0 << 2.0 << 6.0 << 10.0 << -1.0;

    // A stretch keeps the source range and changes the pace: 4 s of source spread over 8 s is
    // speed 4 / 8 = 0.5.
    QTest::newRow("stretch, 4 s to 8 s")
        << false << X << false << clipAt(1, 2, 4) << 30.0 << 4.0 << 2.0 << 8.0 << 0.0 << 0.5;
    // Held at the left edge, the end at 6 s stays and the start moves to 4 s.
    QTest::newRow("stretch left, 4 s to 2 s")
        << false << X << true << clipAt(1, 2, 4) << 30.0 << 2.0 << 4.0 << 2.0 << 0.0 << 2.0;
    // At speed 0.01, 4 s of source last 400 s, so the end stops there although the pointer is at
    // 504 s.
    QTest::newRow("stretch stops at speed 0.01")
        << true << X << false << clipAt(1, 0, 4) << 30.0 << 500.0 << 0.0 << 400.0 << 0.0 << 0.01;
    QTest::newRow("stretch stops at 0.1 s")
        << true << X << false << clipAt(1, 0, 4) << 30.0 << -10.0 << 0.0 << 0.1 << 0.0 << 40.0;
    // A stored speed of 0 plays at 1.
    QTest::newRow("stretch of speed 0")
        << false << X << false << clipAt(1, 0, 4, 0, 0) << 30.0 << 4.0 << 0.0 << 8.0 << 0.0 << 0.5;
    // The sign of the speed is kept and just its size changes, from 1 to 0.5. The in-point stays
    // at 6.
    QTest::newRow("stretch keeps a reversed clip reversed")
        << false << X << false << clipAt(1, 0, 4, 6, -1) << 30.0 << 4.0 << 0.0 << 8.0 << 6.0 << -0.5;
}

void TestTrimEngine::singleClipLimits() {
    QFETCH(bool, limited);
    QFETCH(InteractionMode, mode);
    QFETCH(bool, leftStretch);
    QFETCH(Clip, clip);
    QFETCH(double, mediaDuration);
    QFETCH(double, drag);
    Gesture g;
    g.model.clips = {clip};
    if (mediaDuration >= 0)
        g.addMedia(clip.mediaId, mediaDuration);
    g.mode = mode;
    g.leftStretch = leftStretch;

    // A row marked as limited is dragged a second time, half as far again, and must give the same
    // result. The other rows would move on, so they stop after the first pass.
    for (double further : {1.0, 1.5}) {
        if (further > 1.0 && !limited)
            break;
        const TrimResult r = g.drag(drag * further);
        QCOMPARE(r.clips.size(), size_t(1));
        const Clip& c = r.clips.at(0);
        QTEST(c.start, "start");
        QTEST(c.duration, "duration");
        QTEST(c.sourceIn, "sourceIn");
        QTEST(c.speed, "speed");
        QVERIFY(!c.thumbnailReady);
        QVERIFY(c.duration > 0.0);
    }
}

void TestTrimEngine::linkedPairSharesTheSmallerChange_data() {
    QTest::addColumn<InteractionMode>("mode");
    QTest::addColumn<double>("drag");
    QTest::addColumn<double>("videoDuration");
    QTest::addColumn<double>("audioDuration");
    QTest::addColumn<double>("commonDelta");
    // Video media 30 s, audio media 6 s; both clips span 0..4 from in-point 0.
    QTest::newRow("end stops at the shorter audio") << InteractionMode::TrimEnd << 5.0 << 6.0 << 6.0 << 2.0;
    QTest::newRow("end within both") << InteractionMode::TrimEnd << 1.0 << 5.0 << 5.0 << 1.0;
    // Both clips can give up 4 - 0.5 = 3.5 s, so the 10 s asked for shrink to that for the pair.
    QTest::newRow("ripple shares the smaller shift")
        << InteractionMode::RippleTrimStart << 10.0 << 0.5 << 0.5 << 3.5;
}

void TestTrimEngine::linkedPairSharesTheSmallerChange() {
    QFETCH(InteractionMode, mode);
    QFETCH(double, drag);
    Gesture g;
    Clip audio = clipAt(2, 0, 4, 0, 1, 2);
    audio.type = ClipType::Audio;
    g.model.clips = {clipAt(1, 0, 4), audio};
    g.addMedia(1, 30);
    g.addMedia(2, 6);
    // The video clip is grabbed and the audio clip follows. The audio's 6 s media leaves 2 s after
    // its end, which limits the video too, although its own media has 26 s left.
    g.participants = {0, 1};
    g.mode = mode;
    const TrimResult r = g.drag(drag);
    QCOMPARE(r.clips.size(), size_t(2));
    QTEST(r.clips.at(0).duration, "videoDuration");
    QTEST(r.clips.at(1).duration, "audioDuration");
    QTEST(r.commonDelta, "commonDelta");
}

void TestTrimEngine::unmovedEdgeChangesNothing_data() {
    QTest::addColumn<InteractionMode>("mode");
    QTest::newRow("end") << InteractionMode::TrimEnd;
    QTest::newRow("start") << InteractionMode::TrimStart;
    QTest::newRow("ripple") << InteractionMode::RippleTrimStart;
    QTest::newRow("roll") << InteractionMode::Roll;
    QTest::newRow("stretch") << InteractionMode::RateStretch;
}

void TestTrimEngine::unmovedEdgeChangesNothing() {
    QFETCH(InteractionMode, mode);
    Gesture g;
    // 0.3, 2.7, 1.1 and 3.8 have no exact binary form, so a value rebuilt from the pointer's pixel
    // position could come back slightly changed.
    g.model.clips = {clipAt(1, 0.3, 2.7, 1.1), clipAt(2, 3.0, 2.0, 3.8)};
    g.addMedia(1, 30);
    g.mode = mode;
    // The partner has to be named here; without it a roll would have no right-hand clip to move.
    if (mode == InteractionMode::Roll)
        g.rollPartners = {1};
    const TrimResult r = g.drag(0.0);
    QVERIFY(!r.clips.empty());
    for (const auto& [index, clip] : r.clips) {
        Clip expected = g.model.clips[index];
        expected.opticalFlowReady = clip.opticalFlowReady; // a stretch always drops the render
        QCOMPARE(clip, expected);
    }
}

// The floors (0.1 s, 0.5 s for the ripple) only stop a clip from getting
// shorter; a clip already below one keeps its length unless the pointer
// lengthens it, and no limit moves an edge against the pointer.
void TestTrimEngine::clipUnderTheFloorIsNeverLengthened_data() {
    QTest::addColumn<InteractionMode>("mode");
    QTest::addColumn<bool>("linked"); // with an aligned audio partner
    QTest::addColumn<Clip>("clip");
    QTest::addColumn<double>("drag");
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("sourceIn");
    QTest::addColumn<double>("commonDelta");

    const auto E = InteractionMode::TrimEnd;
    const auto S = InteractionMode::TrimStart;
    const auto R = InteractionMode::RippleTrimStart;
    const auto X = InteractionMode::RateStretch;
    QTest::newRow("ripple, linked 0.3 s from in-point 0, unmoved")
        << R << true << clipAt(1, 2, 0.3, 0) << 0.0 << 0.3 << 0.0 << 0.0;
    QTest::newRow("ripple, 0.3 s, shortened") << R << true << clipAt(1, 2, 0.3, 1) << 0.1 << 0.3 << 1.0 << 0.0;
    // Moving left by 0.5 s is allowed, because it lengthens the clip: 0.3 s becomes 0.8 s, taken
    // from the source before in-point 1.
    QTest::newRow("ripple, 0.3 s, lengthened")
        << R << true << clipAt(1, 2, 0.3, 1) << -0.5 << 0.8 << 0.5 << -0.5;
    // The same movement finds no source before in-point 0, so nothing changes, even though the
    // clip is under the floor.
    QTest::newRow("ripple, 0.3 s from in-point 0, lengthened")
        << R << false << clipAt(1, 2, 0.3, 0) << -0.5 << 0.3 << 0.0 << 0.0;
    QTest::newRow("start, 0.05 s, unmoved") << S << false << clipAt(1, 2, 0.05, 1) << 0.0 << 0.05 << 1.0 << 0.0;
    QTest::newRow("start, 0.05 s, shortened") << S << false << clipAt(1, 2, 0.05, 1) << 0.2 << 0.05 << 1.0 << 0.0;
    QTest::newRow("end, 0.05 s, unmoved") << E << false << clipAt(1, 2, 0.05, 1) << 0.0 << 0.05 << 1.0 << 0.0;
    QTest::newRow("end, 0.05 s, shortened") << E << false << clipAt(1, 2, 0.05, 1) << -0.2 << 0.05 << 1.0 << 0.0;
    // Only 29 s of source remain after in-point 1, yet an unmoved end must not cut the 40 s clip
    // back to that.
    QTest::newRow("end, longer than its media, unmoved")
        << E << false << clipAt(1, 2, 40, 1) << 0.0 << 40.0 << 1.0 << 0.0;
    QTest::newRow("stretch, 0.06 s, unmoved") << X << false << clipAt(1, 2, 0.06, 1) << 0.0 << 0.06 << 1.0 << 0.0;
}

void TestTrimEngine::clipUnderTheFloorIsNeverLengthened() {
    QFETCH(InteractionMode, mode);
    QFETCH(bool, linked);
    QFETCH(Clip, clip);
    QFETCH(double, drag);
    Gesture g;
    g.model.clips = {clip};
    if (linked) {
        // The partner is a copy with the same media and range, so both clips meet the same limits
        // and must come out equal.
        Clip audio = clip;
        audio.id = 2;
        audio.type = ClipType::Audio;
        g.model.clips.append(audio);
        g.participants = {0, 1};
    }
    g.addMedia(1, 30);
    g.mode = mode;
    const TrimResult r = g.drag(drag);
    QCOMPARE(r.clips.size(), g.participants.size());
    for (const auto& [index, c] : r.clips) {
        QTEST(c.duration, "duration");
        QTEST(c.sourceIn, "sourceIn");
        QVERIFY(c.sourceIn >= 0.0);
        // A start trim keeps the clip's end in place; the other modes tried here keep its start.
        QCOMPARE(c.start, mode == InteractionMode::TrimStart ? clip.end() - c.duration : clip.start);
        if (mode == InteractionMode::RateStretch)
            QCOMPARE(c.speed, 1.0);
    }
    QTEST(r.commonDelta, "commonDelta");
}

void TestTrimEngine::rollNextToAClipUnderTheFloor_data() {
    QTest::addColumn<double>("leftLength");
    QTest::addColumn<double>("rightLength");
    QTest::addColumn<double>("drag"); // 5 px are 0.1 s
    QTest::addColumn<double>("cut");
    // The left clip starts at 2 from in-point 0, the right one follows it
    // from in-point 5; one 30 s media.
    QTest::newRow("left 0.3 s, unmoved") << 0.3 << 4.0 << 0.0 << 2.3;
    QTest::newRow("left 0.3 s, -5 px") << 0.3 << 4.0 << -0.1 << 2.3;
    QTest::newRow("left 0.3 s, -15 px") << 0.3 << 4.0 << -0.3 << 2.3;
    QTest::newRow("left 0.3 s, -30 px") << 0.3 << 4.0 << -0.6 << 2.3;
    QTest::newRow("left 0.3 s, lengthened") << 0.3 << 4.0 << 0.2 << 2.5;
    // The cut is at 6 s. Moving it right would shorten the 0.3 s clip further, so it stays; in the
    // next row, moving it left by 0.2 s lengthens that clip to 0.5 s.
    QTest::newRow("right 0.3 s, +5 px") << 4.0 << 0.3 << 0.1 << 6.0;
    QTest::newRow("right 0.3 s, lengthened") << 4.0 << 0.3 << -0.2 << 5.8;
}

void TestTrimEngine::rollNextToAClipUnderTheFloor() {
    QFETCH(double, leftLength);
    QFETCH(double, rightLength);
    QFETCH(double, drag);
    Gesture g;
    // The right clip starts exactly where the left one ends, so a single number describes the cut.
    g.model.clips = {clipAt(1, 2, leftLength, 0), clipAt(2, 2 + leftLength, rightLength, 5)};
    g.addMedia(1, 30);
    g.mode = InteractionMode::Roll;
    g.rollPartners = {1};
    const TrimResult r = g.drag(drag);
    const Clip& left = r.clips.at(0);
    const Clip& right = r.clips.at(1);
    QTEST(left.end(), "cut");
    QTEST(right.start, "cut");
    // A roll moves just the cut, so the outer end of the pair must not move, whatever the limits
    // allow.
    QCOMPARE(right.end(), 2 + leftLength + rightLength);
    // The right clip's in-point moves with its start, which keeps its frames at their times: a cut
    // going from 6.0 to 5.8 takes the in-point from 5 to 4.8.
    QCOMPARE(right.sourceIn, 5 + (right.start - (2 + leftLength)));
}

void TestTrimEngine::missingParticipantStopsTheGesture() {
    Gesture g;
    g.model.clips = {clipAt(1, 0, 4)};
    g.addMedia(1, 30);
    const TrimResult r = [&] {
        // The engine is called directly here, because drag() would itself look up clip 7 in the
        // model to copy it. The press copies hold clip 0 alone.
        g.atPress[0] = g.model.clips[0];
        const std::vector<int> participants{0, 7};
        const TrimEngine::Gesture gesture{
            InteractionMode::TrimEnd, 0, 4.0, participants, {}, {}, &g.atPress, false};
        return TrimEngine(g.model, gesture, {120, pps, 0, 0, false}).compute(xAt(6.0), {});
    }();
    // The pointer asks for 2 s more and the media has them, yet the shared change is 0: a gesture
    // whose participants are not all there must not edit the rest.
    QCOMPARE(r.commonDelta, 0.0);
    QCOMPARE(r.clips.at(0).duration, 4.0);
}

void TestTrimEngine::startTrimKeepsKeyframesOnTheirFrames() {
    Gesture g;
    Clip c = clipAt(1, 2, 4, 3);
    c.opacity.keyframed = true;
    // Keys are times from the clip's start, mapped to a value. When the start moves right by 0.5
    // s, each key has to drop by 0.5 s to stay on its frame.
    c.opacity.keys = {{1.0, 0.5}, {3.0, 1.0}};
    g.model.clips = {c};
    g.addMedia(1, 30);
    g.mode = InteractionMode::TrimStart;
    const TrimResult r = g.drag(0.5);
    const QMap<double, double> expected{{0.5, 0.5}, {2.5, 1.0}};
    QCOMPARE(r.clips.at(0).opacity.keys, expected);
}

void TestTrimEngine::rippleFollowersMoveByTheSmallestShift() {
    // The engine gives the shift; the followers are excluded from snapping.
    Gesture g;
    // The in-point 0.5 leaves half a second to extend into, against 2 s for the video clip, so
    // this clip sets the shift for both.
    Clip audio = clipAt(2, 0, 4, 0.5, 1, 1);
    audio.type = ClipType::Audio;
    g.model.clips = {clipAt(1, 0, 4, 2.0), audio, clipAt(3, 4.05, 2)};
    g.addMedia(1, 30);
    g.mode = InteractionMode::RippleTrimStart;
    g.participants = {0, 1};
    g.followers = {2};
    g.snapByDefault = true;
    const TrimResult r = g.drag(-1.0);
    // The audio's in-point 0.5 allows the smaller extension.
    QCOMPARE(r.commonDelta, -0.5);
    QCOMPARE(r.clips.at(0).duration, 4.5);
    QCOMPARE(r.clips.at(0).sourceIn, 1.5);
    QCOMPARE(r.clips.at(1).sourceIn, 0.0);
}

void TestTrimEngine::rollLimits_data() {
    QTest::addColumn<double>("drag");
    QTest::addColumn<double>("leftDuration");
    QTest::addColumn<double>("rightStart");
    QTest::addColumn<double>("rightSourceIn");
    QTest::addColumn<double>("mediaDuration");
    // Left 0..4 from in-point 0; right 4..8 from in-point 1; one media.
    QTest::newRow("free") << 0.5 << 4.5 << 4.5 << 1.5 << 6.0;
    QTest::newRow("left media ends") << 3.0 << 6.0 << 6.0 << 3.0 << 6.0;
    // The right clip has 1 s of source before its in-point, so the cut stops 1 s to the left, at 3
    // s, and not at the 1 s the pointer asks for.
    QTest::newRow("right in-point reaches 0") << -3.0 << 3.0 << 3.0 << 0.0 << 6.0;
    // The long media is needed here: with 6 s the left clip would stop first. The cut stops at 8 -
    // 0.5 = 7.5 s, and the in-point moves by the same 3.5 s.
    QTest::newRow("right keeps 0.5 s") << 3.9 << 7.5 << 7.5 << 4.5 << 30.0;
}

void TestTrimEngine::rollLimits() {
    QFETCH(double, drag);
    QFETCH(double, mediaDuration);
    Gesture g;
    g.model.clips = {clipAt(1, 0, 4, 0), clipAt(2, 4, 4, 1)};
    g.addMedia(1, mediaDuration);
    g.mode = InteractionMode::Roll;
    g.rollPartners = {1};
    const TrimResult r = g.drag(drag);
    QTEST(r.clips.at(0).duration, "leftDuration");
    QTEST(r.clips.at(1).start, "rightStart");
    QTEST(r.clips.at(1).sourceIn, "rightSourceIn");
    QCOMPARE(r.clips.at(1).end(), 8.0); // the right clip's end stays
}

void TestTrimEngine::edgeSnapping_data() {
    QTest::addColumn<bool>("snapByDefault");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<double>("drag");
    QTest::addColumn<double>("duration");
    // Clip 0..4; another clip starts at 6, the playhead is at 9. 15 px = 0.3 s.
    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    // The pointer takes the end to 5.8 s, which is 0.2 s or 10 px from the clip at 6 s and so
    // within reach.
    QTest::newRow("snaps to the next clip") << true << none << 1.8 << 6.0;
    // Shift inverts the default instead of always switching snapping off; the row after next
    // covers the other direction.
    QTest::newRow("Shift turns it off") << true << shift << 1.8 << 5.8;
    QTest::newRow("off by default") << false << none << 1.8 << 5.8;
    QTest::newRow("Shift turns it on") << false << shift << 1.8 << 6.0;
    QTest::newRow("0.4 s is out of reach") << true << none << 1.6 << 5.6;
    QTest::newRow("snaps to the playhead") << true << none << 4.9 << 9.0;
}

void TestTrimEngine::edgeSnapping() {
    QFETCH(bool, snapByDefault);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(double, drag);
    Gesture g;
    g.model.clips = {clipAt(1, 0, 4), clipAt(2, 6, 1)};
    g.addMedia(1, 30);
    g.snapByDefault = snapByDefault;
    g.playhead = 9.0;
    QFETCH(double, duration);
    QCOMPARE(g.drag(drag, modifiers).clips.at(0).duration, duration);
}

void TestTrimEngine::stretchSnapsToSpeedRatios_data() {
    QTest::addColumn<double>("drag");
    QTest::addColumn<double>("speed");
    // A 4 s clip at speed 1 from 0; another clip starts at 8.2. 15 px = 0.3 s.
    QTest::newRow("near 8 s the ratio beats the farther boundary") << 4.06 << 0.5;
    // The end lands at 8.16 s: 0.04 s from the other clip's start and 0.16 s from the 8 s that
    // speed 0.5 would give. The clip then lasts 8.2 s, hence 4 / 8.2.
    QTest::newRow("the nearer boundary wins") << 4.16 << 4.0 / 8.2;
    // The end lands at 2.2 s, within 0.3 s of the 2 s at which the speed is a round 2.
    QTest::newRow("near 2 s gives speed 2") << -1.8 << 2.0;
    // The end at 6 s has neither a ratio nor a clip edge in reach, so the speed follows the
    // pointer.
    QTest::newRow("no ratio in reach") << 2.0 << 4.0 / 6.0;
}

void TestTrimEngine::stretchSnapsToSpeedRatios() {
    QFETCH(double, drag);
    QFETCH(double, speed);
    Gesture g;
    g.model.clips = {clipAt(1, 0, 4), clipAt(2, 8.2, 1)};
    g.addMedia(1, 30);
    g.mode = InteractionMode::RateStretch;
    g.snapByDefault = true;
    // Far from every tested end, so that the playhead cannot be the nearest snap target.
    g.playhead = 50.0;
    const TrimResult r = g.drag(drag);
    QVERIFY2(std::abs(r.clips.at(0).speed - speed) < 1e-9, qPrintable(QString::number(r.clips.at(0).speed)));
}

void TestTrimEngine::opticalFlowRenderGoesStaleWhenTheSourceRangeChanges_data() {
    QTest::addColumn<InteractionMode>("mode");
    QTest::addColumn<int>("interpolation");
    QTest::addColumn<double>("drag");
    QTest::addColumn<bool>("ready");
    const int flow = int(TimeInterpolation::OpticalFlow);
    const int nearest = int(TimeInterpolation::NearestFrame);
    QTest::newRow("end trim") << InteractionMode::TrimEnd << flow << 1.0 << false;
    QTest::newRow("start trim") << InteractionMode::TrimStart << flow << 1.0 << false;
    QTest::newRow("ripple") << InteractionMode::RippleTrimStart << flow << 1.0 << false;
    QTest::newRow("roll") << InteractionMode::Roll << flow << 1.0 << false;
    QTest::newRow("unmoved trim keeps its render") << InteractionMode::TrimEnd << flow << 0.0 << true;
    QTest::newRow("stretch") << InteractionMode::RateStretch << flow << 1.0 << false;
    // The flag matters for clips that use the optical flow render; with another interpolation an
    // edit leaves it as it was.
    QTest::newRow("not re-timed: flag untouched") << InteractionMode::TrimEnd << nearest << 1.0 << true;
}

void TestTrimEngine::opticalFlowRenderGoesStaleWhenTheSourceRangeChanges() {
    QFETCH(InteractionMode, mode);
    QFETCH(int, interpolation);
    QFETCH(double, drag);
    Gesture g;
    // Both source ranges lie well inside the 30 s media, so the 1 s drag is not cut to nothing by
    // a limit and really changes them.
    g.model.clips = {clipAt(1, 0, 4, 2), clipAt(2, 4, 4, 6)};
    for (Clip& c : g.model.clips) {
        c.interpolation = TimeInterpolation(interpolation);
        c.opticalFlowReady = true;
    }
    g.addMedia(1, 30);
    g.mode = mode;
    if (mode == InteractionMode::Roll)
        g.rollPartners = {1};
    const TrimResult r = g.drag(drag);
    // For a roll the result holds both clips, and the render of each has to go stale, since the
    // cut changes both source ranges.
    for (const auto& [index, clip] : r.clips)
        QTEST(clip.opticalFlowReady, "ready");
}

void TestTrimEngine::applyEdgeEditKeepsWhatArrivedMeanwhile() {
    Clip live = clipAt(1, 0, 4);
    live.opacity.keys = {{1.0, 0.2}};
    // The copy stands for the clip a drag has worked on. What changes in live after this point
    // must survive the write back.
    Clip edited = live;
    edited.start = 1;
    edited.duration = 3;
    edited.sourceIn = 1;
    edited.thumbnailReady = false;
    // Moves the key from 1.0 to 0.0, to match the start that was trimmed by one second.
    edited.shiftKeyframes(1.0);
    // What a worker delivered after the copy was taken.
    live.thumbnail = QImage(4, 4, QImage::Format_RGB32);
    live.opticalFlowPath = QStringLiteral("/tmp/render.mp4");
    // A field no edge edit changes. Assigning the whole edited clip would set it back to the older
    // value.
    live.fadeIn = 0.7;
    TrimEngine::applyEdgeEdit(live, edited);
    QCOMPARE(live.start, 1.0);
    QCOMPARE(live.duration, 3.0);
    QCOMPARE(live.sourceIn, 1.0);
    // Keyframes are part of the edit, because their times depend on the clip's start; the shifted
    // key replaces the old one.
    QCOMPARE(live.opacity.keys, (QMap<double, double>{{0.0, 0.2}}));
    QVERIFY(!live.thumbnail.isNull());
    QCOMPARE(live.opticalFlowPath, QStringLiteral("/tmp/render.mp4"));
    QCOMPARE(live.fadeIn, 0.7);
}

void TestTrimEngine::snappedTimeTakesTheNearestWithinTheThreshold() {
    // 15 px at 50 px/s is 0.3 s; the test is strict.
    QCOMPARE(TrimEngine::snappedTime(5.0, 15, pps, {}), 5.0);
    // A target exactly 0.3 s away is not taken. Starting from 0 keeps the distance free of
    // rounding, so the limit itself is tested.
    QCOMPARE(TrimEngine::snappedTime(0.0, 15, pps, {0.3}), 0.0);
    // 4.8 and 5.2 are equally near and both beat 5.29; the one listed first wins.
    QCOMPARE(TrimEngine::snappedTime(5.0, 15, pps, {5.29, 4.8, 5.2}), 4.8);
    QCOMPARE(TrimEngine::snappedTime(5.0, 15, pps, {5.1, 4.9}), 5.1);
    // Again a tie, with the order turned round and a target listed twice: the first entry still
    // wins, so the order of the list decides and not the side.
    QCOMPARE(TrimEngine::snappedTime(5.0, 15, pps, {4.9, 5.1, 4.9}), 4.9);
    // The nearest target, 0.05 s away, is found in an unsorted list among far and repeated
    // entries.
    QCOMPARE(TrimEngine::snappedTime(5.0, 15, pps, {7.0, 5.1, 6.0, 4.95, 5.1}), 4.95);
}

QTEST_MAIN(TestTrimEngine)
#include "tst_trimengine.moc"
