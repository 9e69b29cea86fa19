#include "model/ClipTransition.h"

#include "model/JsonFields.h"

QJsonObject ClipTransition::toJson() const {
    QJsonObject o;
    o.insert(QLatin1String("type"), type);
    o.insert(QLatin1String("shPath"), shaderPath);
    JsonFields::putNumber(o, QLatin1String("dur"), duration);
    return o;
}

void ClipTransition::fromJson(const QJsonObject& o) {
    const ClipTransition fresh;
    type = JsonFields::integer(o, QLatin1String("type"), fresh.type);
    shaderPath = JsonFields::string(o, QLatin1String("shPath"));
    duration = JsonFields::number(o, QLatin1String("dur"), fresh.duration);
}
