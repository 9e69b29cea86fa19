// Reading ".cube" lookup tables: what is accepted, what is refused, and what
// the outputs hold afterwards.
#include "viewer/LUTParser.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
// The size 2 table that changes nothing, red fastest. Each entry takes six bytes with its line
// end, which rows below use to cut the text between entries, and the final line end lets them
// append more.
const QByteArray eightEntries = "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
}

// Each test hands a path to parseCube() and checks the three things it gives back: the return
// value, the floats and the size. A table that is read but refused still fills the outputs, while
// a file that cannot be read leaves them as they were.
class TestLUTParser : public QObject {
    Q_OBJECT

private slots:
    void parsesTables_data();
    void parsesTables();
    void keepsValuesInFileOrder();
    void leavesOutputsAloneWhenUnreadable_data();
    void leavesOutputsAloneWhenUnreadable();
    void refusesHugeDeclaredSizeWithoutAllocating();

private:
    // The counter gives each call a new file, so no test reads another's table. The file is closed
    // when the function returns, so the contents are written out before the parser opens the path.
    QString write(const QByteArray& contents) {
        const QString path = dir.filePath(QStringLiteral("t%1.cube").arg(++count));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(contents);
        return path;
    }
    QTemporaryDir dir;
    int count = 0;
};

// Size and float count are also given for refused tables, because the outputs then hold what was
// read. A full table of size 2 has 2 * 2 * 2 * 3 = 24 floats.
void TestLUTParser::parsesTables_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("floats");

    QTest::newRow("size 2, eight entries") << "LUT_3D_SIZE 2\n" + eightEntries << true << 2 << 24;
    // The replacement adds spaces before each line end and a tab at the start of the next line.
    QTest::newRow("comments, blanks, title, white space")
        << "# made by hand\nTITLE \"swap\"\n\n   LUT_3D_SIZE   2  \n# mid\n" +
               QByteArray(eightEntries).replace("\n", "  \n\t")
        << true << 2 << 24;
    QTest::newRow("title of several words")
        << "TITLE \"warm film look\"\nLUT_3D_SIZE 2\n" + eightEntries << true << 2 << 24;
    QTest::newRow("domain lines ignored")
        << "DOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\nLUT_3D_SIZE 2\n" + eightEntries << true << 2 << 24;
    QTest::newRow("CRLF line ends") << QByteArray("LUT_3D_SIZE 2\n" + eightEntries).replace("\n", "\r\n")
                                    << true << 2 << 24;
    // The fourth number is dropped: 24 floats, not 32.
    QTest::newRow("four numbers give three")
        << "LUT_3D_SIZE 2\n" + QByteArray(eightEntries).replace("\n", " 9\n") << true << 2 << 24;
    // Cuts off the eighth entry: 7 * 3 = 21 floats are kept, but the table is refused.
    QTest::newRow("seven entries") << "LUT_3D_SIZE 2\n" + eightEntries.left(eightEntries.lastIndexOf("1 1 1"))
                                   << false << 2 << 21;
    QTest::newRow("nine entries") << "LUT_3D_SIZE 2\n" + eightEntries + "0.5 0.5 0.5\n" << false << 2 << 27;
    QTest::newRow("short lines ignored") << "LUT_3D_SIZE 2\n1 2\n" + eightEntries << true << 2 << 24;
    // The size is not rounded or cut to 2: it reads as 0, while the entries are still collected.
    QTest::newRow("fractional size") << "LUT_3D_SIZE 2.5\n" + eightEntries << false << 0 << 24;
    QTest::newRow("size zero") << QByteArray("LUT_3D_SIZE 0\n") << false << 0 << 0;
    // The number is stored as written and refused afterwards, unlike the sizes that cannot be read
    // as an int and give 0.
    QTest::newRow("negative size") << "LUT_3D_SIZE -2\n" + eightEntries << false << -2 << 24;
    QTest::newRow("size beyond 32 bits") << "LUT_3D_SIZE 99999999999\n" + eightEntries << false << 0 << 24;
    QTest::newRow("no size line") << eightEntries << false << 0 << 24;
    QTest::newRow("one-dimensional table") << QByteArray("LUT_1D_SIZE 2\n0 0 0\n1 1 1\n") << false << 0 << 6;
    // The first 12 bytes are two entries, so the second size line stands in the middle of the
    // data. It replaces the size without discarding those two entries.
    QTest::newRow("later size replaces earlier")
        << "LUT_3D_SIZE 3\n" + eightEntries.left(12) + "LUT_3D_SIZE 2\n" + eightEntries.mid(12) << true << 2
        << 24;
    // Three fields are enough to be taken as an entry, giving nine entries where eight are needed.
    // The two-field size line of the row above the previous one is not affected.
    QTest::newRow("unknown keyword with three fields counts as an entry")
        << "LUT_3D_SIZE 2\nLUT_3D_INPUT_RANGE 0 1\n" + eightEntries << false << 2 << 27;
    QTest::newRow("empty file") << QByteArray() << false << 0 << 0;
}

void TestLUTParser::parsesTables() {
    QFETCH(QByteArray, contents);
    QFETCH(bool, valid);
    QFETCH(int, size);
    QFETCH(int, floats);
    // Both outputs start with values that no row expects, so anything left over from before the
    // call is noticed.
    std::vector<float> data{42.0f};
    int parsedSize = 99;
    QCOMPARE(LUTParser::parseCube(write(contents), data, parsedSize), valid);
    QCOMPARE(parsedSize, size);
    QCOMPARE(int(data.size()), floats);
}

void TestLUTParser::keepsValuesInFileOrder() {
    QByteArray text = "LUT_3D_SIZE 2\n";
    for (int i = 0; i < 8; ++i)
        text +=
            QByteArray::number(i) + " " + QByteArray::number(i + 0.25) + " x" + QByteArray::number(i) + "\n";
    std::vector<float> data;
    int size = 0;
    QVERIFY(LUTParser::parseCube(write(text), data, size));
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(data[std::size_t(i) * 3], float(i));
        QCOMPARE(data[std::size_t(i) * 3 + 1], float(i + 0.25));
        QCOMPARE(data[std::size_t(i) * 3 + 2], 0.0f); // not a number
    }
}

void TestLUTParser::leavesOutputsAloneWhenUnreadable_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("missing") << dir.filePath(QStringLiteral("missing.cube"));
    QTest::newRow("folder") << dir.path();
    QTest::newRow("device") << QStringLiteral("/dev/zero");
}

// The outputs start out filled, so clearing them before the file is known to be readable would
// fail here.
void TestLUTParser::leavesOutputsAloneWhenUnreadable() {
    QFETCH(QString, path);
    std::vector<float> data{1.0f, 2.0f};
    int size = 7;
    QVERIFY(!LUTParser::parseCube(path, data, size));
    QCOMPARE(size, 7);
    QCOMPARE(data, (std::vector<float>{1.0f, 2.0f}));
}

void TestLUTParser::refusesHugeDeclaredSizeWithoutAllocating() {
    std::vector<float> data;
    int size = 0;
    QVERIFY(!LUTParser::parseCube(write("LUT_3D_SIZE 257\n" + eightEntries), data, size));
    // No capacity at all: the size was refused before memory was set aside, and the entries after
    // it weren't stored.
    QCOMPARE(data.capacity(), std::size_t(0));
    // The largest accepted size does not reserve what a short file cannot hold.
    QVERIFY(!LUTParser::parseCube(write("LUT_3D_SIZE 256\n" + eightEntries), data, size));
    // This size is accepted as such, and the table fails for its missing entries. Reserving for it
    // in advance would take 256 * 256 * 256 * 3 floats, about 200 MB, for a file of eight entries.
    QCOMPARE(size, 256);
    QVERIFY(data.capacity() < 1000);
}

QTEST_APPLESS_MAIN(TestLUTParser)
#include "tst_lutparser.moc"
