/*
 * Reads single keys out of a JSON object, leaning on Qt's own conversions, which return the given
 * default for a missing key or another type.
 */
#include "model/JsonFields.h"

#include <cmath>

namespace JsonFields {

int integer(const QJsonObject& o, QLatin1String key, int fallback) {
    // toInt refuses fractions and values beyond 32 bits by itself.
    return o.value(key).toInt(fallback);
}

double number(const QJsonObject& o, QLatin1String key, double fallback) {
    const QJsonValue v = o.value(key);
    // The type is checked first, so a number stored as text gives the default rather than being
    // parsed.
    if (!v.isDouble())
        return fallback;
    const double d = v.toDouble();
    return std::isfinite(d) ? d : fallback;
}

bool boolean(const QJsonObject& o, QLatin1String key, bool fallback) {
    return o.value(key).toBool(fallback);
}

QString string(const QJsonObject& o, QLatin1String key, const QString& fallback) {
    return o.value(key).toString(fallback);
}

QJsonObject object(const QJsonValue& v) {
    return v.toObject();
}

QJsonObject object(const QJsonObject& o, QLatin1String key) {
    return o.value(key).toObject();
}

} // namespace JsonFields
