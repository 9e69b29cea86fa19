// What a custom shader effect is made of before any GL is involved: the
// declarations put in front of a pass and the passes and assets of a package.
#include "viewer/CustomShaderSource.h"
#include "viewer/ShaderPackage.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "viewer/TestFiles.h"

// Qt Test runs the private slots in order of declaration and calls a slot once per row when a slot
// of the same name plus _data exists, so the two names must stay in step.
class TestShaderPackage : public QObject {
    Q_OBJECT

private slots:
    void declaresOnlyWhatIsMissing_data();
    void declaresOnlyWhatIsMissing();
    void singleFileIsOnePass();
    void readsPackageManifest();
    void badManifestsGiveNoPasses_data();
    void badManifestsGiveNoPasses();
    void refusesFilesThatAreNotSmallRegularFiles();
    void packagesBeyondTheLimitsRunNothingAndSayWhy_data();
    void packagesBeyondTheLimitsRunNothingAndSayWhy();

private:
    // Puts a file below the shared folder and hands back the path the tests pass on. Tests keep to
    // file or folder names of their own, so that none reads what another left there.
    QString write(const QString& name, const QByteArray& contents) {
        return writeTestFile(dir, name, contents);
    }
    // Lives as long as the test object and removes its contents when destroyed.
    QTemporaryDir dir;
};

void TestShaderPackage::declaresOnlyWhatIsMissing_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("declared");
    // The order counts: the header is compared with this list line by line.
    const QStringList all = {
        "uniform sampler2D texRGB;",         "uniform float opacity;",  "uniform vec2 texRes;",
        "uniform vec2 iResolution;",         "uniform float iTime;",    "uniform vec3 iAudio;",
        "uniform float iAudioSpectrum[64];", "varying vec2 vTexCoord;", "varying vec2 vFragCoord;"};
    QTest::newRow("nothing declared") << "void main() {}" << all;
    // A name only used is no declaration: the type in front of it is what is looked for.
    QTest::newRow("names used, none declared")
        << "void main() { vec4 c = texture2D(texRGB, vTexCoord + vFragCoord / iResolution / texRes);\n"
           "  gl_FragColor = c * opacity * iTime * iAudio.x * iAudioSpectrum[3]; }"
        << all;
    QStringList withoutTime = all;
    withoutTime.removeAll("uniform float iTime;");
    QTest::newRow("own iTime") << "uniform float iTime;\nvoid main() {}" << withoutTime;
    // A declaration inside a comment counts like a real one, so iTime is expected to be left out
    // of the header here too.
    QTest::newRow("iTime named in a comment") << "// float iTime\nvoid main() {}" << withoutTime;
    QStringList withoutSpectrum = all;
    withoutSpectrum.removeAll("uniform float iAudioSpectrum[64];");
    // The name decides, not the length: adding the 64-element array beside the source's own 32
    // would declare one name twice.
    QTest::newRow("own spectrum of another length") << "uniform float iAudioSpectrum[32];" << withoutSpectrum;
    // Nothing is missing, so the header is the empty string, which has to split into an empty
    // list.
    QTest::newRow("all declared") << all.join('\n') << QStringList();
}

void TestShaderPackage::declaresOnlyWhatIsMissing() {
    QFETCH(QString, source);
    QFETCH(QStringList, declared);
    const QString result = CustomShaderSource::withMissingDeclarations(source);
    // The source has to follow the header unchanged; only then is what remains after cutting off
    // its length the header alone.
    QVERIFY(result.endsWith(source));
    const QString header = result.left(result.size() - source.size());
    // Skipping empty parts drops the piece after a final line break, which would otherwise count
    // as one more declaration.
    QCOMPARE(header.split('\n', Qt::SkipEmptyParts), declared);
}

void TestShaderPackage::singleFileIsOnePass() {
    // No such file exists: a shader path is taken over as it stands, without being opened.
    const ShaderPackage package = ShaderPackage::forEffectPath(QStringLiteral("/some/where/tint.frag"));
    QCOMPARE(package.passFiles, QStringList{"/some/where/tint.frag"});
    QVERIFY(package.assets.empty());
    // An empty path gives no pass at all, not one pass with an empty name.
    QVERIFY(ShaderPackage::forEffectPath(QString()).passFiles.isEmpty());
}

void TestShaderPackage::readsPackageManifest() {
    // The 7 among the passes and the unsorted asset names are deliberate; both show in the lists
    // expected below.
    const QString manifest =
        write("pkg/manifest.json", R"({"name": "Two", "passes": ["a.frag", "sub/b.frag", 7],
        "assets": {"zeta": "z.png", "lut": "grade.CUBE"}, "parameters": [{"name": "gain"}]})");
    const QString folder = QFileInfo(manifest).absolutePath();
    const ShaderPackage package = ShaderPackage::forEffectPath(manifest);
    // Passes are resolved against the manifest's folder. The 7 is no string, yet it keeps its
    // place in the list and comes out as the bare folder.
    QCOMPARE(package.passFiles, (QStringList{folder + "/a.frag", folder + "/sub/b.frag", folder}));
    QCOMPARE(package.assets.size(), std::size_t(2));
    // Assets come in the order of their names, since a QJsonObject keeps its keys sorted: lut is
    // first although zeta is written first.
    QCOMPARE(package.assets[0].name, QStringLiteral("lut"));
    QCOMPARE(package.assets[0].path, folder + "/grade.CUBE");
    QCOMPARE(package.assets[1].name, QStringLiteral("zeta"));
}

void TestShaderPackage::badManifestsGiveNoPasses_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("not JSON") << QByteArray("{\"passes\": [\"a.frag\"");
    QTest::newRow("no passes") << QByteArray("{\"assets\": {\"lut\": \"a.cube\"}}");
    QTest::newRow("passes not an array") << QByteArray("{\"passes\": \"a.frag\"}");
}

void TestShaderPackage::badManifestsGiveNoPasses() {
    QFETCH(QByteArray, contents);
    // The row's tag becomes a folder, because the file itself has to be called manifest.json in
    // each row.
    const QString manifest =
        write(QStringLiteral("bad/%1/manifest.json").arg(QTest::currentDataTag()), contents);
    QVERIFY(ShaderPackage::forEffectPath(manifest).passFiles.isEmpty());
}

void TestShaderPackage::refusesFilesThatAreNotSmallRegularFiles() {
    QString text;
    QString error;
    QVERIFY(CustomShaderSource::read(write("ok.frag", "void main() {}"), text, error));
    QCOMPARE(text, QStringLiteral("void main() {}"));

    // 5 MiB of blanks is plain text in a regular file, so only its size can be the reason for
    // refusing it.
    const QString huge = write("huge.frag", QByteArray(5 * 1024 * 1024, ' '));
    QVERIFY(!CustomShaderSource::read(huge, text, error));
    QVERIFY2(error.contains("larger"), qPrintable(error));
    // This device never reaches an end, so it has to be turned down for its kind and not after an
    // attempt to read it.
    QVERIFY(!CustomShaderSource::read(QStringLiteral("/dev/zero"), text, error));
    QVERIFY2(error.contains("regular"), qPrintable(error));

    // A string of its own: error still holds the text about /dev/zero and would pass the check for
    // a message by itself.
    QString manifestError;
    QVERIFY(
        ShaderPackage::forEffectPath(dir.filePath("none/manifest.json"), &manifestError).passFiles.isEmpty());
    QVERIFY(!manifestError.isEmpty());
}

void TestShaderPackage::packagesBeyondTheLimitsRunNothingAndSayWhy_data() {
    QTest::addColumn<int>("passes");
    QTest::addColumn<int>("assets");
    QTest::addColumn<bool>("runs");
    // Both limits are reached at once and the package still runs, so reaching a limit is allowed
    // and the two are counted apart.
    QTest::newRow("at the limits") << ShaderPackage::kMostPasses << ShaderPackage::kMostAssets << true;
    QTest::newRow("one pass more") << ShaderPackage::kMostPasses + 1 << 0 << false;
    QTest::newRow("100 000 passes") << 100000 << 0 << false;
    // One pass keeps the package valid otherwise, which leaves the assets as the only ground for
    // refusal.
    QTest::newRow("one asset more") << 1 << ShaderPackage::kMostAssets + 1 << false;
}

void TestShaderPackage::packagesBeyondTheLimitsRunNothingAndSayWhy() {
    QFETCH(int, passes);
    QFETCH(int, assets);
    QFETCH(bool, runs);
    // The same name is repeated, so the limit counts entries and not different files. No pass.frag
    // is written; the manifest alone decides.
    QJsonArray passList;
    for (int i = 0; i < passes; ++i)
        passList.append(QStringLiteral("pass.frag"));
    // The keys have to differ, because inserting an existing key into a QJsonObject replaces its
    // value and the count would stay at 1.
    QJsonObject assetMap;
    for (int i = 0; i < assets; ++i)
        assetMap.insert(QStringLiteral("lut%1").arg(i), QStringLiteral("a.cube"));
    const QString manifest = write(QStringLiteral("limits/%1/manifest.json").arg(QTest::currentDataTag()),
                                   QJsonDocument(QJsonObject{{"passes", passList}, {"assets", assetMap}}).toJson());
    QString error;
    const ShaderPackage package = ShaderPackage::forEffectPath(manifest, &error);
    // A package over the limit is not cut down to the allowed number: it loses its passes
    // altogether, and the message is set in just those cases.
    QCOMPARE(package.passFiles.size(), runs ? passes : 0);
    QCOMPARE(error.isEmpty(), runs);
}

// No application object is created; nothing here needs an event loop or a window.
QTEST_APPLESS_MAIN(TestShaderPackage)
#include "tst_shaderpackage.moc"
