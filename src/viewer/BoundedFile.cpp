/*
 * Loads a whole file into memory under a byte limit. Checks on the path come first, then the open,
 * then a read that is itself capped; contents is assigned after the last check, so a failed call
 * leaves the caller's data as it was.
 */
#include "viewer/BoundedFile.h"

#include <QFile>
#include <QFileInfo>

namespace {
// Returns false so that a check can record its reason and leave in one statement.
bool fail(QString* error, const QString& reason) {
    if (error)
        *error = reason;
    return false;
}
} // namespace

bool BoundedFile::read(const QString& path, qint64 maxBytes, QByteArray& contents, QString* error) {
    const QFileInfo info(path);
    if (!info.exists())
        return fail(error, QStringLiteral("file not found"));
    if (!info.isFile())
        return fail(error, QStringLiteral("not a regular file"));
    if (info.size() > maxBytes)
        return fail(error, QStringLiteral("file larger than %1 MiB").arg(maxBytes / (1024 * 1024)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, file.errorString());
    // The file may have grown since the size check: never read past the limit.
    QByteArray data = file.read(maxBytes + 1);
    if (data.size() > maxBytes)
        return fail(error, QStringLiteral("file larger than %1 MiB").arg(maxBytes / (1024 * 1024)));
    contents = std::move(data);
    return true;
}
