#pragma once

#include <QString>

// Which keyframable value of a clip a key belongs to, independent of where
// its lane sits: a transform value, a value of mask k, or a value of effect
// k of one effect type (a built-in slot, or a custom parameter by its key).
// Keys copied from one clip are pasted onto the same value of another.
struct KeyframePropertyId {
    enum class Owner { None, Transform, Mask, Effect };

    Owner owner = Owner::None;
    // Mask or effect index; 0 for the transform.
    int ownerIndex = 0;
    // The effect's type, for effect values.
    int effectType = -1;
    // Slot within the owner (0 to 5); for custom parameters, the key names it.
    int slot = 0;
    QString paramKey;

    bool isValid() const { return owner != Owner::None; }
    friend bool operator==(const KeyframePropertyId&, const KeyframePropertyId&) = default;
};
