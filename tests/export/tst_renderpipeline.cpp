/*
 * Checks that a source opened through the render pipeline gives the right picture and sound for a
 * requested time and size. A test opens a source, asks for frames into a buffer it owns, and
 * measures the pixels with the helpers below, which read a frame number, a brightness or the drawn
 * area back out of the RGBA bytes. Functions ending in _data supply the rows for the test of the
 * same name. The tests build their own pipelines and do not depend on each other's order.
 */
#include "export/RenderPipeline.h"

#include "playback/GeneratedMedia.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QRect>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <vector>

namespace {

using Picture = std::vector<std::uint8_t>;

// Assumes rows packed at exactly width * 4 bytes, which several tests confirm through the stride.
// Nothing is bounds-checked: x and y must lie inside the picture.
const std::uint8_t* pixelAt(const Picture& p, int width, int x, int y) {
    return p.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
}

// Mean studio-range luma of an opaque grey picture, from its red channel.
double meanLuma(const Picture& p, int width, int height) {
    double sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            sum += pixelAt(p, width, x, y)[0];
    // Maps 0..255 onto 16..235: white gives 255 * 219 / 255 + 16 = 235 and black gives 16, so no
    // result lies outside that range.
    return sum / (width * height) * 219.0 / 255.0 + 16.0;
}

// The frame index that code.mp4 draws as ten 32 px columns, LSB first.
int codedIndex(const Picture& p, int width) {
    // Samples the middle of the columns, x = 16, 48 and so on up to 304, away from edges blurred
    // by scaling or compression. Frame 90 is 2 + 8 + 16 + 64, so columns 1, 3, 4 and 6 are bright.
    // The picture must be at least 305 wide and 33 high.
    int index = 0;
    for (int bit = 0; bit < 10; ++bit)
        if (pixelAt(p, width, bit * 32 + 16, 32)[0] > 128)
            index |= 1 << bit;
    return index;
}

// Bounding box of the pixels that are not fully transparent.
QRect opaqueArea(const Picture& p, int width, int height) {
    // A default QRect is null, and uniting it with another rectangle yields that other one, so the
    // box starts at the first visible pixel. A wholly transparent picture leaves it empty.
    QRect box;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (pixelAt(p, width, x, y)[3] != 0)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

class TestRenderPipeline : public QObject {
    Q_OBJECT

private slots:
    void pictureThatChangesSizeAndFormatMidwayIsFitted();
    void longGopRequestReturnsTheExactFrame_data();
    void longGopRequestReturnsTheExactFrame();
    void lastSecondDeliversEveryFrame();
    void smallStepBackKeepsTheServedFrame();
    void fitting_data();
    void fitting();
    void stillIsChosenBySuffix();
    void colourAtItsSizes();
    void textAtItsSizes();
    void textStyleAndTimeReachTheDrawing();
    void soundIsResampledStereo_data();
    void soundIsResampledStereo();
    void badSourcesFailAndLeaveTheBuffer_data();
    void badSourcesFailAndLeaveTheBuffer();

private:
    QTemporaryDir m_dir;
};

void TestRenderPipeline::longGopRequestReturnsTheExactFrame_data() {
    QTest::addColumn<QList<double>>("times");
    QTest::addColumn<QList<int>>("frames");
    // The fixture runs at 30 frames a second, so 8.0 s is frame 8 * 30 = 240.
    QTest::newRow("8.0 s after opening") << QList<double>{8.0} << QList<int>{240};
    QTest::newRow("forward steps") << QList<double>{1.0, 1.0 + 1 / 30.0, 6.5} << QList<int>{30, 31, 195};
    // Both times go to the same pipeline, which has already passed frame 60 and cannot reach it by
    // decoding onward.
    QTest::newRow("backwards seek") << QList<double>{9.0, 2.0} << QList<int>{270, 60};
}

void TestRenderPipeline::longGopRequestReturnsTheExactFrame() {
    // Each of these lies hundreds of frames after the only key frame.
    QFETCH(QList<double>, times);
    QFETCH(QList<int>, frames);
    RenderPipeline pipeline;
    QVERIFY(pipeline.open(TestSupport::mediaPath("luma_longgop.mp4"), false, false, 0));
    Picture out;
    for (int i = 0; i < times.size(); ++i) {
        int stride = 0;
        QVERIFY(pipeline.getFrame(times[i], out, 320, 240, stride));
        QCOMPARE(stride, 320 * 4);
        // The fixture's brightness rises by 5 per frame and wraps at 250: frame 240 gives 1200 %
        // 250 = 200, frame 31 gives 155. Rows added to the data need a result between 16 and 235,
        // the range meanLuma can return.
        const double expected = (5 * frames[i]) % 250;
        const double luma = meanLuma(out, 320, 240);
        // The limit is half the step between neighbouring frames, so being one frame off already
        // fails.
        QVERIFY2(std::abs(luma - expected) < 2.5,
                 qPrintable(QString("at %1 s: luma %2, wanted %3").arg(times[i]).arg(luma).arg(expected)));
    }
}

void TestRenderPipeline::lastSecondDeliversEveryFrame() {
    // The decoder still holds the last pictures when the file ends.
    RenderPipeline pipeline;
    QVERIFY(pipeline.open(TestSupport::mediaPath("code.mp4"), false, false, 0));
    Picture out;
    int stride = 0;
    for (int frame = 90; frame < 120; ++frame) {
        QVERIFY(pipeline.getFrame(frame / 30.0, out, 320, 64, stride));
        QCOMPARE(codedIndex(out, 320), frame);
    }
    // A time past the end repeats the last picture instead of failing.
    QVERIFY(pipeline.getFrame(5.0, out, 320, 64, stride));
    QCOMPARE(codedIndex(out, 320), 119);

    // A new pipeline goes straight to the last frame, so the result cannot come from pictures left
    // over by the sequential reads above.
    RenderPipeline fresh;
    QVERIFY(fresh.open(TestSupport::mediaPath("code.mp4"), false, false, 0));
    QVERIFY(fresh.getFrame(119 / 30.0, out, 320, 64, stride));
    QCOMPARE(codedIndex(out, 320), 119);
}

void TestRenderPipeline::smallStepBackKeepsTheServedFrame() {
    RenderPipeline pipeline;
    QVERIFY(pipeline.open(TestSupport::mediaPath("code.mp4"), false, false, 0));
    Picture out;
    int stride = 0;
    QVERIFY(pipeline.getFrame(2.0, out, 320, 64, stride));
    QCOMPARE(codedIndex(out, 320), 60);
    // 1.95 s is position 58.5, which would belong to frame 58, yet a step back of 0.05 s must keep
    // the picture already served.
    QVERIFY(pipeline.getFrame(1.95, out, 320, 64, stride));
    QCOMPARE(codedIndex(out, 320), 60);
    // A whole second back is beyond that tolerance and has to fetch the real frame 30.
    QVERIFY(pipeline.getFrame(1.0, out, 320, 64, stride));
    QCOMPARE(codedIndex(out, 320), 30);
}

void TestRenderPipeline::fitting_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<QRect>("opaque");
    QTest::newRow("1920x800 letterboxed") << "wide.mp4" << QSize(1920, 1080) << QRect(0, 140, 1920, 800);
    // Scaling 1088 rows to 1080 gives 1920 * 1080 / 1088 = 1905.9 columns; the expected width is
    // 1904, which leaves 8 clear columns on each side.
    QTest::newRow("1920x1088 narrowed") << "tall1088.mp4" << QSize(1920, 1080) << QRect(8, 0, 1904, 1080);
    QTest::newRow("near aspect stretched") << "luma.mp4" << QSize(640, 482) << QRect(0, 0, 640, 482);
    QTest::newRow("still picture") << "still.png" << QSize(320, 240) << QRect(0, 13, 320, 213);
}

void TestRenderPipeline::fitting() {
    QFETCH(QString, file);
    QFETCH(QSize, target);
    QFETCH(QRect, opaque);
    RenderPipeline pipeline;
    QVERIFY(pipeline.open(TestSupport::mediaPath(file), false, false, 0));
    Picture out;
    int stride = 0;
    QVERIFY(pipeline.getFrame(0.5, out, target.width(), target.height(), stride));
    QCOMPARE(stride, target.width() * 4);
    QCOMPARE(out.size(), std::size_t(target.width() * target.height() * 4));
    // Bars are told from the picture by alpha alone, so they must be fully transparent and not
    // opaque black.
    QCOMPARE(opaqueArea(out, target.width(), target.height()), opaque);
}

void TestRenderPipeline::stillIsChosenBySuffix() {
    // A video whose name merely contains ".png" is still a video...
    const QString video = m_dir.filePath("code.png.mp4");
    QVERIFY(QFile::copy(TestSupport::mediaPath("code.mp4"), video));
    RenderPipeline pipeline;
    QVERIFY(pipeline.open(video, false, false, 0));
    Picture out;
    int stride = 0;
    QVERIFY(pipeline.getFrame(1.0, out, 320, 64, stride));
    QCOMPARE(codedIndex(out, 320), 30);

    // ...and a picture with an upper-case suffix is a still.
    const QString still = m_dir.filePath("RED.PNG");
    QVERIFY(QFile::copy(TestSupport::mediaPath("still.png"), still));
    QVERIFY(pipeline.open(still, false, false, 0));
    QVERIFY(pipeline.getFrame(3.0, out, 100, 100, stride));
    const std::uint8_t* centre = pixelAt(out, 100, 50, 50);
    QCOMPARE((QList<int>{centre[0], centre[1], centre[2], centre[3]}), (QList<int>{255, 0, 0, 255}));
}

void TestRenderPipeline::colourAtItsSizes() {
    RenderPipeline pipeline;
    // The address uses Qt's #AARRGGBB order: alpha 0x80 = 128, red 255, green 128, blue 0. The
    // bytes checked below are in the order red, green, blue, alpha.
    QVERIFY(pipeline.open("quillet://color/#80FF8000", false, false, 0));
    Picture out(10, 7); // smaller than any picture: must grow
    // The larger size comes first: the second picture needs 30 * 16 * 4 = 1920 bytes and goes into
    // the 12288 left by the first, packed by its own stride.
    for (const QSize size : {QSize(64, 48), QSize(30, 16)}) {
        int stride = 0;
        QVERIFY(pipeline.getFrame(1.0, out, size.width(), size.height(), stride));
        QCOMPARE(stride, size.width() * 4);
        QVERIFY(out.size() >= std::size_t(size.width() * size.height() * 4));
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const std::uint8_t* p = pixelAt(out, size.width(), x, y);
                QVERIFY(p[0] == 255 && p[1] == 128 && p[2] == 0 && p[3] == 128);
            }
    }
    QCOMPARE(out.size(), std::size_t(64 * 48 * 4)); // never shrinks
    // getAudio counts samples per channel, so 100 gives 200 interleaved floats, all zero for a
    // source without sound.
    QVERIFY(pipeline.getAudio(100) == std::vector<float>(200, 0.0f));

    QVERIFY(!pipeline.open("quillet://color/not-a-colour", false, false, 0));
}

void TestRenderPipeline::textAtItsSizes() {
    RenderPipeline pipeline;
    QVERIFY(pipeline.open("quillet://text/", false, false, 0));
    for (const QSize size : {QSize(640, 360), QSize(1280, 720)}) {
        Picture out;
        int stride = 0;
        QVERIFY(pipeline.getFrame(0.0, out, size.width(), size.height(), stride));
        QCOMPARE(stride, size.width() * 4);
        QCOMPARE(out.size(), std::size_t(size.width() * size.height() * 4));
        const QRect drawn = opaqueArea(out, size.width(), size.height());
        QVERIFY(!drawn.isEmpty());
        // Centred title with the background left transparent.
        QVERIFY(QRect(QPoint(0, 0), size).contains(drawn));
        QVERIFY(drawn.width() < size.width() && drawn.height() < size.height());
        QVERIFY(std::abs(drawn.center().y() - size.height() / 2) < size.height() / 8);
    }
}

void TestRenderPipeline::textStyleAndTimeReachTheDrawing() {
    TextProperties props;
    props.text = "Hello";
    props.color = QColor(0, 0, 255);
    // Outline and shadow could add pixels in other colours and break the check for pure blue
    // below.
    props.outline = false;
    props.shadow = false;
    props.animStyle = TextProperties::Typewriter;
    props.animSpeed = 10; // one more character every 0.1 s
    RenderPipeline pipeline;
    QVERIFY(pipeline.open(GeneratedMedia::textAddress(props), false, false, 0));
    Picture out;
    int stride = 0;
    // 0.25 s at ten characters a second shows two letters; by 1.0 s all five are there.
    QVERIFY(pipeline.getFrame(0.25, out, 640, 360, stride));
    const QRect twoLetters = opaqueArea(out, 640, 360);
    QVERIFY(pipeline.getFrame(1.0, out, 640, 360, stride));
    const QRect word = opaqueArea(out, 640, 360);
    QVERIFY2(!twoLetters.isEmpty() && twoLetters.width() < word.width() * 3 / 5,
             qPrintable(QString("%1 vs %2").arg(twoLetters.width()).arg(word.width())));
    int solid = 0;
    for (std::size_t i = 0; i < std::size_t(640 * 360 * 4); i += 4) {
        if (out[i + 3] == 0)
            continue;
        // An edge pixel at half coverage must still hold blue 255 beside an alpha near 128;
        // premultiplied data would hold about 128 in both.
        QVERIFY(out[i] == 0 && out[i + 1] == 0 && out[i + 2] == 255); // the fill, not premultiplied
        solid += out[i + 3] == 255;
    }
    QVERIFY(solid > 0);
}

void TestRenderPipeline::soundIsResampledStereo_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("hasPicture");
    QTest::newRow("sound only") << "tone.wav" << false;
    QTest::newRow("picture and sound") << "av.mp4" << true;
}

void TestRenderPipeline::soundIsResampledStereo() {
    QFETCH(QString, file);
    QFETCH(bool, hasPicture);
    RenderPipeline pipeline;
    QVERIFY(pipeline.open(TestSupport::mediaPath(file), false, false, 0));
    Picture out;
    int stride = 0;
    // Without a picture getFrame has to fail, and the sound must be readable all the same.
    QCOMPARE(pipeline.getFrame(0.0, out, 64, 64, stride), hasPicture);
    const std::vector<float> samples = pipeline.getAudio(48000);
    QCOMPARE(samples.size(), std::size_t(96000));
    double energy = 0;
    for (std::size_t i = 0; i < samples.size(); i += 2) {
        QCOMPARE(samples[i], samples[i + 1]);
        // Sums one channel, which is enough because the pair was just found equal; hence the
        // division by 48000 and not 96000.
        energy += double(samples[i]) * samples[i];
    }
    // A full-scale sine has an RMS of 1/sqrt(2); the fixtures' are 1/8 of full scale.
    const double rms = std::sqrt(energy / 48000);
    // 1/8 of full scale gives about 0.088, so the lower limit rules out silence and the upper one
    // heavy clipping.
    QVERIFY2(rms > 0.05 && rms < 0.8, qPrintable(QString::number(rms)));
}

void TestRenderPipeline::badSourcesFailAndLeaveTheBuffer_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("random bytes") << TestSupport::mediaPath("random.mp4");
    QTest::newRow("missing file") << TestSupport::mediaPath("no-such-file.mp4");
    QTest::newRow("missing still") << TestSupport::mediaPath("no-such-file.png");
}

void TestRenderPipeline::badSourcesFailAndLeaveTheBuffer() {
    QFETCH(QString, path);
    RenderPipeline pipeline;
    pipeline.open(path, false, false, 0);
    // Sixteen bytes of 7 and a stride of 99 are marks that a failed call must leave as they are.
    Picture out(16, 7);
    int stride = 99;
    QVERIFY(!pipeline.getFrame(0.0, out, 64, 64, stride));
    QCOMPARE(out, Picture(16, 7));
    QCOMPARE(stride, 99);
    QVERIFY(pipeline.getAudio(10) == std::vector<float>(20, 0.0f));
}

// The second half of the stream is a quarter the size in another format: a
// scaler kept from the first half would read past its planes.
void TestRenderPipeline::pictureThatChangesSizeAndFormatMidwayIsFitted() {
    RenderPipeline pipeline;
    QVERIFY(pipeline.open(TestSupport::mediaPath("corpus/joined_format.ts"), false, false, 0.0));
    std::vector<std::uint8_t> picture;
    int stride = 0;
    for (double t : {0.5, 1.5}) {
        QVERIFY(pipeline.getFrame(t, picture, 320, 180, stride));
        QCOMPARE(stride, 320 * 4);
        // 16:9 both halves and 4:3 the second: letterboxed, never empty.
        const QRect box = opaqueArea(picture, 320, 180);
        QCOMPARE(box.height(), 180);
        // At 180 rows a 4:3 picture is 240 wide and a 16:9 one 320; 230 leaves some room for
        // rounding.
        QVERIFY(box.width() >= 230);
    }
}

QTEST_MAIN(TestRenderPipeline)
#include "tst_renderpipeline.moc"
