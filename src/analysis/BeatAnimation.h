#pragma once

#include <QString>

#include <memory>
#include <set>
#include <vector>

class QUndoCommand;
struct AnimatableProperty;
struct TimelineModel;

// Keyframes one property of the selected video clips to the beats of the
// timeline's music: the property reaches its peak on every kept beat and is
// back at rest `attack` seconds before and `decay` seconds after it.
class BeatAnimation {
public:
    // What the audio tools panel hands over for one run.
    struct Settings {
        // "scale", "opacity", "rotation", "pos_y", "fx_<i>_radius",
        // "fx_<i>_pixelSize", "fx_<i>_cp_<name>", "add_blur", "add_pixelate"
        // or "add_shader:<path>".
        QString target;
        int everyNth = 1;
        double peak = 1.0;
        double attack = 0.0;
        double decay = 0.0;
    };

    // The edit "Auto-Animate to Beats": one child per clip that changes, in
    // clip order. Null when nothing would change (no target, no selected
    // video clip, no analysed beat inside them, nothing to animate).
    static std::unique_ptr<QUndoCommand> makeCommand(TimelineModel& model, const Settings& settings);

    // The analysed beats of every audio clip at the timeline times where they
    // are heard, ascending; a beat counts once per clip that plays it.
    static std::vector<double> timelineBeats(const TimelineModel& model);

    // Replaces the keys of property by one pulse per beat (timeline times):
    // rest at the clip's ends and around each beat, peakValue on it. A rest
    // key within 0.005 s of a key already written is left out.
    static void writePulses(AnimatableProperty& property, const std::set<double>& beats, double clipStart,
                            double clipDuration, double rest, double peakValue, double attack, double decay);
};
