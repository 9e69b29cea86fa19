#pragma once

#include "model/AnimatableProperty.h"

struct Clip;

// Snapshot of one clip's seven transform values, carried by the transform
// undo commands.
struct TransformState {
    int clipId = -1;
    AnimatableProperty posX{0.0};
    AnimatableProperty posY{0.0};
    AnimatableProperty scaleX{1.0};
    AnimatableProperty scaleY{1.0};
    AnimatableProperty autoScale{1.0};
    AnimatableProperty rotation{0.0};
    AnimatableProperty opacity{1.0};

    static TransformState of(const Clip& clip);
    // Copies each value whole (base, flag and keys) into the clip.
    void applyTo(Clip& clip) const;

    friend bool operator==(const TransformState&, const TransformState&) = default;
};
