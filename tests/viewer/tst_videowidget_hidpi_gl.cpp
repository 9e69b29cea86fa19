// The preview on a screen with two device pixels per widget pixel: the canvas
// and every layer are placed in device pixels.
#include "viewer/CompositorFixture.h"

#include <QtTest>

using namespace CompositorFixture;

class TestVideoWidgetHiDpi : public QObject {
    Q_OBJECT

private slots:
    void canvasCoversItsDevicePixels();
};

void TestVideoWidgetHiDpi::canvasCoversItsDevicePixels() {
    Preview preview(500, 500);
    QCOMPARE(preview.widget.getViewportInfo().devicePixelRatio, 2.0f);
    RenderLayer layer = layerOf(solidFrame(blue, 320, 180));
    layer.scaleX = 0.5f; // the left and right quarters of the canvas stay black
    const QImage image = preview.compose({layer}, 1920, 1080);
    QCOMPARE(image.size(), QSize(1000, 1000));
    // Canvas 500 x 281 widget pixels, its top at widget row 110: device rows 220 to 781.
    VERIFY_COLOUR(image, 500, 219, grey, 1);
    VERIFY_COLOUR(image, 500, 221, blue, 0);
    VERIFY_COLOUR(image, 500, 779, blue, 0);
    VERIFY_COLOUR(image, 500, 783, grey, 1);
    VERIFY_COLOUR(image, 248, 500, black, 0);
    VERIFY_COLOUR(image, 252, 500, blue, 0);
    VERIFY_COLOUR(image, 752, 500, black, 0);
}

int main(int argc, char** argv) {
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestVideoWidgetHiDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_videowidget_hidpi_gl.moc"
