// What the export draws is what the preview showed: for each small project
// of the parity table, the preview widget's picture and the export's GPU
// frame (and the CPU frame where that path draws the case) at the same time.
#include "ParityProjects.h"
#include "export/ExportFrameRenderer.h"
#include "export/ExportGpuCompositor.h"
#include "model/TimeMapping.h"
#include "playback/ClipPlaybackTiming.h"
#include "playback/VideoDecoder.h"
#include "support/TestSupport.h"
#include "viewer/RenderLayerBuilder.h"
#include "viewer/VideoWidget.h"

#include <QOffscreenSurface>
#include <QtTest>

#include <cmath>
#include <cstdlib>

using namespace ParityProjects;

namespace {

using Picture = std::vector<std::uint8_t>;

// Each clip's frame at t from its own preview decoder, as the render tick gets it.
std::map<int, VideoFramePtr> previewFrames(const TimelineModel& model, double t,
                                           std::vector<std::unique_ptr<VideoDecoder>>& decoders) {
    std::map<int, VideoFramePtr> frames;
    for (const Clip& clip : model.clips) {
        const MediaSource* media = model.findMedia(clip.mediaId);
        auto decoder = std::make_unique<VideoDecoder>();
        // A clip whose media is missing or does not open gets no entry. The test compares the
        // number of frames with the number of clips, so such a clip fails there instead of
        // vanishing from the picture.
        if (!media || !decoder->openFile(media->path.toStdString(), clip.isImage, false, 0.0, ""))
            continue;
        // The decoder works in media time, so the timeline time is first mapped through the clip.
        decoder->seek(ClipPlaybackTiming::sourceTime(model, clip, t), true, 1.0);
        VideoFramePtr frame;
        // Draft frames are passed over until a full one arrives, for at most ten seconds. If no
        // frame came at all, the clip is left out of the map.
        TestSupport::waitFor([&] { return decoder->getNextFrame(frame) && frame && !frame->draft; }, 10000);
        if (frame)
            frames[clip.id] = frame;
        // The caller keeps the decoders, so they stay open while the frames are being drawn.
        decoders.push_back(std::move(decoder));
    }
    return frames;
}

Picture rgbaOf(const QImage& image) {
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    Picture picture;
    // Rows are copied one by one at four bytes a pixel, so the result is tightly packed whatever
    // the image's own line length is.
    for (int y = 0; y < rgba.height(); ++y)
        picture.insert(picture.end(), rgba.constScanLine(y), rgba.constScanLine(y) + rgba.width() * 4);
    return picture;
}

// Pixels whose colour differs by more than a few levels: antialiased edges
// may differ a little between the two compositors, nothing else.
QString compare(const Picture& shown, const Picture& exported) {
    if (shown.size() != exported.size())
        return QStringLiteral("sizes differ: %1 and %2").arg(shown.size()).arg(exported.size());
    int off = 0;
    int worst = 0;
    for (std::size_t i = 0; i < shown.size(); i += 4) {
        int d = 0;
        // Alpha is left out; a pixel counts by its worst colour channel, so channel differences of
        // 3, 13 and 0 make it 13 and put it over the limit of 12.
        for (std::size_t c = 0; c < 3; ++c)
            d = std::max(d, std::abs(int(shown[i + c]) - int(exported[i + c])));
        worst = std::max(worst, d);
        if (d > 12)
            ++off;
    }
    const int pixels = int(shown.size() / 4);
    // Up to one pixel in a hundred may be off, rounded down: a picture of 1000 pixels passes with
    // 10 and fails with 11.
    if (off > pixels / 100)
        return QStringLiteral("%1 of %2 pixels differ (worst by %3)").arg(off).arg(pixels).arg(worst);
    return {};
}

// The surface chooses the path: with one the frame is drawn on the GPU, between initialize and
// tearDown, and with null neither call is made. If initialize fails the picture stays empty, which
// compare reports as a difference in size.
Picture exportFrame(const TimelineModel& model, double t, QOffscreenSurface* surface) {
    ExportFrameRenderer renderer(model, W, H, surface);
    Picture frame;
    if (surface && !renderer.initialize())
        return frame;
    renderer.startFrame(t);
    renderer.renderFrame(t, frame);
    renderer.endFrame();
    if (surface)
        renderer.tearDown();
    return frame;
}

} // namespace

class TestPreviewExportParityGl : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void exportShowsWhatThePreviewShowed_data();
    void exportShowsWhatThePreviewShowed();

private:
    QTemporaryDir dir;
    Files files;
};

void TestPreviewExportParityGl::initTestCase() {
    QVERIFY(dir.isValid());
    files = makeFiles(dir);
}

void TestPreviewExportParityGl::exportShowsWhatThePreviewShowed_data() {
    addRows();
}

void TestPreviewExportParityGl::exportShowsWhatThePreviewShowed() {
    QFETCH(int, index);
    QFETCH(double, t);
    const TimelineModel model = build(index, files);

    std::vector<std::unique_ptr<VideoDecoder>> decoders;
    const std::map<int, VideoFramePtr> frames = previewFrames(model, t, decoders);
    // Stops here when a clip got no frame, as the layers built below would not show the whole
    // project.
    QCOMPARE(frames.size(), std::size_t(model.clips.size()));
    ClipLayerEvaluator::ImageCache cache;
    const std::vector<RenderLayer> layers = RenderLayerBuilder::build(model, t, frames, {}, cache);
    VideoWidget widget;
    widget.resize(W, H);
    widget.show();
    // The window has to be exposed before the composition is drawn and read back, so the test
    // needs a platform that really shows windows.
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    widget.renderComposition(layers, W, H);
    const Picture shown = rgbaOf(widget.grabFramebuffer());

    const auto surface = ExportGpuCompositor::createSurface();
    const Picture gpu = exportFrame(model, t, surface.get());
    const QString gpuDifference = compare(shown, gpu);
    // The pictures are saved before the checks, so a failing row still leaves its images. The
    // variable names a folder that must already exist, and row 3 at 0.5 gives 3-0.5-gpu.png. The
    // CPU picture is saved even for cases where it is not compared.
    if (qEnvironmentVariableIsSet("PARITY_DUMP")) {
        const QString base = qEnvironmentVariable("PARITY_DUMP") + QString("/%1-%2").arg(index).arg(t);
        QImage(shown.data(), W, H, QImage::Format_RGBA8888).save(base + "-preview.png");
        QImage(gpu.data(), W, H, QImage::Format_RGBA8888).save(base + "-gpu.png");
        const Picture cpu = exportFrame(model, t, nullptr);
        QImage(cpu.data(), W, H, QImage::Format_RGBA8888).save(base + "-cpu.png");
    }
    QVERIFY2(gpuDifference.isEmpty(), qPrintable("GPU frame: " + gpuDifference));
    // The same index picks the project and its entry in the table, which says whether the
    // processor path is held to the preview's picture too.
    if (cases()[std::size_t(index)].cpuDrawsIt) {
        const QString cpuDifference = compare(shown, exportFrame(model, t, nullptr));
        QVERIFY2(cpuDifference.isEmpty(), qPrintable("CPU frame: " + cpuDifference));
    }
}

QTEST_MAIN(TestPreviewExportParityGl)
#include "tst_previewexportparity_gl.moc"
