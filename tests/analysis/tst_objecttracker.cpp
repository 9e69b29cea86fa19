// The object tracker: its steps on fixed data, and whole jobs on a clip of a
// textured square moving 200 reference units per second to the right.
#include "analysis/ObjectTracker.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QtTest>

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

using P = ObjectTracker::Point2D;

// Gives the values evenly spaced times from 0: {6, 0} becomes (0, 6) and (0.1, 0).
QList<P> pointsOf(std::initializer_list<double> values, double step = 0.1) {
    QList<P> points;
    double t = 0.0;
    for (double v : values) {
        points.append({t, v});
        t += step;
    }
    return points;
}

// Drops the times, so that a test compares which values were kept and in what order.
QList<double> valuesOf(const QList<P>& points) {
    QList<double> values;
    for (const P& p : points)
        values.append(p.v);
    return values;
}

// Frames of a textured 80 x 80 patch on black moving `speed` working pixels per frame.
std::vector<ObjectTracker::FrameData> movingPatch(int count, double speed) {
    // The patch is made once and copied into the frames, so its texture stays the same while it
    // moves. A plain patch would offer the tracker nothing to hold on to inside its edges.
    cv::Mat patch(80, 80, CV_8UC3);
    cv::randu(patch, cv::Scalar::all(0), cv::Scalar::all(255));
    // Blurring turns noise of single pixels into soft gradients, which can be followed over small
    // moves.
    cv::GaussianBlur(patch, patch, cv::Size(5, 5), 0);
    std::vector<ObjectTracker::FrameData> frames;
    for (int i = 0; i < count; ++i) {
        // Made anew in each round: copies of a cv::Mat share their pixels, so one reused image
        // would make the frames alike.
        ObjectTracker::FrameData frame;
        frame.time = i / 30.0;
        frame.image = cv::Mat::zeros(ObjectTracker::kWorkHeight, ObjectTracker::kWorkWidth, CV_8UC3);
        // The position is cut to whole pixels and the patch must stay inside the picture: 31
        // frames at speed 3 end with x from 290 to 369. Size and type match the view, so copyTo
        // writes into the frame itself.
        patch.copyTo(frame.image(cv::Rect(int(200 + i * speed), 200, 80, 80)));
        frames.push_back(frame);
    }
    return frames;
}

// A line across the patch at frame 0, in reference units.
QLineF lineAcrossThePatch() {
    // The patch covers 200 to 280 both ways, so the line runs through its middle with each end 15
    // pixels inside. In reference units it goes from about (483.4, 540) to (595.8, 540).
    const double toRefX = 1920.0 / 854.0;
    const double toRefY = 1080.0 / 480.0;
    return QLineF(215 * toRefX, 240 * toRefY, 265 * toRefX, 240 * toRefY);
}

} // namespace

class TestObjectTracker : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void transformOfTheTwoPoints_data();
    void transformOfTheTwoPoints();
    void startBoxIsCutToThePicture_data();
    void startBoxIsCutToThePicture();
    void smoothingIsACentredMean();
    void rdpKeepsWhatTheToleranceNeeds_data();
    void rdpKeepsWhatTheToleranceNeeds();
    void singleFrameGivesOneNeutralKey();
    void simplifiedMergesTheKeptTimesOfEveryChannel();
    void simplifiedKeepsAScaleBendOfAFewPercent();
    void passesFollowThePatchBothWays();
    void emptyBoxThrowsForTheJobToCatch();
    void jobErrors_data();
    void jobErrors();
    void jobFollowsTheMovingSquare();
};

void TestObjectTracker::initTestCase() {
    // QSignalSpy stores signal arguments as QVariant, so the result map is made known to the
    // meta-type system before a test sets up a spy.
    qRegisterMetaType<QMap<double, TrackedTransform>>();
}

void TestObjectTracker::transformOfTheTwoPoints_data() {
    QTest::addColumn<QPointF>("p1");
    QTest::addColumn<QPointF>("p2");
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::addColumn<double>("rotation");
    QTest::addColumn<double>("scale");
    // The start line runs from (100, 100) to (200, 100) working pixels.
    QTest::newRow("unchanged") << QPointF(100, 100) << QPointF(200, 100) << 0.0 << 0.0 << 0.0 << 1.0;
    // The move is that of the line's midpoint, from (150, 100) to (235.4, 148). The 85.4 and 48
    // working pixels are 192 and 108 reference units.
    QTest::newRow("moved: reference units") << QPointF(185.4, 148) << QPointF(285.4, 148)
                                            << 85.4 * 1920 / 854 << 48 * 1080 / 480.0 << 0.0 << 1.0;
    // y grows downwards, so a line from left to right that now runs from top to bottom has turned
    // by +90. Its midpoint is still (150, 100).
    QTest::newRow("turned a quarter clockwise") << QPointF(150, 50) << QPointF(150, 150) << 0.0 << 0.0 << 90.0
                                                << 1.0;
    // The turn comes back within [-180, 180]: +190 is -170.
    const double a = 190.0 * M_PI / 180.0;
    // The points lie 50 pixels to either side of the old midpoint, which leaves move and scale
    // untouched.
    QTest::newRow("190 degrees is -170") << QPointF(150 - 50 * std::cos(a), 100 - 50 * std::sin(a))
                                         << QPointF(150 + 50 * std::cos(a), 100 + 50 * std::sin(a)) << 0.0 << 0.0
                                         << -170.0 << 1.0;
    // The length goes from 100 to 200 around the same midpoint.
    QTest::newRow("grown") << QPointF(50, 100) << QPointF(250, 100) << 0.0 << 0.0 << 0.0 << 2.0;
}

void TestObjectTracker::transformOfTheTwoPoints() {
    QFETCH(QPointF, p1);
    QFETCH(QPointF, p2);
    // startGeometry takes reference units while transformOf takes working pixels, so the start
    // line is scaled up first: 100 becomes about 224.8 across and 225 down.
    const auto start = ObjectTracker::startGeometry(QLineF(100 * 1920 / 854.0, 100 * 1080 / 480.0,
                                                           200 * 1920 / 854.0, 100 * 1080 / 480.0));
    const TrackedTransform t = ObjectTracker::transformOf(p1, p2, start);
    QFETCH(double, dx);
    QFETCH(double, dy);
    QFETCH(double, rotation);
    QFETCH(double, scale);
    QVERIFY2(std::abs(t.dx - dx) < 1e-6 && std::abs(t.dy - dy) < 1e-6,
             qPrintable(QStringLiteral("%1, %2").arg(t.dx).arg(t.dy)));
    QVERIFY2(std::abs(t.rotation - rotation) < 1e-6, qPrintable(QString::number(t.rotation)));
    QVERIFY(std::abs(t.scale - scale) < 1e-9);
}

void TestObjectTracker::startBoxIsCutToThePicture_data() {
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QRect>("box");
    // The box reaches 32 pixels to each side of the point and drops fractions: 100.7 - 32 = 68.7
    // gives 68, and 200.2 - 32 = 168.2 gives 168.
    QTest::newRow("inside") << QPointF(100.7, 200.2) << QRect(68, 168, 64, 64);
    // 22 - 32 = -10, so 10 of the 64 columns lie outside and 54 remain.
    QTest::newRow("near the left edge") << QPointF(22, 100) << QRect(0, 68, 54, 64);
    // The box begins at (818, 438) and the picture ends at 854 and 480, which leaves 36 by 42.
    QTest::newRow("near the bottom right") << QPointF(850, 470) << QRect(818, 438, 36, 42);
    QTest::newRow("wholly outside") << QPointF(-200, 100) << QRect();
}

void TestObjectTracker::startBoxIsCutToThePicture() {
    QFETCH(QPointF, point);
    QFETCH(QRect, box);
    const QRect got = ObjectTracker::startBox(point);
    // Two empty rectangles count as equal whatever their corner, since an empty box has no useful
    // position.
    QVERIFY2(got == box || (box.isEmpty() && got.isEmpty()),
             qPrintable(QStringLiteral("%1 %2 %3 %4").arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())));
}

void TestObjectTracker::smoothingIsACentredMean() {
    QList<double> values;
    QList<P> points;
    // The single value of 11 makes the mean of an 11-sample window exactly 1 wherever the window
    // holds it.
    for (int i = 0; i < 20; ++i)
        points.append({i * 0.1, i == 10 ? 11.0 : 0.0});
    const QList<P> smooth = ObjectTracker::smoothed(points);
    QCOMPARE(smooth.size(), 20);
    QCOMPARE(smooth[10].t, 1.0);
    QCOMPARE(smooth[10].v, 1.0);  // 11 samples
    QCOMPARE(smooth[5].v, 1.0);   // 5..15 holds the spike
    // This window ends at index 9, one before the spike.
    QCOMPARE(smooth[4].v, 0.0);
    QCOMPARE(smooth[19].v, 0.0);
    // At the edge the window is cut and the divisor with it: 6 / 6 = 1, where dividing by 11 would
    // pull the ends towards zero.
    const QList<P> edge = ObjectTracker::smoothed(pointsOf({6, 0, 0, 0, 0, 0, 0, 0}));
    QCOMPARE(edge[0].v, 1.0); // samples 0..5 at the start
}

void TestObjectTracker::rdpKeepsWhatTheToleranceNeeds_data() {
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<QList<double>>("kept");
    QTest::newRow("two points stay") << QList<double>{1, 5} << 1.0 << QList<double>{1, 5};
    QTest::newRow("a straight ramp") << QList<double>{0, 1, 2, 3, 4} << 0.01 << QList<double>{0, 4};
    // The distance is measured at right angles to the line in the plane of time and value. After
    // the split at the spike, the zero at 0.1 s lies 2.5 below the steep line from (0, 0) to (0.2,
    // 5) but just 0.1 away from it, and is dropped.
    QTest::newRow("a spike above the tolerance") << QList<double>{0, 0, 5, 0, 0} << 1.0 << QList<double>{0, 5, 0};
    QTest::newRow("a bump within it") << QList<double>{0, 0, 0.5, 0, 0} << 1.0 << QList<double>{0, 0};
    // Both corners of the step lie about 0.2 from the lines they are tested against, above the
    // tolerance of 0.1. Keeping both makes the jump stay a jump instead of a slope.
    QTest::newRow("a step") << QList<double>{0, 0, 0, 3, 3, 3} << 0.1 << QList<double>{0, 0, 3, 3};
}

void TestObjectTracker::rdpKeepsWhatTheToleranceNeeds() {
    QFETCH(QList<double>, values);
    QFETCH(double, tolerance);
    QList<P> points;
    // The spacing of the times enters into the distance, so another step than 0.1 could change
    // which points stay.
    for (int i = 0; i < values.size(); ++i)
        points.append({i * 0.1, values[i]});
    QList<P> out;
    ObjectTracker::rdpSimplify(points, tolerance, out);
    QTEST(valuesOf(out), "kept");
}

void TestObjectTracker::singleFrameGivesOneNeutralKey() {
    TrackingResult raw;
    // A lone frame has no line to measure against; its key must come through with its time and the
    // default transform unchanged.
    raw.insert(1.5, TrackedTransform{});
    const TrackingResult result = ObjectTracker::simplified(raw);
    QCOMPARE(result.size(), 1);
    QCOMPARE(result.firstKey(), 1.5);
    QVERIFY(result.first() == TrackedTransform{});
}

void TestObjectTracker::simplifiedMergesTheKeptTimesOfEveryChannel() {
    // dx is a ramp (kept at its ends), rotation jumps in the middle.
    TrackingResult raw;
    // 61 frames over 2 s. The 11-sample mean turns the jump of rotation at frame 30 into a slope
    // over frames 25 to 34, whose bends need keys of their own.
    for (int i = 0; i <= 60; ++i)
        raw.insert(i / 30.0, {i * 10.0, 0.0, i < 30 ? 0.0 : 20.0, 1.0});
    const TrackingResult result = ObjectTracker::simplified(raw);
    QVERIFY(result.contains(0.0));
    QVERIFY(result.contains(2.0));
    // The kept times of the channels are united, so the bends of rotation add keys between the
    // ends. Fewer than 30 keys out of 61 frames show that thinning took place.
    QVERIFY(result.size() > 3);
    QVERIFY(result.size() < 30);
    // Every key holds all four smoothed values at its time.
    for (auto it = result.cbegin(); it != result.cend(); ++it)
        QCOMPARE(it->scale, 1.0);
    QVERIFY(std::abs(result.last().dx - 575.0) < 1e-9); // mean of 550..600
}

// Scale thins at 0.01: a bend of 2.5 % from the straight line is kept,
// where a coarser tolerance would leave the two ends alone.
void TestObjectTracker::simplifiedKeepsAScaleBendOfAFewPercent() {
    TrackingResult raw;
    // Flat for a second, then up to 1.05. The straight line between the ends passes 1.025 at 1 s,
    // where the scale is still 1.
    for (int i = 0; i <= 60; ++i)
        raw.insert(i / 30.0, {0.0, 0.0, 0.0, i < 30 ? 1.0 : 1.0 + (i - 30) * 0.05 / 30.0});
    const TrackingResult result = ObjectTracker::simplified(raw);
    QVERIFY2(result.size() > 2, qPrintable(QString::number(result.size())));
    // Smoothing rounds the bend, so its key may lie some frames away from 1 s; the range allows
    // just under 9 to either side.
    bool bendKept = false;
    for (auto it = result.cbegin(); it != result.cend(); ++it)
        bendKept = bendKept || (it.key() > 0.7 && it.key() < 1.3);
    QVERIFY(bendKept);
}

void TestObjectTracker::passesFollowThePatchBothWays() {
    // 31 frames make 30 steps of 3 working pixels. One step is about 6.74 reference units, and the
    // whole way about 202.3.
    const auto frames = movingPatch(31, 3.0);
    const double perFrame = 3.0 * 1920 / 854; // reference units
    std::atomic_bool cancelled{false};
    QList<int> progress;
    const ObjectTracker::Progress record = [&](int p) { progress.append(p); };
    // Forward from a line drawn on the first frame.
    TrackingResult forward;
    // Starts at frame 0 and goes forward. The 50 is where this pass's share of the progress
    // begins; a pass takes up 25 points.
    QVERIFY(ObjectTracker::trackPass(frames, 0, +1, ObjectTracker::startGeometry(lineAcrossThePatch()), forward,
                                     record, 50, cancelled));
    // The start frame gets no entry from the pass, which leaves 30 of 31.
    QCOMPARE(forward.size(), 30);
    QVERIFY2(std::abs(forward.last().dx - 30 * perFrame) < 10, qPrintable(QString::number(forward.last().dx)));
    QVERIFY(std::abs(forward.last().dy) < 5 && std::abs(forward.last().rotation) < 3);
    QVERIFY(std::abs(forward.last().scale - 1.0) < 0.05);
    QCOMPARE(progress.first(), 50);
    QCOMPARE(progress.last(), 75);
    // Backward from a line drawn on the last frame, where the patch is 90 working pixels further.
    const QLineF line = lineAcrossThePatch().translated(90 * 1920 / 854.0, 0);
    TrackingResult backward;
    progress.clear();
    // Starts at the last frame and goes back, with its progress running from 75 to 100.
    QVERIFY(ObjectTracker::trackPass(frames, 30, -1, ObjectTracker::startGeometry(line), backward, record, 75,
                                     cancelled));
    QCOMPARE(backward.size(), 30);
    // The map is ordered by time, so the frame reached last stands first.
    QCOMPARE(backward.firstKey(), 0.0);
    // Moves are measured from the drawn line in this direction too, so the first frame lies about
    // 202.3 units to its left and dx is negative.
    QVERIFY2(std::abs(backward.first().dx + 30 * perFrame) < 10, qPrintable(QString::number(backward.first().dx)));
    QCOMPARE(progress.last(), 100);

    // Set before the pass begins: it must return false and add no entry, so that a cancelled pass
    // can be told from a finished one.
    cancelled = true;
    TrackingResult none;
    QVERIFY(!ObjectTracker::trackPass(frames, 0, +1, ObjectTracker::startGeometry(lineAcrossThePatch()), none,
                                      record, 50, cancelled));
    QVERIFY(none.isEmpty());
}

void TestObjectTracker::emptyBoxThrowsForTheJobToCatch() {
    const auto frames = movingPatch(3, 1.0);
    // Even the nearer end, at -400 units, is 178 working pixels left of the picture. A box
    // reaching 32 pixels from it has no part inside.
    const auto start = ObjectTracker::startGeometry(QLineF(-900, 100, -400, 100));
    std::atomic_bool cancelled{false};
    TrackingResult raw;
    // The exception has to leave trackPass; jobErrors checks with a similar line that the job
    // turns it into a message.
    QVERIFY_THROWS_EXCEPTION(cv::Exception, ObjectTracker::trackPass(frames, 0, +1, start, raw, {}, 50, cancelled));
}

void TestObjectTracker::jobErrors_data() {
    QTest::addColumn<QString>("media");
    QTest::addColumn<double>("end");
    QTest::addColumn<QLineF>("line");
    QTest::addColumn<QString>("message");
    const QLineF good(800, 540, 1000, 540);
    // Each row has one thing wrong and the rest in order, so its message cannot come from a
    // different check. New rows should keep to that.
    QTest::newRow("a 4-unit line") << "moving_square.mp4" << 1.0 << QLineF(800, 540, 804, 540)
                                   << "A valid tracking line is required.";
    QTest::newRow("no such media") << "no_such_file.mp4" << 1.0 << good << "Failed to open media for tracking.";
    QTest::newRow("a line off the picture") << "moving_square.mp4" << 0.5 << QLineF(-900, 50, -500, 50)
                                            << "Tracking could not follow this line.";
    // The end lies before the start at 0, so no frame falls into the span.
    QTest::newRow("an empty span") << "moving_square.mp4" << -1.0 << good
                                   << "No frame of the clip could be read for tracking.";
    QTest::newRow("too long a span") << "moving_square.mp4" << 45.0 << good
                                     << "Tracking follows at most 30 seconds of a clip; trim or split it first.";
}

void TestObjectTracker::jobErrors() {
    QFETCH(QString, media);
    QFETCH(double, end);
    QFETCH(QLineF, line);
    ObjectTracker tracker;
    QSignalSpy errors(&tracker, &ObjectTracker::trackingError);
    QSignalSpy finished(&tracker, &ObjectTracker::trackingFinished);
    tracker.setupTracking(7, TestSupport::mediaPath(media), 0.0, end, 0.0, line);
    tracker.start();
    QVERIFY(tracker.wait(60000));
    // wait() blocks without running the event loop, so what the thread queued for this one is
    // delivered here, before the signals are counted.
    QCoreApplication::processEvents();
    QCOMPARE(errors.size(), 1);
    QTEST(errors.first().first().toString(), "message");
    // A failed job reports its error once and gives no result besides.
    QCOMPARE(finished.size(), 0);
}

void TestObjectTracker::jobFollowsTheMovingSquare() {
    ObjectTracker tracker;
    QSignalSpy finished(&tracker, &ObjectTracker::trackingFinished);
    QSignalSpy progress(&tracker, &ObjectTracker::progressUpdated);
    // Across the square's middle on the first frame (it starts at x 400, 160 wide).
    tracker.setupTracking(7, TestSupport::mediaPath(QStringLiteral("moving_square.mp4")), 0.0, 2.0, 0.0,
                          QLineF(440, 540, 520, 540));
    tracker.start();
    QVERIFY(tracker.wait(120000));
    QCoreApplication::processEvents();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first()[0].toInt(), 7);
    // The middle of the drawn line, (440 + 520) / 2 = 480, in reference units: the point whose
    // move dx and dy describe.
    QCOMPARE(finished.first()[1].toPointF(), QPointF(480, 540));
    const auto results = finished.first()[2].value<QMap<double, TrackedTransform>>();
    QVERIFY(results.size() >= 2);
    QCOMPARE(results.firstKey(), 0.0);
    // 200 units per second, 400 over the two seconds, less the 2.5 frames
    // by which the centred mean of the smoothing draws in each end.
    const double moved = results.last().dx - results.first().dx;
    // At each end the mean covers six frames and so lies 2.5 frames inwards. The expected way is
    // 400 - 33.3 = 366.7, and 15 to either side is accepted.
    QVERIFY2(std::abs(moved - (400.0 - 2 * 2.5 * 200.0 / 30.0)) < 15.0, qPrintable(QString::number(moved)));
    QVERIFY(std::abs(results.last().dy) < 15.0);
    QCOMPARE(progress.last().first().toInt(), 75); // no backward pass from the first frame
}

// The job needs an application object for its queued signals but no window system.
QTEST_GUILESS_MAIN(TestObjectTracker)
#include "tst_objecttracker.moc"
