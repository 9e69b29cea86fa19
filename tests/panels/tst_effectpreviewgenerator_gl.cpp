/*
 * Requests effect, transition and shader previews from a running EffectPreviewGenerator and
 * compares the pictures with ones built on the CPU. Renderer couples a generator with a spy on
 * previewReady: render() sends one request and waits for its answer, while the queue tests use the
 * two members directly. Expected pictures start from the test cards A and B or from a plain
 * colour, and maxDifference() gives the largest channel error, which each test holds to its own
 * tolerance. Custom shaders are written to a temporary folder shared by all tests of the class, so
 * each test uses file names of its own.
 */
#include "panels/EffectPreviewGenerator.h"
#include "panels/PreviewRenderer.h"
#include "support/TestSupport.h"
#include "viewer/TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

struct Answer {
    QString id;
    QImage picture;
};

// Starts a renderer and collects its answers in order.
class Renderer {
public:
    // The spy needs a living generator, so generator must stay declared before spy: members are
    // built in that order and destroyed in reverse.
    Renderer() : spy(&generator, &EffectPreviewGenerator::previewReady) {}
    // Kept apart from construction so that a test can queue requests before any of them is taken.
    void start() { generator.startGeneration(); }
    QImage render(const QString& id, double time) {
        // The next answer will stand at this index. The id is not compared, so no other request
        // may be outstanding when render() is called.
        const qsizetype before = spy.size();
        generator.requestPreview(id, time);
        if (!TestSupport::waitFor([&] { return spy.size() > before; }, 20000))
            return {};
        // Argument 1 of the signal is the picture. RGB32 gives every pixel an alpha of 255, so
        // values compare directly with the cards and with qRgb().
        return spy.at(before).at(1).value<QImage>().convertToFormat(QImage::Format_RGB32);
    }
    QList<Answer> answers() const {
        QList<Answer> all;
        for (const QList<QVariant>& signal : spy)
            all.append({signal.at(0).toString(), signal.at(1).value<QImage>()});
        return all;
    }

    EffectPreviewGenerator generator;
    QSignalSpy spy;
};

QImage card(bool second) {
    return PreviewRenderer::testCard(second).convertToFormat(QImage::Format_RGB32);
}

// The largest difference of any channel over the whole picture.
int maxDifference(const QImage& a, const QImage& b) {
    // The loops take their size from a, so b must be at least as large; builtIns() checks the size
    // first for this reason.
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return worst;
}

QImage scaled(const QImage& picture, double factor) {
    // The copy shares its pixels until the first setPixel() detaches it, so the caller's picture
    // stays as it was. The factor must lie between 0 and 1, because qRgb() keeps just the low 8
    // bits of a channel.
    QImage out = picture;
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = out.pixel(x, y);
            out.setPixel(x, y, qRgb(int(std::lround(qRed(p) * factor)), int(std::lround(qGreen(p) * factor)),
                                    int(std::lround(qBlue(p) * factor))));
        }
    }
    return out;
}

QImage mix(const QImage& a, const QImage& b) {
    QImage out = a;
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // Integer halves are truncated, so 255 and 0 give 127; the tolerance of the crossfade
            // row covers the lost half.
            out.setPixel(x, y, qRgb((qRed(p) + qRed(q)) / 2, (qGreen(p) + qGreen(q)) / 2, (qBlue(p) + qBlue(q)) / 2));
        }
    }
    return out;
}

QImage solid(QColor colour) {
    QImage out(160, 90, QImage::Format_RGB32);
    out.fill(colour);
    return out;
}

// Whether every block of n x n over the picture has one colour. Pixels next
// to a block edge are left out: with mipmaps, the jump of the snapped
// coordinate there makes the GPU pick a coarser level for that one pixel.
bool isBlocky(const QImage& picture, int n) {
    // Accepts a pixel whose centre lies more than 1.5 px from both edges of its block. With n = 18
    // the blocks are 90 / 18 = 5 px high, and only the third row of each, centred at 2.5, passes.
    const auto inner = [n](int pixel, int size) {
        const double cell = double(size) / n, position = pixel + 0.5;
        const double into = position - std::floor(position / cell) * cell;
        return into > 1.5 && cell - into > 1.5;
    };
    for (int y = 0; y < picture.height(); ++y) {
        if (!inner(y, 90))
            continue;
        for (int x = 0; x < picture.width(); ++x) {
            if (!inner(x, 160))
                continue;
            const int blockX = int((x + 0.5) * n / 160.0), blockY = int((y + 0.5) * n / 90.0);
            // The reference pixel lies near the block's top left corner, its centre at least 1.5
            // px inside. For n = 18, x = 10 falls in block int(10.5 x 18 / 160) = 1, whose
            // reference column is ceil(8.9 + 1) = 10.
            const int cornerX = int(std::ceil(blockX * 160.0 / n + 1.0)), cornerY = int(std::ceil(blockY * 90.0 / n + 1.0));
            if (picture.pixel(x, y) != picture.pixel(cornerX, cornerY))
                return false;
        }
    }
    // Also reached when no pixel was compared, so n must stay below 30: at 90 / 30 = 3 px no row
    // is far enough from both edges.
    return true;
}

} // namespace

class TestEffectPreviewGenerator : public QObject {
    Q_OBJECT

private slots:
    void builtIns_data();
    void builtIns();
    void pixelateBlocks_data();
    void pixelateBlocks();
    void chromaKeyReplacesTheBlue();
    void blurAtHalfTimeIsSoft();
    void customShaders_data();
    void customShaders();
    void brokenShaderIsBlackAndBuiltAgain();
    void editedShaderKeepsItsPreview();
    void queuedRequestsAnswerTheLatestPerId();
    void destructorReturnsPromptlyWhileWaiting();
    void slowPreviewIsAbandonedWithAMessage();

private:
    // Lives as long as the test object and removes its files at the end; writing a name again
    // replaces that file's text.
    QTemporaryDir dir;
    QString write(const QString& name, const QByteArray& text);
};

QString TestEffectPreviewGenerator::write(const QString& name, const QByteArray& text) {
    const QString path = dir.filePath(name);
    // Names such as pkg/manifest.json need their folder first, since QFile does not create one.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
    return QFileInfo(path).absoluteFilePath();
}

void TestEffectPreviewGenerator::builtIns_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<double>("time");
    QTest::addColumn<QImage>("expected");
    QTest::addColumn<int>("tolerance");
    const QImage a = card(false), b = card(true);
    QTest::newRow("blur at rest is sharp at 0") << "quillet/effect:Blur" << 0.0 << a << 2;
    QTest::newRow("blur sharp again at 1") << "quillet/effect:Blur" << 1.0 << a << 2;
    QTest::newRow("dip to black at 0.5") << "quillet/transition:DipToBlack" << 0.5 << solid(Qt::black) << 1;
    // The first half fades card A out by 1 - 2 x time, so 0.25 leaves a factor of 0.5; the second
    // half brings in card B.
    QTest::newRow("dip to black at 0.25") << "quillet/transition:DipToBlack" << 0.25 << scaled(a, 0.5) << 2;
    QTest::newRow("dip to black at 1") << "quillet/transition:DipToBlack" << 1.0 << b << 2;
    QTest::newRow("crossfade at 0") << "quillet/transition:Crossfade" << 0.0 << a << 2;
    QTest::newRow("crossfade at 0.5") << "quillet/transition:Crossfade" << 0.5 << mix(a, b) << 2;
    QTest::newRow("unknown id stays black") << "quillet/effect:Nothing" << 0.5 << solid(Qt::black) << 0;
}

void TestEffectPreviewGenerator::builtIns() {
    QFETCH(QString, id);
    QFETCH(double, time);
    QFETCH(QImage, expected);
    QFETCH(int, tolerance);
    Renderer renderer;
    renderer.start();
    const QImage picture = renderer.render(id, time);
    QCOMPARE(picture.size(), QSize(160, 90));
    QVERIFY2(maxDifference(picture, expected) <= tolerance, qPrintable(QString::number(maxDifference(picture, expected))));
}

void TestEffectPreviewGenerator::pixelateBlocks_data() {
    QTest::addColumn<double>("time");
    QTest::addColumn<int>("blocks");
    QTest::newRow("0.5: 18 x 18") << 0.5 << 18;
    QTest::newRow("0: 10 x 10") << 0.0 << 10;
}

void TestEffectPreviewGenerator::pixelateBlocks() {
    QFETCH(double, time);
    QFETCH(int, blocks);
    Renderer renderer;
    renderer.start();
    const QImage picture = renderer.render("quillet/effect:Pixelate", time);
    QVERIFY(isBlocky(picture, blocks));
    // A picture of a single colour would pass the check above for any block count; failing at one
    // block more proves that the count is right.
    QVERIFY(!isBlocky(picture, blocks + 1));
}

void TestEffectPreviewGenerator::chromaKeyReplacesTheBlue() {
    Renderer renderer;
    renderer.start();
    const QImage picture = renderer.render("quillet/effect:ChromaKey", 0.3);
    // Cell (0, 0) is the darker grey, cell (1, 0) the lighter; the white
    // letter in the middle stays.
    QVERIFY(qAbs(qRed(picture.pixel(2, 2)) - 51) <= 1);
    QVERIFY(qAbs(qRed(picture.pixel(12, 2)) - 77) <= 1);
    // Equal red and blue mean a neutral grey, with no blue tint left from the card.
    QCOMPARE(qRed(picture.pixel(12, 2)), qBlue(picture.pixel(12, 2)));
    const QImage a = card(false);
    int white = 0, kept = 0;
    for (int y = 0; y < 90; ++y) {
        for (int x = 0; x < 160; ++x) {
            if (a.pixel(x, y) == qRgb(255, 255, 255)) {
                ++white;
                kept += picture.pixel(x, y) == qRgb(255, 255, 255) ? 1 : 0;
            }
        }
    }
    // Guards the comparison below, which a card without white pixels would pass with 0 == 0.
    QVERIFY(white > 100);
    QCOMPARE(kept, white);
}

void TestEffectPreviewGenerator::blurAtHalfTimeIsSoft() {
    Renderer renderer;
    renderer.start();
    const QImage picture = renderer.render("quillet/effect:Blur", 0.5);
    // Two copies 3.2 px and 1.8 px apart: the white outline doubles and halves.
    QVERIFY(maxDifference(picture, card(false)) > 60);
    // The same id and time must give exactly the same picture again.
    QVERIFY(maxDifference(picture, renderer.render("quillet/effect:Blur", 0.5)) == 0);
}

void TestEffectPreviewGenerator::customShaders_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QImage>("expected");
    const QImage a = card(false), b = card(true);
    // The shader declares nothing itself, so the generator has to supply the names. The card
    // appears only if iTime was really set: customShaders() renders at 0.5, while an unset uniform
    // reads 0 and gives black.
    QTest::newRow("no declarations, card upright")
        << "quillet/shader:" + write("plain.frag", "void main() { gl_FragColor = texture2D(texRGB, vTexCoord) * "
                                                   "(iTime > 0.2 ? 1.0 : 0.0); }\n")
        << a;
    // With OpenGL's usual origin at the bottom left, the white rectangle would appear at the
    // bottom instead.
    QTest::newRow("fragment coordinate from the top left")
        << "quillet/shader:" + write("coord.glsl", "void main() { gl_FragColor = vFragCoord.y < 10.0 && "
                                                   "vFragCoord.x < 20.0 ? vec4(1.0) : vec4(0.0, 0.0, 0.0, 1.0); }\n")
        << [] {
               QImage out = solid(Qt::black);
               for (int y = 0; y < 10; ++y)
                   for (int x = 0; x < 20; ++x)
                       out.setPixel(x, y, qRgb(255, 255, 255));
               return out;
           }();
    // Progress is 0.5 here, above the 0.4 in the shader, so card B is expected.
    QTest::newRow("transition with texA, texB, progress")
        << "quillet/transitionShader:" +
               write("wipe.frag", "void main() { gl_FragColor = progress > 0.4 ? texture2D(texB, vTexCoord) : "
                                  "texture2D(texA, vTexCoord); }\n")
        << b;
    // The seventh piece of the line is the default: 0.75 x 255 = 191.
    QTest::newRow("parameter default from its line")
        << "quillet/shader:" + write("param.frag", "// @param float amount 0 1 0.75\nuniform float amount;\n"
                                                   "void main() { gl_FragColor = vec4(amount, 0.0, 0.0, 1.0); }\n")
        << solid(QColor(191, 0, 0));
    // Without a seventh piece there is no default to apply, and the uniform keeps its initial 0,
    // which draws black.
    QTest::newRow("six pieces set nothing")
        << "quillet/shader:" + write("short.frag", "// @param float amount 0 1\nuniform float amount;\n"
                                                   "void main() { gl_FragColor = vec4(amount, 0.0, 0.0, 1.0); }\n")
        << solid(Qt::black);
    // The second pass names a file that is never written, so the row would fail if the preview
    // needed more than the first pass.
    QTest::newRow("package previews its first pass")
        << "quillet/shader:" + write("pkg/manifest.json", R"({"passes": ["one.frag", "missing.frag"]})")
        << [&] {
               write("pkg/one.frag", "void main() { gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0); }\n");
               return solid(Qt::blue);
           }();
    // Red marks a source that could not be loaded. One that loads but does not compile gives
    // black, as brokenShaderIsBlackAndBuiltAgain shows.
    QTest::newRow("package with empty passes is red")
        << "quillet/shader:" + write("empty/manifest.json", R"({"passes": []})") << solid(Qt::red);
    QTest::newRow("missing file is red") << "quillet/shader:" + dir.filePath("nowhere.frag") << solid(Qt::red);
    QTest::newRow("empty file is red") << "quillet/shader:" + write("blank.frag", "") << solid(Qt::red);
    QTest::newRow("invalid manifest is red") << "quillet/shader:" + write("bad/manifest.json", "{") << solid(Qt::red);
}

void TestEffectPreviewGenerator::customShaders() {
    QFETCH(QString, id);
    QFETCH(QImage, expected);
    Renderer renderer;
    renderer.start();
    const QImage picture = renderer.render(id, 0.5);
    QVERIFY2(maxDifference(picture, expected) <= 2, qPrintable(QString::number(maxDifference(picture, expected))));
}

void TestEffectPreviewGenerator::brokenShaderIsBlackAndBuiltAgain() {
    const QString path = write("broken.frag", "void main() { this is not glsl }\n");
    Renderer renderer;
    renderer.start();
    QCOMPARE(maxDifference(renderer.render("quillet/shader:" + path, 0.5), solid(Qt::black)), 0);
    // A failure is not cached: once the file compiles, the next request shows it.
    write("broken.frag", "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n");
    QCOMPARE(maxDifference(renderer.render("quillet/shader:" + path, 0.5), solid(Qt::green)), 0);
}

void TestEffectPreviewGenerator::editedShaderKeepsItsPreview() {
    const QString path = write("kept.frag", "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n");
    Renderer renderer;
    renderer.start();
    QCOMPARE(maxDifference(renderer.render("quillet/shader:" + path, 0.5), solid(Qt::green)), 0);
    // The file now asks for white, yet green is still expected: unlike a failed build, a
    // successful one is kept by the running generator, and the new time does not cause a rebuild.
    write("kept.frag", "void main() { gl_FragColor = vec4(1.0, 1.0, 1.0, 1.0); }\n");
    QCOMPARE(maxDifference(renderer.render("quillet/shader:" + path, 0.7), solid(Qt::green)), 0);
}

void TestEffectPreviewGenerator::queuedRequestsAnswerTheLatestPerId() {
    Renderer renderer;
    const QString x = "quillet/transition:DipToBlack", y = "quillet/transition:Crossfade";
    // All three requests are made before the thread starts, so they wait in the queue together.
    // The second one for x replaces the first and moves behind y, which is why y is answered
    // first.
    renderer.generator.requestPreview(x, 0.1);
    renderer.generator.requestPreview(y, 0.5);
    renderer.generator.requestPreview(x, 0.2);
    QCOMPARE(renderer.generator.pendingRequests().size(), 2);
    renderer.start();
    QVERIFY(TestSupport::waitFor([&] { return renderer.spy.size() == 2; }, 20000));
    const QList<Answer> answers = renderer.answers();
    QCOMPARE(answers[0].id, y);
    QCOMPARE(answers[1].id, x);
    // Dip to black at 0.2 leaves 60 % of card A.
    const QImage expected = scaled(card(false), 0.6);
    QVERIFY(maxDifference(answers[1].picture.convertToFormat(QImage::Format_RGB32), expected) <= 2);
    // Gives an unwanted third answer time to arrive before the count is checked again.
    QTest::qWait(100);
    QCOMPARE(renderer.spy.size(), 2);
}

void TestEffectPreviewGenerator::destructorReturnsPromptlyWhileWaiting() {
    // Held by pointer so that the test can destroy it at a chosen moment and time the destruction.
    auto renderer = std::make_unique<Renderer>();
    renderer->start();
    // A finished preview proves that the thread has started and has nothing left to draw when it
    // is destroyed.
    QVERIFY(!renderer->render("quillet/effect:Blur", 0.5).isNull());
    QVERIFY(renderer->generator.isRunning());
    QElapsedTimer clock;
    clock.start();
    renderer.reset();
    // Generous: the point is that it does not hang on the empty queue.
    QVERIFY(clock.elapsed() < 5000);
}

bool showsTheMessage(const QImage& picture) {
    // The message has a plain dark background, so a pixel near the corner shows it, and one bright
    // pixel anywhere stands for the words. A null picture, which render() gives on a timeout, does
    // not count.
    if (picture.isNull() || picture.pixelColor(2, 2) != QColor(40, 40, 40))
        return false;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qGray(picture.pixel(x, y)) > 200)
                return true; // the words
    return false;
}

// A preview that takes too long is given up with a message, is not drawn
// again when asked again, and the thread goes on with the next entry; a
// generator destroyed during such a draw returns.
void TestEffectPreviewGenerator::slowPreviewIsAbandonedWithAMessage() {
    const QString slow = "quillet/shader:" + write("slow.frag", slowFragmentShader());
    auto renderer = std::make_unique<Renderer>();
    renderer->start();
    QVERIFY(showsTheMessage(renderer->render(slow, 0.5)));
    QVERIFY(showsTheMessage(renderer->render(slow, 0.6)));
    // An ordinary effect must still come out exactly right after the two slow requests.
    QCOMPARE(maxDifference(renderer->render("quillet/effect:Blur", 0.0), card(false)), 0);

    // A new file gives a new id, so this request starts a real draw instead of repeating the
    // outcome for slow.frag.
    renderer->generator.requestPreview("quillet/shader:" + write("other.frag", slowFragmentShader()), 0.5);
    // An empty queue means the thread has taken the request, so the reset below falls into the
    // draw; a destructor that never returned would hang the test here.
    QVERIFY(TestSupport::waitFor([&] { return renderer->generator.pendingRequests().isEmpty(); }, 20000));
    renderer.reset();
}

QTEST_MAIN(TestEffectPreviewGenerator)
#include "tst_effectpreviewgenerator_gl.moc"
