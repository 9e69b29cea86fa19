/*
 * Checks how a keyframed value is read at a time, moved in time and stored as JSON. Reading
 * interpolates between neighbouring keys, holds the end values outside them, and falls back to the
 * base value when keyframing is off or no key exists. The tests are table driven: a data slot
 * fills rows, and the slot it belongs to runs once per row with a freshly built property.
 */
#include "model/AnimatableProperty.h"

#include <QtTest>

class TestAnimatableProperty : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds the rows by name, so a data slot must be called exactly like its test plus
    // _data.
    void valueAt_data();
    void valueAt();
    void shift_data();
    void shift();
    void keysReadBackAsWritten_data();
    void keysReadBackAsWritten();
};

using Keys = QMap<double, double>;
// The alias is needed because the comma in QMap<double, double> would split the macro argument in
// two.
Q_DECLARE_METATYPE(Keys)

void TestAnimatableProperty::valueAt_data() {
    QTest::addColumn<bool>("keyframed");
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("expected");

    // Between the keys the value is linear: at 1.5 a quarter of the way from 1 to 3 is done, so 10
    // + 0.25 * 20 = 15.
    const Keys twoKeys{{1.0, 10.0}, {3.0, 30.0}};
    QTest::newRow("before first key") << true << twoKeys << 0.0 << 10.0;
    QTest::newRow("on first key") << true << twoKeys << 1.0 << 10.0;
    QTest::newRow("between keys") << true << twoKeys << 2.0 << 20.0;
    QTest::newRow("quarter way") << true << twoKeys << 1.5 << 15.0;
    QTest::newRow("on last key") << true << twoKeys << 3.0 << 30.0;
    QTest::newRow("after last key") << true << twoKeys << 5.0 << 30.0;
    QTest::newRow("single key before") << true << Keys{{2.0, 7.0}} << -4.0 << 7.0;
    QTest::newRow("single key after") << true << Keys{{2.0, 7.0}} << 9.0 << 7.0;
    // The -3.0 expected here and in the next row is the base value that valueAt() gives the
    // property. It lies outside the key values, so the fallback cannot be mistaken for a key.
    QTest::newRow("keys but keyframing off") << false << twoKeys << 2.0 << -3.0;
    QTest::newRow("keyframed without keys") << true << Keys{} << 2.0 << -3.0;
    QTest::newRow("negative key times") << true << Keys{{-2.0, 0.0}, {2.0, 8.0}} << 0.0 << 4.0;
}

void TestAnimatableProperty::valueAt() {
    QFETCH(bool, keyframed);
    QFETCH(Keys, keys);
    QFETCH(double, t);
    QFETCH(double, expected);
    AnimatableProperty p(-3.0);
    p.keyframed = keyframed;
    p.keys = keys;
    QCOMPARE(p.getValue(t), expected);
}

void TestAnimatableProperty::shift_data() {
    QTest::addColumn<bool>("keyframed");
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<double>("offset");
    QTest::addColumn<Keys>("expected");

    // The offset is subtracted: 1.0 - 1.5 = -0.5. Keys that end up before zero are kept.
    QTest::newRow("moves earlier, past zero") << true << Keys{{1.0, 5.0}, {4.0, 6.0}} << 1.5
                                              << Keys{{-0.5, 5.0}, {2.5, 6.0}};
    // Keys move even while keyframing is off, and a negative offset moves them later.
    QTest::newRow("moves later") << false << Keys{{1.0, 5.0}} << -2.0 << Keys{{3.0, 5.0}};
    QTest::newRow("no keys while keyframed") << true << Keys{} << 2.0 << Keys{};
}

void TestAnimatableProperty::shift() {
    QFETCH(bool, keyframed);
    QFETCH(Keys, keys);
    QFETCH(double, offset);
    QFETCH(Keys, expected);
    AnimatableProperty p(4.0);
    p.keyframed = keyframed;
    p.keys = keys;
    p.shiftKeyframes(offset);
    // Map comparison is exact, which works because these times and offsets are whole or half
    // numbers.
    QCOMPARE(p.keys, expected);
    QCOMPARE(p.base, 4.0);
    QCOMPARE(p.keyframed, keyframed);
}

void TestAnimatableProperty::keysReadBackAsWritten_data() {
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<Keys>("expected");
    // Names sort as text, not as times.
    const Keys mixed{{-10.0, 1.0}, {-1.0, 2.0}, {0.5, 3.0}, {9.0, 4.0}, {10.0, 5.0}, {100.25, 6.0}};
    // As text "10" and "100.25" come before "9", so a reader that relied on the order of the names
    // would go wrong.
    QTest::newRow("text order differs from time order") << mixed << mixed;
    // Both times come back as 2.0, so three keys become two and the value 2.0, belonging to the
    // later time, remains.
    QTest::newRow("times within a microsecond share a name, the later wins")
        << Keys{{2.0000001, 1.0}, {2.0000004, 2.0}, {3.0, 3.0}} << Keys{{2.0, 2.0}, {3.0, 3.0}};
    Keys many;
    // 7919 and 5000 share no factor, so the remainder takes each value from 0 to 4999 once and no
    // key is overwritten. Times run from -20.0 to 604.875 in eighths, which doubles hold exactly.
    for (int i = 0; i < 5000; ++i)
        many.insert((i * 7919 % 5000) / 8.0 - 20.0, i);
    QTest::newRow("many keys") << many << many;
}

void TestAnimatableProperty::keysReadBackAsWritten() {
    QFETCH(Keys, keys);
    QFETCH(Keys, expected);
    AnimatableProperty written(1.0);
    written.keyframed = true;
    written.keys = keys;
    AnimatableProperty read;
    read.fromJson(written.toJson(), 0.0);
    // Equal sizes plus the lookups below rule out extra keys as well as lost ones.
    QCOMPARE(read.keys.size(), expected.size());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // Must come before value(), which returns 0.0 for a missing key and would match the 0
        // stored at -20.0 in the large row.
        QVERIFY2(read.keys.contains(it.key()), qPrintable(QString::number(it.key())));
        QCOMPARE(read.keys.value(it.key()), it.value());
    }
}

QTEST_APPLESS_MAIN(TestAnimatableProperty)
#include "tst_animatableproperty.moc"
