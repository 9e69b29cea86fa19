// Export composition cost per 1920 x 1080 frame: layer assembly from colour
// media, then composition on the offscreen GPU context and on the CPU, for
// 1 and 4 layers, plain and with a chroma key and a feathered ellipse mask.
#include "export/ExportFrameRenderer.h"
#include "model/TimelineModel.h"
#include "playback/GeneratedMedia.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QOffscreenSurface>

#include <cstdio>

namespace {

constexpr int W = 1920;
constexpr int H = 1080;

// Builds one overlapping colour clip per track, so a sampled time inside the clips meets every
// layer. Four layers get hues 0, 60, 120 and 180 and rotations of 0, 10, 20 and 30 degrees. Hue is
// i * 60 and QColor accepts at most 359, so six layers is the limit.
TimelineModel projectWith(int layers, bool withEffects) {
    TimelineModel model;
    model.resetForNewProject();
    model.videoTracks = QList<TimelineModel::TrackState>(layers);
    for (int i = 0; i < layers; ++i) {
        Clip clip;
        clip.id = model.nextClipId++;
        clip.mediaId = model.addMedia(GeneratedMedia::colorAddress(QColor::fromHsv(i * 60, 200, 220)), 60.0);
        clip.track = i;
        // Must outlast the sampled times: 20 timed frames end at 1 + 19/30, about 1.63 s.
        clip.duration = 10.0;
        clip.isImage = true;
        clip.rotation = AnimatableProperty(10.0 * i);
        clip.scaleX = clip.scaleY = AnimatableProperty(0.8);
        clip.opacity = AnimatableProperty(0.8);
        if (withEffects) {
            clip.effects = {ClipEffect{}};
            ClipMask mask;
            mask.type = ClipMask::Ellipse;
            mask.width = AnimatableProperty(1200.0);
            mask.height = AnimatableProperty(800.0);
            mask.feather = AnimatableProperty(60.0);
            clip.masks = {mask};
        }
        model.clips.append(clip);
    }
    model.finishEdit();
    return model;
}

// Returns the mean wall time of a frame; frames must be at least 1, because the timer starts at
// frame 0 and the total is divided by the count.
double millisecondsPerFrame(ExportFrameRenderer& renderer, int frames) {
    std::vector<std::uint8_t> output;
    QElapsedTimer timer;
    // Frames -2 and -1 (0.93 s and 0.97 s) run untimed, which keeps first-use costs such as sizing
    // the output buffer out of the mean.
    for (int i = -2; i < frames; ++i) {
        if (i == 0)
            timer.start();
        const double t = 1.0 + i / 30.0;
        renderer.startFrame(t);
        renderer.renderFrame(t, output);
        renderer.endFrame();
    }
    return double(timer.nsecsElapsed()) / 1e6 / frames;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Needs the QApplication above, and must outlive the GPU renderers, which get only a raw
    // pointer.
    std::unique_ptr<QOffscreenSurface> surface = ExportGpuCompositor::createSurface();
    std::printf("%-8s %-22s %12s %12s\n", "layers", "content", "GPU ms", "CPU ms");
    for (int layers : {1, 4}) {
        for (bool withEffects : {false, true}) {
            const TimelineModel model = projectWith(layers, withEffects);
            ExportFrameRenderer gpu(model, W, H, surface.get());
            const bool usable = gpu.initialize();
            // A GPU figure of -1.00 in the table means that initialization failed, not a measured
            // time.
            const double gpuMs = usable ? millisecondsPerFrame(gpu, 20) : -1.0;
            gpu.tearDown();
            ExportFrameRenderer cpu(model, W, H, nullptr);
            const double cpuMs = millisecondsPerFrame(cpu, 10);
            std::printf("%-8d %-22s %12.2f %12.2f\n", layers, withEffects ? "chroma key + mask" : "plain",
                        gpuMs, cpuMs);
        }
    }
    return 0;
}
