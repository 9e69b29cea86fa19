/*
 * Checks the text form in which dragged items travel: a prefix that names the kind, a colon, then
 * the payload. Data rows pair a text with what kindOf() and payloadOf() must find in it, and
 * compose() must rebuild the text from those two. Media ids have a second layer, a comma-separated
 * list that mediaIdsText() writes and parseMediaIds() reads back.
 */
#include "panels/DragText.h"

#include <QtTest>

class TestDragText : public QObject {
    Q_OBJECT

private slots:
    void kindAndPayload_data();
    void kindAndPayload();
    void mediaIdsRoundTrip();
    void mediaIdsParsing_data();
    void mediaIdsParsing();
};

void TestDragText::kindAndPayload_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("payload");
    using K = DragText::Kind;
    QTest::newRow("media") << "quillet/mediaids:7" << int(K::MediaIds) << "7";
    QTest::newRow("effect") << "quillet/effect:Blur" << int(K::Effect) << "Blur";
    // The payload runs to the end of the text, so its own commas and colons must survive.
    QTest::newRow("shader path with comma and colon")
        << "quillet/shader:/x/a,b:c.frag" << int(K::Shader) << "/x/a,b:c.frag";
    QTest::newRow("transition") << "quillet/transition:Crossfade" << int(K::Transition) << "Crossfade";
    // Both prefixes begin alike, so the match has to reach as far as the colon.
    QTest::newRow("transition shader is not a built-in transition")
        << "quillet/transitionShader:/t/wipe.frag" << int(K::TransitionShader) << "/t/wipe.frag";
    QTest::newRow("preset") << "quillet/preset:/p/Basic Title.vltext" << int(K::Preset)
                            << "/p/Basic Title.vltext";
    QTest::newRow("case matters") << "Quillet/effect:Blur" << int(K::None) << "";
    QTest::newRow("leading blank is not trimmed") << " quillet/effect:Blur" << int(K::None) << "";
    QTest::newRow("plain text") << "hello" << int(K::None) << "";
}

void TestDragText::kindAndPayload() {
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(QString, payload);
    QCOMPARE(int(DragText::kindOf(text)), kind);
    QCOMPARE(DragText::payloadOf(text), payload);
    // An unrecognised text gives an empty payload, from which it could not be rebuilt.
    if (kind != int(DragText::Kind::None))
        QCOMPARE(DragText::compose(DragText::Kind(kind), payload), text);
}

void TestDragText::mediaIdsRoundTrip() {
    QCOMPARE(DragText::mediaIdsText({12, 3, 40}), QStringLiteral("quillet/mediaids:12,3,40"));
    QCOMPARE(DragText::mediaIdsText({7}), QStringLiteral("quillet/mediaids:7"));
    // A negative id goes together with its comma; a blank left behind would read back as 0.
    QCOMPARE(DragText::mediaIdsText({4, -1, 2}), QStringLiteral("quillet/mediaids:4,2"));
    const QString text = DragText::mediaIdsText({4, 2});
    QCOMPARE(DragText::parseMediaIds(DragText::payloadOf(text)), QList<int>({4, 2}));
}

void TestDragText::mediaIdsParsing_data() {
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QList<int>>("ids");
    QTest::newRow("two") << "4,2" << QList<int>{4, 2};
    // Three commas make four parts, and the two empty ones hold their places as 0.
    QTest::newRow("empty parts kept as 0") << "4,,2," << QList<int>{4, 0, 2, 0};
    QTest::newRow("not a number") << "x,5" << QList<int>{0, 5};
    // Another program may send any number: the ids read are bounded.
    QStringList many(100000, QStringLiteral("3"));
    many.first() = QStringLiteral("8");
    QTest::newRow("beyond the bound") << many.join(u',') << [] {
        // The leading 8 shows that the ids kept are the first ones. The row needs kMostMediaIds to
        // lie between 1 and 100000.
        QList<int> ids(DragText::kMostMediaIds, 3);
        ids.first() = 8;
        return ids;
    }();
}

void TestDragText::mediaIdsParsing() {
    QFETCH(QString, payload);
    QFETCH(QList<int>, ids);
    QCOMPARE(DragText::parseMediaIds(payload), ids);
}

QTEST_GUILESS_MAIN(TestDragText)
#include "tst_dragtext.moc"
