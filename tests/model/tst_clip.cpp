/*
 * Checks a clip as a plain value: its defaults, its keyframes, and how it survives being copied,
 * moved, put in a QVariant or passed through a TransformState. Most tests start from one helper
 * clip in which the visitor forEachAnimatable has put the same two keys on every value it reaches.
 * Since the helper depends on that visitor, a value it skipped would go unnoticed, so the tests
 * also check some members by name and compare the total count.
 */
#include "model/Clip.h"
#include "model/TransformState.h"

#include <QtTest>

class TestClip : public QObject {
    Q_OBJECT

private slots:
    void defaults();
    void shiftReachesEveryKeyframableValue();
    void visitorCountsEveryValue();
    void copiesAreIndependent();
    void travelsAsMetaType();
    void transformStateRoundTrip();
};

void TestClip::defaults() {
    const Clip c;
    // The paste tests expect the same -1 for a clip whose media cannot be found, and link 0 for a
    // clip without partners.
    QCOMPARE(c.id, -1);
    QCOMPARE(c.mediaId, -1);
    QCOMPARE(c.linkId, 0);
    QCOMPARE(c.speed, 1.0);
    QCOMPARE(c.inTransition.duration, 1.0);
    QCOMPARE(c.outTransition.duration, 1.0);
    QCOMPARE(c.tracker.scale.base, 1.0);
    QCOMPARE(c.scaleX.base, 1.0);
    QCOMPARE(c.scaleY.base, 1.0);
    QCOMPARE(c.autoScale.base, 1.0);
    QCOMPARE(c.opacity.base, 1.0);
    QVERIFY(c.masks.isEmpty());
    QVERIFY(c.effects.isEmpty());
    QVERIFY(c.thumbnail.isNull());

    const ClipEffect e;
    QCOMPARE(e.type, int(EffectType::ChromaKey));
    QVERIFY(e.enabled);
    // Red, green and blue of 0, 1, 0 make pure green the default key colour.
    QCOMPARE(e.chromaR.base, 0.0);
    QCOMPARE(e.chromaG.base, 1.0);
    QCOMPARE(e.chromaB.base, 0.0);
    QCOMPARE(e.similarity.base, 0.4);
    QCOMPARE(e.smoothness.base, 0.08);
    QCOMPARE(e.spill.base, 0.1);
    QCOMPARE(e.pixelSize.base, 10.0);
    QCOMPARE(e.ccContrast.base, 1.0);
    QCOMPARE(e.ccSaturation.base, 1.0);

    const ClipMask m;
    QCOMPARE(m.type, int(ClipMask::Rectangle));
    QCOMPARE(m.width.base, 200.0);
    QCOMPARE(m.height.base, 200.0);
    QCOMPARE(m.centerX.base, 0.0);
    QVERIFY(m.constrainProportions);
}

// Keys every value of a clip at 2 s, so that a shift that misses one shows.
static Clip clipWithEveryValueKeyed() {
    Clip c;
    // The mask and the three effects must be in place before the visitor runs, as it can key only
    // what exists by then.
    c.masks.append(ClipMask{});
    ClipEffect pin;
    pin.type = EffectType::CornerPin;
    c.effects.append(pin);
    ClipEffect shader;
    shader.type = EffectType::CustomShader;
    shader.customParams.insert(QStringLiteral("strength"), AnimatableProperty(0.5));
    shader.customParams.insert(QStringLiteral("VST_3_Gain"), AnimatableProperty(1.0));
    c.effects.append(shader);
    ClipEffect warp;
    warp.type = EffectType::Warp;
    c.effects.append(warp);
    // The visitor hands out references, so the keys are written into the clip itself.
    c.forEachAnimatable([](AnimatableProperty& p) {
        p.keyframed = true;
        p.keys = {{2.0, 1.0}, {5.0, 2.0}};
    });
    return c;
}

void TestClip::shiftReachesEveryKeyframableValue() {
    Clip c = clipWithEveryValueKeyed();
    // Moves the keys from 2 and 5 to 0 and 3, leaving their values alone.
    c.shiftKeyframes(2.0);
    const QMap<double, double> expected{{0.0, 1.0}, {3.0, 2.0}};
    int visited = 0;
    c.forEachAnimatable([&](const AnimatableProperty& p) {
        ++visited;
        // A failed QCOMPARE returns from the lambda only, so the visit continues, but the test
        // still counts as failed.
        QCOMPARE(p.keys, expected);
    });
    // Without this check a visitor that reached nothing would pass, since the comparison above
    // would never run.
    QVERIFY(visited > 0);
    // Named values checked directly too, so the visitor itself cannot hide a gap.
    QCOMPARE(c.posX.keys, expected);
    QCOMPARE(c.tracker.rotation.keys, expected);
    QCOMPARE(c.masks[0].feather.keys, expected);
    QCOMPARE(c.effects[0].cpBRy.keys, expected);
    // This is the corner pin effect, yet its colour value moves too: an effect carries the full
    // set of values whatever its type.
    QCOMPARE(c.effects[0].ccTint.keys, expected);
    QCOMPARE(c.effects[1].customParams.value(QStringLiteral("strength")).keys, expected);
    QCOMPARE(c.effects[2].warpAmount.keys, expected);
}

void TestClip::visitorCountsEveryValue() {
    const Clip c = clipWithEveryValueKeyed();
    // The sum is 85. A new keyframable value on the effect adds 3 here, one per effect, so the
    // expected number must change along with the struct.
    int count = 0;
    c.forEachAnimatable([&](const AnimatableProperty&) { ++count; });
    // 7 transforms + 4 tracker + 6 per mask + 22 per effect + 2 custom parameters.
    QCOMPARE(count, 7 + 4 + 6 + 3 * 22 + 2);
}

void TestClip::copiesAreIndependent() {
    Clip a = clipWithEveryValueKeyed();
    // An image shares its pixels between copies until one is written to, so the copy below is a
    // real test only once b is painted.
    QImage picture(8, 8, QImage::Format_RGBA8888);
    picture.fill(Qt::red);
    a.thumbnail = picture;
    a.thumbnailReady = true;

    Clip b = a;
    QCOMPARE(b.thumbnail, a.thumbnail);
    QVERIFY(b.thumbnailReady);
    // Equality has to hold before the edits, otherwise the inequality checked after them would
    // prove nothing.
    QVERIFY(b == a);

    b.thumbnail.fill(Qt::blue);
    // Reaches through four nested containers, each of which must separate from a's data. The key
    // at 9.0 gives b three keys while a keeps two.
    b.effects[1].customParams[QStringLiteral("strength")].keys.insert(9.0, 9.0);
    b.masks[0].width.base = 1.0;
    QCOMPARE(a.thumbnail.pixelColor(0, 0), QColor(Qt::red));
    QCOMPARE(a.effects[1].customParams.value(QStringLiteral("strength")).keys.size(), 2);
    QCOMPARE(a.masks[0].width.base, 200.0);
    QVERIFY(!(b == a));

    // The moved clip takes over b's blue picture and mask; b is not read after this.
    Clip moved = std::move(b);
    QCOMPARE(moved.masks.size(), 1);
    QCOMPARE(moved.thumbnail.pixelColor(0, 0), QColor(Qt::blue));
}

void TestClip::travelsAsMetaType() {
    Clip c;
    c.id = 42;
    c.posX.base = 12.5;
    // The variant stores its own copy of the clip, and value() returns another.
    const QVariant v = QVariant::fromValue(c);
    QVERIFY(QMetaType::fromType<Clip>().isValid());
    QCOMPARE(v.value<Clip>().id, 42);
    QCOMPARE(v.value<Clip>().posX.base, 12.5);
}

void TestClip::transformStateRoundTrip() {
    Clip c = clipWithEveryValueKeyed();
    c.id = 7;
    // The helper keys the values but leaves their bases alone, so a distinct base shows that both
    // parts travel.
    c.rotation.base = 33.0;
    const TransformState s = TransformState::of(c);
    QCOMPARE(s.clipId, 7);
    // Starts from defaults, so whatever matches c afterwards was brought over by applyTo().
    Clip other;
    s.applyTo(other);
    QCOMPARE(other.rotation, c.rotation);
    QCOMPARE(other.opacity, c.opacity);
    QCOMPARE(other.posY.keys, c.posY.keys);
}

// No application object is created; QImage works without one, unlike QPixmap.
QTEST_APPLESS_MAIN(TestClip)
#include "tst_clip.moc"
