// Cost of the playback mix: one 4096-frame block with 16 overlapping clips on
// 8 tracks (fades, cross-fades, a keyframed level), against the 85 ms the
// block lasts; the same for four clips that each hold two stored plug-in
// effects; and how fast the source reader delivers such blocks.
#include "model/PrivateTempDir.h"
#include "model/TimelineModel.h"
#include "playback/AudioDecoder.h"
#include "playback/AudioMixer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Twice kTracks, so that the index arithmetic in overlappingProject puts exactly two clips on each
// track: clips 3 and 11 both land on track 3.
constexpr int kClips = 16;
constexpr int kTracks = 8;
// Must exceed what the clips ask for: the last overlapping clip begins 3.75 s into the source and
// lasts 16 s at speed 1.25, and a plug-in clip lasts 30 s.
constexpr double kSourceSeconds = 40.0;

bool makeAacSource(const QString& path) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                            QString("sine=frequency=330:sample_rate=44100:d=%1").arg(kSourceSeconds), "-ac",
                            "2", "-c:a", "aac", "-b:a", "160k", path});
    // waitForFinished is false when ffmpeg could not start or ran longer than two minutes, so the
    // exit code is read only once the process has ended.
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0;
}

// Two clips per track, each overlapping its neighbour by 4 s, all of
// them sounding over the measured span.
TimelineModel overlappingProject(const QString& source) {
    TimelineModel model;
    model.resetForNewProject();
    model.audioTracks = QList<TimelineModel::TrackState>(kTracks);
    const int media = model.addMedia(source, kSourceSeconds);
    for (int i = 0; i < kClips; ++i) {
        Clip clip;
        clip.id = i + 1;
        clip.mediaId = media;
        clip.type = ClipType::Audio;
        clip.track = i % kTracks;
        // The first eight clips cover 0 to 16 s and the other eight 12 to 28 s, so both clips of a
        // track sound from 12 to 16 s. measureMix starts at 12 s for that reason; the two places
        // must change together.
        clip.start = i < kTracks ? 0.0 : 12.0;
        clip.duration = 16.0;
        // Offsets from 0 to 3.75 s keep the clips from all starting at the same point of the one
        // file they share.
        clip.sourceIn = 0.25 * i;
        clip.fadeIn = 0.5;
        clip.fadeOut = 0.5;
        clip.speed = i % 3 == 0 ? 1.25 : 1.0;
        clip.opacity.keyframed = true;
        clip.opacity.keys = {{0.0, 0.2}, {10.0, 0.8}};
        model.clips.append(clip);
    }
    model.finishEdit();
    return model;
}

// Four clips on four tracks, each with two stored VST3 effects and an automation lane.
TimelineModel pluginProject(const QString& source) {
    TimelineModel model;
    model.resetForNewProject();
    model.audioTracks = QList<TimelineModel::TrackState>(4);
    const int media = model.addMedia(source, kSourceSeconds);
    for (int i = 0; i < 4; ++i) {
        Clip clip;
        clip.id = i + 1;
        clip.mediaId = media;
        clip.type = ClipType::Audio;
        clip.track = i;
        // With the start left at its default, 30 s reaches well past the blocks that measureMix
        // times, so no clip drops out halfway.
        clip.duration = 30.0;
        for (int k = 0; k < 2; ++k) {
            ClipEffect effect;
            effect.type = EffectType::Vst3Plugin;
            effect.vst3Path = QString("/usr/lib/vst3/effect%1.vst3").arg(k);
            effect.vst3State = QByteArray(256, char(k));
            // Paths and state bytes count the effects from 0, parameter names from 1: the second
            // effect has effect1.vst3 and VST_2_Gain.
            effect.customParams.insert(QString("VST_%1_Gain").arg(k + 1), AnimatableProperty(0.5));
            clip.effects.append(effect);
        }
        model.clips.append(clip);
    }
    model.finishEdit();
    return model;
}

// Each call makes its own engine, so readers opened for one project cannot speed up the next. The
// engine is given a pointer to the model, which must outlive it; the temporary projects that main
// passes live until this call returns.
void measureMix(const QString& label, const TimelineModel& model) {
    AudioDecoder engine;
    engine.updateTimeline(&model);
    // Two samples per frame, 8192 for a 4096-frame block. mixBlock gets only the bare pointer, so
    // the size has to be right here.
    std::vector<std::int16_t> out(std::size_t(AudioDecoder::kBlockFrames) * 2);
    // The first block of each clip opens its reader: measured apart.
    const std::int64_t overlapStart = AudioMixer::secondsToSamples(12.0);
    QElapsedTimer first;
    first.start();
    engine.mixBlock(overlapStart, out.data());
    const double firstMs = double(first.nsecsElapsed()) / 1e6;

    // With the untimed-in-the-mean first block, 41 blocks of 4096 frames last about 3.5 s and end
    // near 15.5 s. At most 46 whole blocks fit into the 4 s overlap.
    const int blocks = 40; // within the 4 s where both clips of each track sound
    std::vector<double> costs;
    // Starts at 1 because block 0 was mixed above; the positions follow on without a gap, as in
    // playback.
    for (int b = 1; b <= blocks; ++b) {
        QElapsedTimer one;
        one.start();
        engine.mixBlock(overlapStart + std::int64_t(b) * AudioDecoder::kBlockFrames, out.data());
        costs.push_back(double(one.nsecsElapsed()) / 1e6);
    }
    // Sorted for the figures printed below: of 40 costs, index 20 is the upper of the two middle
    // values and the last is the worst.
    std::sort(costs.begin(), costs.end());
    double total = 0.0;
    for (double c : costs)
        total += c;
    // The time budget: 4096 frames at 48000 per second last 85.3 ms, and a mix that costs more
    // cannot keep up with playback.
    const double blockMs = 1000.0 * AudioDecoder::kBlockFrames / 48000.0;
    std::printf("mix of one %d-frame block, %s: mean %.2f ms, median %.2f ms, "
                "worst %.2f ms (block lasts %.1f ms; first block with reader opens %.1f ms)\n",
                AudioDecoder::kBlockFrames, qPrintable(label), total / double(costs.size()),
                costs[costs.size() / 2], costs.back(), blockMs, firstMs);
}

// Opening the file stays outside the timed span, so the result is the reading speed alone.
void measureSequentialRead(const QString& source) {
    AudioMixer reader;
    if (!reader.open(source.toStdString())) {
        std::printf("the reader could not open the source\n");
        return;
    }
    const std::int64_t total = AudioMixer::secondsToSamples(kSourceSeconds - 1.0);
    QElapsedTimer clock;
    clock.start();
    // Each request is four frames longer than the step, so neighbouring requests overlap by four
    // frames. The limit leaves the last second of the source unread.
    for (std::int64_t pos = 0; pos + AudioDecoder::kBlockFrames <= total; pos += AudioDecoder::kBlockFrames)
        reader.getAudioSamples(pos, AudioDecoder::kBlockFrames + 4);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const double audioSeconds = double(total) / 48000.0;
    std::printf("sequential read of 44.1 kHz AAC in 4096-frame blocks: %.1f s in %.3f s, %.0fx real time\n",
                audioSeconds, seconds, audioSeconds / seconds);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(PrivateTempDir::filePath("bench-audio-mix-XXXXXX"));
    const QString source = dir.filePath("source.m4a");
    // The folder is checked first, so ffmpeg does not run without a place to write. It is removed
    // when dir goes out of scope, after the last measurement.
    if (!dir.isValid() || !makeAacSource(source)) {
        std::printf("could not make the source file\n");
        return 1;
    }
    measureMix(QString("%1 overlapping clips on %2 tracks").arg(kClips).arg(kTracks), overlappingProject(source));
    measureMix("4 clips with 2 stored plug-in effects each", pluginProject(source));
    measureSequentialRead(source);
    return 0;
}
