#pragma once

#include "export/RenderCmd.h"
#include "playback/AudioPluginChain.h"
#include "viewer/ClipLayerEvaluator.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

class AudioMixer;
class RenderPipeline;
struct Clip;
struct TimelineModel;

// Turns the project at one export frame time into the layers to compose,
// bottom first, and keeps each clip's render decoder and picture buffer
// alive while the clip is near the frame time. Decoders of clips that leave
// are pooled per media for the next clip of that media. Export thread only.
class ExportFrameAssembler {
public:
    ExportFrameAssembler(const TimelineModel& model, int width, int height);
    ~ExportFrameAssembler();
    ExportFrameAssembler(const ExportFrameAssembler&) = delete;
    ExportFrameAssembler& operator=(const ExportFrameAssembler&) = delete;

    // First step of every frame: the clips near t become the active sets,
    // and what belongs to clips outside them is released or pooled.
    void startFrame(double t);
    // The frame's layers in drawing order; their pictures stay valid until
    // the next startFrame.
    std::vector<RenderCmd> layersAt(double t);
    // Last step of every frame.
    void endFrame();

    const std::set<int>& activeVideoClips() const { return activeVideo; }
    const std::set<int>& activeAudioClips() const { return activeAudio; }

    // The audio mix's per-clip readers, idle readers by media and plug-in
    // chains by clip; acquired by the mix, released here.
    std::map<int, std::unique_ptr<AudioMixer>>& clipAudioReaders() { return audioReaders; }
    std::map<int, std::vector<std::unique_ptr<AudioMixer>>>& audioReaderPool() { return readerPool; }
    std::map<int, AudioPluginChain>& clipPluginChains() { return pluginChains; }

    int openedDecoderCount() const { return decodersOpened; }
    std::size_t pooledDecoderCount() const;

private:
    void releaseInactiveClips();
    RenderPipeline* decoderFor(const Clip& clip);
    bool layerOf(const ClipLayerEvaluator::VisibleClip& visible, double t, RenderCmd& layer);

    const TimelineModel& model;
    int width;
    int height;
    std::set<int> activeVideo;
    std::set<int> activeAudio;
    std::map<int, std::unique_ptr<RenderPipeline>> clipPipelines;
    std::map<int, std::vector<std::unique_ptr<RenderPipeline>>> pipelinePool;
    std::map<int, std::vector<std::uint8_t>> clipFrames;
    ClipLayerEvaluator::ImageCache imageCache;
    std::map<int, std::unique_ptr<AudioMixer>> audioReaders;
    std::map<int, std::vector<std::unique_ptr<AudioMixer>>> readerPool;
    std::map<int, AudioPluginChain> pluginChains;
    int decodersOpened = 0;
};
