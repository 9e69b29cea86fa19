/*
 * Saves and restores a clip's tracking values as JSON. The three plain fields are spelled out in
 * both writeJson and fromJson, while the four keyframable values share one table of keys.
 */
#include "model/ClipTracker.h"

#include "model/JsonFields.h"
#include "model/JsonTextWriter.h"

namespace {

// A key changed here changes for writing and reading alike, so projects saved with the old key
// would no longer match.
constexpr JsonFields::NamedAnimatable<ClipTracker> trackerValues[] = {
    {"tX", &ClipTracker::offsetX},
    {"tY", &ClipTracker::offsetY},
    {"tS", &ClipTracker::scale},
    {"tR", &ClipTracker::rotation},
};

} // namespace

QJsonObject ClipTracker::toJson() const {
    return JsonTextWriter::objectOf(*this);
}

void ClipTracker::writeJson(JsonTextWriter& out) const {
    out.beginObject();
    out.field(QLatin1String("en"), enabled);
    out.field(QLatin1String("dbg"), debug);
    out.field(QLatin1String("act"), active);
    JsonFields::writeAnimatables(out, *this, trackerValues);
    out.endObject();
}

void ClipTracker::fromJson(const QJsonObject& o) {
    enabled = JsonFields::boolean(o, QLatin1String("en"), false);
    debug = JsonFields::boolean(o, QLatin1String("dbg"), false);
    active = JsonFields::integer(o, QLatin1String("act"), ActionNone);
    JsonFields::readAnimatables(o, *this, trackerValues);
}
