#pragma once

#include <QJsonObject>
#include <QString>

class JsonTextWriter;

// One timed word of a subtitle, in seconds.
struct WordTiming {
    QString word;
    double start = 0.0;
    double end = 0.0;

    QJsonObject toJson() const;
    void writeJson(JsonTextWriter& out) const;
    void fromJson(const QJsonObject& o);

    friend bool operator==(const WordTiming&, const WordTiming&) = default;
};
