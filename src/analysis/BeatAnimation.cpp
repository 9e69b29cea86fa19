#include "analysis/BeatAnimation.h"

#include "analysis/HeardBeats.h"
#include "model/ChangeClipStateCommand.h"
#include "model/TimelineModel.h"
#include "viewer/ShaderParameters.h"

#include <QUndoCommand>

#include <algorithm>
#include <cmath>

namespace {

// Keys closer than this to an existing key would only fight over its value.
constexpr double keyMergeWindow = 0.005;
// A beat this close outside a clip still counts for it.
constexpr double clipEdgeTolerance = 0.01;

// One property to pulse, with its value between beats and on them.
struct Pulse {
    AnimatableProperty* property = nullptr;
    double rest = 0.0;
    double peakValue = 0.0;
};

bool hasKeyNear(const AnimatableProperty& property, double t) {
    const auto near = property.keys.lowerBound(t - keyMergeWindow);
    return near != property.keys.cend() && near.key() <= t + keyMergeWindow;
}

// The base transforms pulse around the value the clip has at its start, so a
// clip scaled down or moved keeps its place between the beats. Scale and
// opacity pulse by a factor, rotation and position by an offset.
enum class PeakRule { Factor, Offset };
Pulse aroundOwnValue(AnimatableProperty& property, double peak, PeakRule rule) {
    const double rest = property.getValue(0.0);
    return {&property, rest, rule == PeakRule::Factor ? rest * peak : rest + peak};
}

std::vector<Pulse> baseTransformPulses(Clip& clip, const QString& target, double peak) {
    if (target == QLatin1String("scale"))
        return {aroundOwnValue(clip.scaleX, peak, PeakRule::Factor), aroundOwnValue(clip.scaleY, peak, PeakRule::Factor)};
    if (target == QLatin1String("opacity"))
        return {aroundOwnValue(clip.opacity, peak, PeakRule::Factor)};
    if (target == QLatin1String("rotation"))
        return {aroundOwnValue(clip.rotation, peak, PeakRule::Offset)};
    if (target == QLatin1String("pos_y"))
        return {aroundOwnValue(clip.posY, peak, PeakRule::Offset)};
    return {};
}

// "fx_<i>_radius", "fx_<i>_pixelSize" or "fx_<i>_cp_<name>" (the name may
// itself hold "_"); the index counts every effect of the clip.
std::vector<Pulse> existingEffectPulses(Clip& clip, const QString& target, double peak) {
    const QStringList parts = target.split(QLatin1Char('_'));
    if (parts.size() < 3)
        return {};
    const int index = parts[1].toInt(); // not a number, or too large: 0
    if (index < 0 || index >= clip.effects.size())
        return {};
    ClipEffect& effect = clip.effects[index];
    if (parts[2] == QLatin1String("radius"))
        return {{&effect.blurRadius, 0.0, peak}};
    if (parts[2] == QLatin1String("pixelSize"))
        return {{&effect.pixelSize, 1.0, peak}};
    if (parts[2] == QLatin1String("cp")) {
        const QString name = target.mid(QStringLiteral("fx_%1_cp_").arg(parts[1]).size());
        auto found = effect.customParams.find(name);
        if (found == effect.customParams.end())
            return {};
        found->base = 0.0;
        return {{&*found, 0.0, peak}};
    }
    return {};
}

ClipEffect& appendEffect(Clip& clip, int type) {
    ClipEffect effect;
    effect.type = type;
    effect.enabled = true;
    clip.effects.append(effect);
    return clip.effects.last();
}

// A new shader effect starts every declared parameter at its minimum and
// pulses the first one that has a name.
std::vector<Pulse> newShaderPulses(Clip& clip, const QString& shaderPath, double peak) {
    const std::vector<ShaderParameters::Declared> declared = ShaderParameters::declaredIn(shaderPath);
    const auto animated = std::find_if(declared.begin(), declared.end(),
                                       [](const ShaderParameters::Declared& d) { return !d.name.isEmpty(); });
    if (animated == declared.end())
        return {};
    ClipEffect& effect = appendEffect(clip, EffectType::CustomShader);
    effect.shaderPath = shaderPath;
    for (const ShaderParameters::Declared& d : declared)
        effect.customParams.insert(d.name, AnimatableProperty(d.minimum));
    return {{&effect.customParams[animated->name], 0.0, peak}};
}

std::vector<Pulse> newEffectPulses(Clip& clip, const QString& target, double peak) {
    static const QString shaderPrefix = QStringLiteral("add_shader:");
    if (target == QLatin1String("add_blur")) {
        ClipEffect& blur = appendEffect(clip, EffectType::Blur);
        blur.blurRadius.base = 0.0;
        return {{&blur.blurRadius, 0.0, peak}};
    }
    if (target == QLatin1String("add_pixelate")) {
        ClipEffect& pixelate = appendEffect(clip, EffectType::Pixelate);
        pixelate.pixelSize.base = 1.0;
        return {{&pixelate.pixelSize, 1.0, peak}};
    }
    if (target.startsWith(shaderPrefix))
        return newShaderPulses(clip, target.mid(shaderPrefix.size()), peak);
    return {};
}

// The properties of clip that the target animates; empty when it names
// nothing this clip has (the clip is then left alone).
std::vector<Pulse> resolvePulses(Clip& clip, const QString& target, double peak) {
    if (target.startsWith(QLatin1String("fx_")))
        return existingEffectPulses(clip, target, peak);
    if (target.startsWith(QLatin1String("add_")))
        return newEffectPulses(clip, target, peak);
    return baseTransformPulses(clip, target, peak);
}

std::vector<const Clip*> selectedVideoClips(const TimelineModel& model) {
    std::vector<const Clip*> clips;
    for (const Clip& clip : model.clips) {
        if (clip.selected && clip.isVideo())
            clips.push_back(&clip);
    }
    return clips;
}

// Every n-th beat of the music that falls on one of the clips.
std::set<double> beatsOnClips(const std::vector<double>& beats, int everyNth,
                              const std::vector<const Clip*>& clips) {
    std::set<double> kept;
    const std::size_t step = std::size_t(std::max(1, everyNth));
    for (std::size_t k = 0; k < beats.size(); k += step) {
        const double t = beats[k];
        const bool onAClip = std::any_of(clips.begin(), clips.end(), [t](const Clip* clip) {
            return t >= clip->start - clipEdgeTolerance && t <= clip->end() + clipEdgeTolerance;
        });
        if (onAClip)
            kept.insert(t);
    }
    return kept;
}

} // namespace

std::vector<double> BeatAnimation::timelineBeats(const TimelineModel& model) {
    std::vector<double> beats;
    HeardBeats::forEach(model, [&](double t, const MediaSource&, double) { beats.push_back(t); });
    std::sort(beats.begin(), beats.end());
    return beats;
}

void BeatAnimation::writePulses(AnimatableProperty& property, const std::set<double>& beats, double clipStart,
                                double clipDuration, double rest, double peakValue, double attack, double decay) {
    const auto local = [&](double beat) { return std::min(clipDuration, std::max(0.0, beat - clipStart)); };
    property.keyframed = true;
    property.keys.clear();
    property.keys.insert(0.0, rest);
    property.keys.insert(clipDuration, rest);
    for (double beat : beats)
        property.keys.insert(local(beat), peakValue);
    for (double beat : beats) {
        const double t = local(beat);
        const double leave = std::max(0.0, t - attack);
        if (!hasKeyNear(property, leave))
            property.keys.insert(leave, rest);
        const double back = std::min(t + decay, clipDuration);
        if (!hasKeyNear(property, back))
            property.keys.insert(back, rest);
    }
}

std::unique_ptr<QUndoCommand> BeatAnimation::makeCommand(TimelineModel& model, const Settings& settings) {
    if (settings.target.isEmpty())
        return nullptr;
    const std::vector<const Clip*> targets = selectedVideoClips(model);
    if (targets.empty())
        return nullptr;
    const std::set<double> beats = beatsOnClips(timelineBeats(model), settings.everyNth, targets);
    if (beats.empty())
        return nullptr;

    auto edit = std::make_unique<QUndoCommand>(QStringLiteral("Auto-Animate to Beats"));
    for (const Clip* clip : targets) {
        Clip after = *clip;
        const std::vector<Pulse> pulses = resolvePulses(after, settings.target, settings.peak);
        if (pulses.empty())
            continue;
        for (const Pulse& pulse : pulses)
            writePulses(*pulse.property, beats, after.start, after.duration, pulse.rest, pulse.peakValue,
                        settings.attack, settings.decay);
        new ChangeClipStateCommand(&model, clip->id, *clip, after, edit.get());
    }
    if (edit->childCount() == 0)
        return nullptr;
    return edit;
}
