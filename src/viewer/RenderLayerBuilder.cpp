#include "viewer/RenderLayerBuilder.h"

#include "model/TimelineModel.h"

#include <algorithm>
#include <optional>

namespace {

constexpr float smallestOpacity = 0.001f;

bool onShownVideoTrack(const TimelineModel& model, const Clip& clip) {
    return clip.isVideo() && !model.trackState(ClipType::Video, clip.track).hidden;
}

VideoFramePtr frameOf(const Clip& clip, const std::map<int, VideoFramePtr>& lastFrames,
                      const RenderLayerBuilder::HeldFrame& held) {
    if (held.gestureUnderWay && held.clipId == clip.id && held.frame)
        return held.frame;
    auto found = lastFrames.find(clip.id);
    return found == lastFrames.end() ? nullptr : found->second;
}

RenderMaskState maskStateOf(const ClipLayerEvaluator::CanvasMask& mask) {
    RenderMaskState state;
    state.type = mask.type;
    state.inverted = mask.inverted;
    state.center[0] = float(mask.centerX);
    state.center[1] = float(mask.centerY);
    state.size[0] = float(mask.width);
    state.size[1] = float(mask.height);
    state.rotation = float(mask.rotation);
    state.feather = float(mask.feather);
    return state;
}

void place(RenderLayer& layer, const ClipLayerEvaluator::Placement& p) {
    layer.posX = float(p.posX);
    layer.posY = float(p.posY);
    layer.scaleX = float(p.scaleX);
    layer.scaleY = float(p.scaleY);
    layer.rotation = float(p.rotation);
    layer.trackX = float(p.trackX);
    layer.trackY = float(p.trackY);
    layer.trackScale = float(p.trackScale);
    layer.trackRotation = float(p.trackRotation);
    layer.trackMode = p.trackMode;
    layer.hasCornerPin = p.hasCornerPin;
    for (int i = 0; i < 8; ++i)
        layer.cornerPin[i] = float(p.cornerPin[i]);
}

} // namespace

std::vector<const Clip*> RenderLayerBuilder::activeClips(const TimelineModel& model, double t) {
    std::vector<const Clip*> active;
    for (int track = 0; track < model.videoTracks.size(); ++track) {
        if (model.trackState(ClipType::Video, track).hidden)
            continue;
        for (const Clip& clip : model.clips) {
            if (!clip.isVideo() || clip.track != track)
                continue;
            const ClipLayerEvaluator::Range range = ClipLayerEvaluator::activeRange(model, clip);
            if (range.begin <= t && t < range.end)
                active.push_back(&clip);
        }
    }
    return active;
}

std::set<int> RenderLayerBuilder::activeClipIds(const TimelineModel& model, double t) {
    std::set<int> ids;
    for (const Clip* clip : activeClips(model, t))
        ids.insert(clip->id);
    return ids;
}

bool RenderLayerBuilder::somethingVisible(const TimelineModel& model, double t) {
    return std::any_of(model.clips.begin(), model.clips.end(), [&](const Clip& clip) {
        return onShownVideoTrack(model, clip) && clip.start <= t && t < clip.end();
    });
}

std::vector<RenderLayer> RenderLayerBuilder::build(const TimelineModel& model, double playhead,
                                                   const std::map<int, VideoFramePtr>& lastFrames,
                                                   const HeldFrame& held,
                                                   ClipLayerEvaluator::ImageCache& imageCache) {
    std::vector<RenderLayer> layers;
    for (int track = 0; track < model.videoTracks.size(); ++track) {
        if (model.trackState(ClipType::Video, track).hidden)
            continue;
        const std::vector<const Clip*> clips =
            ClipLayerEvaluator::visibleClipsOfTrack(model, track, playhead);
        for (std::size_t k = 0; k < clips.size(); ++k) {
            const Clip* prev = k > 0 ? clips[k - 1] : nullptr;
            const Clip* next = k + 1 < clips.size() ? clips[k + 1] : nullptr;
            RenderLayer layer;
            if (layerOf(model, *clips[k], prev, next, playhead, frameOf(*clips[k], lastFrames, held),
                        imageCache, layer))
                layers.push_back(std::move(layer));
        }
    }
    return layers;
}

bool RenderLayerBuilder::layerOf(const TimelineModel& model, const Clip& clip, const Clip* prev,
                                 const Clip* next, double playhead, const VideoFramePtr& frame,
                                 ClipLayerEvaluator::ImageCache& imageCache, RenderLayer& layer) {
    if (!frame || !frame->valid || frame->byteSize() == 0)
        return false;
    const double local = playhead - clip.start;
    const float opacity = ClipLayerEvaluator::opacityAt(model, clip, prev, next, local);
    if (!(opacity >= smallestOpacity))
        return false;

    layer.frame = frame;
    layer.opacity = opacity;
    const ClipLayerEvaluator::Placement placement = ClipLayerEvaluator::placementAt(clip, local);
    place(layer, placement);
    const double maskScale = ClipLayerEvaluator::maskScaleAt(clip, local);
    for (const ClipMask& mask : clip.masks)
        layer.masks.push_back(maskStateOf(ClipLayerEvaluator::maskOnCanvas(
            mask, local, placement, maskScale, model.projectSettings.width, model.projectSettings.height)));
    addEffects(model, clip, playhead, local, imageCache, layer);
    return true;
}

void RenderLayerBuilder::addEffects(const TimelineModel& model, const Clip& clip, double playhead,
                                    double local, ClipLayerEvaluator::ImageCache& imageCache,
                                    RenderLayer& layer) {
    std::optional<ClipLayerEvaluator::AudioValues> audio; // once per layer, on first need
    for (const ClipEffect& effect : clip.effects) {
        if (!effect.enabled || effect.type == EffectType::CornerPin)
            continue;
        RenderEffect out;
        // Types without a drawing of their own keep their number; the compositor skips them.
        out.type = effect.type;
        switch (effect.type) {
        case EffectType::ChromaKey:
            out.ckColor[0] = float(effect.chromaR.getValue(local));
            out.ckColor[1] = float(effect.chromaG.getValue(local));
            out.ckColor[2] = float(effect.chromaB.getValue(local));
            out.ckSimilarity = float(effect.similarity.getValue(local));
            out.ckSmoothness = float(effect.smoothness.getValue(local));
            out.ckSpill = float(effect.spill.getValue(local));
            break;
        case EffectType::Blur:
            out.blurRadius = float(effect.blurRadius.getValue(local));
            break;
        case EffectType::Pixelate:
            out.pixelSize = float(effect.pixelSize.getValue(local));
            break;
        case EffectType::CustomShader:
            if (!effect.shaderPath.isEmpty()) {
                if (!audio)
                    audio = ClipLayerEvaluator::audioValuesAt(model, playhead);
                out = customShaderEffect(model, effect, playhead, local, *audio, imageCache);
            }
            break;
        case EffectType::NativeVideoPlugin:
            if (!effect.nativePath.isEmpty()) {
                out.type = RenderEffect::NativePlugin;
                out.pluginPath = effect.nativePath;
                out.time = float(playhead);
            }
            break;
        case EffectType::Warp:
            out.type = RenderEffect::Warp;
            out.warpStyle = effect.warpStyle;
            out.warpAmount = float(effect.warpAmount.getValue(local));
            break;
        default:
            break;
        }
        layer.effects.push_back(std::move(out));
    }
}

RenderEffect RenderLayerBuilder::customShaderEffect(const TimelineModel& model, const ClipEffect& effect,
                                                    double playhead, double local,
                                                    const ClipLayerEvaluator::AudioValues& audio,
                                                    ClipLayerEvaluator::ImageCache& imageCache) {
    RenderEffect out;
    out.type = RenderEffect::CustomShader;
    out.shaderPath = effect.shaderPath;
    out.time = float(playhead);
    std::copy(std::begin(audio.bands), std::end(audio.bands), out.audio);
    out.spectrum = audio.spectrum;
    for (auto it = effect.customParams.begin(); it != effect.customParams.end(); ++it)
        out.params[it.key()] = float(it.value().getValue(local));
    for (auto it = effect.imageParams.begin(); it != effect.imageParams.end(); ++it) {
        if (auto image = ClipLayerEvaluator::shaderImage(model, it.value(), imageCache))
            out.images[it.key()] = std::move(image);
    }
    return out;
}
