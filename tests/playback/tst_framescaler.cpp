/*
 * Checks that asking the scaler twice for the same conversion gives back the same SwsContext. Each
 * data row names a source format, colour range, target format and scaling flags; the test builds
 * one 64x48 picture from it and asks three times, the last time for another output size. Whether
 * the scaler was kept is judged by comparing pointers.
 */
#include "playback/FrameScaler.h"

#include <QtTest>

// The scaler is made once per picture format and size and then reused: a
// scaler rebuilt for every picture costs a frame's time while playing.
class TestFrameScaler : public QObject {
    Q_OBJECT

private slots:
    void keepsItsScalerWhileNothingChanges_data();
    void keepsItsScalerWhileNothingChanges();
};

void TestFrameScaler::keepsItsScalerWhileNothingChanges_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("flags");
    QTest::newRow("limited to RGBA, fast bilinear")
        << int(AV_PIX_FMT_YUV420P) << int(AVCOL_RANGE_MPEG) << int(AV_PIX_FMT_RGBA) << SWS_FAST_BILINEAR;
    QTest::newRow("limited to RGBA, point") << int(AV_PIX_FMT_YUV420P) << int(AVCOL_RANGE_MPEG)
                                            << int(AV_PIX_FMT_RGBA) << SWS_POINT;
    // Full range can come from the format itself, as in YUVJ420P, or from color_range on a plain
    // YUV420P picture; this row and the next cover both.
    QTest::newRow("full-range format to RGBA") << int(AV_PIX_FMT_YUVJ420P) << int(AVCOL_RANGE_JPEG)
                                               << int(AV_PIX_FMT_RGBA) << SWS_BILINEAR;
    QTest::newRow("full range flagged to RGBA") << int(AV_PIX_FMT_YUV420P) << int(AVCOL_RANGE_JPEG)
                                                << int(AV_PIX_FMT_RGBA) << SWS_BILINEAR;
    QTest::newRow("limited to full-range format") << int(AV_PIX_FMT_YUV420P) << int(AVCOL_RANGE_MPEG)
                                                  << int(AV_PIX_FMT_YUVJ420P) << SWS_FAST_BILINEAR;
    QTest::newRow("RGB to RGBA") << int(AV_PIX_FMT_RGB24) << int(AVCOL_RANGE_UNSPECIFIED)
                                 << int(AV_PIX_FMT_RGBA) << SWS_BILINEAR;
}

void TestFrameScaler::keepsItsScalerWhileNothingChanges() {
    QFETCH(int, from);
    QFETCH(int, range);
    QFETCH(int, to);
    QFETCH(int, flags);
    ff::Frame picture = ff::makeFrame();
    picture->width = 64;
    picture->height = 48;
    picture->format = from;
    picture->color_range = AVColorRange(range);
    // FFmpeg sizes the planes from width, height and format, so these must be set first.
    QVERIFY(av_frame_get_buffer(picture.get(), 0) >= 0);
    FrameScaler scaler;
    SwsContext* first = scaler.forFrame(picture.get(), 32, 24, AVPixelFormat(to), flags);
    QVERIFY(first);
    QCOMPARE(scaler.forFrame(picture.get(), 32, 24, AVPixelFormat(to), flags), first);
    // The pointer is not compared with the first one: a rebuilt context may land at a freed
    // address.
    QVERIFY(scaler.forFrame(picture.get(), 16, 12, AVPixelFormat(to), flags));
}

QTEST_MAIN(TestFrameScaler)
#include "tst_framescaler.moc"
