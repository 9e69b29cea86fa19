/*
 * Checks the pictures ThumbnailGenerator makes and the way its worker hands them out. The first
 * tests call generate directly and examine size, colours and the chosen video frame, for real
 * files, generated media and inputs that fail. The later ones queue requests, record the two ready
 * signals for clips and for the bin, and check order, clearing and destruction. Because the worker
 * runs alongside the test, checks made after clearing allow for one job that was already taken.
 */
#include "analysis/SignalRecorder.h"
#include "analysis/ThumbnailGenerator.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <cmath>

using TestSupport::mediaPath;

class TestThumbnailGenerator : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pictureSize_data();
    void pictureSize();
    void showsTheKeyPictureAtOrBeforeTheTime_data();
    void showsTheKeyPictureAtOrBeforeTheTime();
    void filesWithoutPictureGetThePlaceholder_data();
    void filesWithoutPictureGetThePlaceholder();
    void generatedMedia();
    void failuresGiveNoPicture_data();
    void failuresGiveNoPicture();
    void workerEmitsByKindAndOrder();
    void clearQueueKeepsOnlyTheRunningJob();
    void clearingClipRequestsKeepsBinRequests();

private:
    QTemporaryDir m_dir;
};

// Still pictures written by the test: a portrait JPEG and a PNG named in capitals.
void TestThumbnailGenerator::initTestCase() {
    QVERIFY(m_dir.isValid());
    // Portrait shape shows the rule for stills: they cover 120x90 and are not cropped, so a width
    // of 120 gives a height of 1920 * 120 / 1080 = 213.
    QImage portrait(1080, 1920, QImage::Format_RGB32);
    portrait.fill(Qt::blue);
    QVERIFY(portrait.save(m_dir.filePath("portrait.jpg"), "JPEG"));
    QImage wide(1920, 1080, QImage::Format_RGB32);
    wide.fill(Qt::red);
    // The capitals in the name check that the file type is recognised regardless of case.
    QVERIFY(wide.save(m_dir.filePath("WIDE.PNG"), "PNG"));
}

// The test video is grey, so red alone stands for its brightness. The image must not be empty, as
// the sum is divided by its pixel count; the caller compares the size first.
static double meanRed(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            sum += qRed(rgb.pixel(x, y));
    return sum / (rgb.width() * rgb.height());
}

void TestThumbnailGenerator::pictureSize_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    QTest::newRow("1920x1080 video") << mediaPath("hd.mp4") << QSize(160, 90);
    // Videos fit inside 160x90 instead: 1080 * 90 / 1920 = 50.6, cut to 50.
    QTest::newRow("1080x1920 portrait video") << mediaPath("portrait.mp4") << QSize(50, 90);
    QTest::newRow("odd png covers 120x90") << mediaPath("still.png") << QSize(135, 90);
    QTest::newRow("jpeg") << mediaPath("still.jpg") << QSize(120, 90);
    QTest::newRow("gif decodes as video") << mediaPath("anim.gif") << QSize(120, 90);
    QTest::newRow("portrait jpeg") << m_dir.filePath("portrait.jpg") << QSize(120, 213);
    QTest::newRow("PNG in capitals") << m_dir.filePath("WIDE.PNG") << QSize(160, 90);
}

void TestThumbnailGenerator::pictureSize() {
    QFETCH(QString, file);
    QFETCH(QSize, size);
    const QImage image = ThumbnailGenerator::generate(file, 0.4);
    QCOMPARE(image.size(), size);
}

void TestThumbnailGenerator::showsTheKeyPictureAtOrBeforeTheTime_data() {
    // lumakeys.mp4: key pictures every 15 frames at 30 fps, frame N has luma 5N mod 250.
    QTest::addColumn<double>("time");
    QTest::addColumn<int>("keyFrame");
    QTest::newRow("on a key picture") << 0.5 << 15;
    // 1.2 s is frame 36, and the key picture before it is frame 30. The next row is frame 43.5,
    // still short of key 45.
    QTest::newRow("between key pictures") << 1.2 << 30;
    QTest::newRow("just before the next key") << 1.45 << 30;
    QTest::newRow("later key") << 2.1 << 60;
    // A time far too large must neither overflow nor fail; it ends on frame 105, the last multiple
    // of 15 in the file.
    QTest::newRow("past the end: the last key picture") << 1.0e12 << 105;
    QTest::newRow("not a number: the first picture") << std::nan("") << 0;
    QTest::newRow("negative: the first picture") << -5.0 << 0;
}

void TestThumbnailGenerator::showsTheKeyPictureAtOrBeforeTheTime() {
    QFETCH(double, time);
    QFETCH(int, keyFrame);
    const QImage image = ThumbnailGenerator::generate(mediaPath("lumakeys.mp4"), time);
    QCOMPARE(image.size(), QSize(120, 90));
    const double luma = (keyFrame * 5) % 250;
    // Frame 30 has luma 150, which becomes (150 - 16) * 255 / 219 = 156. Frame 0 has luma 0, below
    // black at 16, hence the lower bound of zero.
    const double expectedRed = std::max(0.0, (luma - 16.0) * 255.0 / 219.0); // limited range to full RGB
    // One frame changes luma by 5, or about 5.8 in red, so a tolerance of 4 still tells
    // neighbouring frames apart once they are brighter than black.
    QVERIFY2(qAbs(meanRed(image) - expectedRed) < 4.0,
             qPrintable(QStringLiteral("mean %1, expected %2").arg(meanRed(image)).arg(expectedRed)));
}

void TestThumbnailGenerator::filesWithoutPictureGetThePlaceholder_data() {
    QTest::addColumn<QString>("file");
    // Embedded cover art does not count as a picture: the file gets the same placeholder as plain
    // sound.
    QTest::newRow("mp3 with cover art") << mediaPath("cover.mp3");
    QTest::newRow("wav") << mediaPath("tone.wav");
}

void TestThumbnailGenerator::filesWithoutPictureGetThePlaceholder() {
    QFETCH(QString, file);
    const QImage image = ThumbnailGenerator::generate(file, 0.5);
    QCOMPARE(image, ThumbnailGenerator::placeholder());
    QCOMPARE(image.size(), QSize(120, 90));
    QCOMPARE(image.pixelColor(2, 2), QColor(40, 40, 40));
    QCOMPARE(image.pixelColor(0, 20), QColor(100, 200, 100)); // long bar at x = 0
    QCOMPARE(image.pixelColor(4, 20), QColor(40, 40, 40));    // short bar at x = 4 ends at 35
    // Same column as the line above, but below 35, so this point lies on the short bar.
    QCOMPARE(image.pixelColor(4, 40), QColor(100, 200, 100));
}

void TestThumbnailGenerator::generatedMedia() {
    const QImage green = ThumbnailGenerator::generate(QStringLiteral("quillet://color/#ff00ff00"), 0);
    QCOMPARE(green.size(), QSize(120, 90));
    QCOMPARE(green.pixelColor(60, 45), QColor(0, 255, 0, 255));
    // The first two digits are the alpha value, which must survive into the thumbnail rather than
    // be blended away.
    const QImage halfRed = ThumbnailGenerator::generate(QStringLiteral("quillet://color/#80ff0000"), 0);
    QCOMPARE(halfRed.pixelColor(0, 0).alpha(), 0x80);

    const QImage text = ThumbnailGenerator::generate(QStringLiteral("quillet://text/e30="), 0);
    QCOMPARE(text.size(), QSize(120, 90));
    QCOMPARE(text.pixelColor(0, 0), QColor(Qt::black));
    // Glyph shapes depend on the installed fonts, so the test only counts bright pixels in the
    // middle 60x30 area and asks for more than ten.
    int whiteNearCentre = 0;
    for (int y = 30; y < 60; ++y)
        for (int x = 30; x < 90; ++x)
            whiteNearCentre += qGray(text.pixel(x, y)) > 200;
    QVERIFY(whiteNearCentre > 10);
}

void TestThumbnailGenerator::failuresGiveNoPicture_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("random bytes") << mediaPath("random.mp4");
    QTest::newRow("missing file") << mediaPath("no-such-file.mp4");
    QTest::newRow("missing png") << mediaPath("no-such-file.PNG");
    QTest::newRow("network address") << QStringLiteral("http://127.0.0.1:9/x.mp4");
}

void TestThumbnailGenerator::failuresGiveNoPicture() {
    QFETCH(QString, file);
    // A failure gives a null image and not the placeholder, so callers can tell a broken file from
    // one that merely has no picture.
    QVERIFY(ThumbnailGenerator::generate(file, 1.0).isNull());
}

void TestThumbnailGenerator::workerEmitsByKindAndOrder() {
    ThumbnailGenerator generator;
    SignalRecorder clips(&generator, &ThumbnailGenerator::clipThumbnailReady);
    SignalRecorder bins(&generator, &ThumbnailGenerator::binThumbnailReady);
    generator.requestClipThumb(7, mediaPath("hd.mp4"), 0.5);
    generator.requestClipThumb(8, mediaPath("random.mp4"), 0.5); // fails: no signal
    generator.requestBinThumb(3, mediaPath("still.jpg"), 0);
    generator.requestClipThumb(9, QStringLiteral("quillet://color/#ffffffff"), 0);
    // Clip 9 was requested after the failing clip 8, so its arrival shows that a failure does not
    // stop the worker.
    QVERIFY(clips.waitForCount(2));
    QVERIFY(bins.waitForCount(1));
    QCOMPARE(clips.calls.size(), size_t(2));
    // The clip signals are 7 and then 9, in the order requested, with nothing in between for 8.
    QCOMPARE(std::get<0>(clips.calls[0]), 7);
    QCOMPARE(std::get<1>(clips.calls[0]).size(), QSize(160, 90));
    QCOMPARE(std::get<0>(clips.calls[1]), 9);
    QCOMPARE(std::get<0>(bins.calls[0]), 3);
    QCOMPARE(std::get<2>(bins.calls[0]), mediaPath("still.jpg"));
    QCOMPARE(std::get<2>(clips.calls[0]), mediaPath("hd.mp4"));
}

void TestThumbnailGenerator::clearQueueKeepsOnlyTheRunningJob() {
    // Held by pointer so that the test can destroy the generator midway, while its queue is full,
    // and still read the recorders.
    auto generator = std::make_unique<ThumbnailGenerator>();
    SignalRecorder bins(generator.get(), &ThumbnailGenerator::binThumbnailReady);
    SignalRecorder clips(generator.get(), &ThumbnailGenerator::clipThumbnailReady);
    for (int i = 0; i < 40; ++i)
        generator->requestBinThumb(i, mediaPath("hd.mp4"), 0.5);
    generator->clearQueue();
    generator->requestClipThumb(99, QStringLiteral("quillet://color/#ff0000ff"), 0);
    // This job was queued after the clearing, so once it is done, a bin job that was running
    // before has finished too.
    QVERIFY(clips.waitForCount(1));
    QVERIFY(bins.calls.size() <= 1); // only a job already taken may finish
    // A worker with a full queue still stops after its current job.
    for (int i = 0; i < 40; ++i)
        generator->requestBinThumb(i, mediaPath("hd.mp4"), 0.5);
    // Destruction must drop the 40 waiting jobs and wait for the current one only.
    generator.reset();
    QCoreApplication::processEvents();
    // At most one picture from before the clearing and one from the second batch.
    QVERIFY(bins.calls.size() <= 2);
}

void TestThumbnailGenerator::clearingClipRequestsKeepsBinRequests() {
    ThumbnailGenerator generator;
    SignalRecorder bins(&generator, &ThumbnailGenerator::binThumbnailReady);
    SignalRecorder clips(&generator, &ThumbnailGenerator::clipThumbnailReady);
    for (int i = 0; i < 20; ++i) {
        // Clip and bin requests alternate, so clearing has to pick the clip jobs out from between
        // the bin jobs.
        generator.requestClipThumb(100 + i, mediaPath("hd.mp4"), 0.5);
        generator.requestBinThumb(i, QStringLiteral("quillet://color/#ff00ff00"), 0);
    }
    generator.clearClipRequests();
    QVERIFY(bins.waitForCount(20));
    QVERIFY(clips.calls.size() <= 1); // only a job already taken may finish
    // The bin jobs that remain must keep the order in which they were requested.
    for (int i = 0; i < 20; ++i)
        QCOMPARE(std::get<0>(bins.calls[size_t(i)]), i);
}

// Drawing text needs a GUI application object, which this macro creates and the guiless one does
// not.
QTEST_MAIN(TestThumbnailGenerator)
#include "tst_thumbnailgenerator.moc"
