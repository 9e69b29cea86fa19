#pragma once

#include "export/ExportFrameAssembler.h"
#include "export/ExportGpuCompositor.h"

#include <cstdint>
#include <memory>
#include <vector>

class QOffscreenSurface;
struct TimelineModel;

// The picture side of one export: assembles each frame's layers and composes
// them on the GPU, or on the CPU when the GPU path cannot be used. Created and
// used on the export thread; the surface comes from the GUI thread.
class ExportFrameRenderer {
public:
    // A null surface composes every frame on the CPU.
    ExportFrameRenderer(const TimelineModel& model, int width, int height, QOffscreenSurface* surface);
    ~ExportFrameRenderer();
    ExportFrameRenderer(const ExportFrameRenderer&) = delete;
    ExportFrameRenderer& operator=(const ExportFrameRenderer&) = delete;

    // Sets up the GPU path; true when frames are composed on the GPU.
    bool initialize();
    bool usesGpu() const { return gpu && gpu->isUsable(); }
    // Frames that both compositors draw alike go to the faster one: the
    // processor when OpenGL renders in software. Off by default, so that
    // the GPU path composes every frame when it can.
    void setFastestCompositor(bool on) { fastestCompositor = on; }

    // First step of each frame (also for sound-only exports).
    void startFrame(double t);
    // The frame at t into output, resized to width x height x 4: transparent
    // black where nothing is drawn. An opaque bottom layer that fills the
    // frame unchanged is copied as it is.
    void renderFrame(double t, std::vector<std::uint8_t>& output);
    // Last step of each frame.
    void endFrame();
    // Releases the GPU resources (on the export thread, before the encoder finishes).
    void tearDown();

    ExportFrameAssembler& assembler() { return frames; }
    ExportGpuCompositor* gpuCompositor() { return gpu.get(); }

private:
    bool composesOnGpu(const std::vector<RenderCmd>& layers) const;

    ExportFrameAssembler frames;
    std::unique_ptr<ExportGpuCompositor> gpu;
    int width;
    int height;
    bool fastestCompositor = false;
};
