#pragma once

#include <QByteArray>
#include <QString>

// Documents the editor writes (projects, text presets) go to disk in one
// piece: a failed write leaves any earlier file as it was.
namespace JsonFile {

// Writes the document's text; false when any step of the write failed.
bool write(const QString& path, const QByteArray& document);

} // namespace JsonFile
