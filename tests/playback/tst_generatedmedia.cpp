#include "playback/GeneratedMedia.h"

#include <QtTest>

class TestGeneratedMedia : public QObject {
    Q_OBJECT

private slots:
    void recognisesAddressesAtTheStartOnly_data();
    void recognisesAddressesAtTheStartOnly();
    void textRoundTrip();
    void brokenTextPayloads_data();
    void brokenTextPayloads();
    void colours_data();
    void colours();
    void digestFollowsEveryChange();
};

// The prefix counts only at index 0 and in lower case, so a local path that merely contains it
// stays a file.
void TestGeneratedMedia::recognisesAddressesAtTheStartOnly_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("text");
    QTest::addColumn<bool>("color");
    QTest::newRow("text") << "quillet://text/e30=" << true << false;
    QTest::newRow("colour") << "quillet://color/#ff000000" << false << true;
    QTest::newRow("inside a path") << "/home/u/quillet://text/x" << false << false;
    QTest::newRow("file") << "/m/a.mp4" << false << false;
    QTest::newRow("upper case is a file name") << "QUILLET://color/#fff" << false << false;
}

void TestGeneratedMedia::recognisesAddressesAtTheStartOnly() {
    QFETCH(QString, path);
    QTEST(GeneratedMedia::isTextAddress(path), "text");
    QTEST(GeneratedMedia::isColorAddress(path), "color");
}

void TestGeneratedMedia::textRoundTrip() {
    TextProperties p;
    // The line break, the umlaut and a character outside the basic plane would each show a
    // different encoding mistake.
    p.text = QString::fromUtf8("Zwei Zeilen\nmit Umlaut ä und 😀");
    // Four different channel values, so swapped channels cannot go unnoticed.
    p.color = QColor(1, 2, 3, 4);
    p.words = {{"a", 0.5, 1.0}};
    const QString address = GeneratedMedia::textAddress(p);
    QVERIFY(address.startsWith("quillet://text/"));
    const QByteArray payload = address.mid(15).toLatin1();
    QCOMPARE(payload.size() % 4, 0); // standard Base64, padded
    // By default Qt skips characters outside the alphabet; this option turns them into an error.
    QVERIFY(QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors));
    const TextProperties back = GeneratedMedia::textPropertiesOf(address);
    QCOMPARE(back.text, p.text);
    QCOMPARE(back.color, p.color);
    QCOMPARE(back.words, p.words);
}

// One row for each stage that can fail: no payload, undecodable Base64, valid JSON that is not an
// object, and JSON that ends early.
void TestGeneratedMedia::brokenTextPayloads_data() {
    QTest::addColumn<QString>("address");
    QTest::newRow("empty payload") << "quillet://text/";
    QTest::newRow("not base64") << "quillet://text/!!!***";
    QTest::newRow("json array") << "quillet://text/" + QString::fromLatin1(QByteArray("[1,2]").toBase64());
    QTest::newRow("truncated json") << "quillet://text/" + QString::fromLatin1(QByteArray("{\"text\":").toBase64());
}

void TestGeneratedMedia::brokenTextPayloads() {
    QFETCH(QString, address);
    const TextProperties p = GeneratedMedia::textPropertiesOf(address);
    QCOMPARE(p.text, QString("Sample Text"));
    QCOMPARE(p.size, 72);
}

void TestGeneratedMedia::colours_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("alpha first") << "quillet://color/#80ff0000" << QColor(255, 0, 0, 128);
    QTest::newRow("six digits opaque") << "quillet://color/#00ff00" << QColor(0, 255, 0);
    QTest::newRow("three digits") << "quillet://color/#00f" << QColor(0, 0, 255);
    QTest::newRow("svg name") << "quillet://color/red" << QColor(255, 0, 0);
    // An invalid QColor does not equal black, so falling back to black would fail here.
    QTest::newRow("garbage") << "quillet://color/#zz" << QColor();
}

void TestGeneratedMedia::colours() {
    QFETCH(QString, address);
    QTEST(GeneratedMedia::colorOf(address), "expected");
    // In hex, 40, 10, 20 and 30 are 28, 0a, 14 and 1e, with alpha written first.
    const QColor c(10, 20, 30, 40);
    QCOMPARE(GeneratedMedia::colorAddress(c), QString("quillet://color/#280a141e"));
    QCOMPARE(GeneratedMedia::colorOf(GeneratedMedia::colorAddress(c)), c);
}

void TestGeneratedMedia::digestFollowsEveryChange() {
    TextProperties a, b;
    QCOMPARE(GeneratedMedia::textContentDigest(a), GeneratedMedia::textContentDigest(b));
    b.text = "Other";
    QVERIFY(GeneratedMedia::textContentDigest(a) != GeneratedMedia::textContentDigest(b));
    // Copying a back undoes the text change, so the alpha of shadC is the one difference below.
    b = a;
    b.shadC.setAlpha(10);
    QVERIFY(GeneratedMedia::textContentDigest(a) != GeneratedMedia::textContentDigest(b));
}

QTEST_GUILESS_MAIN(TestGeneratedMedia)
#include "tst_generatedmedia.moc"
