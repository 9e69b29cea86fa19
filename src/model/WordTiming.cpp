#include "model/WordTiming.h"

#include "model/JsonFields.h"

QJsonObject WordTiming::toJson() const {
    QJsonObject o;
    o.insert(QLatin1String("w"), word);
    JsonFields::putNumber(o, QLatin1String("s"), start);
    JsonFields::putNumber(o, QLatin1String("e"), end);
    return o;
}

void WordTiming::fromJson(const QJsonObject& o) {
    word = JsonFields::string(o, QLatin1String("w"));
    start = JsonFields::number(o, QLatin1String("s"), 0.0);
    end = JsonFields::number(o, QLatin1String("e"), 0.0);
}
