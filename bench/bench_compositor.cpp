// Preview composition cost: paintGL time (measured through a framebuffer grab) for 1, 4 and 8 layers of 1080p
// frames in a 960 x 540 preview, plain and with chroma key, blur or a
// two-pass custom shader on every layer.
#include "viewer/RenderLayer.h"
#include "viewer/VideoWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWindow>

#include <cstdio>

namespace {

// One frame is built and then shared by pointer among all layers, so eight layers need no more
// pixel memory here than one.
VideoFramePtr fullHdFrame() {
    auto frame = std::make_shared<VideoFrame>();
    frame->width = 1920;
    frame->height = 1080;
    frame->stride = 1920 * 4;
    // Widened before multiplying; 7680 bytes a row times 1080 rows make 8,294,400 bytes.
    frame->pixels.resize(std::size_t(frame->stride) * frame->height);
    for (int y = 0; y < frame->height; ++y)
        for (int x = 0; x < frame->width; ++x) {
            // The first two bytes wrap at 256: pixel (300, 2) starts at byte 16560 and holds 44,
            // 2, 255, 255. The last byte keeps the picture opaque.
            std::uint8_t* p = frame->pixels.data() + std::size_t(y) * frame->stride + std::size_t(x) * 4;
            p[0] = std::uint8_t(x);
            p[1] = std::uint8_t(y);
            p[2] = 255;
            p[3] = 255;
        }
    frame->valid = true;
    return frame;
}

// Returns the path of the manifest, which names the two shaders without a folder, so all three
// files are written side by side. Each file is closed when the lambda returns, before anything
// reads it.
QString writePackage(const QTemporaryDir& dir) {
    auto write = [&](const QString& name, const QByteArray& text) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
        return file.fileName();
    };
    // Neither shader declares texRGB or vTexCoord, so both rely on the widget to put those
    // declarations in front of the text.
    write("invert.frag",
          "void main() { vec4 c = texture2D(texRGB, vTexCoord); gl_FragColor = vec4(1.0 - c.rgb, c.a); }");
    write("tint.frag", "uniform float amount;\nvoid main() { vec4 c = texture2D(texRGB, vTexCoord); "
                       "gl_FragColor = vec4(c.rgb * amount, c.a); }");
    return write("manifest.json", R"({"passes": ["invert.frag", "tint.frag"]})");
}

// The clock starts at the third of eight rounds, so one-time work such as building shaders stays
// out, and the total is divided by the six timed rounds only.
double millisecondsPerPaint(VideoWidget& widget, const std::vector<RenderLayer>& layers) {
    constexpr int warmUp = 2;
    constexpr int frames = 6;
    QElapsedTimer timer;
    for (int i = 0; i < warmUp + frames; ++i) {
        if (i == warmUp)
            timer.start();
        widget.renderComposition(layers, 1920, 1080);
        // Runs paintGL to completion; the read-back is the "0 layers" line.
        widget.grabFramebuffer();
    }
    return double(timer.nsecsElapsed()) / 1e6 / frames;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    VideoWidget widget;
    widget.resize(960, 540);
    widget.show();
    QElapsedTimer exposure;
    exposure.start();
    // windowHandle is null until the native window exists, so it is tested before isExposed. After
    // 5 s the measurement goes ahead even without exposure.
    while (!(widget.windowHandle() && widget.windowHandle()->isExposed()) && exposure.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);

    // Has to live to the end of main, because custom.shaderPath points into this folder.
    QTemporaryDir dir;
    const VideoFramePtr frame = fullHdFrame();
    RenderEffect chromaKey;
    chromaKey.type = RenderEffect::ChromaKey;
    RenderEffect blur;
    blur.type = RenderEffect::Blur;
    blur.blurRadius = 0.2f;
    RenderEffect custom;
    custom.type = RenderEffect::CustomShader;
    custom.shaderPath = writePackage(dir);
    // The key must match the uniform that tint.frag declares; 0.8 darkens the picture slightly.
    custom.params = {{"amount", 0.8f}};

    const std::pair<const char*, std::vector<RenderEffect>> variants[] = {
        {"no effects", {}}, {"chroma key", {chromaKey}}, {"blur", {blur}}, {"two-pass custom", {custom}}};
    std::printf("[Bench] paintGL, 1080p layers in a 960 x 540 preview (ms per paint and read-back)\n");
    // The baseline: painting and reading back with no layers. Subtract it from the lines below to
    // get the cost of the layers themselves.
    std::printf("[Bench] %-16s 0 layer(s): %8.2f\n", "empty canvas", millisecondsPerPaint(widget, {}));
    for (const auto& [name, effects] : variants) {
        for (int count : {1, 4, 8}) {
            std::vector<RenderLayer> layers(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i) {
                layers[std::size_t(i)].frame = frame;
                layers[std::size_t(i)].opacity = 0.9f;
                // Layer 0 fills its full size and layer 7 is scaled to 0.65, so no two layers
                // cover the same area; with the opacity of 0.9 they also have to be blended.
                layers[std::size_t(i)].scaleX = layers[std::size_t(i)].scaleY = 1.0f - 0.05f * i;
                layers[std::size_t(i)].effects = effects;
            }
            std::printf("[Bench] %-16s %d layer(s): %8.2f\n", name, count,
                        millisecondsPerPaint(widget, layers));
        }
    }
    return 0;
}
