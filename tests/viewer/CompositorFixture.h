/*
 * Builds small RGBA frames from images or flat colours, wraps them in render layers, has a shown
 * VideoWidget compose them and compares single pixels of the grabbed framebuffer with an expected
 * colour. A test first creates a Preview, which shows the widget, then passes compose() its layers
 * and hands the returned image to VERIFY_COLOUR. The colour constants serve both as frame contents
 * and as expected results.
 */
#pragma once

#include "viewer/RenderLayer.h"
#include "viewer/VideoWidget.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QTest>

#include <cstdlib>
#include <memory>

// Shared by the compositor's GL tests: small frames, a shown preview and
// colour checks on what it composed.
namespace CompositorFixture {

const QColor grey(48, 48, 48); // the widget around the canvas
const QColor red(255, 0, 0);
const QColor blue(0, 0, 255);
const QColor green(0, 255, 0);
const QColor white(255, 255, 255);
const QColor black(0, 0, 0);

inline VideoFramePtr frameFromImage(const QImage& image, std::uint64_t contentHash = 0) {
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    auto frame = std::make_shared<VideoFrame>();
    frame->width = rgba.width();
    frame->height = rgba.height();
    frame->stride = rgba.width() * 4;
    for (int y = 0; y < rgba.height(); ++y) {
        // Rows are appended one by one, so the pixel buffer is packed to the stride set above: 320
        // x 180 gives 1280 bytes a row and 230400 in all.
        const auto* row = rgba.constScanLine(y);
        frame->pixels.insert(frame->pixels.end(), row, row + frame->stride);
    }
    frame->valid = true;
    frame->contentHash = contentHash;
    return frame;
}

inline VideoFramePtr solidFrame(const QColor& colour, int width = 320, int height = 180,
                                std::uint64_t contentHash = 0) {
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(colour);
    return frameFromImage(image, contentHash);
}

// Top half one colour, bottom half another.
inline VideoFramePtr splitFrame(const QColor& top, const QColor& bottom, int width = 320, int height = 180) {
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(bottom);
    // Rows 0 to 89 of 180 take the top colour; with an odd height the middle row stays with the
    // bottom colour.
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, top);
    return frameFromImage(image);
}

inline RenderLayer layerOf(VideoFramePtr frame) {
    RenderLayer layer;
    layer.frame = std::move(frame);
    return layer;
}

// Compares each channel on its own, limits included, and leaves alpha out.
inline bool near(const QColor& actual, const QColor& expected, int tolerance) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

inline QByteArray describe(const QColor& actual, const QColor& expected) {
    return QStringLiteral("got (%1, %2, %3), expected (%4, %5, %6)")
        .arg(actual.red())
        .arg(actual.green())
        .arg(actual.blue())
        .arg(expected.red())
        .arg(expected.green())
        .arg(expected.blue())
        .toUtf8();
}

// A shown preview of a given size whose canvas is the whole widget unless the
// project's aspect differs.
class Preview {
public:
    explicit Preview(int width = 320, int height = 180) {
        widget.resize(width, height);
        widget.show();
        // Blocks until the window is exposed; running into the timeout is recorded as a test
        // failure.
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
    }

    QImage compose(const std::vector<RenderLayer>& layers, int projectWidth = 320, int projectHeight = 180) {
        widget.renderComposition(layers, projectWidth, projectHeight);
        return widget.grabFramebuffer();
    }

    VideoWidget widget;
};

} // namespace CompositorFixture

// A macro, because QVERIFY2 returns from the function it stands in: a mismatch has to end the test
// itself and report its line. Use it in functions returning void, and pass an expected colour
// without side effects, since it can be evaluated twice.
#define VERIFY_COLOUR(image, x, y, expected, tolerance)                                                      \
    do {                                                                                                     \
        const QColor actual_ = (image).pixelColor((x), (y));                                                 \
        QVERIFY2(CompositorFixture::near(actual_, (expected), (tolerance)),                                  \
                 CompositorFixture::describe(actual_, (expected)).constData());                              \
    } while (false)
