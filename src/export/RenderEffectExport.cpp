/*
 * Copies an effect pass between the export record and the preview's RenderEffect. One template
 * handles the fields that have the same name on both sides, in either direction; the differently
 * named textures, time, audio levels and spectrum are paired by hand in each method. A new field
 * therefore has to be added in the template or in both methods, or it silently keeps its default
 * on the other side.
 */
#include "export/RenderEffectExport.h"

#include "viewer/RenderEffect.h"

#include <algorithm>
#include <iterator>

namespace {

// The fields both records name alike.
template <typename From, typename To> void copyAlikeFields(const From& from, To& to) {
    to.type = from.type;
    to.shaderPath = from.shaderPath;
    to.pluginPath = from.pluginPath;
    to.params = from.params;
    // A built-in array cannot be assigned, so it is copied element by element.
    std::copy(std::begin(from.ckColor), std::end(from.ckColor), to.ckColor);
    to.ckSimilarity = from.ckSimilarity;
    to.ckSmoothness = from.ckSmoothness;
    to.ckSpill = from.ckSpill;
    to.blurRadius = from.blurRadius;
    to.pixelSize = from.pixelSize;
    to.warpStyle = from.warpStyle;
    to.warpAmount = from.warpAmount;
}

} // namespace

RenderEffectExport RenderEffectExport::fromRenderEffect(const RenderEffect& effect) {
    RenderEffectExport e;
    copyAlikeFields(effect, e);
    e.textures = effect.images;
    e.iTime = effect.time;
    std::copy(std::begin(effect.audio), std::end(effect.audio), e.iAudio);
    e.iAudioSpectrum = effect.spectrum;
    return e;
}

RenderEffect RenderEffectExport::toRenderEffect() const {
    RenderEffect effect;
    copyAlikeFields(*this, effect);
    effect.images = textures;
    effect.time = iTime;
    std::copy(std::begin(iAudio), std::end(iAudio), effect.audio);
    effect.spectrum = iAudioSpectrum;
    return effect;
}
