/*
 * Writes and reads a clip transition as a JSON object with the keys type, shPath and dur.
 */
#include "model/ClipTransition.h"

#include "model/JsonFields.h"
#include "model/JsonTextWriter.h"

QJsonObject ClipTransition::toJson() const {
    return JsonTextWriter::objectOf(*this);
}

void ClipTransition::writeJson(JsonTextWriter& out) const {
    out.beginObject();
    out.field(QLatin1String("type"), type);
    out.field(QLatin1String("shPath"), shaderPath);
    out.number(QLatin1String("dur"), duration);
    out.endObject();
}

void ClipTransition::fromJson(const QJsonObject& o) {
    // A default-made transition supplies the fallbacks for type and duration, so those defaults
    // are stated in the header alone.
    const ClipTransition fresh;
    type = JsonFields::integer(o, QLatin1String("type"), fresh.type);
    shaderPath = JsonFields::string(o, QLatin1String("shPath"));
    duration = JsonFields::number(o, QLatin1String("dur"), fresh.duration);
}
