/*
 * Works out which clips an edit applies to and returns positions or transform snapshots; the model
 * is only read. Deleting prefers the selection and falls back to the playhead.
 */
#include "model/ClipEdits.h"

#include "model/TimelineModel.h"

namespace ClipEdits {

namespace {

// Keeps a clip that ends at the playhead out, and takes in one that starts a
// hair after it.
constexpr double playheadTolerance = 0.0001;

// For a clip from 2 to 5 s, a playhead at 1.99995 is inside and one at 4.99995 is already outside.
bool liesUnder(const Clip& clip, double playhead) {
    return playhead >= clip.start - playheadTolerance && playhead < clip.end() - playheadTolerance;
}

void negate(AnimatableProperty& property) {
    // The base is negated along with the keys, so the flip also holds when keyframing is off.
    property.base = -property.base;
    for (auto key = property.keys.begin(); key != property.keys.end(); ++key)
        key.value() = -key.value();
}

} // namespace

QList<int> underPlayhead(const TimelineModel& model, double playhead) {
    int video = -1;
    int audio = -1;
    for (int i = 0; i < model.clips.size(); ++i) {
        const Clip& clip = model.clips[i];
        if (!liesUnder(clip, playhead))
            continue;
        if (clip.isVideo()) {
            // Strictly higher, so of two clips on one track the earlier in the list stays. A clip
            // on a hidden track never replaces the candidate found so far.
            const bool higher = video < 0 || clip.track > model.clips[video].track;
            if (higher && !model.trackState(ClipType::Video, clip.track).hidden)
                video = i;
        } else if (audio < 0 && !model.trackState(ClipType::Audio, clip.track).muted) {
            audio = i;
        }
    }
    QList<int> targets;
    // Fixes the result order as video, then audio, whatever their list positions.
    for (int position : {video, audio}) {
        if (position >= 0)
            targets.append(position);
    }
    return targets;
}

QList<int> deleteTargets(const TimelineModel& model, double playhead) {
    const QList<int> selected = model.getSelectedIndices();
    return selected.isEmpty() ? underPlayhead(model, playhead) : selected;
}

Flip flipSelection(const TimelineModel& model, FlipAxis axis) {
    Flip flip;
    for (const Clip& clip : model.clips) {
        if (!clip.selected || !clip.isVideo())
            continue;
        const TransformState before = TransformState::of(clip);
        TransformState after = before;
        negate(axis == FlipAxis::Horizontal ? after.scaleX : after.scaleY);
        flip.before.append(before);
        flip.after.append(after);
    }
    return flip;
}

} // namespace ClipEdits
