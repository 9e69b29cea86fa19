/*
 * Turns the timeline model and a time into what a compositor draws: the clips in view, and for
 * each its opacity, placement, masks and effect values. visibleClips lists the clips together with
 * their neighbours, and resolveLayer takes one such entry, settles its opacity first and then
 * gathers the rest. Animated values are read at clip-local time, the timeline time minus the
 * clip's start. The functions keep no state of their own; the image cache belongs to the caller
 * and is the one thing they change. Results point into the model's clip list, so they hold only
 * while that list stays unchanged.
 */
#include "viewer/ClipLayerEvaluator.h"

#include "model/TimeMapping.h"
#include "model/TimelineModel.h"
#include "viewer/ShaderParameters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Clip edges closer than this count as touching, so rounding in a computed end does not switch a
// transition off.
constexpr double touchTolerance = 0.001;
// Fades and overlaps no longer than this count as absent, which also keeps the ramps below from
// dividing by zero.
constexpr double fadeThreshold = 0.001;
// Layers fainter than this are not drawn; one of exactly this opacity is.
constexpr float smallestOpacity = 0.001f;

// The clip itself is excluded by id; otherwise a clip of almost no length would touch its own
// edge.
bool isNeighbour(const Clip& clip, const Clip& other) {
    return other.id != clip.id && other.type == clip.type && other.track == clip.track;
}

bool someClipEndsAt(const TimelineModel& model, const Clip& clip, double time) {
    return std::any_of(model.clips.begin(), model.clips.end(), [&](const Clip& other) {
        return isNeighbour(clip, other) && std::abs(other.end() - time) < touchTolerance;
    });
}

bool someClipStartsAt(const TimelineModel& model, const Clip& clip, double time) {
    return std::any_of(model.clips.begin(), model.clips.end(), [&](const Clip& other) {
        return isNeighbour(clip, other) && std::abs(other.start - time) < touchTolerance;
    });
}

// A transition at a free edge, at a gap or at a real overlap has no effect. If the other clip ends
// 0.5 after this one starts, the edges do not touch, and the overlap ramp in fadeInFactor does the
// blending instead.
bool appliesIn(const TimelineModel& model, const Clip& clip) {
    return clip.inTransition.type != ClipTransition::None && someClipEndsAt(model, clip, clip.start);
}

bool appliesOut(const TimelineModel& model, const Clip& clip) {
    return clip.outTransition.type != ClipTransition::None && someClipStartsAt(model, clip, clip.end());
}

// Crossfades scale by the ramp; dips reach zero at the ramp's middle, the cut.
double transitionRamp(int type, double p) {
    if (type == ClipTransition::Crossfade)
        return p;
    // The outgoing clip is passed 1 - p, so it falls to 0 by the cut while the incoming one stays
    // at 0 until the cut. For the incoming clip p = 0.25 gives max(0, -0.5) = 0 and p = 0.75 gives
    // 0.5.
    if (type == ClipTransition::DipToBlack)
        return std::max(0.0, 2.0 * p - 1.0);
    return 1.0; // custom shader transitions are not drawn
}

// An overlap with the previous clip replaces the clip's own fade-in; the two are not multiplied.
// With the previous clip ending at 12 and this one running from 10 to 15, the overlap is 2 and
// local 0.5 gives 0.25.
double fadeInFactor(const Clip& clip, const Clip* prev, double local) {
    if (prev && prev->end() > clip.start) {
        // A clip lying wholly inside the previous one ramps over its entire length, not over an
        // overlap longer than itself.
        const double overlap = std::min(clip.duration, prev->end() - clip.start);
        if (overlap > fadeThreshold)
            return local < overlap ? local / overlap : 1.0;
    }
    if (clip.fadeIn > fadeThreshold && local < clip.fadeIn)
        return local / clip.fadeIn;
    return 1.0;
}

// Mirror of fadeInFactor. With a duration of 10 and the next clip starting at local 8, local 9
// gives (10 - 9) / 2 = 0.5; the next clip, if at least 2 long, is then at 1 / 2 = 0.5 too, so the
// factors add up to 1.
double fadeOutFactor(const Clip& clip, const Clip* next, double local) {
    const double duration = clip.duration;
    if (next && clip.end() > next->start) {
        const double overlap = std::min(duration, clip.end() - next->start);
        if (overlap > fadeThreshold)
            return local > duration - overlap ? (duration - local) / overlap : 1.0;
    }
    if (clip.fadeOut > fadeThreshold && local > duration - clip.fadeOut)
        return (duration - local) / clip.fadeOut;
    return 1.0;
}

// Custom shader transitions draw nothing, so they leave the cut a plain cut
// instead of showing the incoming clip early at full opacity.
bool isDrawnTransition(const ClipTransition& transition) {
    return transition.type == ClipTransition::Crossfade || transition.type == ClipTransition::DipToBlack;
}

} // namespace

// Reads only the clip's own transitions. A clip from 10 to 20 with a touching crossfade of length
// 2 at its start becomes 9 to 20; the clip before it is extended past the cut only by its own
// out-transition.
ClipLayerEvaluator::Range ClipLayerEvaluator::activeRange(const TimelineModel& model, const Clip& clip) {
    Range range{clip.start, clip.end()};
    if (isDrawnTransition(clip.inTransition) && appliesIn(model, clip))
        range.begin -= clip.inTransition.duration / 2.0;
    if (isDrawnTransition(clip.outTransition) && appliesOut(model, clip))
        range.end += clip.outTransition.duration / 2.0;
    return range;
}

std::vector<const Clip*> ClipLayerEvaluator::visibleClipsOfTrack(const TimelineModel& model, int track,
                                                                 double t) {
    std::vector<const Clip*> clips;
    for (const Clip& clip : model.clips) {
        if (!clip.isVideo() || clip.track != track)
            continue;
        const Range range = activeRange(model, clip);
        // The end is excluded, so at a plain cut where one clip ends exactly as the next starts,
        // only the next one is listed.
        if (range.begin <= t && t < range.end)
            clips.push_back(&clip);
    }
    // This order decides which clips become prev and next for the overlap ramps. Clips with equal
    // starts come in no guaranteed order, as std::sort is not stable.
    std::sort(clips.begin(), clips.end(), [](const Clip* a, const Clip* b) { return a->start < b->start; });
    return clips;
}

double ClipLayerEvaluator::transitionFactor(const TimelineModel& model, const Clip& clip, double local) {
    double factor = 1.0;
    const double inLength = clip.inTransition.duration;
    if (inLength > 0.0 && appliesIn(model, clip) && local < inLength / 2.0) {
        // The ramp is centred on the cut, so local is negative in its first half. With a length of
        // 2, local -0.5 gives p = (1 - 0.5) / 2 = 0.25 and local 0 gives 0.5.
        const double p = std::clamp((inLength / 2.0 + local) / inLength, 0.0, 1.0);
        factor *= transitionRamp(clip.inTransition.type, p);
    }
    const double outLength = clip.outTransition.duration;
    // The window begins half a length before the clip's end and closes half a length after it:
    // duration 10 and length 2 give 9 to 11.
    const double outBegin = clip.duration - outLength / 2.0;
    if (outLength > 0.0 && appliesOut(model, clip) && local > outBegin) {
        const double p = std::clamp((local - outBegin) / outLength, 0.0, 1.0);
        // Reversed, so the factor falls with time. In the window from 9 to 11, local 9.5 gives p =
        // 0.25 and a crossfade factor of 0.75, which matches the 0.25 of an incoming clip with the
        // same length.
        factor *= transitionRamp(clip.outTransition.type, 1.0 - p);
    }
    return factor;
}

float ClipLayerEvaluator::opacityAt(const TimelineModel& model, const Clip& clip, const Clip* prev,
                                    const Clip* next, double local) {
    float alpha =
        float(clip.opacity.getValue(local)) * float(model.trackState(ClipType::Video, clip.track).opacity);
    alpha *= float(transitionFactor(model, clip, local));
    alpha *= float(fadeInFactor(clip, prev, local));
    alpha *= float(fadeOutFactor(clip, next, local));
    // Only the top is limited. A zero or negative product passes through, and resolveLayer drops
    // it.
    return std::min(alpha, 1.0f);
}

// The auto scale is folded into scaleX and scaleY, while the tracker's scale stays apart in
// trackScale. With tracking off, the tracking fields keep their defaults.
ClipLayerEvaluator::Placement ClipLayerEvaluator::placementAt(const Clip& clip, double local) {
    Placement p;
    p.posX = clip.posX.getValue(local);
    p.posY = clip.posY.getValue(local);
    const double autoScale = clip.autoScale.getValue(local);
    p.scaleX = clip.scaleX.getValue(local) * autoScale;
    p.scaleY = clip.scaleY.getValue(local) * autoScale;
    p.rotation = clip.rotation.getValue(local);
    if (clip.tracker.enabled) {
        p.trackX = clip.tracker.offsetX.getValue(local);
        p.trackY = clip.tracker.offsetY.getValue(local);
        p.trackScale = clip.tracker.scale.getValue(local);
        p.trackRotation = clip.tracker.rotation.getValue(local);
        p.trackMode = clip.tracker.active;
    }
    // Each enabled corner pin overwrites the one before, so the last in the list wins; they do not
    // combine.
    for (const ClipEffect& effect : clip.effects) {
        if (!effect.enabled || effect.type != EffectType::CornerPin)
            continue;
        p.hasCornerPin = true;
        // Pairs of x and y in the order top-left, top-right, bottom-left, bottom-right. The box
        // corners in CanvasHandles run around the outline instead, with bottom-right third.
        const AnimatableProperty* corners[8] = {&effect.cpTLx, &effect.cpTLy, &effect.cpTRx, &effect.cpTRy,
                                                &effect.cpBLx, &effect.cpBLy, &effect.cpBRx, &effect.cpBRy};
        for (int i = 0; i < 8; ++i)
            p.cornerPin[i] = corners[i]->getValue(local);
    }
    return p;
}

// Does not look at tracker.enabled, unlike placementAt, so it can differ from the placement's
// trackScale.
double ClipLayerEvaluator::maskScaleAt(const Clip& clip, double local) {
    return clip.tracker.scale.getValue(local);
}

// The mask centre is scaled, then turned with the clip and tracker, then moved to the canvas
// centre plus both offsets. Scaling has to come first, as the two axes may differ. On a 1920 x
// 1080 canvas with no offsets, scale 2 and a turn of 90 degrees, a centre of (100, 0) becomes
// (200, 0) and lands at (960, 740).
ClipLayerEvaluator::CanvasMask ClipLayerEvaluator::maskOnCanvas(const ClipMask& mask, double local,
                                                                const Placement& placement, double maskScale,
                                                                double canvasWidth, double canvasHeight) {
    const double sx = placement.scaleX * maskScale;
    const double sy = placement.scaleY * maskScale;
    const double turn = placement.rotation + placement.trackRotation;
    const double theta = turn * std::numbers::pi / 180.0;
    const double mx = mask.centerX.getValue(local) * sx;
    const double my = mask.centerY.getValue(local) * sy;
    CanvasMask out;
    out.type = mask.type == ClipMask::Rectangle ? 0 : 1;
    out.inverted = mask.inverted;
    out.centerX =
        canvasWidth / 2.0 + placement.posX + placement.trackX + mx * std::cos(theta) - my * std::sin(theta);
    out.centerY =
        canvasHeight / 2.0 + placement.posY + placement.trackY + mx * std::sin(theta) + my * std::cos(theta);
    // A mirrored clip has a negative scale, hence the absolute values; the lower limit keeps the
    // size above zero.
    out.width = std::max(mask.width.getValue(local) * std::abs(sx), 0.1);
    out.height = std::max(mask.height.getValue(local) * std::abs(sy), 0.1);
    // The mask's own rotation enters only here: it turns the shape about its centre and does not
    // move the centre.
    out.rotation = -(turn + mask.rotation.getValue(local)) * std::numbers::pi / 180.0;
    // Feather is a single number, so it follows the mean of both scales: 10 at scales 2 and 1
    // becomes 15.
    out.feather = std::max(mask.feather.getValue(local) * (std::abs(sx) + std::abs(sy)) / 2.0, 0.001);
    return out;
}

ClipLayerEvaluator::AudioValues ClipLayerEvaluator::audioValuesAt(const TimelineModel& model, double t) {
    AudioValues values;
    for (const Clip& clip : model.clips) {
        if (!clip.isAudio() || t < clip.start || t >= clip.end())
            continue;
        const MediaSource* media = model.findMedia(clip.mediaId);
        if (!media || !media->analysisReady)
            continue;
        // The clip's own source time, so that a reversed clip reads its analysis backwards.
        const double frame = TimeMapping::sourceTimeAt(clip, t) * 60.0;
        // The analysis holds 60 entries per unit of source time, so 2.5 reads entry 150. The
        // negated test also turns away NaN, which must not reach the integer conversion below.
        if (!(frame >= 0.0) || frame >= double(media->energyLow.size()))
            continue;
        const auto k = qsizetype(frame);
        // The three band lists are checked separately, as they may differ in length.
        if (k >= media->energyMid.size() || k >= media->energyHigh.size())
            continue;
        values.bands[0] = std::max(values.bands[0], media->energyLow[k]);
        values.bands[1] = std::max(values.bands[1], media->energyMid[k]);
        values.bands[2] = std::max(values.bands[2], media->energyHigh[k]);
        // The spectrum is optional: without a full row of 64 values the clip still contributes its
        // three bands.
        if (k < media->spectrum.size() && media->spectrum[k].size() == 64) {
            for (int band = 0; band < 64; ++band)
                values.spectrum[std::size_t(band)] =
                    std::max(values.spectrum[std::size_t(band)], media->spectrum[k][band]);
        }
    }
    return values;
}

std::shared_ptr<QImage> ClipLayerEvaluator::shaderImage(const TimelineModel& model, int mediaId,
                                                        ImageCache& cache) {
    if (mediaId == -1)
        return nullptr;
    // The media id alone is the key, so a cached picture is returned without looking at the model
    // again.
    auto found = cache.find(mediaId);
    if (found != cache.end())
        return found->second;
    const MediaSource* media = model.findMedia(mediaId);
    if (!media || media->isGenerated())
        return nullptr;
    QImage image(media->path);
    // A failed load is not cached, so the file is tried again on the next call.
    if (image.isNull())
        return nullptr;
    // One fixed pixel format for every picture, whatever the file held. Sharing ownership lets an
    // effect keep its picture after the cache entry is gone.
    auto shared = std::make_shared<QImage>(image.convertToFormat(QImage::Format_RGBA8888));
    cache[mediaId] = shared;
    return shared;
}

// Neighbours are taken from the clips visible at t, not from the whole track, so a clip that has
// already ended is no prev even when it lies directly before.
std::vector<ClipLayerEvaluator::VisibleClip> ClipLayerEvaluator::visibleClips(const TimelineModel& model,
                                                                            double t) {
    std::vector<VisibleClip> visible;
    for (int track = 0; track < model.videoTracks.size(); ++track) {
        if (model.trackState(ClipType::Video, track).hidden)
            continue;
        const std::vector<const Clip*> clips = visibleClipsOfTrack(model, track, t);
        for (std::size_t k = 0; k < clips.size(); ++k)
            visible.push_back({clips[k], k > 0 ? clips[k - 1] : nullptr,
                               k + 1 < clips.size() ? clips[k + 1] : nullptr});
    }
    return visible;
}

std::optional<ClipLayerEvaluator::ResolvedLayer>
ClipLayerEvaluator::resolveLayer(const TimelineModel& model, const VisibleClip& visible, double t,
                                 double canvasWidth, double canvasHeight, ImageCache& imageCache) {
    const Clip& clip = *visible.clip;
    // Can be negative or exceed the duration while a transition widens the range: a clip starting
    // at 10 and drawn at 9.5 has local -0.5.
    const double local = t - clip.start;
    // Resolved first, so that an undrawn clip costs no mask or effect work.
    const float opacity = opacityAt(model, clip, visible.prev, visible.next, local);
    // Written as a negated comparison so that a NaN opacity is dropped as well.
    if (!(opacity >= smallestOpacity))
        return std::nullopt;
    ResolvedLayer layer;
    layer.clip = &clip;
    layer.opacity = opacity;
    layer.placement = placementAt(clip, local);
    const double maskScale = maskScaleAt(clip, local);
    for (const ClipMask& mask : clip.masks)
        layer.masks.push_back(maskOnCanvas(mask, local, layer.placement, maskScale, canvasWidth, canvasHeight));
    layer.effects = effectsAt(model, clip, t, local, imageCache);
    return layer;
}

std::vector<RenderEffect> ClipLayerEvaluator::effectsAt(const TimelineModel& model, const Clip& clip, double t,
                                                        double local, ImageCache& imageCache) {
    std::vector<RenderEffect> effects;
    std::optional<AudioValues> audio; // once per layer, on first need
    for (const ClipEffect& effect : clip.effects) {
        // Corner pins are already part of the placement, so passing them on here would list them
        // twice. The other effects keep the clip's order.
        if (!effect.enabled || effect.type == EffectType::CornerPin)
            continue;
        RenderEffect out;
        // Types without a drawing of their own keep their number; the compositors skip them.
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
            // With no shader path the effect still goes into the list, carrying nothing but its
            // type.
            if (!effect.shaderPath.isEmpty()) {
                if (!audio)
                    audio = audioValuesAt(model, t);
                out = customShaderEffect(model, effect, t, local, *audio, imageCache);
            }
            break;
        case EffectType::NativeVideoPlugin:
            // Without a plug-in it arrives as a warp of amount 0: unchanged.
            if (!effect.nativePath.isEmpty()) {
                // Plug-ins receive timeline time, not clip-local time.
                out.type = RenderEffect::NativePlugin;
                out.pluginPath = effect.nativePath;
                out.time = float(t);
            } else {
                out.type = RenderEffect::Warp;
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
        effects.push_back(std::move(out));
    }
    return effects;
}

// The shader's clock is the timeline time t, while its parameters are read at clip-local time.
RenderEffect ClipLayerEvaluator::customShaderEffect(const TimelineModel& model, const ClipEffect& effect,
                                                    double t, double local, const AudioValues& audio,
                                                    ImageCache& imageCache) {
    RenderEffect out;
    out.type = RenderEffect::CustomShader;
    out.shaderPath = effect.shaderPath;
    out.time = float(t);
    std::copy(std::begin(audio.bands), std::end(audio.bands), out.audio);
    out.spectrum = audio.spectrum;
    // The clip's values must go in before the defaults, since try_emplace leaves an existing entry
    // alone: a held value of 0.3 survives a declared default of 1.
    for (auto it = effect.customParams.begin(); it != effect.customParams.end(); ++it)
        out.params[it.key()] = float(it.value().getValue(local));
    // A declared parameter the clip holds no value for gets its declared
    // default, not the 0 of an unset uniform.
    for (const ShaderParameters::Declared& declared : ShaderParameters::declaredIn(effect.shaderPath))
        out.params.try_emplace(declared.name, float(declared.defaultValue));
    // A picture that cannot be had leaves no entry under its name, so the images map never holds a
    // null pointer.
    for (auto it = effect.imageParams.begin(); it != effect.imageParams.end(); ++it) {
        if (auto image = shaderImage(model, it.value(), imageCache))
            out.images[it.key()] = std::move(image);
    }
    return out;
}
