/*
 * Checks the view arithmetic of a TimelineWidget without a model: zoom levels, scrolling, the
 * reported scroll range, and the conversion between time and x. Each test starts from a new widget
 * at 50 px/s with a 1000 px time area that begins at x 120, so x = 120 + time * scale - scroll.
 * Zoom and position changes may move the scroll themselves, so the order of the calls is part of
 * each case.
 */
#include "timeline/TimelineWidget.h"

#include <QtTest>

class TestTimelineWidget : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startsAtItsOwnZoom();
    void zoomLevels_data();
    void zoomLevels();
    void zoomWithTheCurrentLevelDoesNothing();
    void zoomKeepsTheVisiblePlayheadInPlace();
    void zoomWithThePlayheadOffScreenKeepsTheCentre();
    void durationHasAOneSecondFloor();
    void scrollRangeNeverLosesThePosition();
    void horizontalScrollMovesTheView();
    void followRuleCentresAPlayheadOutOfView();

private:
    std::unique_ptr<TimelineWidget> m_timeline;
};

void TestTimelineWidget::init() {
    m_timeline = std::make_unique<TimelineWidget>();
    m_timeline->resize(1120, 300); // a 1000 px time area
}

void TestTimelineWidget::cleanup() {
    m_timeline.reset();
}

void TestTimelineWidget::startsAtItsOwnZoom() {
    // The start pair stands apart from the scale setZoom uses: on the curve that fits the
    // zoomLevels rows, level 50 would be about 1.2 px/s.
    QCOMPARE(m_timeline->getZoomLevel(), 50);
    QCOMPARE(m_timeline->getPixelsPerSecond(), 50.0);
    QCOMPARE(m_timeline->getDuration(), 100.0);
    QVERIFY(m_timeline->snapByDefault);
    QVERIFY(m_timeline->followPlayhead);
    QVERIFY(m_timeline->getRippleEdit());
}

void TestTimelineWidget::zoomLevels_data() {
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("level");
    QTest::addColumn<double>("pixelsPerSecond");
    QTest::newRow("below range") << 0 << 1 << 0.1;
    QTest::newRow("first") << 1 << 1 << 0.1;
    // The rows fit 0.1 * 25000^((level - 1) / 199), so each level multiplies the scale by the same
    // factor; requests outside 1 to 200 are clamped first.
    QTest::newRow("slider start") << 125 << 125 << 55.008;
    QTest::newRow("last") << 200 << 200 << 2500.0;
    QTest::newRow("above range") << 500 << 200 << 2500.0;
}

void TestTimelineWidget::zoomLevels() {
    QFETCH(int, requested);
    QFETCH(int, level);
    QFETCH(double, pixelsPerSecond);
    m_timeline->setZoom(requested);
    QCOMPARE(m_timeline->getZoomLevel(), level);
    QVERIFY2(qAbs(m_timeline->getPixelsPerSecond() - pixelsPerSecond) < 0.001,
             qPrintable(QString::number(m_timeline->getPixelsPerSecond())));
}

void TestTimelineWidget::zoomWithTheCurrentLevelDoesNothing() {
    m_timeline->setZoom(80);
    // Both spies are created after the first setZoom, so they count just the repeated level and
    // the step to 81.
    QSignalSpy sync(m_timeline.get(), &TimelineWidget::scrollSync);
    QSignalSpy zoom(m_timeline.get(), &TimelineWidget::zoomChanged);
    m_timeline->setZoom(80);
    QCOMPARE(sync.size(), 0);
    m_timeline->setZoom(81);
    QCOMPARE(sync.size(), 1);
    QCOMPARE(zoom.size(), 0); // only the wheel reports zoom changes
}

void TestTimelineWidget::zoomKeepsTheVisiblePlayheadInPlace() {
    m_timeline->setPosition(12.0); // x = 120 + 600
    const int before = m_timeline->timeToX(12.0);
    QCOMPARE(before, 720);
    m_timeline->setZoom(140);
    // Level 140 is about 118 px/s, which puts 12 s at 1416 px; the scroll has to grow to about 816
    // to keep the playhead at x 720.
    QVERIFY(m_timeline->getScrollX() > 0.0);
    QVERIFY(qAbs(m_timeline->timeToX(12.0) - before) <= 1);
}

void TestTimelineWidget::zoomWithThePlayheadOffScreenKeepsTheCentre() {
    m_timeline->setDuration(1000.0);
    m_timeline->followPlayhead = false;
    m_timeline->setPosition(900.0); // far right of the view
    m_timeline->setHorizontalScroll(20000);
    const double centreTime = m_timeline->xToTime(120 + 500);
    QCOMPARE(centreTime, 410.0);
    m_timeline->setZoom(120);
    // The centre may shift by less than one pixel's worth of time.
    QVERIFY(qAbs(m_timeline->xToTime(120 + 500) - centreTime) < 1.0 / m_timeline->getPixelsPerSecond());
    // Zooming out around time 0 would need a negative scroll: clamped.
    m_timeline->setHorizontalScroll(0);
    m_timeline->setZoom(1);
    QCOMPARE(m_timeline->getScrollX(), 0.0);
}

void TestTimelineWidget::durationHasAOneSecondFloor() {
    m_timeline->setDuration(0.2);
    QCOMPARE(m_timeline->getDuration(), 1.0);
    m_timeline->setDuration(42.5);
    QCOMPARE(m_timeline->getDuration(), 42.5);
}

void TestTimelineWidget::scrollRangeNeverLosesThePosition() {
    QSignalSpy sync(m_timeline.get(), &TimelineWidget::scrollSync);
    m_timeline->setDuration(100.0); // 5000 px + 750 px of run-out, page 1000
    // 5750 px less the page of 1000 gives the maximum 4750. The duration was 100 s already, so
    // setDuration has to report even an unchanged value, or last() would find an empty list.
    QCOMPARE(sync.last(), (QVariantList{0, 4750, 1000}));
    m_timeline->setHorizontalScroll(4000);
    m_timeline->setDuration(1.0);
    // One second needs far less than 4000 px, so the maximum is raised to the current scroll and
    // the view does not jump.
    QCOMPARE(sync.last(), (QVariantList{4000, 4000, 1000}));
}

void TestTimelineWidget::horizontalScrollMovesTheView() {
    QCOMPARE(m_timeline->xToTime(0), 0.0); // left of time 0 clamps to 0
    QCOMPARE(m_timeline->xToTimeUnclamped(0), -2.4);
    m_timeline->setHorizontalScroll(250);
    QCOMPARE(m_timeline->getScrollX(), 250.0);
    QCOMPARE(m_timeline->timeToX(10.0), 120 + 500 - 250);
    QCOMPARE(m_timeline->xToTime(120), 5.0);
}

void TestTimelineWidget::followRuleCentresAPlayheadOutOfView() {
    m_timeline->setPosition(30.0); // x 1620, beyond the view
    // 30 s lies at 1500 px; taking off half of the 1000 px area centres it, at scroll 1000. With
    // the rule off, that scroll stays.
    QCOMPARE(m_timeline->getScrollX(), 30.0 * 50.0 - 500.0);
    m_timeline->followPlayhead = false;
    m_timeline->setPosition(90.0);
    QCOMPARE(m_timeline->getScrollX(), 1000.0);
    QCOMPARE(m_timeline->getPlayhead(), 90.0);
    m_timeline->setPosition(-3.0);
    QCOMPARE(m_timeline->getPlayhead(), 0.0);
}

QTEST_MAIN(TestTimelineWidget)
#include "tst_timelinewidget.moc"
