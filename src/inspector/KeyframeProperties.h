#pragma once

#include "inspector/KeyframePropertyId.h"
#include "model/Clip.h"

#include <QString>

// The keyframe lanes' index space over one clip: the six transform values
// (0 position x, 1 position y, 2 scale x, 3 scale y, 4 rotation, 5 opacity),
// then six per mask, then six per effect. Painting, hit tests, names, the
// key selection and the key clipboard all count lanes this way.
class KeyframeProperties {
public:
    static constexpr int kPerOwner = 6;
    static constexpr int kTransformCount = 6;
    static constexpr int kOpacityIndex = 5;
    static constexpr int kScaleXIndex = 2;
    static constexpr int kScaleYIndex = 3;
    // Vertical pitch of the lanes, and the centre of row 0.
    static constexpr int kRowPitch = 36;
    static constexpr int kFirstRowCentre = 48;

    // 6 + 6 per mask + 6 per effect; 6 without a clip.
    static int count(const Clip* clip);
    // Null without a clip or for an index that names nothing.
    static AnimatableProperty* property(Clip* clip, int index);
    static const AnimatableProperty* property(const Clip* clip, int index);
    // Centre y of the index's lane. Without a clip, indices above the
    // transform are counted as masks.
    static int centreY(const Clip* clip, int index);
    // The lane's name in tooltips; empty for an index that names nothing.
    static QString name(const Clip* clip, int index);

    // What the index names on this clip; invalid when it names nothing.
    static KeyframePropertyId identify(const Clip& clip, int index);
    // The index of that value on this clip, -1 when the clip lacks it (no
    // such mask, effect k of another type, no parameter of that key).
    static int indexOf(const Clip& clip, const KeyframePropertyId& id);
};
