/*
 * Runs a whole export on its own thread, from a copy of the project to a finished output file.
 * runJob() checks the project and the target, opens the encoder and starts a pipeline whose worker
 * makes pictures and sound, while this thread encodes them frame by frame. The sound left at the
 * end comes last, from the pipeline's tail. Cancelling sets a flag that the encoding loop reads
 * between frames, and run() turns the outcome or an exception into one finished signal.
 */
#include "export/Exporter.h"

#include "export/Encoder.h"
#include "export/ExportAudioMix.h"
#include "export/ExportFramePipeline.h"
#include "export/ExportFrameRenderer.h"
#include "export/ExportGpuCompositor.h"

#include <QFileInfo>
#include <QOffscreenSurface>

#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

namespace {

constexpr int exportSampleRate = ExportAudioMix::sampleRate;

bool pathEndsWith(const QString& path, const char* suffix) {
    return path.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

// The file a path names, with links and relative parts resolved where the file exists.
QString resolvedFile(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

void sayError(const QString& line) {
    std::fputs(qPrintable(QStringLiteral("[Exporter] ") + line + QLatin1Char('\n')), stderr);
    std::fflush(stderr);
}

} // namespace

Exporter::Exporter(TimelineModel* projectModel, const QString& path, int w, int h, double frameRate,
                   int bitrate, QObject* parent)
    : QThread(parent), model(projectModel), outputPath(path), width(w), height(h), fps(frameRate),
      videoBitrate(bitrate) {
    // Qt containers share their data with atomic counts and copy on write,
    // so this copy stays unchanged whatever the GUI thread does to its own.
    if (model)
        project = *model;
    // Offscreen surfaces can only be made on the GUI thread.
    if (!pathEndsWith(outputPath, ".mp3"))
        surface = ExportGpuCompositor::createSurface();
}

// The thread uses members of this object, so it has to end before they are destroyed.
Exporter::~Exporter() {
    cancel();
    wait();
}

// Rounds down to an even number: 1081 becomes 1080.
int Exporter::evenSize(int size) {
    return size - size % 2;
}

// Rounds to whole frames per second, so 29.97 becomes 30 and 23.976 becomes 24. NaN, infinity and
// results below 1 fall back to 30.
int Exporter::integerFrameRate(double value) {
    const long rounded = std::isfinite(value) ? std::lround(value) : 0;
    return rounded < 1 ? 30 : int(rounded);
}

// A part of a frame at the end gets a whole one: 25 frames per second for 2.02 seconds is 50.5,
// which gives 51.
std::int64_t Exporter::frameCount(int frameRate, double duration) {
    return std::int64_t(std::ceil(double(frameRate) * duration));
}

double Exporter::timelineDuration(const TimelineModel& project) {
    double duration = 0.0;
    for (const Clip& clip : project.clips)
        duration = std::max(duration, clip.end());
    return duration;
}

bool Exporter::isSameFile(const QString& a, const QString& b) {
    return resolvedFile(a) == resolvedFile(b);
}

// Compares resolved files, so a link or a relative path to a source, proxy or optical flow file is
// recognised too.
bool Exporter::overwritesMedia(const TimelineModel& project, const QString& path) {
    const QString target = resolvedFile(path);
    for (const MediaSource& media : project.media) {
        if (media.isGenerated())
            continue;
        for (const QString& used : {media.path, media.proxyPath}) {
            if (!used.isEmpty() && resolvedFile(used) == target)
                return true;
        }
    }
    for (const Clip& clip : project.clips) {
        if (!clip.opticalFlowPath.isEmpty() && resolvedFile(clip.opticalFlowPath) == target)
            return true;
    }
    return false;
}

// A frame being made or encoded is still completed; the loop in runJob() sees the flag before it
// asks for another.
void Exporter::cancel() {
    cancelled = true;
}

void Exporter::storeDuration(double duration) {
    project.duration = duration;
    // The project belongs to the GUI thread: the value is written there.
    TimelineModel* target = model;
    // Queued with this object as context, the write runs in the event loop of the thread the
    // exporter lives in, and is dropped if the exporter is destroyed first.
    if (target)
        QMetaObject::invokeMethod(
            this, [target, duration] { target->duration = duration; }, Qt::QueuedConnection);
}

void Exporter::run() {
    std::fputs("[Exporter] Thread Started (Sync Pipeline Mode)\n", stdout);
    std::fflush(stdout);
    bool success = false;
    // An exception must not leave run(), and listeners need the finished signal after a failure as
    // well.
    try {
        success = runJob();
    } catch (const std::exception& e) {
        sayError(QStringLiteral("Exception: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        sayError(QStringLiteral("Exception: unknown exception"));
    }
    emit finished(success);
}

bool Exporter::runJob() {
    if (project.clips.isEmpty()) {
        storeDuration(0.0);
        return false;
    }
    const double duration = timelineDuration(project);
    storeDuration(duration);
    if (duration <= 0.001)
        return false;

    const int W = evenSize(width);
    const int H = evenSize(height);
    const int F = integerFrameRate(fps);
    const bool isGif = pathEndsWith(outputPath, ".gif");
    const bool isMp3 = pathEndsWith(outputPath, ".mp3");
    // Checked before the encoder is given the path, while the media file is still untouched.
    if (overwritesMedia(project, outputPath)) {
        sayError(QStringLiteral("Refusing to overwrite a media file of the project: ") + outputPath);
        return false;
    }

    // Declared first, so it is destroyed after everything that feeds it.
    Encoder encoder;
    if (!encoder.init(outputPath, W, H, F, exportSampleRate, videoBitrate)) {
        sayError(QStringLiteral("Failed to init encoder!"));
        return false;
    }

    // Frames are made on a worker (decoding, composition, the sound mix)
    // while this thread converts and encodes the one before; the renderer
    // and its OpenGL context live and die on that worker.
    const std::int64_t frames = frameCount(F, duration);
    std::unique_ptr<ExportFrameRenderer> renderer;
    std::unique_ptr<ExportAudioMix> audio;
    ExportFramePipeline::Slot* filling = nullptr;
    // Declared after the objects its stages capture by reference: if this thread throws, the
    // pipeline's destructor stops and joins the worker while they still exist.
    ExportFramePipeline pipeline;
    ExportFramePipeline::Stages stages;
    stages.begin = [&] {
        renderer = std::make_unique<ExportFrameRenderer>(project, W, H, isMp3 ? nullptr : surface.get());
        renderer->setFastestCompositor(true);
        audio = std::make_unique<ExportAudioMix>(
            project, renderer->assembler(), F, encoder.audioFrameSize(),
            [&filling](const std::uint8_t* bytes, int count, std::int64_t pts) {
                filling->addAudio(bytes, count, pts);
            });
        if (!isMp3)
            renderer->initialize();
    };
    stages.produce = [&](std::int64_t i, ExportFramePipeline::Slot& slot) {
        // The sound callback appends to whatever filling points at, so it must be set before any
        // mixing.
        filling = &slot;
        // Taken from the index rather than summed up, so rounding does not build up: frame 45 at
        // 30 per second is at 1.5.
        const double t = double(i) / F;
        renderer->startFrame(t);
        if (!isMp3)
            renderer->renderFrame(t, slot.picture);
        if (!isGif)
            audio->mixFrameAudio(i);
        renderer->endFrame();
    };
    stages.end = [&](ExportFramePipeline::Slot& tail) {
        filling = &tail;
        if (!isGif && frames > 0 && audio)
            audio->flushAudio();
        if (renderer && renderer->usesGpu())
            renderer->tearDown();
        // The mix was built on the renderer's assembler, so it goes first.
        audio.reset();
        renderer.reset();
    };
    pipeline.start(frames, std::move(stages));

    const auto encodeAudioOf = [&encoder](const ExportFramePipeline::Slot& slot) {
        // Only the first audioChunks entries belong to this frame; later ones may hold sound from
        // an earlier use of the slot.
        for (int c = 0; c < slot.audioChunks; ++c) {
            const ExportFramePipeline::AudioChunk& chunk = slot.audio[std::size_t(c)];
            encoder.encodeAudio(chunk.bytes.data(), int(chunk.bytes.size()), chunk.pts);
        }
    };
    while (!cancelled) {
        ExportFramePipeline::Slot* slot = pipeline.next();
        if (!slot)
            break;
        if (!isMp3)
            encoder.encodeVideoFrame(slot->picture.data(), W * 4, slot->index);
        encodeAudioOf(*slot);
        // Copied before release(), after which the worker may refill the slot.
        const std::int64_t i = slot->index;
        pipeline.release(slot);
        emit progressChanged(int(float(i) / float(frames) * 100.0f));
    }
    // The worker may be waiting for a free slot that no one will give back, so join() alone could
    // block forever.
    if (cancelled)
        pipeline.stop();
    // From here on the worker has ended, so the tail can be read without a lock.
    pipeline.join();

    emit progressChanged(100);
    encodeAudioOf(pipeline.tail());
    // finish() is called after a cancel as well, but the job then still reports failure.
    const bool written = encoder.finish();
    return written && !cancelled;
}
