#include "export/ExportFrameRenderer.h"

#include "export/ExportCpuCompositor.h"

#include <algorithm>
#include <cstring>

namespace {

// Four texels at a time (compiler vector types, so every target gets its own
// instructions): every alpha byte of the picture at 255.
bool isOpaque(const std::uint8_t* rgba, std::size_t pixels) {
    using Lanes = std::uint8_t __attribute__((vector_size(16)));
    constexpr Lanes alphas = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    std::size_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        Lanes lanes;
        std::memcpy(&lanes, rgba + i * 4, sizeof lanes);
        lanes = (lanes & alphas) ^ alphas; // 0 where the alpha is 255
        std::uint64_t halves[2];
        std::memcpy(halves, &lanes, sizeof halves);
        if (halves[0] | halves[1])
            return false;
    }
    for (; i < pixels; ++i)
        if (rgba[i * 4 + 3] != 255)
            return false;
    return true;
}

// A layer that composes to its own picture: opaque everywhere, drawn where it
// stands, whole and unchanged.
bool composesToItself(const RenderCmd& layer, int width, int height) {
    return layer.width == width && layer.height == height && layer.pixels && layer.opacity >= 1.0f &&
           layer.rotation == 0.0 && layer.scaleX == 1.0 && layer.scaleY == 1.0 && layer.posX == 0.0 &&
           layer.posY == 0.0 && layer.trackMode == 0 && layer.trackX == 0.0f && layer.trackY == 0.0f &&
           layer.trackScale == 1.0f && layer.trackRotation == 0.0f && !layer.hasCornerPin &&
           layer.masks.empty() && layer.effects.empty() &&
           isOpaque(layer.pixels, std::size_t(width) * std::size_t(height));
}

// Effects only the GPU path draws (custom shaders, native plug-ins).
bool needsTheGpu(const std::vector<RenderCmd>& layers) {
    for (const RenderCmd& layer : layers)
        for (const RenderEffectExport& effect : layer.effects)
            if (!ExportCpuCompositor::draws(effect))
                return true;
    return false;
}

} // namespace

ExportFrameRenderer::ExportFrameRenderer(const TimelineModel& model, int w, int h, QOffscreenSurface* surface)
    : frames(model, w, h), width(w), height(h) {
    if (surface)
        gpu = std::make_unique<ExportGpuCompositor>(surface, w, h);
}

ExportFrameRenderer::~ExportFrameRenderer() = default;

bool ExportFrameRenderer::initialize() {
    return gpu && gpu->initialize();
}

void ExportFrameRenderer::startFrame(double t) {
    frames.startFrame(t);
    // Textures of clips that left follow their decoders out, so memory stays flat.
    if (usesGpu())
        gpu->releaseInactiveLayers(frames.activeVideoClips());
}

void ExportFrameRenderer::renderFrame(double t, std::vector<std::uint8_t>& output) {
    output.resize(std::size_t(width) * std::size_t(height) * 4);
    std::vector<RenderCmd> layers = frames.layersAt(t);
    const bool onGpu = !layers.empty() && composesOnGpu(layers);
    // An opaque full-frame bottom layer covers the cleared frame exactly as
    // it is: copied, and only the layers over it (if any) are composed.
    if (!layers.empty() && (layers.size() == 1 || !onGpu) && composesToItself(layers.front(), width, height)) {
        std::memcpy(output.data(), layers.front().pixels, output.size());
        layers.erase(layers.begin());
    } else {
        std::fill(output.begin(), output.end(), 0);
    }
    if (layers.empty())
        return;
    if (onGpu)
        gpu->compose(layers, output.data());
    else
        ExportCpuCompositor::compose(layers, width, height, output.data());
}

bool ExportFrameRenderer::composesOnGpu(const std::vector<RenderCmd>& layers) const {
    if (!usesGpu())
        return false;
    // Mesa's software renderer composes a frame in about twice the time the
    // processor path takes for the same picture.
    return !(fastestCompositor && gpu->rendersInSoftware()) || needsTheGpu(layers);
}

void ExportFrameRenderer::endFrame() {
    frames.endFrame();
}

void ExportFrameRenderer::tearDown() {
    if (gpu)
        gpu->tearDown();
}
