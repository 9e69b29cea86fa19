/*
 * Looks up linked programs by path and uses the file's modification time to decide between
 * reusing, rebuilding and refusing. A success is kept in shaderCache and a failure in
 * failedVersions; a changed time drops either entry before the next attempt. The cache owns the
 * programs, so a pointer from programFor() is gone once the file changes and is looked up again,
 * or after clear().
 */
#include "viewer/CustomShaderCache.h"

#include "viewer/CustomShaderSource.h"

#include <QDateTime>
#include <QFileInfo>
#include <QOpenGLShaderProgram>

namespace {
constexpr qint64 missingFile = -1;
} // namespace

qint64 CustomShaderCache::fileVersion(const QString& path) {
    const QFileInfo info(path);
    return info.exists() ? info.lastModified().toMSecsSinceEpoch() : missingFile;
}

CustomShaderCache::~CustomShaderCache() {
    Q_ASSERT(shaderCache.empty());
}

QOpenGLShaderProgram* CustomShaderCache::programFor(const QString& path, QString& failure) {
    const qint64 modified = fileVersion(path);
    auto cached = shaderCache.find(path);
    if (cached != shaderCache.end()) {
        if (cached->second.lastModified == modified)
            return cached->second.program;
        delete cached->second.program;
        shaderCache.erase(cached);
    }
    auto failed = failedVersions.find(path);
    // failure stays untouched here, which is how a caller tells a known failure from a new one.
    if (failed != failedVersions.end() && failed->second == modified)
        return nullptr;
    failedVersions.erase(path);

    if (modified == missingFile) {
        failedVersions[path] = missingFile;
        failure = QStringLiteral("file not found");
        return nullptr;
    }
    QOpenGLShaderProgram* program = compile(path, failure);
    if (!program) {
        failedVersions[path] = modified;
        return nullptr;
    }
    // The time was read before compiling, so a save made meanwhile gives a different time and the
    // next lookup rebuilds.
    shaderCache[path] = {program, modified};
    return program;
}

QOpenGLShaderProgram* CustomShaderCache::compile(const QString& path, QString& failure) {
    // Counted once the file reads: only real compiler runs count.
    QString text;
    if (!CustomShaderSource::read(path, text, failure))
        return nullptr;
    ++compilations;
    // buildProgram() reads the file a second time; release() passes ownership on to programFor(),
    // which stores the pointer.
    return CustomShaderSource::buildProgram(path, failure).release();
}

void CustomShaderCache::clear() {
    for (auto& [path, entry] : shaderCache)
        delete entry.program;
    shaderCache.clear();
    failedVersions.clear();
}
