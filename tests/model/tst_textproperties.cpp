/*
 * Checks how TextProperties is read from a JSON object with fromJson and written back with toJson.
 * A typical case fills a fresh value from one small object and compares it with the defaults or
 * with a listed result; the later cases also pass through serialised text. Together they fix the
 * reading rules: a missing key, a wrong JSON type or a number that does not fit gives the default,
 * whereas a string that names no colour does not. The cases share no state, so one can run alone.
 */
#include "model/TextProperties.h"

#include <QtTest>

#include <cmath>
#include <limits>

// Qt Test runs the private slots as test functions. A slot ending in _data is not a test itself:
// it builds the rows for the slot with the same name minus that ending, which then runs once per
// row.
class TestTextProperties : public QObject {
    Q_OBJECT

private slots:
    void emptyObjectGivesEveryDefault();
    void wrongTypesReadAsDefaults_data();
    void wrongTypesReadAsDefaults();
    void integerKeys_data();
    void integerKeys();
    void colours_data();
    void colours();
    void words();
    void readingLeavesNothingOfThePreviousValue();
    void roundTrip();
    void nonFiniteNumbers();
};

// A literal with a syntax error gives a null document and therefore an empty object, so a typo in
// a test string acts like {} instead of stopping the test.
static QJsonObject parse(const char* text) {
    return QJsonDocument::fromJson(text).object();
}

void TestTextProperties::emptyObjectGivesEveryDefault() {
    TextProperties p;
    p.fromJson({});
    QCOMPARE(p.text, QStringLiteral("Sample Text"));
    QCOMPARE(p.fontFamily, QStringLiteral("Arial"));
    QCOMPARE(p.size, 72);
    QCOMPARE(p.color, QColor(255, 255, 255, 255));
    QVERIFY(p.bold);
    QVERIFY(!p.italic);
    QCOMPARE(p.posY, -1.0);
    QVERIFY(!p.useHighlight);
    QCOMPARE(p.highlightColor, QColor(0, 255, 0, 255));
    QVERIFY(p.words.isEmpty());
    QVERIFY(p.outline);
    QCOMPARE(p.outC, QColor(0, 0, 0, 255));
    QCOMPARE(p.outW, 3);
    QVERIFY(p.shadow);
    // HexArgb puts alpha first, so the default shadow is black with alpha 0x96, that is 150 of
    // 255.
    QCOMPARE(p.shadC.name(QColor::HexArgb), QStringLiteral("#96000000"));
    QCOMPARE(p.shadX, 5);
    QCOMPARE(p.shadY, 5);
    QCOMPARE(p.align, 1);
    QCOMPARE(p.animStyle, 0);
    QCOMPARE(p.animSpeed, 15.0);

    // The written object holds the twenty keys, always.
    const QJsonObject o = p.toJson();
    // The word list is empty here, so this count also shows that a key with an empty value is
    // still written.
    QCOMPARE(o.size(), 20);
    QCOMPARE(o.value("shadC").toString(), QStringLiteral("#96000000"));
    QCOMPARE(o.value("hlC").toString(), QStringLiteral("#ff00ff00"));
    // A whole double is written without a fraction, 15 and not 15.0. The value is wrapped in an
    // object of its own because only a QJsonDocument can be turned into text.
    QCOMPARE(QJsonDocument(QJsonObject{{"aSpeed", o.value("aSpeed")}}).toJson(QJsonDocument::Compact),
             QByteArray(R"({"aSpeed":15})"));
}

// Each key with a value of the wrong JSON type reads as its default; the
// whole object read back must equal a default value.
void TestTextProperties::wrongTypesReadAsDefaults_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("text as number") << QByteArray(R"({"text":5})");
    QTest::newRow("font as bool") << QByteArray(R"({"font":true})");
    QTest::newRow("size as string") << QByteArray(R"({"size":"40"})");
    QTest::newRow("color as number") << QByteArray(R"({"color":4294967295})");
    // Bold defaults to true, so a reader that converted 0 to false would be caught here.
    QTest::newRow("bold as number") << QByteArray(R"({"bold":0})");
    QTest::newRow("italic as string") << QByteArray(R"({"italic":"true"})");
    QTest::newRow("posY as string") << QByteArray(R"({"posY":"3"})");
    QTest::newRow("useHl as null") << QByteArray(R"({"useHl":null})");
    QTest::newRow("hlC as object") << QByteArray(R"({"hlC":{}})");
    QTest::newRow("words as object") << QByteArray(R"({"words":{"w":"x"}})");
    QTest::newRow("out as array") << QByteArray(R"({"out":[false]})");
    QTest::newRow("outC as bool") << QByteArray(R"({"outC":false})");
    QTest::newRow("outW as bool") << QByteArray(R"({"outW":true})");
    QTest::newRow("shad as number") << QByteArray(R"({"shad":1})");
    QTest::newRow("shadC as array") << QByteArray(R"({"shadC":[]})");
    QTest::newRow("shadX as string") << QByteArray(R"({"shadX":"1"})");
    // Cutting off the fraction would give 1, which differs from the default 5. A fractional number
    // has to be refused, not rounded.
    QTest::newRow("shadY fractional") << QByteArray(R"({"shadY":1.25})");
    QTest::newRow("align too big") << QByteArray(R"({"align":4294967297})");
    QTest::newRow("aStyle as string") << QByteArray(R"({"aStyle":"1"})");
    QTest::newRow("aSpeed as bool") << QByteArray(R"({"aSpeed":true})");
    // The keys that are read are "color" and "font"; these close spellings must have no effect.
    QTest::newRow("unknown keys ignored") << QByteArray(R"({"colour":"#ff0000ff","fontFamily":"X"})");
}

void TestTextProperties::wrongTypesReadAsDefaults() {
    QFETCH(QByteArray, json);
    TextProperties p;
    p.fromJson(QJsonDocument::fromJson(json).object());
    // Comparing whole values also catches a bad key that disturbs some other field.
    QCOMPARE(p, TextProperties{});
}

void TestTextProperties::integerKeys_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("size");
    QTest::newRow("whole number") << QByteArray(R"({"size":40})") << 40;
    QTest::newRow("whole real") << QByteArray(R"({"size":40.0})") << 40;
    // Neither 40 nor 41: a number with a fraction falls back to the default size, 72.
    QTest::newRow("fraction") << QByteArray(R"({"size":40.5})") << 72;
    // 2147483648 is one more than the largest 32-bit int, so it must not wrap round to a negative
    // size.
    QTest::newRow("beyond 32 bits") << QByteArray(R"({"size":2147483648})") << 72;
    // The lower limit itself still fits and is kept, so the range check has to include it.
    QTest::newRow("lowest 32-bit") << QByteArray(R"({"size":-2147483648})")
                                   << std::numeric_limits<int>::min();
    QTest::newRow("exponent form") << QByteArray(R"({"size":4e1})") << 40;
}

void TestTextProperties::integerKeys() {
    QFETCH(QByteArray, json);
    QFETCH(int, size);
    TextProperties p;
    p.fromJson(QJsonDocument::fromJson(json).object());
    QCOMPARE(p.size, size);
}

void TestTextProperties::colours_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("written");
    // Eight digits are read as alpha, red, green, blue: alpha 0x80, then 10, 20, 30. Reading alpha
    // last would write a different string.
    QTest::newRow("alpha first") << "#80102030"
                                 << "#80102030";
    QTest::newRow("six digits are opaque") << "#102030"
                                           << "#ff102030";
    QTest::newRow("capitals") << "#FFA0B0C0"
                              << "#ffa0b0c0";
    QTest::newRow("keyword") << "red"
                             << "#ffff0000";
    // The JSON type is right, so the default does not step in: text that is no colour comes out as
    // opaque black. For "color" the difference is visible, because its default is white.
    QTest::newRow("rejected string") << "not a colour"
                                     << "#ff000000";
    QTest::newRow("empty string") << ""
                                  << "#ff000000";
}

void TestTextProperties::colours() {
    QFETCH(QString, stored);
    QFETCH(QString, written);
    // The four colour keys must follow the same rules, so each row runs once per key, with a new
    // object each time so that no earlier colour is left over.
    const char* keys[] = {"color", "hlC", "outC", "shadC"};
    for (const char* key : keys) {
        TextProperties p;
        p.fromJson(QJsonObject{{QLatin1String(key), stored}});
        QCOMPARE(p.toJson().value(QLatin1String(key)).toString(), written);
    }
}

void TestTextProperties::words() {
    TextProperties p;
    // Four entries go in and four must come out. The bare 7 becomes an empty entry instead of
    // being dropped, and within an object each wrong or missing part falls back alone: the last
    // entry loses "w" and "s" but keeps its end of 2.25.
    p.fromJson(parse(R"({"words":[{"w":"only"},
                                  7,
                                  {"w":"late","s":3.5,"e":1},
                                  {"w":9,"s":"x","e":2.25}]})"));
    const QList<WordTiming> expected{
        {QStringLiteral("only"), 0.0, 0.0},
        {QString(), 0.0, 0.0},
        {QStringLiteral("late"), 3.5, 1.0}, // an end before the start stays as read
        {QString(), 0.0, 2.25},
    };
    QCOMPARE(p.words, expected);
}

void TestTextProperties::readingLeavesNothingOfThePreviousValue() {
    // The object is given other values first, because fromJson must replace the whole value: size,
    // words and colour are absent from the JSON and have to return to their defaults, not stay at
    // 10, one word and blue.
    TextProperties p;
    p.text = QStringLiteral("old");
    p.size = 10;
    p.words = {{QStringLiteral("a"), 1, 2}};
    p.color = Qt::blue;
    p.fromJson(parse(R"({"text":""})"));
    TextProperties expected;
    expected.text = QString(); // present but empty: not the default text
    // QString treats null and empty strings as equal, so the null string in expected matches the
    // one read from "".
    QCOMPARE(p, expected);
    QVERIFY(p.text.isEmpty());
}

void TestTextProperties::roundTrip() {
    // Each of the twenty fields gets a value other than its default. A key that is left out or
    // misspelt on one side would come back as the default and break the comparison. A new field
    // needs a line here too.
    TextProperties p;
    p.text = QStringLiteral("Two\nlines \U0001F600");
    p.fontFamily = QStringLiteral("DejaVu Serif");
    p.size = 40;
    p.color = QColor(1, 2, 3, 4);
    p.bold = false;
    p.italic = true;
    p.posY = 812.25;
    p.useHighlight = true;
    p.highlightColor = QColor(250, 128, 7, 200);
    // One third has no finite decimal form, so this shows that the text keeps enough digits to
    // restore the same double.
    p.words = {{QStringLiteral("Two"), 0.0, 0.4}, {QStringLiteral("lines"), 0.4, 1.0 / 3.0}};
    p.outline = false;
    p.outC = QColor(9, 9, 9, 9);
    // Zero is a real width and must not be taken for a missing one, which would read back as 3.
    p.outW = 0;
    p.shadow = false;
    p.shadC = QColor(255, 255, 255, 1);
    p.shadX = -4;
    p.shadY = 12;
    p.align = 2;
    p.animStyle = 2;
    p.animSpeed = 2.5;

    const QByteArray text = QJsonDocument(p.toJson()).toJson(QJsonDocument::Compact);
    TextProperties back;
    back.fromJson(QJsonDocument::fromJson(text).object());
    QCOMPARE(back, p);
    QCOMPARE(back.toJson(), p.toJson());
}

void TestTextProperties::nonFiniteNumbers() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    TextProperties p;
    // JSON text cannot hold NaN or infinity, so the reading half of this test passes the object
    // directly. Such numbers count as unusable and give the defaults, in the word times too.
    p.fromJson(QJsonObject{{"posY", nan},
                           {"aSpeed", -inf},
                           {"size", inf},
                           {"words", QJsonArray{QJsonObject{{"w", "x"}, {"s", nan}, {"e", inf}}}}});
    QCOMPARE(p.posY, -1.0);
    QCOMPARE(p.animSpeed, 15.0);
    QCOMPARE(p.size, 72);
    QCOMPARE(p.words.value(0).start, 0.0);
    QCOMPARE(p.words.value(0).end, 0.0);

    // The writing half: the fields themselves now hold non-finite numbers.
    p.posY = nan;
    p.animSpeed = inf;
    p.words[0].end = -inf;
    const QByteArray text = QJsonDocument(p.toJson()).toJson(QJsonDocument::Compact);
    // Qt writes a non-finite double as null, so that word in the output would mean toJson had let
    // one through.
    QVERIFY2(!text.contains("null"), text.constData());
    TextProperties back;
    back.fromJson(QJsonDocument::fromJson(text).object());
    QCOMPARE(back.posY, -1.0);
    QCOMPARE(back.animSpeed, 15.0);
    QCOMPARE(back.words.value(0).end, 0.0);
}

QTEST_APPLESS_MAIN(TestTextProperties)
#include "tst_textproperties.moc"
