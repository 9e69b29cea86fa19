// The auto-fill zoom: the smallest zoom that lets no black corner show,
// found where the compositor places the picture, and its thinned keys.
#include "model/Clip.h"
#include "viewer/AutoFillZoom.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cmath>

namespace {

const QSize hd(1920, 1080);

Clip clipOf(double duration) {
    Clip clip;
    clip.id = 1;
    clip.duration = duration;
    return clip;
}

// Reads the keys back through the model's own AnimatableProperty, so the checks see the
// interpolation a keyframed clip value gets between two keys.
double interpolated(const QMap<double, double>& keys, double t) {
    AnimatableProperty p;
    p.keyframed = true;
    p.keys = keys;
    return p.getValue(t);
}

} // namespace

class TestAutoFillZoom : public QObject {
    Q_OBJECT

private slots:
    void zoomThatCovers_data();
    void zoomThatCovers();
    void disabledTrackerWithStaleKeysChangesNothing();
    void keysNeverLetACornerShow();
    void thinningKeepsItsPromiseForEveryDroppedSample();
    void absurdFrameRatesAreBounded();
};

void TestAutoFillZoom::zoomThatCovers_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<double>("rotation");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("expected");
    QTest::newRow("a filling picture needs none") << QSize(1280, 720) << 0.0 << 1.0 << 1.0;
    // The picture fits at 1440 x 1080, so bare covering takes 1920 / 1440 = 1.3333; the expected
    // value lies about half a percent above that.
    QTest::newRow("4:3 in 16:9") << QSize(640, 480) << 0.0 << 1.0 << 1.33990;
    // A canvas corner lies (960 + 540) / sqrt(2) = 1060.7 along the turned picture's height axis;
    // over its half height of 540 that is 1.9642, again plus about half a percent.
    QTest::newRow("turned 45 degrees") << QSize(1920, 1080) << 45.0 << 1.0 << 1.97381;
    // No zoom can enlarge a picture of no size, so the search has to end at a finite value.
    QTest::newRow("a zero scale never covers") << QSize(1920, 1080) << 0.0 << 0.0 << 50.25;
}

void TestAutoFillZoom::zoomThatCovers() {
    QFETCH(QSize, picture);
    QFETCH(double, rotation);
    QFETCH(double, scale);
    Clip clip = clipOf(1.0);
    clip.rotation.base = rotation;
    clip.scaleX.base = clip.scaleY.base = scale;
    const QMap<double, double> keys = AutoFillZoom::keysFor(clip, picture, hd, 30.0);
    QFETCH(double, expected);
    // Nothing in the clip changes over time, so thinning leaves just the first and the last key.
    QCOMPARE(keys.size(), 2);
    for (double v : keys)
        QVERIFY2(std::abs(v - expected) < 0.0005, qPrintable(QString::number(v, 'f', 6)));
}

void TestAutoFillZoom::disabledTrackerWithStaleKeysChangesNothing() {
    Clip clip = clipOf(1.0);
    const QMap<double, double> plain = AutoFillZoom::keysFor(clip, QSize(640, 480), hd, 30.0);
    for (AnimatableProperty* p : {&clip.tracker.offsetX, &clip.tracker.rotation, &clip.tracker.scale}) {
        p->keyframed = true;
        p->keys = {{0.0, 300.0}, {1.0, 0.5}};
    }
    QCOMPARE(AutoFillZoom::keysFor(clip, QSize(640, 480), hd, 30.0), plain);
    // The counter-check: once the tracker is enabled the same keys do alter the result, so the
    // equality above is not due to keys without effect.
    clip.tracker.enabled = true;
    QVERIFY(AutoFillZoom::keysFor(clip, QSize(640, 480), hd, 30.0) != plain);
}

// Between kept keys the straight segment never zooms less than a frame needs.
void TestAutoFillZoom::keysNeverLetACornerShow() {
    Clip clip = clipOf(2.0);
    clip.rotation.keyframed = true;
    clip.rotation.keys = {{0.0, 0.0}, {2.0, 90.0}};
    clip.posX.keyframed = true;
    clip.posX.keys = {{0.0, -200.0}, {1.0, 150.0}, {2.0, 0.0}};
    const QMap<double, double> keys = AutoFillZoom::keysFor(clip, QSize(1440, 1080), hd, 30.0);
    QVERIFY(keys.size() > 2);
    // Two seconds at 30 frames make 61 samples, both ends included; fewer keys show that some were
    // dropped, more than two that the changing need was followed.
    QVERIFY(keys.size() < 61);
    for (int i = 0; i <= 60; ++i) {
        const double t = i / 30.0;
        QVERIFY2(AutoFillZoom::covers(clip, t, interpolated(keys, t), QSize(1440, 1080), hd),
                 qPrintable(QStringLiteral("a corner shows at %1").arg(t)));
    }
}

void TestAutoFillZoom::thinningKeepsItsPromiseForEveryDroppedSample() {
    // A slow random walk with plateaus: many samples drop, and a check
    // against each sample's neighbour alone would let some fall under.
    QRandomGenerator random(12345);
    QMap<double, double> samples;
    double v = 1.2;
    for (int i = 0; i < 3000; ++i) {
        // Each step changes the value by at most 0.002 either way, and the fixed seed repeats the
        // same walk on every run.
        v += (random.generateDouble() - 0.5) * 0.004;
        samples.insert(i / 30.0, v);
    }
    const QMap<double, double> kept = AutoFillZoom::thinned(samples);
    QVERIFY(kept.size() < samples.size() / 2);
    QCOMPARE(kept.firstKey(), samples.firstKey());
    QCOMPARE(kept.lastKey(), samples.lastKey());
    for (auto it = samples.cbegin(); it != samples.cend(); ++it) {
        const double line = interpolated(kept, it.key());
        // The segment may lie at most 0.0001 below a sample and 0.005 away from it: a sample of
        // 1.2 allows 1.1999 to 1.205. The 1e-12 absorbs rounding.
        QVERIFY2(it.value() - 0.0001 <= line + 1e-12 && std::abs(it.value() - line) <= 0.005 + 1e-12,
                 qPrintable(QStringLiteral("at %1: %2 on a segment at %3").arg(it.key()).arg(it.value()).arg(line)));
    }
}

void TestAutoFillZoom::absurdFrameRatesAreBounded() {
    const Clip clip = clipOf(3600.0);
    // Taken literally, an hour at this rate would be 3.6e12 samples, so the call can only return
    // in reasonable time if their number is limited. Both ends of the clip must still get a key.
    const QMap<double, double> keys = AutoFillZoom::keysFor(clip, QSize(640, 480), hd, 1e9);
    QCOMPARE(keys.firstKey(), 0.0);
    QCOMPARE(keys.lastKey(), 3600.0);
}

QTEST_GUILESS_MAIN(TestAutoFillZoom)
#include "tst_autofillzoom.moc"
