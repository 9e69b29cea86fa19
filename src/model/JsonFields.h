#pragma once

#include "model/AnimatableProperty.h"
#include "model/JsonTextWriter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <cstddef>

// Tolerant reading and careful writing of the keys of the project's JSON
// documents. Every key is optional: a missing key, or one of another JSON
// type, reads as the caller's default. Non-finite numbers are never read as
// such and never written (JSON has no spelling for them).
namespace JsonFields {

// A number without a fractional part that fits in 32 bits; anything else
// reads as the default.
int integer(const QJsonObject& o, QLatin1String key, int fallback);
// Any finite number; NaN and infinities read as the default.
double number(const QJsonObject& o, QLatin1String key, double fallback);
bool boolean(const QJsonObject& o, QLatin1String key, bool fallback);
QString string(const QJsonObject& o, QLatin1String key, const QString& fallback = {});
// A value that is not an object reads as an empty object.
QJsonObject object(const QJsonValue& v);
QJsonObject object(const QJsonObject& o, QLatin1String key);

// A record's keyframable values with their JSON keys, so that writing and
// reading walk the same list. The base default on read is the base of a
// freshly constructed record.
template <typename Record> struct NamedAnimatable {
    const char* key;
    AnimatableProperty Record::*member;
};

template <typename Record, std::size_t N>
void writeAnimatables(JsonTextWriter& out, const Record& record, const NamedAnimatable<Record> (&table)[N]) {
    for (const auto& entry : table) {
        out.key(QLatin1String(entry.key));
        (record.*entry.member).writeJson(out);
    }
}

template <typename Record, std::size_t N>
void readAnimatables(const QJsonObject& o, Record& record, const NamedAnimatable<Record> (&table)[N]) {
    const Record fresh;
    for (const auto& entry : table)
        (record.*entry.member).fromJson(object(o, QLatin1String(entry.key)), (fresh.*entry.member).base);
}

// Records in list order, each as its own object.
template <typename Record> void writeArray(JsonTextWriter& out, QLatin1String key, const QList<Record>& records) {
    out.key(key);
    out.beginArray();
    for (const Record& r : records)
        r.writeJson(out);
    out.endArray();
}

// One fresh record per element; a value that is not an array gives none, an
// element that is not an object a record with all defaults.
template <typename Record> QList<Record> listOf(const QJsonValue& value) {
    QList<Record> records;
    const QJsonArray array = value.toArray();
    records.reserve(array.size());
    for (const QJsonValue& element : array) {
        Record r;
        r.fromJson(object(element));
        records.append(std::move(r));
    }
    return records;
}

} // namespace JsonFields
