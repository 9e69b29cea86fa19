/*
 * Turns a clip mask into a JSON object and back. The six keyframable values are written and read
 * through one table of keys, so the two directions cannot drift apart, while the three plain
 * fields name their keys separately in each method.
 */
#include "model/ClipMask.h"

#include "model/JsonFields.h"
#include "model/JsonTextWriter.h"

namespace {

constexpr JsonFields::NamedAnimatable<ClipMask> maskValues[] = {
    {"cX", &ClipMask::centerX}, {"cY", &ClipMask::centerY},   {"sX", &ClipMask::width},
    {"sY", &ClipMask::height},  {"rot", &ClipMask::rotation}, {"fth", &ClipMask::feather},
};

} // namespace

QJsonObject ClipMask::toJson() const {
    return JsonTextWriter::objectOf(*this);
}

void ClipMask::writeJson(JsonTextWriter& out) const {
    out.beginObject();
    out.field(QLatin1String("type"), type);
    out.field(QLatin1String("inv"), inverted);
    out.field(QLatin1String("cProp"), constrainProportions);
    JsonFields::writeAnimatables(out, *this, maskValues);
    out.endObject();
}

// The fallbacks passed here repeat the member defaults of the header, so change both together.
void ClipMask::fromJson(const QJsonObject& o) {
    type = JsonFields::integer(o, QLatin1String("type"), Rectangle);
    inverted = JsonFields::boolean(o, QLatin1String("inv"), false);
    constrainProportions = JsonFields::boolean(o, QLatin1String("cProp"), true);
    JsonFields::readAnimatables(o, *this, maskValues);
}
