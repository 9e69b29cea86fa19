/*
 * Checks the conversion between a time on the timeline and a time in a clip's source, in both
 * directions. The basic rule is source = sourceIn + (t - start) * speed, with a negative speed
 * running down from sourceIn. Speeds very close to zero are replaced by 1, and the inverse
 * mapping, the source range and reverse have to make the same replacement or they stop agreeing.
 * Still pictures and prepared optical flow files have rules of their own.
 */
#include "model/TimeMapping.h"
#include "model/TimelineModel.h"

#include <QtTest>

class TestTimeMapping : public QObject {
    Q_OBJECT

private slots:
    void sourceTime_data();
    void sourceTime();
    void roundTrip_data();
    void roundTrip();
    void opticalFlowTime_data();
    void opticalFlowTime();
    void reverseKeepsTheUsedRange_data();
    void reverseKeepsTheUsedRange();
    void stillPictureFromModel();
};

static Clip clip(double start, double sourceIn, double speed, double duration) {
    Clip c;
    c.start = start;
    c.sourceIn = sourceIn;
    c.speed = speed;
    c.duration = duration;
    return c;
}

void TestTimeMapping::sourceTime_data() {
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("sourceIn");
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("expected");
    // The clip starts at 10: 2 + (11 - 10) * 2 = 4.
    QTest::newRow("double speed") << 2.0 << 2.0 << 11.0 << 4.0;
    QTest::newRow("at start") << 2.0 << 2.0 << 10.0 << 2.0;
    // Below 0.0001 in size the speed is taken as 1: 2 + 1 = 3. The sign is lost as well, so the
    // next row also runs forwards.
    QTest::newRow("rate near zero counts as 1") << 0.00005 << 2.0 << 11.0 << 3.0;
    QTest::newRow("negative rate near zero counts as 1") << -0.00009 << 2.0 << 11.0 << 3.0;
    // The limit itself is a real speed: 2 + 1 * 0.0001 = 2.0001.
    QTest::newRow("rate exactly at the limit is kept") << 0.0001 << 2.0 << 11.0 << 2.0001;
    QTest::newRow("reversed at start") << -2.0 << 6.0 << 10.0 << 6.0;
    // For a reversed clip sourceIn is the highest source time, not the lowest: 6 - 2 = 4.
    QTest::newRow("reversed one second in") << -2.0 << 6.0 << 11.0 << 4.0;
    QTest::newRow("half speed") << 0.5 << 0.0 << 12.0 << 1.0;
}

void TestTimeMapping::sourceTime() {
    QFETCH(double, speed);
    QFETCH(double, sourceIn);
    QFETCH(double, t);
    const Clip c = clip(10.0, sourceIn, speed, 2.0);
    QTEST(TimeMapping::sourceTimeAt(c, t), "expected");
    // With the last argument true, as for a still picture, the answer is 0 whatever the time,
    // speed or in-point.
    QCOMPARE(TimeMapping::sourceTimeAt(c, t, true), 0.0);
}

void TestTimeMapping::roundTrip_data() {
    QTest::addColumn<double>("speed");
    QTest::newRow("forward") << 1.0;
    QTest::newRow("fast") << 3.0;
    QTest::newRow("slow") << 0.25;
    // The way out uses speed 1 here, so the way back must divide by 1 and not by the stored
    // 0.00001. For t = 5.25 the source time is 1.5 + 1.25 = 2.75, and back again 4 + 1.25.
    QTest::newRow("tiny") << 0.00001;
    QTest::newRow("reversed") << -1.0;
    QTest::newRow("reversed fast") << -2.5;
    QTest::newRow("reversed slow") << -0.5;
    QTest::newRow("reversed tiny") << -0.00001;
}

void TestTimeMapping::roundTrip() {
    QFETCH(double, speed);
    const Clip c = clip(4.0, 1.5, speed, 6.0);
    for (double t : {4.0, 5.25, 9.9}) {
        const double s = TimeMapping::sourceTimeAt(c, t);
        // Multiplying and then dividing may leave a rounding error, hence a tolerance and not
        // equality.
        QVERIFY(qAbs(TimeMapping::timelineTimeAt(c, s) - t) < 1e-9);
    }
}

void TestTimeMapping::opticalFlowTime_data() {
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("expected");
    QTest::newRow("forward start") << 0.5 << 10.0 << 0.0;
    QTest::newRow("forward middle") << 0.5 << 12.0 << 1.0;
    // Times in the optical flow file count from its own 0, so the sourceIn of 3 plays no part.
    // Four seconds at half speed use 4 * 0.5 = 2 seconds of it; reversed playback starts at 2 and
    // reaches 0 at t = 14.
    QTest::newRow("reversed start is the file's end") << -0.5 << 10.0 << 2.0;
    QTest::newRow("reversed end is the file's start") << -0.5 << 14.0 << 0.0;
}

void TestTimeMapping::opticalFlowTime() {
    QFETCH(double, speed);
    QFETCH(double, t);
    Clip c = clip(10.0, 3.0, speed, 4.0);
    // Two conditions are needed: the clip asks for optical flow and its file is ready. Either one
    // missing means normal playback.
    QVERIFY(!TimeMapping::playsOpticalFlow(c));
    c.interpolation = TimeInterpolation::OpticalFlow;
    QVERIFY(!TimeMapping::playsOpticalFlow(c));
    c.opticalFlowReady = true;
    QVERIFY(TimeMapping::playsOpticalFlow(c));
    QTEST(TimeMapping::opticalFlowTimeAt(c, t), "expected");
}

void TestTimeMapping::reverseKeepsTheUsedRange_data() {
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("sourceIn");
    QTest::addColumn<double>("reversedSpeed");
    // Worked through: speed 2 from 1 over 2 seconds covers 1 to 5. Reversed, the clip runs at -2
    // from 5 down to 1.
    QTest::newRow("forward") << 2.0 << 1.0 << -2.0;
    QTest::newRow("backward") << -1.5 << 9.0 << 1.5;
    QTest::newRow("half speed") << 0.5 << 2.0 << -0.5;
    // A stored 0 plays at 1: reversed, it must play backwards at 1.
    QTest::newRow("rate zero plays backwards") << 0.0 << 1.0 << -1.0;
    // Only flipping the sign would give -0.00005, which again counts as +1 and plays forwards. The
    // effective speed has to be negated.
    QTest::newRow("rate near zero plays backwards") << 0.00005 << 1.0 << -1.0;
}

void TestTimeMapping::reverseKeepsTheUsedRange() {
    QFETCH(double, speed);
    QFETCH(double, sourceIn);
    Clip c = clip(0.0, sourceIn, speed, 2.0);
    // These three values are taken first because reverse changes the clip in place.
    const auto before = TimeMapping::sourceRange(c);
    const double firstFrameBefore = TimeMapping::sourceTimeAt(c, 0.0);
    const double lastFrameBefore = TimeMapping::sourceTimeAt(c, 2.0);
    TimeMapping::reverse(c);
    QTEST(c.speed, "reversedSpeed");
    const auto after = TimeMapping::sourceRange(c);
    QCOMPARE(after.begin, before.begin);
    QCOMPARE(after.end, before.end);
    // The two ends swap: the clip now begins where it used to finish.
    QCOMPARE(TimeMapping::sourceTimeAt(c, 0.0), lastFrameBefore);
    QCOMPARE(TimeMapping::sourceTimeAt(c, 2.0), firstFrameBefore);
}

void TestTimeMapping::stillPictureFromModel() {
    TimelineModel model;
    Clip c = clip(1.0, 2.0, 1.0, 5.0);
    // A png makes the clip a still, so its source time is 0. With the mp4 the usual rule applies:
    // 2 + (3 - 1) * 1 = 4.
    c.mediaId = model.addMedia("/m/p.png", 0.0);
    QCOMPARE(TimeMapping::sourceTimeAt(model, c, 3.0), 0.0);
    c.mediaId = model.addMedia("/m/v.mp4", 9.0);
    QCOMPARE(TimeMapping::sourceTimeAt(model, c, 3.0), 4.0);
    c.mediaId = 77; // not in the table: not a still
    QCOMPARE(TimeMapping::sourceTimeAt(model, c, 3.0), 4.0);
}

QTEST_APPLESS_MAIN(TestTimeMapping)
#include "tst_timemapping.moc"
