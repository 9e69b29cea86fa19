/*
 * Maps a flat lane index on one clip to the value it stands for, and back. locate() splits an
 * index into owner, owner index and slot; property(), name() and identify() build on that split,
 * while centreY() repeats the arithmetic with spare rows added. indexOf() is the reverse of
 * identify(), so a key remembered by its id can be found again on another clip or after the stack
 * has changed. Nothing is cached: each call works from the clip's present masks and effects, so an
 * index holds only until they change.
 */
#include "inspector/KeyframeProperties.h"

#include <QStringList>

#include <array>
#include <iterator>

namespace {

using Owner = KeyframePropertyId::Owner;
constexpr int kPer = KeyframeProperties::kPerOwner;

// Where an index falls: owner, owner index and slot; Owner::None past the end.
struct Location {
    Owner owner = Owner::None;
    int ownerIndex = 0;
    int slot = 0;
};

Location locate(const Clip& clip, int index) {
    // Callers may pass indexOf()'s -1 straight on, as pasteKeyframes() does; it ends up as a null
    // property instead of a negative slot.
    if (index < 0)
        return {};
    if (index < KeyframeProperties::kTransformCount)
        return {Owner::Transform, 0, index};
    const int rest = index - KeyframeProperties::kTransformCount;
    const int maskValues = kPer * int(clip.masks.size());
    if (rest < maskValues)
        return {Owner::Mask, rest / kPer, rest % kPer};
    // With two masks, index 20 gives rest 14, less 12 mask values leaves 2: slot 2 of effect 0.
    // Whether that effect uses the slot is not checked here.
    const int effectRest = rest - maskValues;
    if (effectRest < kPer * int(clip.effects.size()))
        return {Owner::Effect, effectRest / kPer, effectRest % kPer};
    return {};
}

// Effects from the custom shader up index their custom parameters.
bool indexesCustomParams(int effectType) {
    // Relies on the numeric order of the effect types: a built-in type numbered above CustomShader
    // would have its slots looked up among the custom parameters unless effectProperty() and
    // effectValueName() give it a case of its own.
    return effectType >= EffectType::CustomShader;
}

// The slot-th custom parameter in key order, or end().
template <typename Map> auto nthParam(Map& params, int slot) {
    if (slot < 0 || slot >= params.size())
        return params.end();
    return std::next(params.begin(), slot);
}

// The return type follows the constness of the effect, so one template serves both property()
// overloads. Null means the slot is unused by this effect type.
template <typename EffectT> auto effectProperty(EffectT& effect, int slot) -> decltype(&effect.blurRadius) {
    switch (effect.type) {
    case EffectType::ChromaKey: {
        const std::array<decltype(&effect.chromaR), kPer> values = {&effect.chromaR,    &effect.chromaG,
                                                                    &effect.chromaB,    &effect.similarity,
                                                                    &effect.smoothness, &effect.spill};
        return values[size_t(slot)];
    }
    case EffectType::Blur:
        return slot == 0 ? &effect.blurRadius : nullptr;
    case EffectType::Pixelate:
        return slot == 0 ? &effect.pixelSize : nullptr;
    default:
        break;
    }
    if (!indexesCustomParams(effect.type))
        return nullptr;
    // Slots stop at 5, so only the first six parameters in key order have a lane. Adding or
    // removing a parameter can shift the others to different slots.
    const auto it = nthParam(effect.customParams, slot);
    return it == effect.customParams.end() ? nullptr : &it.value();
}

// The pointer leads into the clip itself, so it must not be kept across a change to the clip's
// masks, effects or parameters.
template <typename ClipT> auto propertyOf(ClipT& clip, int index) -> decltype(&clip.posX) {
    const Location at = locate(clip, index);
    switch (at.owner) {
    case Owner::Transform: {
        const std::array<decltype(&clip.posX), kPer> values = {&clip.posX,   &clip.posY,     &clip.scaleX,
                                                               &clip.scaleY, &clip.rotation, &clip.opacity};
        return values[size_t(at.slot)];
    }
    case Owner::Mask: {
        auto& mask = clip.masks[at.ownerIndex];
        const std::array<decltype(&mask.centerX), kPer> values = {
            &mask.centerX, &mask.centerY, &mask.width, &mask.height, &mask.rotation, &mask.feather};
        return values[size_t(at.slot)];
    }
    case Owner::Effect:
        return effectProperty(clip.effects[at.ownerIndex], at.slot);
    case Owner::None:
        break;
    }
    return nullptr;
}

// A plug-in parameter's key "VST_<id>_<name>" shows its name.
QString customParamLabel(const QString& key) {
    if (!key.startsWith(QLatin1String("VST_")))
        return key;
    const QStringList parts = key.split(QLatin1Char('_'));
    if (parts.size() <= 2)
        return key;
    // Rejoining keeps underscores within the name: "VST_12_Low_Cut" shows "Low_Cut", while
    // "VST_12" has no name part and is shown whole.
    return parts.mid(2).join(QLatin1Char('_'));
}

QString effectValueName(const ClipEffect& effect, int slot) {
    // Must stay in the order of the array in effectProperty(), or lanes would carry the wrong
    // names.
    static const char* const chroma[kPer] = {"Chroma R",   "Chroma G",   "Chroma B",
                                             "Similarity", "Smoothness", "Spill"};
    switch (effect.type) {
    case EffectType::ChromaKey:
        return QString::fromLatin1(chroma[slot]);
    case EffectType::Blur:
        return slot == 0 ? QStringLiteral("Blur Radius") : QString();
    case EffectType::Pixelate:
        return slot == 0 ? QStringLiteral("Pixel Size") : QString();
    default:
        break;
    }
    if (!indexesCustomParams(effect.type))
        return {};
    const auto it = nthParam(effect.customParams, slot);
    return it == effect.customParams.end() ? QString() : customParamLabel(it.key());
}

} // namespace

// Counts six slots per effect even when fewer are used (a blur uses one), so loops up to this
// count must expect null properties.
int KeyframeProperties::count(const Clip* clip) {
    if (!clip)
        return kTransformCount;
    return kTransformCount + kPer * int(clip->masks.size()) + kPer * int(clip->effects.size());
}

AnimatableProperty* KeyframeProperties::property(Clip* clip, int index) {
    return clip ? propertyOf(*clip, index) : nullptr;
}

// The const overload lets a shared copy be read without detaching it, which dragKeysTo() relies on
// for its snapshot.
const AnimatableProperty* KeyframeProperties::property(const Clip* clip, int index) {
    return clip ? propertyOf(*clip, index) : nullptr;
}

int KeyframeProperties::centreY(const Clip* clip, int index) {
    // Row 4 stays empty between the scale and rotation lanes; every mask and
    // effect takes seven rows, the seventh empty, after two empty rows.
    static constexpr int transformRows[kTransformCount] = {0, 1, 2, 3, 5, 6};
    constexpr int firstOwnerRow = 9;
    constexpr int rowsPerOwner = kPer + 1;
    int row = 0;
    if (index >= 0 && index < kTransformCount) {
        row = transformRows[index];
    } else {
        const int rest = index - kTransformCount;
        // Without a clip, rest + 1 makes the test below succeed, so the branch that reads
        // clip->masks is not reached.
        const int maskValues = clip ? kPer * int(clip->masks.size()) : rest + 1;
        if (rest < maskValues) {
            row = firstOwnerRow + rowsPerOwner * (rest / kPer) + rest % kPer;
        } else {
            // With one mask, index 12 is the first value of effect 0: row 9 + 7 + 0 = 16, centre
            // 48 + 36 * 16 = 624. An index equal to count() also gets a row, which paintLanes()
            // uses for its last line.
            const int effectRest = rest - maskValues;
            row = firstOwnerRow + rowsPerOwner * int(clip->masks.size()) +
                  rowsPerOwner * (effectRest / kPer) + effectRest % kPer;
        }
    }
    return kFirstRowCentre + kRowPitch * row;
}

QString KeyframeProperties::name(const Clip* clip, int index) {
    if (!clip)
        return {};
    static const char* const transform[kPer] = {"Position X", "Position Y", "Scale X",
                                                "Scale Y",    "Rotation",   "Opacity"};
    static const char* const mask[kPer] = {"Center X", "Center Y", "Size X", "Size Y", "Rotation", "Feather"};
    const Location at = locate(*clip, index);
    switch (at.owner) {
    case Owner::Transform:
        return QString::fromLatin1(transform[at.slot]);
    case Owner::Mask:
        return QStringLiteral("Mask %1 ").arg(at.ownerIndex + 1) + QString::fromLatin1(mask[at.slot]);
    case Owner::Effect: {
        const QString value = effectValueName(clip->effects[at.ownerIndex], at.slot);
        // An unused slot gives an empty name, not a bare "Effect 1 " prefix. Numbers shown to the
        // user start at 1.
        return value.isEmpty() ? QString() : QStringLiteral("Effect %1 ").arg(at.ownerIndex + 1) + value;
    }
    case Owner::None:
        break;
    }
    return {};
}

KeyframePropertyId KeyframeProperties::identify(const Clip& clip, int index) {
    // This check also guarantees that nthParam() below finds an entry, so taking its key is valid.
    if (!property(&clip, index))
        return {};
    const Location at = locate(clip, index);
    KeyframePropertyId id;
    id.owner = at.owner;
    id.ownerIndex = at.ownerIndex;
    id.slot = at.slot;
    if (at.owner == Owner::Effect) {
        const ClipEffect& effect = clip.effects[at.ownerIndex];
        id.effectType = effect.type;
        if (indexesCustomParams(effect.type))
            id.paramKey = nthParam(effect.customParams, at.slot).key();
    }
    return id;
}

int KeyframeProperties::indexOf(const Clip& clip, const KeyframePropertyId& id) {
    if (id.slot < 0 || id.slot >= kPer)
        return -1;
    switch (id.owner) {
    case Owner::Transform:
        // The transform comes first in the index space, so its slot is already the index.
        return id.slot;
    case Owner::Mask:
        if (id.ownerIndex < 0 || id.ownerIndex >= clip.masks.size())
            return -1;
        return kTransformCount + kPer * id.ownerIndex + id.slot;
    case Owner::Effect: {
        if (id.ownerIndex < 0 || id.ownerIndex >= clip.effects.size())
            return -1;
        const ClipEffect& effect = clip.effects[id.ownerIndex];
        // Effects are matched by position and type together; the same type at another position in
        // the stack does not count.
        if (effect.type != id.effectType)
            return -1;
        const int first = kTransformCount + kPer * int(clip.masks.size()) + kPer * id.ownerIndex;
        if (!indexesCustomParams(effect.type))
            return property(&clip, first + id.slot) ? first + id.slot : -1;
        // The slot stored in the id is ignored here: a parameter copied from slot 1 may sit at
        // position 3 on this clip, and the key finds it there.
        const auto it = effect.customParams.constFind(id.paramKey);
        if (it == effect.customParams.cend())
            return -1;
        const int position = int(std::distance(effect.customParams.cbegin(), it));
        // A seventh parameter has no lane; first + 6 would already be the first lane of the next
        // effect.
        return position < kPer ? first + position : -1;
    }
    case Owner::None:
        break;
    }
    return -1;
}
