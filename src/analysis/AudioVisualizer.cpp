/*
 * Finds, replaces, adds or removes the visualizer among a clip's effects. apply() looks it up
 * through indexIn() and then edits clip.effects directly, so the other effects keep their order.
 */
#include "analysis/AudioVisualizer.h"

#include "model/Clip.h"
#include "viewer/ShaderParameters.h"

namespace {

bool liesInVisualizersFolder(const QString& path) {
    return path.contains(QLatin1String("/visualizers/")) || path.contains(QLatin1String("\\visualizers\\"));
}

// Every declared parameter at its default; nothing of an earlier shader stays.
void setShader(ClipEffect& effect, const QString& shaderPath) {
    effect.enabled = true;
    effect.shaderPath = shaderPath;
    effect.customParams.clear();
    for (const ShaderParameters::Declared& declared : ShaderParameters::declaredIn(shaderPath))
        effect.customParams.insert(declared.name, AnimatableProperty(declared.defaultValue));
}

} // namespace

int AudioVisualizer::indexIn(const Clip& clip, const QStringList& listedPaths) {
    for (int i = 0; i < clip.effects.size(); ++i) {
        const ClipEffect& effect = clip.effects[i];
        if (effect.type != EffectType::CustomShader)
            continue;
        // The folder test takes either kind of slash; listedPaths covers shaders that lie outside
        // such a folder.
        if (liesInVisualizersFolder(effect.shaderPath) || listedPaths.contains(effect.shaderPath))
            return i;
    }
    return -1;
}

void AudioVisualizer::apply(Clip& clip, const QString& shaderPath, const QStringList& listedPaths) {
    const int existing = indexIn(clip, listedPaths);
    if (shaderPath.isEmpty()) {
        // Without a visualizer to remove, an empty path leaves the clip untouched.
        if (existing >= 0)
            clip.effects.removeAt(existing);
        return;
    }
    if (existing >= 0) {
        // Writing into the existing entry keeps its place in the effect order and leaves fields
        // that setShader() does not touch as they were.
        setShader(clip.effects[existing], shaderPath);
        return;
    }
    ClipEffect effect;
    effect.type = EffectType::CustomShader;
    setShader(effect, shaderPath);
    clip.effects.append(effect);
}
