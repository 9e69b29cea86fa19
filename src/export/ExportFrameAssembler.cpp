#include "export/ExportFrameAssembler.h"

#include "export/RenderPipeline.h"
#include "model/TimeMapping.h"
#include "model/TimelineModel.h"
#include "playback/AudioMixer.h"
#include "playback/VSTHost.h"
#include "viewer/RenderEffect.h"
#include "viewer/ShaderParameters.h"

namespace {

// Decoders stay open this long around a clip's visible span.
constexpr double keepOpenMargin = 0.1;

bool poolsItsDecoder(const Clip* clip) {
    return clip && !TimeMapping::playsOpticalFlow(*clip) && clip->mediaId != -1;
}

double sourceTimeOf(const Clip& clip, double t) {
    return TimeMapping::playsOpticalFlow(clip) ? TimeMapping::opticalFlowTimeAt(clip, t)
                                               : TimeMapping::sourceTimeAt(clip, t);
}

ExportMask exportMaskOf(const ClipLayerEvaluator::CanvasMask& m) {
    return {m.type, m.inverted, m.centerX, m.centerY, m.width, m.height, m.rotation, m.feather};
}

template <typename Pipeline>
void releaseInactive(std::map<int, std::unique_ptr<Pipeline>>& perClip,
                     std::map<int, std::vector<std::unique_ptr<Pipeline>>>& pool, const std::set<int>& active,
                     const TimelineModel& model, bool (*pools)(const Clip*)) {
    for (auto it = perClip.begin(); it != perClip.end();) {
        if (active.count(it->first)) {
            ++it;
            continue;
        }
        const Clip* clip = model.findClip(it->first);
        if (pools(clip))
            pool[clip->mediaId].push_back(std::move(it->second));
        it = perClip.erase(it);
    }
}

bool readerIsPooled(const Clip* clip) {
    return clip && clip->mediaId != -1;
}

} // namespace

ExportFrameAssembler::ExportFrameAssembler(const TimelineModel& project, int w, int h)
    : model(project), width(w), height(h) {}

ExportFrameAssembler::~ExportFrameAssembler() = default;

std::size_t ExportFrameAssembler::pooledDecoderCount() const {
    std::size_t count = 0;
    for (const auto& [mediaId, decoders] : pipelinePool)
        count += decoders.size();
    return count;
}

void ExportFrameAssembler::startFrame(double t) {
    for (const Clip& clip : model.clips) {
        if (clip.isVideo()) {
            // Transitions widen the span a clip is drawn over.
            const ClipLayerEvaluator::Range range = ClipLayerEvaluator::activeRange(model, clip);
            if (range.begin - keepOpenMargin <= t && t <= range.end + keepOpenMargin)
                activeVideo.insert(clip.id);
        } else if (clip.start - keepOpenMargin <= t && t <= clip.end() + keepOpenMargin) {
            activeAudio.insert(clip.id);
        }
    }
    releaseInactiveClips();
}

void ExportFrameAssembler::releaseInactiveClips() {
    releaseInactive(clipPipelines, pipelinePool, activeVideo, model, &poolsItsDecoder);
    std::erase_if(clipFrames, [this](const auto& entry) { return !activeVideo.count(entry.first); });
    releaseInactive(audioReaders, readerPool, activeAudio, model, &readerIsPooled);
    std::erase_if(pluginChains, [this](const auto& entry) { return !activeAudio.count(entry.first); });
}

void ExportFrameAssembler::endFrame() {
    activeVideo.clear();
    activeAudio.clear();
}

RenderPipeline* ExportFrameAssembler::decoderFor(const Clip& clip) {
    auto own = clipPipelines.find(clip.id);
    if (own != clipPipelines.end())
        return own->second.get();
    const bool opticalFlow = TimeMapping::playsOpticalFlow(clip);
    if (!opticalFlow) {
        auto pooled = pipelinePool.find(clip.mediaId);
        if (pooled != pipelinePool.end() && !pooled->second.empty()) {
            auto decoder = std::move(pooled->second.back());
            pooled->second.pop_back();
            return (clipPipelines[clip.id] = std::move(decoder)).get();
        }
    }
    QString path;
    if (opticalFlow) {
        path = clip.opticalFlowPath;
    } else if (const MediaSource* media = model.findMedia(clip.mediaId)) {
        path = media->path;
    }
    auto decoder = std::make_unique<RenderPipeline>();
    // A decoder that fails to open stays and yields no pictures.
    decoder->open(path, clip.isImage, false, clip.duration);
    ++decodersOpened;
    return (clipPipelines[clip.id] = std::move(decoder)).get();
}

std::vector<RenderCmd> ExportFrameAssembler::layersAt(double t) {
    std::vector<RenderCmd> layers;
    for (int track = 0; track < model.videoTracks.size(); ++track) {
        if (model.trackState(ClipType::Video, track).hidden)
            continue;
        const std::vector<const Clip*> clips = ClipLayerEvaluator::visibleClipsOfTrack(model, track, t);
        for (std::size_t k = 0; k < clips.size(); ++k) {
            const Clip* prev = k > 0 ? clips[k - 1] : nullptr;
            const Clip* next = k + 1 < clips.size() ? clips[k + 1] : nullptr;
            RenderCmd layer;
            if (layerOf(*clips[k], prev, next, t, layer))
                layers.push_back(std::move(layer));
        }
    }
    return layers;
}

bool ExportFrameAssembler::layerOf(const Clip& clip, const Clip* prev, const Clip* next, double t,
                                   RenderCmd& layer) {
    const double local = t - clip.start;
    RenderPipeline* decoder = decoderFor(clip);
    std::vector<std::uint8_t>& picture = clipFrames[clip.id];
    int stride = 0;
    // A failed fetch keeps the clip's previous picture.
    decoder->getFrame(sourceTimeOf(clip, t), picture, width, height, stride);
    if (picture.size() < std::size_t(width) * std::size_t(height) * 4)
        return false;

    const float opacity = ClipLayerEvaluator::opacityAt(model, clip, prev, next, local);
    if (!(opacity > 0.001f))
        return false;

    const ClipLayerEvaluator::Placement placement = ClipLayerEvaluator::placementAt(clip, local);
    layer.clipId = clip.id;
    layer.width = width;
    layer.height = height;
    layer.pixels = picture.data();
    layer.opacity = opacity;
    layer.originX = width / 2.0;
    layer.originY = height / 2.0;
    layer.rotation = placement.rotation;
    layer.scaleX = placement.scaleX;
    layer.scaleY = placement.scaleY;
    layer.posX = placement.posX;
    layer.posY = placement.posY;
    layer.trackX = float(placement.trackX);
    layer.trackY = float(placement.trackY);
    layer.trackScale = float(placement.trackScale);
    layer.trackRotation = float(placement.trackRotation);
    layer.trackMode = placement.trackMode;
    layer.hasCornerPin = placement.hasCornerPin;
    std::copy(std::begin(placement.cornerPin), std::end(placement.cornerPin), layer.cornerPin);

    addEffects(clip, t, local, layer);
    for (const ClipMask& mask : clip.masks)
        layer.masks.push_back(exportMaskOf(ClipLayerEvaluator::maskOnCanvas(
            mask, local, placement, placement.trackScale, double(width), double(height))));
    return true;
}

void ExportFrameAssembler::addEffects(const Clip& clip, double t, double local, RenderCmd& layer) {
    std::unique_ptr<ClipLayerEvaluator::AudioValues> audio; // once per layer, on first need
    for (const ClipEffect& effect : clip.effects) {
        if (!effect.enabled || effect.type == EffectType::CornerPin)
            continue;
        RenderEffectExport record;
        record.type = effect.type;
        switch (effect.type) {
        case EffectType::ChromaKey:
            record.ckColor[0] = float(effect.chromaR.getValue(local));
            record.ckColor[1] = float(effect.chromaG.getValue(local));
            record.ckColor[2] = float(effect.chromaB.getValue(local));
            record.ckSimilarity = float(effect.similarity.getValue(local));
            record.ckSmoothness = float(effect.smoothness.getValue(local));
            record.ckSpill = float(effect.spill.getValue(local));
            break;
        case EffectType::Blur:
            record.blurRadius = float(effect.blurRadius.getValue(local));
            break;
        case EffectType::Pixelate:
            record.pixelSize = float(effect.pixelSize.getValue(local));
            break;
        case EffectType::CustomShader:
            if (!effect.shaderPath.isEmpty())
                record = customShaderRecord(effect, t, local, audio);
            break;
        case EffectType::NativeVideoPlugin:
            // Without a plug-in it passes as a warp of amount 0: unchanged.
            if (!effect.nativePath.isEmpty()) {
                record.type = RenderEffect::NativePlugin;
                record.pluginPath = effect.nativePath;
                record.iTime = float(t);
            } else {
                record.type = RenderEffect::Warp;
            }
            break;
        case EffectType::Warp:
            record.type = RenderEffect::Warp;
            record.warpStyle = effect.warpStyle;
            record.warpAmount = float(effect.warpAmount.getValue(local));
            break;
        default:
            break;
        }
        layer.effects.push_back(std::move(record));
    }
}

RenderEffectExport
ExportFrameAssembler::customShaderRecord(const ClipEffect& effect, double t, double local,
                                         std::unique_ptr<ClipLayerEvaluator::AudioValues>& audio) {
    RenderEffectExport record;
    record.type = RenderEffect::CustomShader;
    record.shaderPath = effect.shaderPath;
    record.iTime = float(t);
    if (!audio)
        audio =
            std::make_unique<ClipLayerEvaluator::AudioValues>(ClipLayerEvaluator::audioValuesAt(model, t));
    std::copy(std::begin(audio->bands), std::end(audio->bands), record.iAudio);
    record.iAudioSpectrum = audio->spectrum;
    // Only declared parameters reach the shader; the clip's value wins over the default.
    for (const ShaderParameters::Declared& declared : ShaderParameters::declaredIn(effect.shaderPath)) {
        auto own = effect.customParams.find(declared.name);
        record.params[declared.name] =
            float(own != effect.customParams.end() ? own->getValue(local) : declared.defaultValue);
    }
    for (auto it = effect.imageParams.begin(); it != effect.imageParams.end(); ++it) {
        if (auto image = ClipLayerEvaluator::shaderImage(model, it.value(), imageCache))
            record.textures[it.key()] = std::move(image);
    }
    return record;
}
