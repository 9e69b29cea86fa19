/*
 * Checks which float and image parameters are read out of shader comments and package manifests.
 * Most tests write a file into one temporary folder, pass its path to ShaderParameters::read and
 * compare the outcome as lines of text made by described(). The name of the file matters as much
 * as its contents, since it decides whether JSON or shader comments are looked for. Two further
 * groups cover files that change between reads and files that declare too much; the latter look at
 * the returned structure itself, because the text lines do not show a refusal.
 */
#include "viewer/ShaderParameters.h"

#include "viewer/TestFiles.h"

#include <QtTest>

// Declarations read back as one line per parameter: "name min max default",
// with "-" for a default the file leaves out, then "image name" lines.
namespace {

// Floats come first and images after them, whatever their order in the file. An empty list
// therefore means that neither kind was declared.
QStringList described(const ShaderParameters::Declarations& declared) {
    QStringList lines;
    for (const ShaderParameters::Declared& p : declared.floats)
        lines.append(QStringLiteral("%1 %2 %3 %4")
                         .arg(p.name)
                         .arg(p.minimum)
                         .arg(p.maximum)
                         .arg(p.hasDefault ? QString::number(p.defaultValue) : QStringLiteral("-")));
    for (const QString& image : declared.images)
        lines.append(QStringLiteral("image ") + image);
    return lines;
}

} // namespace

class TestShaderParameters : public QObject {
    Q_OBJECT

private slots:
    void declarations_data();
    void declarations();
    void unreadableFileDeclaresNothing();
    void changedFileIsReadAgain();
    void declarationsBeyondTheLimitsAreRefused_data();
    void declarationsBeyondTheLimitsAreRefused();

private:
    QTemporaryDir dir;
};

void TestShaderParameters::declarations_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("float and image lines, indented or not")
        << "a.frag" << QByteArray("// @param float intensity 0 2 1\n   // @param image mask\nvoid main() {}\n")
        << QStringList{"intensity 0 2 1", "image mask"};
    // The pieces are the slashes, @param, float, the name, the minimum and the maximum; the
    // default would be the seventh, and a shader line without it is dropped whole.
    QTest::newRow("six pieces declare nothing")
        << "b.frag" << QByteArray("// @param float speed 0 1\n") << QStringList{};
    // Exactly one space belongs between the slashes and @param: the first line has none, the
    // second has two, and neither counts.
    QTest::newRow("no space after the slashes")
        << "c.frag" << QByteArray("//@param float x 0 1 0.5\n// @param  float y 0 1 0.5\n")
        << QStringList{};
    // Behind @param the spacing is free, tabs included. What follows the default is ignored, and
    // the carriage return goes with it.
    QTest::newRow("runs of white space and extra pieces")
        << "d.frag" << QByteArray("// @param float\tgain  -1   1 0.25 trailing words\r\n")
        << QStringList{"gain -1 1 0.25"};
    // The parameter is kept although its numbers are useless. The nan is a case of its own: Qt's
    // conversion accepts that word, yet 0 is expected.
    QTest::newRow("numbers that do not parse are 0")
        << "e.frag" << QByteArray("// @param float bad low high nan\n") << QStringList{"bad 0 0 0"};
    QTest::newRow("image line needs a name")
        << "f.frag" << QByteArray("// @param image\n// @param image tex extra\n") << QStringList{"image tex"};
    // Unlike a shader line, a manifest entry may leave things out: the range becomes 0 to 1 and
    // the default is marked as absent. The empty object still gives a parameter, with an empty
    // name, hence the leading blank; the 3 among the images is passed over.
    QTest::newRow("manifest with defaults filled in")
        << "pkg/manifest.json"
        << QByteArray(R"({"parameters":[{"name":"gain"},{"name":"mix","min":-2,"max":2,"default":0.75},{}],
                          "imageParams":["overlay", 3, "lut"]})")
        << QStringList{"gain 0 1 -", "mix -2 2 0.75", " 0 1 -", "image overlay", "image lut"};
    QTest::newRow("manifest that is no object") << "bad/manifest.json" << QByteArray("[1, 2]") << QStringList{};
    // The contents are a shader comment, so the parameter can only be found if the file is not
    // taken for JSON.
    QTest::newRow("manifest named in another case is a shader")
        << "up/Manifest.JSON" << QByteArray("// @param float k 0 1 1\n") << QStringList{"k 0 1 1"};
}

void TestShaderParameters::declarations() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, expected);

    const QString path = writeTestFile(dir, fileName, contents);
    QCOMPARE(described(ShaderParameters::read(path)), expected);
}

void TestShaderParameters::unreadableFileDeclaresNothing() {
    // A missing file, a folder and an empty path are treated alike: an empty result.
    QVERIFY(described(ShaderParameters::read(dir.filePath(QStringLiteral("missing.frag")))).isEmpty());
    QVERIFY(described(ShaderParameters::read(dir.path())).isEmpty());
    QVERIFY(described(ShaderParameters::read(QString())).isEmpty());
}

// Declarations are kept between reads; a file written again, even to the
// same size, declares what it now says, and one removed declares nothing.
void TestShaderParameters::changedFileIsReadAgain() {
    const QString path = writeTestFile(dir, QStringLiteral("changing.frag"), "// @param float aa 0 1 0.5\n");
    QCOMPARE(described(ShaderParameters::read(path)), QStringList{"aa 0 1 0.5"});
    QCOMPARE(described(ShaderParameters::read(path)), QStringList{"aa 0 1 0.5"});
    // Only two letters differ and the length stays the same, so comparing file sizes would not
    // notice this change.
    writeTestFile(dir, QStringLiteral("changing.frag"), "// @param float bb 0 1 0.5\n");
    QCOMPARE(described(ShaderParameters::read(path)), QStringList{"bb 0 1 0.5"});
    writeTestFile(dir, QStringLiteral("changing.frag"), "// @param float bb 0 2 0.25 and more\n");
    QCOMPARE(described(ShaderParameters::read(path)), QStringList{"bb 0 2 0.25"});
    // The removal is checked first; otherwise a file still in place would be blamed on
    // declarations kept too long.
    QVERIFY(QFile::remove(path));
    QVERIFY(described(ShaderParameters::read(path)).isEmpty());
}

void TestShaderParameters::declarationsBeyondTheLimitsAreRefused_data() {
    QTest::addColumn<int>("floats");
    QTest::addColumn<int>("images");
    QTest::addColumn<bool>("refused");
    // Floats and images have separate limits: both are filled here at the same time and nothing is
    // refused.
    QTest::newRow("at the limits") << ShaderParameters::kMostFloats << ShaderParameters::kMostImages << false;
    QTest::newRow("one float more") << ShaderParameters::kMostFloats + 1 << 0 << true;
    QTest::newRow("60 000 floats") << 60000 << 0 << true;
    // No floats at all, so the images alone have to cause the refusal.
    QTest::newRow("2 000 images") << 0 << 2000 << true;
}

void TestShaderParameters::declarationsBeyondTheLimitsAreRefused() {
    QFETCH(int, floats);
    QFETCH(int, images);
    QFETCH(bool, refused);
    QByteArray text;
    // Numbered names keep the declarations apart, so the count does not depend on how repeated
    // names are treated.
    for (int i = 0; i < floats; ++i)
        text += "// @param float p" + QByteArray::number(i) + " 0 1 0.5\n";
    for (int i = 0; i < images; ++i)
        text += "// @param image i" + QByteArray::number(i) + "\n";
    const ShaderParameters::Declarations declared =
        ShaderParameters::read(writeTestFile(dir, QStringLiteral("many_%1.frag").arg(QTest::currentDataTag()), text));
    QCOMPARE(declared.refusal.isEmpty(), !refused);
    // All or nothing: a refused file yields empty lists, not the first entries up to the limit.
    QCOMPARE(int(declared.floats.size()), refused ? 0 : floats);
    QCOMPARE(int(declared.images.size()), refused ? 0 : images);
}

// Creates a core application without any GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestShaderParameters)
#include "tst_shaderparameters.moc"
