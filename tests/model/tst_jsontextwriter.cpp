/*
 * Compares the text that JsonTextWriter produces with the text QJsonDocument produces for the same
 * QJsonObject. Each table row supplies an object, WrittenObject hands it to writeValue, and
 * writeValue walks it recursively through the writer's begin, key, value and end calls. Numbers
 * that are not finite are tested apart, through objectOf, since for them the rule is that the key
 * disappears.
 */
#include "model/JsonTextWriter.h"

#include <QtTest>

#include <cmath>
#include <limits>

// The text writer the project and preset files go through: its output must be
// what QJsonDocument writes for the same object, byte for byte.
class TestJsonTextWriter : public QObject {
    Q_OBJECT

private slots:
    void writesTheLayoutOfQJsonDocument_data();
    void writesTheLayoutOfQJsonDocument();
    void nonFiniteNumbersLeaveTheirKeyOut();
};

namespace {

// Writes a value through the writer, each object's keys in reverse order so
// that the writer has to put them in order itself.
void writeValue(JsonTextWriter& out, const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Object: {
        const QJsonObject object = v.toObject();
        // keys() comes back sorted, so the reversal feeds the writer in descending order.
        QStringList keys = object.keys();
        std::reverse(keys.begin(), keys.end());
        out.beginObject();
        for (const QString& k : std::as_const(keys)) {
            out.key(k);
            writeValue(out, object.value(k));
        }
        out.endObject();
        break;
    }
    case QJsonValue::Array:
        out.beginArray();
        for (const QJsonValue& element : v.toArray())
            writeValue(out, element);
        out.endArray();
        break;
    case QJsonValue::Bool:
        out.value(v.toBool());
        break;
    case QJsonValue::Double:
        out.value(v.toDouble());
        break;
    case QJsonValue::String:
        out.value(v.toString());
        break;
    // Null and undefined occur in none of the rows. QFAIL returns only from this call, so the
    // outer recursion levels would still go on and close their containers.
    default:
        QFAIL("no such value in these documents");
    }
}

// documentOf is given a type with a const writeJson member; this adapter lends a plain QJsonObject
// that shape.
struct WrittenObject {
    QJsonObject object;
    void writeJson(JsonTextWriter& out) const { writeValue(out, object); }
};

// Wraps the object once per round, so nested(70) puts the leaf 70 objects deep under d, with an
// array holding an empty object beside it on each level.
QJsonObject nested(int depth) {
    QJsonObject o{{QStringLiteral("leaf"), depth}};
    for (int i = 0; i < depth; ++i)
        o = QJsonObject{{QStringLiteral("d"), o}, {QStringLiteral("a"), QJsonArray{i, QJsonObject()}}};
    return o;
}

// Builds a, U+D800, b, U+DC00, U+D83D: a high half followed by a letter, a low half with no high
// half before it, and a high half with nothing after it.
QString withLoneSurrogates() {
    QString s = QStringLiteral("a");
    s.append(QChar(0xd800));
    s.append(QLatin1Char('b'));
    s.append(QChar(0xdc00));
    s.append(QChar(0xd83d)); // a high surrogate at the very end
    return s;
}

} // namespace

void TestJsonTextWriter::writesTheLayoutOfQJsonDocument_data() {
    QTest::addColumn<QJsonObject>("object");
    QJsonArray numbers;
    // The list crosses the points where doubles stop being exact or stop fitting an integer type:
    // 2^31, 2^53 and the double after it, 2^63 and 2^64, plus negative zero and the smallest
    // denormal.
    for (const double d : {0.0, -0.0, 1.0, -7.0, 1000.0, 10000.0, 100000.0, 123456.0, 1e15, 1e17, 1e19, 1e20,
                           -1e20, 9007199254740992.0, 9007199254740994.0, std::ldexp(1.0, 63), std::ldexp(1.0, 64),
                           0.1, 1.0 / 3.0, 1e-5, 0.0001, 123.456, -2.5, 1e300, -1e308, 5e-324, 2147483648.0})
        numbers.append(d);
    // The smallest int is spelled as a subtraction because 2147483648 does not fit an int literal.
    QTest::newRow("numbers") << QJsonObject{{QStringLiteral("n"), numbers},
                                            {QStringLiteral("i"), QJsonArray{0, -1, 2147483647, -2147483647 - 1}}};
    QTest::newRow("strings")
        << QJsonObject{{QStringLiteral("controls"), QString::fromUtf16(u"q\"b\\s/\b\f\n\r\t\x01\x1f\x7f")},
                       {QStringLiteral("unicode"), QString::fromUtf16(u"\u00e9\u20ac\U0001F600\uFFFD\uFEFF")},
                       {QStringLiteral("lone surrogates"), withLoneSurrogates()},
                       {QStringLiteral("empty"), QString()},
                       {QStringLiteral("long"), QString(5000, u'x')}};
    // Order goes by UTF-16 unit, not by code point or number: U+1F600 begins with unit D83D and so
    // precedes U+FFFD, and 10.000000 precedes 9.000000.
    QTest::newRow("keys in code-unit order")
        << QJsonObject{{QStringLiteral("b"), 1},           {QStringLiteral("B"), 2},
                       {QStringLiteral("ab"), 3},          {QStringLiteral("a"), 4},
                       {QStringLiteral(""), 5},            {QString::fromUtf16(u"\u00e9"), 6},
                       {QString::fromUtf16(u"\uFFFD"), 7}, {QString::fromUtf16(u"\U0001F600"), 8},
                       {QStringLiteral("k\"\n"), 9},       {QStringLiteral("10.000000"), 10},
                       {QStringLiteral("9.000000"), 11},   {QStringLiteral("-1.000000"), 12}};
    QTest::newRow("empty containers") << QJsonObject{{QStringLiteral("o"), QJsonObject()},
                                                     {QStringLiteral("a"), QJsonArray()},
                                                     {QStringLiteral("aa"), QJsonArray{QJsonArray(), true, false}}};
    QTest::newRow("deeper than the indentation chunk") << nested(70);
    QTest::newRow("empty document") << QJsonObject();
}

void TestJsonTextWriter::writesTheLayoutOfQJsonDocument() {
    QFETCH(QJsonObject, object);
    const QByteArray written = JsonTextWriter::documentOf(WrittenObject{object});
    QCOMPARE(written, QJsonDocument(object).toJson(QJsonDocument::Indented));
}

void TestJsonTextWriter::nonFiniteNumbersLeaveTheirKeyOut() {
    struct Numbers {
        void writeJson(JsonTextWriter& out) const {
            out.beginObject();
            // Neither nan nor inf may show up, not even as null, which leaves one key in the
            // result.
            out.number(QLatin1String("nan"), std::numeric_limits<double>::quiet_NaN());
            out.number(QLatin1String("finite"), 2.5);
            out.number(QLatin1String("inf"), -std::numeric_limits<double>::infinity());
            out.endObject();
        }
    };
    QCOMPARE(JsonTextWriter::objectOf(Numbers{}), (QJsonObject{{QStringLiteral("finite"), 2.5}}));
}

QTEST_GUILESS_MAIN(TestJsonTextWriter)
#include "tst_jsontextwriter.moc"
