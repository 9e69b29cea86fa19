/*
 * Checks the labels built for text, subtitle and solid-colour media. Each _data slot fills a table
 * of inputs and expected names, and Qt Test runs the slot of the matching name once per row.
 */
#include "model/GeneratedMediaNames.h"

#include <QtTest>

class TestGeneratedMediaNames : public QObject {
    Q_OBJECT

private slots:
    void titles_data();
    void titles();
    void colours_data();
    void colours();
};

void TestGeneratedMediaNames::titles_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::newRow("short") << "Hello" << "Text: Hello";
    QTest::newRow("15 characters, whole") << "abcdefghijklmno" << "Text: abcdefghijklmno";
    // Names keep 15 characters, and the dots appear only when something was cut: the p is dropped
    // here.
    QTest::newRow("16 characters, cut") << "abcdefghijklmnop" << "Text: abcdefghijklmno...";
    QTest::newRow("two lines") << "Hello\nWorld" << "Text: Hello World";
    // The line feed turns into a space and still counts: 9 digits, 1 space and 12345 fill the 15.
    QTest::newRow("line feed inside the cut") << "123456789\n12345678" << "Text: 123456789 12345...";
    QTest::newRow("empty") << "" << "Text: ";
}

void TestGeneratedMediaNames::titles() {
    QFETCH(QString, text);
    QFETCH(QString, name);
    TextProperties props;
    props.text = text;
    QCOMPARE(GeneratedMediaNames::textMediaName(props), name);
    // The two names may differ in their prefix alone.
    QCOMPARE(GeneratedMediaNames::subtitleMediaName(text), QString(name).replace("Text: ", "Sub: "));
}

void TestGeneratedMediaNames::colours_data() {
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("name");
    QTest::newRow("fully transparent") << QColor(0, 0, 0, 0) << "Transparent Object";
    QTest::newRow("transparent red is still transparent") << QColor(255, 0, 0, 0) << "Transparent Object";
    // An alpha above 0 gives a hex name, with alpha as its first two digits.
    QTest::newRow("alpha 1") << QColor(0, 0, 0, 1) << "Solid Color: #01000000";
    QTest::newRow("opaque red") << QColor(255, 0, 0) << "Solid Color: #ffff0000";
}

void TestGeneratedMediaNames::colours() {
    QFETCH(QColor, colour);
    QFETCH(QString, name);
    QCOMPARE(GeneratedMediaNames::colorMediaName(colour), name);
}

QTEST_GUILESS_MAIN(TestGeneratedMediaNames)
#include "tst_generatedmedianames.moc"
