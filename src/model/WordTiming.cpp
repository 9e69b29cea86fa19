/*
 * Saves and loads a word under the keys w, s and e, which writeJson and fromJson must agree on.
 * toJson goes through JsonTextWriter::objectOf, so it does not list the keys again.
 */
#include "model/WordTiming.h"

#include "model/JsonFields.h"
#include "model/JsonTextWriter.h"

QJsonObject WordTiming::toJson() const {
    return JsonTextWriter::objectOf(*this);
}

void WordTiming::writeJson(JsonTextWriter& out) const {
    out.beginObject();
    out.field(QLatin1String("w"), word);
    out.number(QLatin1String("s"), start);
    out.number(QLatin1String("e"), end);
    out.endObject();
}

void WordTiming::fromJson(const QJsonObject& o) {
    word = JsonFields::string(o, QLatin1String("w"));
    start = JsonFields::number(o, QLatin1String("s"), 0.0);
    end = JsonFields::number(o, QLatin1String("e"), 0.0);
}
