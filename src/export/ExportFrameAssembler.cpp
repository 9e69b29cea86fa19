/*
 * Turns a moment on the timeline into the list of picture layers to composite, with one decoder
 * per active clip that passes to other clips of the same media once its clip is done. Each frame
 * runs startFrame, which gathers active clip ids and releases the rest, then layersAt, then
 * endFrame, which empties the id sets. Layers point into the buffers in clipFrames and do not own
 * their pixels, so use them before the next layersAt or startFrame call.
 */
#include "export/ExportFrameAssembler.h"

#include "export/RenderPipeline.h"
#include "model/TimeMapping.h"
#include "model/TimelineModel.h"
#include "playback/AudioMixer.h"
#include "playback/ClipPlaybackTiming.h"
#include "viewer/RenderEffect.h"

namespace {

// Decoders stay open this long around a clip's visible span.
constexpr double keepOpenMargin = 0.1;

// An optical flow clip decodes its own file, so pooling its decoder under the media id would give
// another clip the wrong pictures.
bool poolsItsDecoder(const Clip* clip) {
    return clip && !TimeMapping::playsOpticalFlow(*clip) && clip->mediaId != -1;
}

ExportMask exportMaskOf(const ClipLayerEvaluator::CanvasMask& m) {
    // Values are matched by position, so this order must follow ExportMask.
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
        // Null when the clip is no longer in the model; both predicates then return false and the
        // entry is destroyed, not pooled.
        const Clip* clip = model.findClip(it->first);
        if (pools(clip))
            pool[clip->mediaId].push_back(std::move(it->second));
        // The erase must follow the move above, or the decoder would be destroyed with its map
        // entry.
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

// Counts idle video decoders only, not those held by clips or the audio readers.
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
            // A range of 2.0 to 5.0 keeps the clip active at 5.05 but not at 5.2.
            if (range.begin - keepOpenMargin <= t && t <= range.end + keepOpenMargin)
                activeVideo.insert(clip.id);
        } else if (clip.start - keepOpenMargin <= t && t <= clip.end() + keepOpenMargin) {
            activeAudio.insert(clip.id);
        }
    }
    // Must come after the loop, because a clip not yet in the sets would lose its decoder.
    releaseInactiveClips();
}

void ExportFrameAssembler::releaseInactiveClips() {
    releaseInactive(clipPipelines, pipelinePool, activeVideo, model, &poolsItsDecoder);
    std::erase_if(clipFrames, [this](const auto& entry) { return !activeVideo.count(entry.first); });
    releaseInactive(audioReaders, readerPool, activeAudio, model, &readerIsPooled);
    std::erase_if(pluginChains, [this](const auto& entry) { return !activeAudio.count(entry.first); });
}

// Without this, ids from earlier frames would stay in the sets and their clips would never be
// released.
void ExportFrameAssembler::endFrame() {
    activeVideo.clear();
    activeAudio.clear();
}

// Tries the clip's own decoder, then an idle one of the same media, then opens a new one. With
// clips at 0 to 4 and 4 to 8 and no transition, the first still holds its decoder at 4.0, so a
// second is opened; had the next clip begun at 6, it would take the pooled one. The map keeps
// ownership of the returned pointer.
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
    for (const ClipLayerEvaluator::VisibleClip& visible : ClipLayerEvaluator::visibleClips(model, t)) {
        RenderCmd layer;
        if (layerOf(visible, t, layer))
            layers.push_back(std::move(layer));
    }
    return layers;
}

bool ExportFrameAssembler::layerOf(const ClipLayerEvaluator::VisibleClip& visible, double t, RenderCmd& layer) {
    const Clip& clip = *visible.clip;
    RenderPipeline* decoder = decoderFor(clip);
    std::vector<std::uint8_t>& picture = clipFrames[clip.id];
    int stride = 0;
    // A failed fetch keeps the clip's previous picture.
    // The frame the preview shows at t: the same source time.
    decoder->getFrame(ClipPlaybackTiming::sourceTime(model, clip, t), picture, width, height, stride);
    // At 1920 x 1080 this asks for 8294400 bytes; a clip that has never had a picture is left out
    // here.
    if (picture.size() < std::size_t(width) * std::size_t(height) * 4)
        return false;

    // Positions stay in project pixels on the export's canvas: a different
    // export size moves nothing, while each picture fills the frame.
    std::optional<ClipLayerEvaluator::ResolvedLayer> resolved =
        ClipLayerEvaluator::resolveLayer(model, visible, t, double(width), double(height), imageCache);
    if (!resolved)
        return false;

    layer.clipId = clip.id;
    layer.width = width;
    layer.height = height;
    layer.pixels = picture.data();
    layer.opacity = resolved->opacity;
    layer.originX = width / 2.0;
    layer.originY = height / 2.0;
    LayerTransform::applyPlacement(resolved->placement, layer);
    for (const ClipLayerEvaluator::CanvasMask& mask : resolved->masks)
        layer.masks.push_back(exportMaskOf(mask));
    for (const RenderEffect& effect : resolved->effects)
        layer.effects.push_back(RenderEffectExport::fromRenderEffect(effect));
    return true;
}
