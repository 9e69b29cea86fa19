#pragma once

#include <QString>

// The editor's own folder inside the system's temporary folder: one per
// user, created with mode 0700 and refused when it belongs to someone else
// or is a symbolic link. Proxies, optical-flow renders and pasted pictures go
// here so that other users can neither read nor plant them.
namespace PrivateTempDir {

// The folder's path, created on first use; empty when it cannot be made safe.
QString path();

// A path inside the folder for a file of the given name.
QString filePath(const QString& fileName);

} // namespace PrivateTempDir
