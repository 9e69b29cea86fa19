/*
 * Creates the user's own temporary folder when needed and checks it on each request, so an empty
 * path from that check carries through to the file helpers as a failure.
 */
#include "model/PrivateTempDir.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateTempDir {

namespace {
bool isOwnPrivateFolder(const QByteArray& encoded) {
    struct stat info {};
    // lstat describes a symbolic link itself rather than its target, so a link fails the directory
    // test below.
    if (lstat(encoded.constData(), &info) != 0)
        return false;
    // No permission bit may be set for group or others: mode 0755 leaves 055 under the mask and is
    // refused.
    return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
}
} // namespace

QString path() {
    const QString dir = QDir::tempPath() + QStringLiteral("/velmora-%1").arg(getuid());
    const QByteArray encoded = QFile::encodeName(dir);
    // mkdir fails when anything already sits there, so a planted link is never followed.
    if (mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return isOwnPrivateFolder(encoded) ? dir : QString();
}

QString filePath(const QString& fileName) {
    const QString dir = path();
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + fileName;
}

std::unique_ptr<QFile> createFile(const QString& fileName) {
    const QString path = filePath(fileName);
    if (path.isEmpty())
        return nullptr;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return nullptr;
    return file;
}

} // namespace PrivateTempDir
