#include "model/ClipMask.h"

#include "model/JsonFields.h"

namespace {

constexpr JsonFields::NamedAnimatable<ClipMask> maskValues[] = {
    {"cX", &ClipMask::centerX}, {"cY", &ClipMask::centerY},   {"sX", &ClipMask::width},
    {"sY", &ClipMask::height},  {"rot", &ClipMask::rotation}, {"fth", &ClipMask::feather},
};

} // namespace

QJsonObject ClipMask::toJson() const {
    QJsonObject o;
    o.insert(QLatin1String("type"), type);
    o.insert(QLatin1String("inv"), inverted);
    o.insert(QLatin1String("cProp"), constrainProportions);
    JsonFields::writeAnimatables(o, *this, maskValues);
    return o;
}

void ClipMask::fromJson(const QJsonObject& o) {
    type = JsonFields::integer(o, QLatin1String("type"), Rectangle);
    inverted = JsonFields::boolean(o, QLatin1String("inv"), false);
    constrainProportions = JsonFields::boolean(o, QLatin1String("cProp"), true);
    JsonFields::readAnimatables(o, *this, maskValues);
}
