#include "model/JsonFile.h"

#include <QSaveFile>

namespace JsonFile {

bool write(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A document smaller than Qt's write buffer only reaches the disk at the
    // flush, and commit() does not report a failed flush: check it first so
    // a full disk never replaces the old file with a truncated one.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace JsonFile
