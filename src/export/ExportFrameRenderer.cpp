#include "export/ExportFrameRenderer.h"

#include "export/ExportCpuCompositor.h"

#include <algorithm>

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
    std::fill(output.begin(), output.end(), 0);
    const std::vector<RenderCmd> layers = frames.layersAt(t);
    if (layers.empty())
        return;
    if (usesGpu())
        gpu->compose(layers, output.data());
    else
        ExportCpuCompositor::compose(layers, width, height, output.data());
}

void ExportFrameRenderer::endFrame() {
    frames.endFrame();
}

void ExportFrameRenderer::tearDown() {
    if (gpu)
        gpu->tearDown();
}
