#pragma once

#include <QFile>
#include <QString>

#include <memory>

// The editor's own folder inside the system's temporary folder: one per
// user, created with mode 0700 and refused when it belongs to someone else
// or is a symbolic link. Proxies, optical-flow renders and pasted pictures go
// here so that other users can neither read nor plant them.
namespace PrivateTempDir {

// The folder's path, created on first use; empty when it cannot be made safe.
QString path();

// A path inside the folder for a file of the given name.
QString filePath(const QString& fileName);
// A new file of that name in the folder, opened for writing; nullptr when
// the folder cannot be made safe or anything (a file, a link) already has
// the name, so nothing that is there gets written through.
std::unique_ptr<QFile> createFile(const QString& fileName);

} // namespace PrivateTempDir
