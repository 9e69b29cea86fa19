#include "model/ClipTracker.h"

#include "model/JsonFields.h"

namespace {

constexpr JsonFields::NamedAnimatable<ClipTracker> trackerValues[] = {
    {"tX", &ClipTracker::offsetX},
    {"tY", &ClipTracker::offsetY},
    {"tS", &ClipTracker::scale},
    {"tR", &ClipTracker::rotation},
};

} // namespace

QJsonObject ClipTracker::toJson() const {
    QJsonObject o;
    o.insert(QLatin1String("en"), enabled);
    o.insert(QLatin1String("dbg"), debug);
    o.insert(QLatin1String("act"), active);
    JsonFields::writeAnimatables(o, *this, trackerValues);
    return o;
}

void ClipTracker::fromJson(const QJsonObject& o) {
    enabled = JsonFields::boolean(o, QLatin1String("en"), false);
    debug = JsonFields::boolean(o, QLatin1String("dbg"), false);
    active = JsonFields::integer(o, QLatin1String("act"), ActionNone);
    JsonFields::readAnimatables(o, *this, trackerValues);
}
