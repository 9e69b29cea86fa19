// Custom shader effects on the preview: the inputs every pass receives,
// packages with assets and lookup tables, rebuilding on file changes, and
// broken files that must not take the picture with them.
#include "viewer/CompositorFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QOpenGLFunctions>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "viewer/GLQuad.h"
#include "viewer/TestFiles.h"

using namespace CompositorFixture;

namespace {

// Declares just its own parameter; texRGB and vTexCoord are used without a declaration, so they
// have to come from whatever the preview puts around the source. Alpha is passed through, so two
// of these passes in a row darken the colour and leave coverage alone.
const QByteArray gainShader = R"(uniform float gain;
void main() {
    vec4 c = texture2D(texRGB, vTexCoord);
    gl_FragColor = vec4(c.rgb * gain, c.a);
})";

// The text is pasted unquoted between the brackets of vec4(), so it must be a valid GLSL argument
// list: four numbers, a vec3 and a number, or a single vec4 such as a texture2D() call. It may
// name the inputs under test, which turns their values into a colour that can be read back.
QByteArray constantShader(const char* colour) {
    return QByteArray("void main() { gl_FragColor = vec4(") + colour + "); }";
}

// Swaps red and blue: the entry at (r, g, b) holds (b, g, r), red fastest.
QByteArray swapTable() {
    // Blue is the outermost loop, so red changes from line to line. The second line is r = 1, g =
    // 0, b = 0 and is written as "0 0 1": looking up pure red gives pure blue.
    QByteArray text = "TITLE \"swap red and blue\"\nLUT_3D_SIZE 2\n";
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
                text +=
                    QByteArray::number(b) + " " + QByteArray::number(g) + " " + QByteArray::number(r) + "\n";
    return text;
}

// A 2 x 2 picture of one colour gives the same sample wherever it is read, so tests using it don't
// depend on row order or filtering.
std::shared_ptr<QImage> imageOf(const QColor& colour) {
    auto image = std::make_shared<QImage>(2, 2, QImage::Format_RGBA8888);
    image->fill(colour);
    return image;
}
} // namespace

// Each test writes its shader files into the shared folder, puts their path in a layer's effect,
// composes the layer in a new Preview and checks single pixels of the result. What pixels cannot
// show is read from the preview's widget: compileCount() tells whether a file was built again, and
// the shaderFailed signal tells what was refused. The folder lives as long as the test object, so
// tests and data rows use their own file names or subfolders to stay apart.
class TestCustomShaders : public QObject {
    Q_OBJECT

private slots:
    void passReceivesItsInputs_data();
    void passReceivesItsInputs();
    void packageWithLookupTableSwapsRedAndBlue_data();
    void packageWithLookupTableSwapsRedAndBlue();
    void packageRunsTheUsablePasses();
    void pictureAssetIsMirrored();
    void imageParameterFollowsItsPixels();
    void imageParametersStartAtTextureUnitTwo();
    void touchedPassRecompilesOnce();
    void brokenShaderIsSkippedAndReportedOnce();
    void unusableFilesAreReported_data();
    void unusableFilesAreReported();
    void slowVisualizerIsGivenUpOnce();

private:
    // The name is relative to the shared folder and may contain subfolders. Writing to a name used
    // before replaces that file, which the tests of changed files depend on.
    QString write(const QString& name, const QByteArray& contents) {
        return writeTestFile(dir, name, contents);
    }
    // Sets the time explicitly so that a test of a changed file doesn't depend on how finely the
    // file system counts time. The file must exist and be open for its time to be set, and
    // ReadWrite opens it without emptying it. A failed QVERIFY here marks the test as failed but
    // returns from this helper, not from its caller.
    static void setModified(const QString& path, const QDateTime& when) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
    }
    // The effect carries no parameters or pictures yet; tests that need them add them through
    // effects[0] of the returned layer.
    RenderLayer customLayer(const QColor& colour, const QString& shaderPath) {
        RenderLayer layer = layerOf(solidFrame(colour));
        RenderEffect effect;
        effect.type = RenderEffect::CustomShader;
        effect.shaderPath = shaderPath;
        layer.effects = {effect};
        return layer;
    }
    // Removes the folder and its contents when the test object is destroyed.
    QTemporaryDir dir;
};

// A row fills in just the inputs it is about; the test adds the effect's type and file path.
// Expected channels are the shader's value times 255, rounded.
void TestCustomShaders::passReceivesItsInputs_data() {
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<RenderEffect>("effect");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QColor>("expected");

    // The layer is white, so 255 * 0.5 = 127.5, which is expected as 128 within the test's
    // tolerance of 2.
    RenderEffect gain;
    gain.params = {{"gain", 0.5f}};
    QTest::newRow("float parameter") << gainShader << gain << QPoint(160, 90) << QColor(128, 128, 128);

    RenderEffect timed;
    timed.time = 0.25f;
    QTest::newRow("time") << constantShader("iTime, 0.0, 0.0, 1.0") << timed << QPoint(160, 90)
                          << QColor(64, 0, 0);

    // Three different values show that the bands arrive in order: 0.25, 0.5 and 0.75 become 64,
    // 128 and 191. The shader completes iAudio with one number, so it has to be a vec3.
    RenderEffect audio;
    audio.audio[0] = 0.25f;
    audio.audio[1] = 0.5f;
    audio.audio[2] = 0.75f;
    QTest::newRow("audio bands") << constantShader("iAudio, 1.0") << audio << QPoint(160, 90)
                                 << QColor(64, 128, 191);

    // Reads one entry inside the array and the last of the 64, so a shifted or shortened upload
    // changes the colour.
    RenderEffect spectrum;
    spectrum.spectrum.assign(64, 0.0f);
    spectrum.spectrum[5] = 0.5f;
    spectrum.spectrum[63] = 1.0f;
    QTest::newRow("spectrum") << constantShader("iAudioSpectrum[5], iAudioSpectrum[63], 0.0, 1.0") << spectrum
                              << QPoint(160, 90) << QColor(128, 255, 0);

    // The divisors are twice the expected sizes: 320 / 640 and 180 / 360 both give 0.5, or 128.
    // The effect sets no opacity, and blue at 255 shows that the shader then sees 1.
    QTest::newRow("sizes and opacity")
        << constantShader("iResolution.x / 640.0, texRes.y / 360.0, opacity, 1.0") << RenderEffect()
        << QPoint(160, 90) << QColor(128, 128, 255);

    // The point (80, 45) is a quarter of the way from the left and the top, giving 64 in both
    // channels. With y counted upwards the green channel would be 135 / 180, or 191.
    QTest::newRow("fragment position, y down")
        << constantShader("vFragCoord.x / 320.0, vFragCoord.y / 180.0, 0.0, 1.0") << RenderEffect()
        << QPoint(80, 45) << QColor(64, 64, 0);

    // The null picture stands beside two usable ones: it must not keep them from reaching their
    // samplers.
    RenderEffect images;
    images.images = {{"first", imageOf(red)}, {"second", imageOf(blue)}, {"absent", nullptr}};
    RenderEffect split;
    auto topRed = std::make_shared<QImage>(2, 2, QImage::Format_RGBA8888);
    // Red on the top row, blue on the bottom one. With two rows, a v of 0.25 is the centre of the
    // first row in the texture, so red means that the image's top row was uploaded first, and no
    // blending between rows blurs the answer.
    topRed->fill(blue);
    topRed->setPixelColor(0, 0, red);
    topRed->setPixelColor(1, 0, red);
    split.images = {{"picture", topRed}};
    QTest::newRow("image parameter rows top first")
        << QByteArray("uniform sampler2D picture;\n") + constantShader("texture2D(picture, vec2(0.5, 0.25))")
        << split << QPoint(160, 90) << red;

    // Each sampler contributes the channel its own picture is full in. If the two were exchanged,
    // both channels would read 0 and the result would be black instead of magenta.
    QTest::newRow("image parameters")
        << QByteArray("uniform sampler2D first;\nuniform sampler2D second;\n") +
               constantShader("texture2D(first, vec2(0.5)).r, 0.0, texture2D(second, vec2(0.5)).b, 1.0")
        << images << QPoint(160, 90) << QColor(255, 0, 255);
}

void TestCustomShaders::passReceivesItsInputs() {
    QFETCH(QByteArray, source);
    QFETCH(RenderEffect, effect);
    QFETCH(QPoint, at);
    QFETCH(QColor, expected);
    Preview preview;
    RenderLayer layer = layerOf(solidFrame(white));
    effect.type = RenderEffect::CustomShader;
    // The row's name becomes the file name, so each row compiles a file of its own.
    effect.shaderPath = write(QStringLiteral("inputs/%1.frag").arg(QTest::currentDataTag()), source);
    layer.effects = {effect};
    VERIFY_COLOUR(preview.compose({layer}), at.x(), at.y(), expected, 2);
}

// The two rows differ in the extension's case alone: the table has to be recognised as one either
// way.
void TestCustomShaders::packageWithLookupTableSwapsRedAndBlue_data() {
    QTest::addColumn<QString>("tableName");
    QTest::newRow("lower-case extension") << "swap.cube";
    QTest::newRow("upper-case extension") << "swap.CUBE";
}

void TestCustomShaders::packageWithLookupTableSwapsRedAndBlue() {
    QFETCH(QString, tableName);
    // A folder for each row keeps their manifests apart, and also keeps swap.cube and swap.CUBE
    // from being the same file where file names ignore case.
    const QString folder = QStringLiteral("lut-%1/").arg(QTest::currentDataTag());
    // Changes nothing by itself, but makes the grading pass the second one, so that pass has to
    // receive the picture through the first.
    write(folder + "copy.frag", "void main() { gl_FragColor = texture2D(texRGB, vTexCoord); }");
    // The colour itself is the lookup position. Pure red reads the table at (1, 0, 0), whose entry
    // is (0, 0, 1), so the red layer must come out blue.
    write(folder + "grade.frag", R"(uniform sampler3D lut;
void main() {
    vec4 c = texture2D(texRGB, vTexCoord);
    gl_FragColor = vec4(texture3D(lut, c.rgb).rgb, c.a);
})");
    write(folder + tableName, swapTable());
    // The asset's key is the name of the sampler in grade.frag, and its value is a file name
    // relative to the manifest's folder.
    const QString manifest =
        write(folder + "manifest.json",
              QStringLiteral(R"({"passes": ["copy.frag", "grade.frag"], "assets": {"lut": "%1"}})")
                  .arg(tableName)
                  .toUtf8());
    Preview preview;
    const QImage image = preview.compose({customLayer(red, manifest)});
    VERIFY_COLOUR(image, 160, 90, blue, 2);
}

void TestCustomShaders::packageRunsTheUsablePasses() {
    // Two halving passes around a broken and a missing one: a quarter of white.
    write("partial/gain.frag", gainShader);
    // The identifier is declared nowhere, so this pass cannot compile.
    write("partial/broken.frag", "void main() { gl_FragColor = nonsense; }");
    const QString manifest = write(
        "partial/manifest.json", R"({"passes": ["gain.frag", "broken.frag", "missing.frag", "gain.frag"]})");
    Preview preview;
    RenderLayer layer = customLayer(white, manifest);
    // The parameter belongs to the effect and not to a pass, so both runs of gain.frag get 0.5:
    // 255 * 0.5 * 0.5 = 63.75. A result of 128 would mean that one of them was lost, and black
    // that an unusable pass was drawn.
    layer.effects[0].params = {{"gain", 0.5f}};
    VERIFY_COLOUR(preview.compose({layer}), 160, 90, QColor(64, 64, 64), 2);
}

// Uses the same picture and the same sample point as the "image parameter rows top first" row and
// expects the opposite colour. Package assets and image parameters differ in row order, and
// shaders written for either depend on it, so the two must not be unified.
void TestCustomShaders::pictureAssetIsMirrored() {
    QImage picture(2, 2, QImage::Format_RGBA8888);
    picture.fill(blue);
    picture.setPixelColor(0, 0, red);
    picture.setPixelColor(1, 0, red);
    // QImage::save() doesn't create folders, and the picture is saved before write() is first used
    // for this one.
    QVERIFY(QDir().mkpath(dir.filePath("asset")));
    QVERIFY(picture.save(dir.filePath("asset/top-red.png")));
    write("asset/sample.frag",
          "uniform sampler2D picture;\n" + constantShader("texture2D(picture, vec2(0.5, 0.25))"));
    const QString manifest =
        write("asset/manifest.json", R"({"passes": ["sample.frag"], "assets": {"picture": "top-red.png"}})");
    Preview preview;
    VERIFY_COLOUR(preview.compose({customLayer(white, manifest)}), 160, 90, blue, 1); // bottom row first
}

// Composes the same layer twice and changes nothing but the pixels behind its picture pointer in
// between.
void TestCustomShaders::imageParameterFollowsItsPixels() {
    const QString path =
        write("image.frag", "uniform sampler2D picture;\n" + constantShader("texture2D(picture, vec2(0.5))"));
    Preview preview;
    RenderLayer layer = customLayer(white, path);
    auto image = std::make_shared<QImage>(2, 2, QImage::Format_RGBA8888);
    image->fill(red);
    layer.effects[0].images = {{"picture", image}};
    VERIFY_COLOUR(preview.compose({layer}), 160, 90, red, 1);
    // The pointer in the layer stays the same, so a texture kept by pointer alone would still show
    // red at the next paint.
    image->fill(blue); // the same object with new pixels
    VERIFY_COLOUR(preview.compose({layer}), 160, 90, blue, 1);
}

// Unit 0 holds the layer's picture and unit 1 stays free for the compositor:
// a pass's own pictures are bound from unit 2 on, in the order of their names.
void TestCustomShaders::imageParametersStartAtTextureUnitTwo() {
    // The picture check comes first, to make sure that the pass was drawn with both images; the
    // texture bindings it leaves behind are then read straight from OpenGL.
    Preview preview;
    RenderLayer layer = layerOf(solidFrame(white));
    layer.effects = {RenderEffect()};
    // A reference into the vector: adding effects to the layer while it is in use could leave it
    // dangling.
    RenderEffect& effect = layer.effects[0];
    effect.type = RenderEffect::CustomShader;
    effect.images = {{"first", imageOf(red)}, {"second", imageOf(blue)}};
    effect.shaderPath =
        write("units.frag",
              QByteArray("uniform sampler2D first;\nuniform sampler2D second;\n") +
                  constantShader("texture2D(first, vec2(0.5)).r, 0.0, texture2D(second, vec2(0.5)).b, 1.0"));
    VERIFY_COLOUR(preview.compose({layer}), 160, 90, QColor(255, 0, 255), 2);
    // OpenGL calls need the widget's context to be current on this thread.
    preview.widget.makeCurrent();
    QOpenGLFunctions* gl = preview.widget.context()->functions();
    // The binding query answers for the active unit, so the unit is selected first. This changes
    // the active unit, which is why unit 0 is selected again afterwards.
    auto boundOn = [&](int unit) {
        gl->glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        GLint texture = 0;
        gl->glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        return texture;
    };
    const GLint unit1 = boundOn(1);
    const GLint unit2 = boundOn(2);
    const GLint unit3 = boundOn(3);
    gl->glActiveTexture(GL_TEXTURE0);
    preview.widget.doneCurrent();
    // Checked after doneCurrent() because a failing check returns from the test at once and would
    // otherwise leave the context current.
    QCOMPARE(unit1, 0);
    QVERIFY(unit2 != 0);
    QVERIFY(unit3 != 0);
    // Two different textures, one for each picture, and not one bound twice.
    QVERIFY(unit2 != unit3);
}

void TestCustomShaders::touchedPassRecompilesOnce() {
    const QString path = write("touched.frag", constantShader("0.0, 0.0, 1.0, 1.0"));
    // Dated a minute back, so the second version is sure to have another time. Two writes in quick
    // succession could otherwise carry the same one.
    setModified(path, QDateTime::currentDateTime().addSecs(-60));
    Preview preview;
    const RenderLayer layer = customLayer(white, path);
    VERIFY_COLOUR(preview.compose({layer}), 160, 90, blue, 0);
    VERIFY_COLOUR(preview.compose({layer}), 160, 90, blue, 0);
    // Two paints and one compilation: the second paint reused the program.
    QCOMPARE(preview.widget.customShaders().compileCount(), 1);

    // Both versions have the same length, so the file's size gives no hint of the change; the
    // modification time has to.
    write("touched.frag", constantShader("0.0, 1.0, 0.0, 1.0"));
    setModified(path, QDateTime::currentDateTime());
    VERIFY_COLOUR(preview.compose({layer}), 160, 90, green, 0);
    VERIFY_COLOUR(preview.compose({layer}), 160, 90, green, 0);
    // One more compilation for the new version, and none for the paint after it.
    QCOMPARE(preview.widget.customShaders().compileCount(), 2);
}

void TestCustomShaders::brokenShaderIsSkippedAndReportedOnce() {
    const QString path = write("broken.frag", "void main() { gl_FragColor = vec4(undeclared); }");
    setModified(path, QDateTime::currentDateTime().addSecs(-60));
    Preview preview;
    QSignalSpy failures(&preview.widget, &VideoWidget::shaderFailed);
    RenderLayer top = customLayer(blue, path);
    // At half size the top layer covers the middle of the picture, from (80, 45) to (240, 135).
    // The point (10, 10) therefore shows the layer below.
    top.scaleX = top.scaleY = 0.5f;
    const std::vector<RenderLayer> layers = {layerOf(solidFrame(red)), top};
    // Painting three times shows whether the failure is remembered: trying again would raise the
    // compile count and could report again.
    for (int i = 0; i < 3; ++i) {
        const QImage image = preview.compose(layers);
        VERIFY_COLOUR(image, 160, 90, blue, 0); // drawn without the pass
        VERIFY_COLOUR(image, 10, 10, red, 0);   // the layer below is intact
    }
    QCOMPARE(preview.widget.customShaders().compileCount(), 1);
    // Runs the event loop while waiting, so the check also holds if the signal is delivered later
    // than the paint.
    QTRY_COMPARE(failures.count(), 1);
    QCOMPARE(failures.at(0).at(0).toString(), path);
    // The second argument has to carry the compiler's own message, which names the unknown
    // identifier, so that the user can find the mistake.
    QVERIFY2(failures.at(0).at(1).toString().contains("undeclared"),
             qPrintable(failures.at(0).at(1).toString()));

    // Mended on disk: used at the next paint.
    write("broken.frag", constantShader("0.0, 1.0, 0.0, 1.0"));
    setModified(path, QDateTime::currentDateTime());
    VERIFY_COLOUR(preview.compose(layers), 160, 90, green, 0);
    // The remembered failure applied to the old version of the file; the new one costs exactly one
    // more compilation.
    QCOMPARE(preview.widget.customShaders().compileCount(), 2);
}

// The reason is a piece of the expected message, not the whole of it.
void TestCustomShaders::unusableFilesAreReported_data() {
    QTest::addColumn<QString>("shaderPath");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing file") << dir.filePath("nowhere.frag") << "not found";
    // This device never reaches an end, so reading it to the end would hang the paint. It has to
    // be turned away for not being a regular file.
    QTest::newRow("device") << "/dev/zero"
                            << "regular";
    // Five mebibytes of line ends: harmless as source text, so size is the sole reason to refuse
    // it.
    QTest::newRow("oversized file") << write("huge.frag", QByteArray(5 * 1024 * 1024, '\n')) << "larger";
    // The JSON breaks off inside the array, so it cannot be parsed.
    QTest::newRow("bad manifest") << write("badpkg/manifest.json", "{\"passes\": [") << "";
}

void TestCustomShaders::unusableFilesAreReported() {
    QFETCH(QString, shaderPath);
    QFETCH(QString, reason);
    Preview preview;
    QSignalSpy failures(&preview.widget, &VideoWidget::shaderFailed);
    const RenderLayer layer = customLayer(red, shaderPath);
    // The layer keeps its own colour, as the effect is left out. The second paint meets the same
    // file again and must not add a report.
    VERIFY_COLOUR(preview.compose({layer}), 160, 90, red, 0);
    VERIFY_COLOUR(preview.compose({layer}), 160, 90, red, 0);
    QTRY_COMPARE(failures.count(), 1);
    QVERIFY2(failures.at(0).at(1).toString().contains(reason), qPrintable(failures.at(0).at(1).toString()));
    // Refused before anything reached the shader compiler.
    QCOMPARE(preview.widget.customShaders().compileCount(), 0);
}

// A visualizer of minutes per picture holds the window's paint for about the
// limit once: it is given up with one report, later paints leave it out
// without trying, a quick visualizer above it still draws, and a new version
// of the file is drawn again.
void TestCustomShaders::slowVisualizerIsGivenUpOnce() {
    const QString slow = write("visualizers/slow.frag", slowFragmentShader());
    // An old date, so that the replacement written at the end differs in time.
    setModified(slow, QDateTime::currentDateTime().addSecs(-60));
    Preview preview;
    QSignalSpy failures(&preview.widget, &VideoWidget::shaderFailed);
    RenderLayer bars =
        customLayer(white, write("visualizers/bars.frag", constantShader("0.0, 1.0, 0.0, 1.0")));
    // Half size leaves the corner at (10, 10) to the slow layer, so one picture shows both layers.
    bars.scaleX = bars.scaleY = 0.5f;
    const std::vector<RenderLayer> layers = {customLayer(blue, slow), bars};

    QElapsedTimer clock;
    clock.start();
    QImage image = preview.compose(layers);
    // A wide margin for slow machines, yet far below the minutes the shader would need: passing
    // means that the drawing was cut short.
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    VERIFY_COLOUR(image, 10, 10, blue, 0); // drawn without the visualizer
    VERIFY_COLOUR(image, 160, 90, green, 0);
    QTRY_COMPARE(failures.count(), 1);
    QCOMPARE(failures.at(0).at(0).toString(), slow);
    QCOMPARE(failures.at(0).at(1).toString(), QStringLiteral("took too long to draw"));

    // A paint that tried the slow shader again would use up about the whole limit, so staying
    // below it shows that the shader was left out.
    for (int i = 0; i < 2; ++i) {
        clock.restart();
        image = preview.compose(layers);
        QVERIFY2(clock.elapsed() < GLQuad::drawLimitMs, qPrintable(QString::number(clock.elapsed())));
        VERIFY_COLOUR(image, 10, 10, blue, 0);
        VERIFY_COLOUR(image, 160, 90, green, 0);
    }
    QCOMPARE(failures.count(), 1);

    write("visualizers/slow.frag", constantShader("1.0, 0.0, 0.0, 1.0"));
    setModified(slow, QDateTime::currentDateTime());
    // The corner turns from the layer's own blue to the new shader's red: giving up applied to the
    // old contents and not to the path for good.
    VERIFY_COLOUR(preview.compose(layers), 10, 10, red, 0);
}

QTEST_MAIN(TestCustomShaders)
#include "tst_customshaders_gl.moc"
