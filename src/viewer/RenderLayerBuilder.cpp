/*
 * Selects the clips that show at a time and turns them into layers that stand on their own.
 * ClipLayerEvaluator decides timing and looks, while this code pairs each visible clip with a
 * decoded frame and narrows the evaluated doubles to the floats of the layer records. Nothing is
 * kept between calls.
 */
#include "viewer/RenderLayerBuilder.h"

#include "model/TimelineModel.h"

#include <algorithm>
#include <optional>

namespace {

bool onShownVideoTrack(const TimelineModel& model, const Clip& clip) {
    return clip.isVideo() && !model.trackState(ClipType::Video, clip.track).hidden;
}

// The held frame wins only during a gesture and only for its own clip, so the edited clip keeps a
// steady picture while the others play on. A clip without any frame yet gives null, which build
// skips.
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

} // namespace

// The pointers lead into model.clips and hold only until that container changes.
std::vector<const Clip*> RenderLayerBuilder::activeClips(const TimelineModel& model, double t) {
    std::vector<const Clip*> active;
    for (int track = 0; track < model.videoTracks.size(); ++track) {
        if (model.trackState(ClipType::Video, track).hidden)
            continue;
        // The clips are scanned once per track, which yields track order without sorting; a clip
        // whose track number is outside videoTracks is left out.
        for (const Clip& clip : model.clips) {
            if (!clip.isVideo() || clip.track != track)
                continue;
            const ClipLayerEvaluator::Range range = ClipLayerEvaluator::activeRange(model, clip);
            // The end is exclusive: with ranges 0 to 5 and 5 to 10, only the second clip is active
            // at 5.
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

// This tests the clip's own start and end, not the evaluator's active range, so it can disagree
// with activeClips wherever the two differ.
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
    for (const ClipLayerEvaluator::VisibleClip& visible : ClipLayerEvaluator::visibleClips(model, playhead)) {
        const VideoFramePtr frame = frameOf(*visible.clip, lastFrames, held);
        // A clip whose frame is not decoded yet is left out of this list and appears on a later
        // build.
        if (!frame || !frame->valid || frame->byteSize() == 0)
            continue;
        // The preview's canvas is the project's size.
        std::optional<ClipLayerEvaluator::ResolvedLayer> resolved = ClipLayerEvaluator::resolveLayer(
            model, visible, playhead, model.projectSettings.width, model.projectSettings.height, imageCache);
        if (resolved)
            layers.push_back(layerOf(*resolved, frame));
    }
    return layers;
}

// The effects are moved out of resolved, which is why it is taken by non-const reference; pass
// each resolved layer here only once.
RenderLayer RenderLayerBuilder::layerOf(ClipLayerEvaluator::ResolvedLayer& resolved, const VideoFramePtr& frame) {
    RenderLayer layer;
    layer.frame = frame;
    layer.opacity = resolved.opacity;
    LayerTransform::applyPlacement(resolved.placement, layer);
    for (const ClipLayerEvaluator::CanvasMask& mask : resolved.masks)
        layer.masks.push_back(maskStateOf(mask));
    layer.effects = std::move(resolved.effects);
    return layer;
}
