/*
 * Each small timeline is written to MP4 twice, and the two files are compared decoded picture by
 * decoded picture, byte for byte. One file comes from a plain loop over the frame assembler, the
 * processor compositor and the encoder. The other comes from the Exporter, which is started and
 * then waited for through its finished signal. Both take the same size, frame rate and bit rate,
 * so a difference points to how the frames were made. The model must be complete before either
 * side reads it.
 */
#include "ExportProjectFixture.h"
#include "ExportedFile.h"
#include "export/Encoder.h"
#include "export/ExportAudioMix.h"
#include "export/ExportCpuCompositor.h"
#include "export/ExportFrameAssembler.h"
#include "export/Exporter.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using namespace ExportProjectFixture;

// The export job must write exactly the pictures that composing every frame
// on its own, one after the other, gives: however the job overlaps, reuses or
// skips work, no decoded frame may differ.
namespace {

constexpr int Mbit15 = 15000000;
constexpr int Width = 320;
constexpr int Height = 64;
constexpr int Fps = 30;

// The returned reference is the clip inside the model. Callers finish changing it before they add
// the next clip, so it need not survive a growing clip list.
Clip& addCodeClip(TimelineModel& model, double start, double duration, int track = 0) {
    Clip& clip = addClip(model, TestSupport::mediaPath("code10.mp4"), start, duration, track, false);
    clip.type = ClipType::Video;
    return clip;
}

// The frames composed one by one on the processor and encoded in order: the
// plain form of the export, without any of its shortcuts.
bool writeReference(const TimelineModel& model, const QString& path) {
    const double duration = Exporter::timelineDuration(model);
    Encoder encoder;
    if (!encoder.init(path, Width, Height, Fps, ExportAudioMix::sampleRate, Mbit15))
        return false;
    ExportFrameAssembler frames(model, Width, Height);
    // Four bytes a pixel with no padding: 320 × 64 × 4 = 81920 bytes, reused for every frame.
    std::vector<std::uint8_t> picture(std::size_t(Width) * Height * 4);
    const std::int64_t count = Exporter::frameCount(Fps, duration);
    for (std::int64_t i = 0; i < count; ++i) {
        // Time is worked out from the index rather than summed, so rounding errors do not build
        // up: frame 45 falls on exactly 1.5, the cut in the last row.
        const double t = double(i) / Fps;
        frames.startFrame(t);
        // Where no layer is active nothing is composed, so without this clear a gap would encode
        // the picture of the frame before it.
        std::fill(picture.begin(), picture.end(), 0);
        const std::vector<RenderCmd> layers = frames.layersAt(t);
        if (!layers.empty())
            ExportCpuCompositor::compose(layers, Width, Height, picture.data());
        if (!encoder.encodeVideoFrame(picture.data(), Width * 4, i))
            return false;
        frames.endFrame();
    }
    return encoder.finish();
}

bool runExport(TimelineModel& model, const QString& path) {
    Exporter exporter(&model, path, Width, Height, Fps, Mbit15);
    // The spy has to listen before the start, or an early signal would be lost.
    QSignalSpy finished(&exporter, &Exporter::finished);
    exporter.start();
    // The count covers a signal that was recorded before the two-minute wait began to listen.
    const bool ended = finished.wait(120000) || finished.count() == 1;
    // The exporter is a local object, so its work has to be over before the return destroys it.
    exporter.wait();
    return ended && finished.count() == 1 && finished.first().first().toBool();
}

// Every decoded picture of the file's video, as planar 4:2:0 bytes.
QList<QByteArray> decodedPictures(const QString& path) {
    const QByteArray all = ExportedFile::runTool(
        "ffmpeg", {"-v", "error", "-i", path, "-map", "0:v", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
    // A full-size luma plane and two quarter-size colour planes: 20480 + 5120 + 5120 = 30720
    // bytes. A cut-off picture at the end of the output is dropped by the loop below.
    const int pictureBytes = Width * Height * 3 / 2;
    QList<QByteArray> pictures;
    for (int offset = 0; offset + pictureBytes <= all.size(); offset += pictureBytes)
        pictures.append(all.mid(offset, pictureBytes));
    return pictures;
}

} // namespace

class TestExportIdentity : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void exportEqualsFramesComposedOneByOne_data();
    void exportEqualsFramesComposedOneByOne();

private:
    QTemporaryDir dir;
};

void TestExportIdentity::initTestCase() {
    QVERIFY(dir.isValid());
}

void TestExportIdentity::exportEqualsFramesComposedOneByOne_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("one opaque clip filling the frame") << 0;
    QTest::newRow("clip moved, scaled and half transparent over a colour") << 1;
    QTest::newRow("fades and a gap of black") << 2;
    QTest::newRow("cut between two parts of the media") << 3;
}

void TestExportIdentity::exportEqualsFramesComposedOneByOne() {
    QFETCH(int, kind);
    TimelineModel model = project(2);
    switch (kind) {
    case 0:
        addCodeClip(model, 0.0, 4.0);
        break;
    case 1: {
        addColourClip(model, Qt::darkCyan, 0.0, 3.0, 0);
        Clip& clip = addCodeClip(model, 0.0, 3.0, 1);
        clip.posX = AnimatableProperty(20.0);
        clip.scaleX = AnimatableProperty(0.7);
        clip.opacity = AnimatableProperty(0.5);
        break;
    }
    case 2: {
        // The clips cover 0 to 1.5 and 2.0 to 3.5, which leaves frames 45 to 59 without a layer.
        Clip& first = addCodeClip(model, 0.0, 1.5);
        first.fadeIn = 0.5;
        Clip& second = addCodeClip(model, 2.0, 1.5);
        second.sourceIn = 5.0;
        second.fadeOut = 0.5;
        break;
    }
    default: {
        addCodeClip(model, 0.0, 1.5);
        Clip& second = addCodeClip(model, 1.5, 1.5);
        // The second clip begins right where the first ends but at 7.0 in the same media, so the
        // picture jumps with no gap between.
        second.sourceIn = 7.0;
        break;
    }
    }
    model.finishEdit();

    const QString reference = dir.filePath(QString("reference_%1.mp4").arg(kind));
    const QString exported = dir.filePath(QString("exported_%1.mp4").arg(kind));
    QVERIFY(writeReference(model, reference));
    QVERIFY(runExport(model, exported));

    const QList<QByteArray> expected = decodedPictures(reference);
    const QList<QByteArray> actual = decodedPictures(exported);
    // The reference is held against the computed count first, since two decodes that both came out
    // empty would otherwise agree. Equal sizes also keep the indexing below in range.
    QCOMPARE(expected.size(), int(Exporter::frameCount(Fps, Exporter::timelineDuration(model))));
    QCOMPARE(actual.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        if (actual[i] != expected[i])
            QFAIL(qPrintable(QString("decoded frame %1 differs").arg(i)));
}

QTEST_MAIN(TestExportIdentity)
#include "tst_exportidentity_gl.moc"
