/*
 * Saves and loads one effect of a clip. All effect values are written whatever the effect's type,
 * while plug-in paths and state appear only when set. Fixed values go through a shared name table,
 * custom ones through maps keyed by parameter name.
 */
#include "model/ClipEffect.h"

#include "model/JsonFields.h"
#include "model/JsonTextWriter.h"

namespace {

// One table serves both directions, so a value added here is saved and loaded alike; a changed
// name would lose the value in existing files.
constexpr JsonFields::NamedAnimatable<ClipEffect> effectValues[] = {
    {"cR", &ClipEffect::chromaR},       {"cG", &ClipEffect::chromaG},
    {"cB", &ClipEffect::chromaB},       {"sim", &ClipEffect::similarity},
    {"smo", &ClipEffect::smoothness},   {"spl", &ClipEffect::spill},
    {"rad", &ClipEffect::blurRadius},   {"pxs", &ClipEffect::pixelSize},
    {"ccB", &ClipEffect::ccBrightness}, {"ccC", &ClipEffect::ccContrast},
    {"ccS", &ClipEffect::ccSaturation}, {"ccTemp", &ClipEffect::ccTemperature},
    {"ccTint", &ClipEffect::ccTint},    {"cpTLx", &ClipEffect::cpTLx},
    {"cpTLy", &ClipEffect::cpTLy},      {"cpTRx", &ClipEffect::cpTRx},
    {"cpTRy", &ClipEffect::cpTRy},      {"cpBLx", &ClipEffect::cpBLx},
    {"cpBLy", &ClipEffect::cpBLy},      {"cpBRx", &ClipEffect::cpBRx},
    {"cpBRy", &ClipEffect::cpBRy},      {"wAmt", &ClipEffect::warpAmount},
};

// Leaving an empty path out loses nothing, provided the reader's fallback for a missing string is
// empty.
void writeUnlessEmpty(JsonTextWriter& out, QLatin1String key, const QString& value) {
    if (!value.isEmpty())
        out.field(key, value);
}

} // namespace

QJsonObject ClipEffect::toJson() const {
    return JsonTextWriter::objectOf(*this);
}

void ClipEffect::writeJson(JsonTextWriter& out) const {
    out.beginObject();
    out.field(QLatin1String("type"), type);
    out.field(QLatin1String("enabled"), enabled);
    out.field(QLatin1String("shPath"), shaderPath);
    writeUnlessEmpty(out, QLatin1String("vst3Path"), vst3Path);
    writeUnlessEmpty(out, QLatin1String("nativePath"), nativePath);
    // The state is raw bytes, which JSON text cannot hold, so it is stored as Base64.
    if (!vst3State.isEmpty())
        out.field(QLatin1String("vst3State"), QString::fromLatin1(vst3State.toBase64()));

    out.key(QLatin1String("cP"));
    out.beginObject();
    for (auto it = customParams.cbegin(); it != customParams.cend(); ++it) {
        out.key(it.key());
        it.value().writeJson(out);
    }
    out.endObject();
    out.key(QLatin1String("iP"));
    out.beginObject();
    for (auto it = imageParams.cbegin(); it != imageParams.cend(); ++it) {
        out.key(it.key());
        out.value(it.value());
    }
    out.endObject();

    JsonFields::writeAnimatables(out, *this, effectValues);
    out.field(QLatin1String("wStl"), warpStyle);
    out.endObject();
}

void ClipEffect::fromJson(const QJsonObject& o) {
    using namespace JsonFields;
    type = integer(o, QLatin1String("type"), EffectType::ChromaKey);
    enabled = boolean(o, QLatin1String("enabled"), true);
    shaderPath = string(o, QLatin1String("shPath"));
    vst3Path = string(o, QLatin1String("vst3Path"));
    nativePath = string(o, QLatin1String("nativePath"));
    // When the field is missing, the state already held is kept, unlike the maps below, which are
    // cleared first.
    if (o.contains(QLatin1String("vst3State"))) {
        // The default decoding is lenient: characters outside the alphabet are skipped.
        vst3State = QByteArray::fromBase64(string(o, QLatin1String("vst3State")).toLatin1());
    }

    customParams.clear();
    const QJsonObject params = object(o, QLatin1String("cP"));
    for (auto it = params.constBegin(); it != params.constEnd(); ++it) {
        AnimatableProperty p;
        // A custom parameter without a stored base gets 0.
        p.fromJson(object(it.value()), 0.0);
        customParams.insert(it.key(), p);
    }
    imageParams.clear();
    const QJsonObject images = object(o, QLatin1String("iP"));
    // An entry that is not a whole number reads as 0 but keeps its name in the map.
    for (auto it = images.constBegin(); it != images.constEnd(); ++it)
        imageParams.insert(it.key(), it.value().toInt(0));

    readAnimatables(o, *this, effectValues);
    warpStyle = integer(o, QLatin1String("wStl"), 0);
}

// Every type other than the two plug-in kinds yields the shader path, even if that is empty. The
// result refers to a member, so it must not outlive the effect.
const QString& ClipEffect::comparisonPath() const {
    if (type == EffectType::Vst3Plugin)
        return vst3Path;
    if (type == EffectType::NativeVideoPlugin)
        return nativePath;
    return shaderPath;
}
