#include "app/VUMeterWidget.h"
#include "support/TestSupport.h"

#include <QtTest>

class TestVUMeterWidget : public QObject {
    Q_OBJECT

private slots:
    void fixedSizeAndToolTip();
    void fullPeakThenSilence();
    void peakHoldsAboveAFallingBar();
    void paintedBarLength_data();
    void paintedBarLength();
    void holdMarkerAndReferenceMarks();
    void silenceAsksForNoRepaint();
};

static const QColor background(20, 20, 20);
static constexpr int leftRow = 5;   // inside the left bar's rows 2..8
static constexpr int rightRow = 14; // inside the right bar's rows 11..17

// The bar is coloured (green to red); the hold marker and the marks are grey.
static bool isBar(const QColor& c) {
    return c.hsvSaturation() > 100;
}

// Last column of the bar in a row (the bar starts at x 1), 0 when there is none.
static int barEnd(const QImage& image, int row) {
    int end = 0;
    for (int x = 1; x < image.width() && isBar(image.pixelColor(x, row)); ++x)
        end = x;
    return end;
}

static QImage paint(VUMeterWidget& meter) {
    return meter.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void TestVUMeterWidget::fixedSizeAndToolTip() {
    VUMeterWidget meter;
    QCOMPARE(meter.size(), QSize(140, 20));
    QCOMPARE(meter.minimumSize(), meter.maximumSize());
    QCOMPARE(meter.toolTip(), QString("Master Audio Levels (L/R)"));
    QCOMPARE(meter.leftLevel(), 0.0f);
    QCOMPARE(meter.leftHold(), 0.0f);
}

void TestVUMeterWidget::fullPeakThenSilence() {
    VUMeterWidget meter;
    meter.setLevels(1.0f, 1.0f);
    QCOMPARE(barEnd(paint(meter), leftRow), 138);
    for (int tick = 1; tick <= 33; ++tick)
        meter.setLevels(0.0f, 0.0f);
    QCOMPARE(barEnd(paint(meter), leftRow), 1); // one pixel long on the 33rd silent tick
    meter.setLevels(0.0f, 0.0f);
    QCOMPARE(meter.leftLevel(), 0.0f);
    QCOMPARE(barEnd(paint(meter), leftRow), 0);
    QVERIFY(meter.leftHold() > 0.8f); // the hold marker falls six times slower
    for (int tick = 35; tick <= 201; ++tick)
        meter.setLevels(0.0f, 0.0f);
    QCOMPARE(meter.leftHold(), 0.0f);
    QCOMPARE(meter.rightHold(), 0.0f);
}

void TestVUMeterWidget::peakHoldsAboveAFallingBar() {
    VUMeterWidget meter;
    meter.setLevels(0.8f, 0.2f);
    meter.setLevels(0.1f, 0.5f);
    QCOMPARE(meter.leftLevel(), 0.77f);
    QCOMPARE(meter.leftHold(), 0.795f);
    QCOMPARE(meter.rightLevel(), 0.5f); // a louder peak takes over at once
    QCOMPARE(meter.rightHold(), 0.5f);
    meter.setLevels(1.5f, 0.0f);
    QCOMPARE(meter.leftLevel(), 1.5f); // not limited to full scale
}

void TestVUMeterWidget::paintedBarLength_data() {
    QTest::addColumn<float>("left");
    QTest::addColumn<float>("right");
    QTest::addColumn<int>("leftEnd");
    QTest::addColumn<int>("rightEnd");
    QTest::newRow("silence") << 0.0f << 0.0f << 0 << 0;
    QTest::newRow("half on the left only") << 0.5f << 0.0f << 69 << 0;
    QTest::newRow("quarter on the right") << 0.0f << 0.25f << 0 << 34;
    QTest::newRow("full scale") << 1.0f << 1.0f << 138 << 138;
    QTest::newRow("over full scale is clipped at the edge") << 2.0f << 3.0f << 139 << 139;
    QTest::newRow("absurd peaks") << 1e30f << std::numeric_limits<float>::infinity() << 139 << 139;
}

void TestVUMeterWidget::paintedBarLength() {
    QFETCH(float, left);
    QFETCH(float, right);
    QFETCH(int, leftEnd);
    QFETCH(int, rightEnd);
    VUMeterWidget meter;
    meter.setLevels(left, right);
    const QImage image = paint(meter);
    QCOMPARE(barEnd(image, leftRow), leftEnd);
    QCOMPARE(barEnd(image, rightRow), rightEnd);
    QCOMPARE(image.pixelColor(0, leftRow), background);
    QCOMPARE(image.pixelColor(10, 9), background); // the gap between the bars
    QCOMPARE(image.pixelColor(10, 10), background);
    if (leftEnd >= 1) {
        // The bar spans rows 2 to 8 and starts green.
        QVERIFY(image.pixelColor(1, 2) != background);
        QVERIFY(image.pixelColor(1, 8) != background);
        QCOMPARE(image.pixelColor(1, 1), background);
        const QColor start = image.pixelColor(1, leftRow);
        QVERIFY(start.green() > 150 && start.red() < 20);
    }
    if (leftEnd >= 138) {
        const QColor end = image.pixelColor(130, leftRow);
        QVERIFY(end.red() > 230 && end.green() < 60); // red only past 90 %
        const QColor middle = image.pixelColor(97, leftRow);
        QVERIFY(middle.red() > 200 && middle.green() > 180); // yellow at 70 %
    }
}

void TestVUMeterWidget::holdMarkerAndReferenceMarks() {
    VUMeterWidget meter;
    meter.setLevels(0.5f, 0.0f);
    for (int tick = 0; tick < 20; ++tick)
        meter.setLevels(0.0f, 0.0f); // bar gone, hold at 0.4
    const QImage image = paint(meter);
    QCOMPARE(barEnd(image, leftRow), 0);
    const int holdX = int(138 * meter.leftHold()) + 1;
    QCOMPARE(holdX, 56);
    for (int y = 2; y <= 9; ++y)
        QVERIFY(qGray(image.pixel(holdX, y)) > 150); // white at alpha 200
    QCOMPARE(image.pixelColor(holdX, 10), background);
    QCOMPARE(image.pixelColor(holdX + 1, leftRow), background);
    // The silent right channel keeps its marker at the left edge (rows 11 to 18).
    QVERIFY(qGray(image.pixel(1, 11)) > 150);
    QVERIFY(qGray(image.pixel(1, 18)) > 150);
    // Faint reference marks over the full height at 70 % and 90 % of the width.
    for (const int x : {98, 126}) {
        for (const int y : {0, 10, 19}) {
            const int grey = qGray(image.pixel(x, y));
            QVERIFY2(grey > 30 && grey < 90,
                     qPrintable(QString("x %1 y %2 grey %3").arg(x).arg(y).arg(grey)));
        }
    }
    QCOMPARE(image.pixelColor(99, 10), background);
}

// The meter is fed on every render tick, also when nothing plays: once the
// bars have fallen, a repaint would only redraw the same picture (and with an
// OpenGL preview in the window, compose the whole window again).
void TestVUMeterWidget::silenceAsksForNoRepaint() {
    VUMeterWidget meter;
    meter.show();
    QVERIFY(QTest::qWaitForWindowExposed(&meter));
    meter.setLevels(0.5f, 0.5f);
    for (int i = 0; i < 200; ++i)
        meter.setLevels(0.0f, 0.0f);
    QCOMPARE(meter.leftHold(), 0.0f);
    QCoreApplication::processEvents();
    TestSupport::PaintCounter counter;
    meter.installEventFilter(&counter);
    for (int i = 0; i < 10; ++i) {
        meter.setLevels(0.0f, 0.0f);
        QCoreApplication::processEvents();
    }
    QCOMPARE(counter.paints, 0);
    meter.setLevels(0.3f, 0.0f);
    QVERIFY(QTest::qWaitFor([&] { return counter.paints > 0; }, 2000));
}

QTEST_MAIN(TestVUMeterWidget)
#include "tst_vumeterwidget.moc"
