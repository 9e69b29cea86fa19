/*
 * Checks the timeline widget's geometry and input handling: which track lies at a y position, how
 * wheel input changes zoom and scroll, how scrub seeks are paced, how far times map to pixels, and
 * how header icons load. Each test drives a fresh widget bound to a fresh model, either by direct
 * calls or by synthetic wheel events, then compares the widget's state and its recorded signals.
 * Signal spies are mostly attached after the setup calls, so their counts cover just the actions
 * under test.
 */
#include "model/TimelineModel.h"
#include "support/TestSupport.h"
#include "timeline/TimelineWidget.h"

#include <QElapsedTimer>
#include <QtTest>

// Opens the scrub seeks, which the scrub gesture drives.
class ScrubbingTimeline : public TimelineWidget {
public:
    using TimelineWidget::finishScrub;
    using TimelineWidget::queueScrubSeek;
};

class TestTimelineGeometry : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void trackFromY_data();
    void trackFromY();
    void trackFromYWithoutAModelIsAMiss();
    void ctrlWheelZoomsAtTheMouse();
    void ctrlWheelAtTheEndOfTheRangeDoesNothing();
    void plainWheelScrollsAndStopsAtZero();
    void scrubTimerSendsTheLatestTimeOncePerPeriod();
    void scrubEndSendsOneAccurateSeekAndNoLateFastSeek();
    void farTimesStayRepresentable();
    void headerIconsComeFromTheIconsFolder();

private:
    void wheel(QPoint angleDelta, int x, Qt::KeyboardModifiers modifiers);

    // Declared before m_model, so it would be destroyed after it. The reset in cleanup() ends the
    // widget while the model it points to is still alive.
    std::unique_ptr<ScrubbingTimeline> m_timeline;
    TimelineModel m_model;
};

// Qt Test runs this before each test function and each data row. Replacing the model first means
// the new widget starts with no tracks or edits left from an earlier test.
void TestTimelineGeometry::init() {
    m_model = TimelineModel();
    m_timeline = std::make_unique<ScrubbingTimeline>();
    m_timeline->resize(1120, 400); // a 1000 px time area
    m_timeline->setModel(&m_model);
}

void TestTimelineGeometry::cleanup() {
    m_timeline.reset();
}

// Sends one wheel event at a fixed y of 100. sendEvent() delivers synchronously, so callers can
// check state and signals right after. A failed QVERIFY here returns from this helper only; the
// calling test carries on.
void TestTimelineGeometry::wheel(QPoint angleDelta, int x, Qt::KeyboardModifiers modifiers) {
    const QPointF position(x, 100);
    QWheelEvent event(position, m_timeline->mapToGlobal(position), QPoint(), angleDelta, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_timeline.get(), &event);
    QVERIFY(event.isAccepted());
}

// The rows encode one layout: video rows start at y 30, each row is 60 px high, and a 5 px gap
// precedes the audio block. With three video tracks, audio starts at 30 + 3 * 60 + 5 = 215 and its
// second row at 275. Video indexes count upward from the bottom, audio indexes downward from the
// top. A miss expects type 0 and index -1.
void TestTimelineGeometry::trackFromY_data() {
    QTest::addColumn<int>("videoTracks");
    QTest::addColumn<int>("audioTracks");
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("index");
    QTest::newRow("ruler") << 1 << 1 << 10 << false << 0 << -1;
    QTest::newRow("last ruler pixel") << 1 << 1 << 25 << false << 0 << -1;
    QTest::newRow("gap above the rows") << 1 << 1 << 27 << false << 0 << -1;
    QTest::newRow("top video row, first pixel") << 2 << 1 << 30 << true << 0 << 1;
    QTest::newRow("top video row, last pixel") << 2 << 1 << 89 << true << 0 << 1;
    QTest::newRow("video track 0 lies lowest") << 2 << 1 << 90 << true << 0 << 0;
    QTest::newRow("video track 0, last pixel") << 2 << 1 << 149 << true << 0 << 0;
    QTest::newRow("gap between the blocks") << 2 << 1 << 150 << false << 0 << -1;
    QTest::newRow("gap, last pixel") << 2 << 1 << 154 << false << 0 << -1;
    QTest::newRow("audio block after two video rows") << 2 << 1 << 155 << true << 1 << 0;
    QTest::newRow("audio block start with three video rows") << 3 << 2 << 215 << true << 1 << 0;
    QTest::newRow("just above it") << 3 << 2 << 214 << false << 0 << -1;
    QTest::newRow("second audio row") << 3 << 2 << 275 << true << 1 << 1;
    QTest::newRow("below the last row") << 3 << 2 << 335 << false << 0 << -1;
}

void TestTimelineGeometry::trackFromY() {
    QFETCH(int, videoTracks);
    QFETCH(int, audioTracks);
    QFETCH(int, y);
    // The tracks change after setModel(), with no notice to the widget, so the hit test has to
    // read the current model on each call.
    m_model.videoTracks = QList<TimelineModel::TrackState>(videoTracks);
    m_model.audioTracks = QList<TimelineModel::TrackState>(audioTracks);
    const TrackHit hit = m_timeline->getTrackFromY(y);
    QTEST(hit.valid, "valid");
    QTEST(int(hit.type), "type");
    QTEST(hit.index, "index");
}

void TestTimelineGeometry::trackFromYWithoutAModelIsAMiss() {
    TimelineWidget bare;
    // A y of 50 would fall in the first row if there were any tracks, so the miss comes from the
    // absent model and not from the position.
    QVERIFY(!bare.getTrackFromY(50).valid);
    QCOMPARE(bare.getTrackFromY(50).index, -1);
}

void TestTimelineGeometry::ctrlWheelZoomsAtTheMouse() {
    m_timeline->setDuration(600.0);
    m_timeline->setZoom(125);
    m_timeline->setHorizontalScroll(3000);
    const int mouseX = 700;
    // Taken before zooming, as the anchor: this time must stay under the mouse while the scale
    // changes around it.
    const double timeUnderMouse = m_timeline->xToTime(mouseX);
    QSignalSpy zoom(m_timeline.get(), &TimelineWidget::zoomChanged);
    QSignalSpy sync(m_timeline.get(), &TimelineWidget::scrollSync);

    wheel(QPoint(0, 120), mouseX, Qt::ControlModifier);
    QCOMPARE(zoom.size(), 1);
    QCOMPARE(zoom.last().at(0).toInt(), 130);
    QCOMPARE(m_timeline->getZoomLevel(), 130);
    QCOMPARE(m_timeline->getPixelsPerSecond(), TimelineWidget::pixelsPerSecondForLevel(130));
    // One pixel's worth of time is the tolerance, which leaves room for rounding the scroll
    // position.
    QVERIFY(qAbs(m_timeline->xToTime(mouseX) - timeUnderMouse) < 1.0 / m_timeline->getPixelsPerSecond());
    QCOMPARE(sync.size(), 1);
    QCOMPARE(sync.last().at(0).toInt(), int(m_timeline->getScrollX()));

    wheel(QPoint(0, -120), mouseX, Qt::ControlModifier);
    QCOMPARE(zoom.last().at(0).toInt(), 125);
    // A zero vertical delta zooms out as well.
    wheel(QPoint(120, 0), mouseX, Qt::ControlModifier);
    QCOMPARE(zoom.last().at(0).toInt(), 120);
    // The bound is two pixels here because rounding can add up over three zoom steps.
    QVERIFY(qAbs(m_timeline->xToTime(mouseX) - timeUnderMouse) < 2.0 / m_timeline->getPixelsPerSecond());

    // The main window's slider answers with setZoom of the same level: no effect.
    const double scrollBefore = m_timeline->getScrollX();
    m_timeline->setZoom(120);
    QCOMPARE(m_timeline->getScrollX(), scrollBefore);
}

void TestTimelineGeometry::ctrlWheelAtTheEndOfTheRangeDoesNothing() {
    m_timeline->setZoom(200);
    QSignalSpy zoom(m_timeline.get(), &TimelineWidget::zoomChanged);
    QSignalSpy sync(m_timeline.get(), &TimelineWidget::scrollSync);
    // Level 200 is the top of the range, so a step up must leave the level alone and emit neither
    // signal.
    wheel(QPoint(0, 120), 500, Qt::ControlModifier);
    QCOMPARE(zoom.size(), 0);
    QCOMPARE(sync.size(), 0);
    QCOMPARE(m_timeline->getZoomLevel(), 200);
    // Near the low end the step is clamped to level 1.
    m_timeline->setZoom(3);
    // The step is 5 levels, so 3 - 5 = -2 is raised to 1. The spy was already attached during
    // setZoom(3), so a count of one also shows that setZoom() emits no zoomChanged itself.
    wheel(QPoint(0, -120), 500, Qt::ControlModifier);
    QCOMPARE(zoom.size(), 1);
    QCOMPARE(m_timeline->getZoomLevel(), 1);
}

// One wheel notch of 120 scrolls 120 px: 500 - 120 = 380, and the opposite notch returns to 500. A
// horizontal delta of -240 then gives 740, where the vertical delta would have given 380. From 50,
// a notch would reach -70 and stops at 0.
void TestTimelineGeometry::plainWheelScrollsAndStopsAtZero() {
    m_timeline->setDuration(600.0);
    m_timeline->setHorizontalScroll(500);
    QSignalSpy sync(m_timeline.get(), &TimelineWidget::scrollSync);
    wheel(QPoint(0, 120), 600, Qt::NoModifier);
    QCOMPARE(m_timeline->getScrollX(), 380.0);
    QCOMPARE(sync.size(), 1);
    QCOMPARE(sync.last().at(0).toInt(), 380);
    wheel(QPoint(0, -120), 600, Qt::NoModifier);
    QCOMPARE(m_timeline->getScrollX(), 500.0);
    // A horizontal delta wins over the vertical one.
    wheel(QPoint(-240, 120), 600, Qt::NoModifier);
    QCOMPARE(m_timeline->getScrollX(), 740.0);
    m_timeline->setHorizontalScroll(50);
    wheel(QPoint(0, 120), 600, Qt::NoModifier);
    QCOMPARE(m_timeline->getScrollX(), 0.0);
    QCOMPARE(m_timeline->getZoomLevel(), 50);
    QCOMPARE(m_timeline->getScrollY(), 0.0); // the wheel never scrolls vertically
}

void TestTimelineGeometry::scrubTimerSendsTheLatestTimeOncePerPeriod() {
    QSignalSpy seeks(m_timeline.get(), &TimelineWidget::seekRequested);
    m_timeline->queueScrubSeek(1.0);
    m_timeline->queueScrubSeek(2.0);
    m_timeline->queueScrubSeek(3.0);
    // Queueing alone emits nothing; the seek comes from the timer, once the event loop runs.
    QCOMPARE(seeks.size(), 0);
    QVERIFY(TestSupport::waitFor([&] { return seeks.size() == 1; }));
    QCOMPARE(seeks.last(), (QVariantList{3.0, true}));

    // A drag that keeps moving: never more than one fast seek per 45 ms.
    seeks.clear();
    QElapsedTimer clock;
    clock.start();
    double t = 10.0;
    // Calls arrive much faster than the timer period. If each call restarted the timer it would
    // not fire during the drag, which the check for at least one seek would catch.
    while (clock.elapsed() < 400) {
        m_timeline->queueScrubSeek(t += 0.01);
        QCoreApplication::processEvents();
    }
    const qint64 elapsed = clock.elapsed();
    QVERIFY(seeks.size() >= 1);
    // For 400 ms the limit is 400 / 45 + 1 = 9 seeks. The elapsed time is read after the loop,
    // since the last pass may overrun 400 ms.
    QVERIFY2(seeks.size() <= elapsed / 45 + 1, qPrintable(QString::number(seeks.size())));
    // The second signal argument is true for a fast seek and false for an accurate one.
    for (const QVariantList& seek : seeks)
        QVERIFY(seek.at(1).toBool());
}

void TestTimelineGeometry::scrubEndSendsOneAccurateSeekAndNoLateFastSeek() {
    QSignalSpy seeks(m_timeline.get(), &TimelineWidget::seekRequested);
    m_timeline->queueScrubSeek(4.0);
    // Must emit at once and drop the pending 4.0; otherwise that older time would arrive later and
    // move the position back from 4.5.
    m_timeline->finishScrub(4.5);
    QCOMPARE(seeks.size(), 1);
    QCOMPARE(seeks.last(), (QVariantList{4.5, false}));
    // Waits 300 ms, more than six timer periods, and expects the wait to time out.
    QVERIFY(!TestSupport::waitFor([&] { return seeks.size() > 1; }, 300));
}

void TestTimelineGeometry::farTimesStayRepresentable() {
    m_timeline->setZoom(200); // 2500 px/s: 999999 s lies 2.5e9 px away
    QVERIFY(m_timeline->timeToX(999999.0) > m_timeline->width());
    // Converting a double beyond int's range to int is undefined in C++, so such positions have to
    // be limited first. The result need only stay on the correct side of the visible area.
    QVERIFY(m_timeline->timeToX(1e300) > m_timeline->width());
    QVERIFY(m_timeline->timeToX(-999999.0) < TimelineWidget::headerWidth);
    QVERIFY(m_timeline->timeToX(-999999.0) < m_timeline->timeToX(0.0));
    // Without scrolling, time 0 lies at x 120, and 2 s at 2500 px/s adds 5000.
    QCOMPARE(m_timeline->timeToX(2.0), 120 + 5000);
    // The scroll bar's range saturates instead of wrapping.
    QSignalSpy sync(m_timeline.get(), &TimelineWidget::scrollSync);
    // 1999998 s at 2500 px/s is about 5e9 px, past int's maximum of 2147483647.
    m_timeline->setDuration(2 * 999999.0);
    QCOMPARE(sync.last().at(1).toInt(), std::numeric_limits<int>::max());
    m_timeline->setHorizontalScroll(2000000000);
    // 800000 s * 2500 px/s equals the scroll offset of 2000000000, so this time lands exactly at
    // the left edge of the time area. Large values must cancel without losing precision.
    QCOMPARE(m_timeline->timeToX(800000.0), 120);
}

void TestTimelineGeometry::headerIconsComeFromTheIconsFolder() {
    // The icons are looked up beside the test executable, so the build has to place the folder
    // there.
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/icons/");
    for (const char* name : {"eye_open", "eye_closed", "audio_on", "audio_off"}) {
        const QImage icon = TimelineWidget::loadHeaderIcon(folder + QLatin1String(name) + QStringLiteral(".svg"));
        QVERIFY2(!icon.isNull(), name);
        QCOMPARE(icon.size(), QSize(16, 16));
    }
    QVERIFY(TimelineWidget::loadHeaderIcon(folder + QStringLiteral("no_such_icon.svg")).isNull());
    QTemporaryDir dir;
    QFile broken(dir.filePath(QStringLiteral("broken.svg")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not an svg");
    // Closing flushes the text to disk before the loader opens the file by name. The file exists
    // but holds no valid SVG, unlike the missing file above, and both must give a null image.
    broken.close();
    QVERIFY(TimelineWidget::loadHeaderIcon(broken.fileName()).isNull());
}

// The class with Q_OBJECT is defined in a .cpp file, so its moc output is included below, after
// the full class definition.
QTEST_MAIN(TestTimelineGeometry)
#include "tst_timelinegeometry.moc"
