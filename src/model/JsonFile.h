#pragma once

#include <QJsonObject>
#include <QString>

// Documents the editor writes (projects, text presets) go to disk in one
// piece: a failed write leaves any earlier file as it was.
namespace JsonFile {

// Writes the object as an indented JSON document; false when any step of
// the write failed.
bool writeIndented(const QString& path, const QJsonObject& object);

} // namespace JsonFile
