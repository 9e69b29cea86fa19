#pragma once

#include <QString>
#include <QtGlobal>

#include <map>

class QOpenGLShaderProgram;

// A compiled custom effect pass and the modification time of the file it was
// compiled from.
struct CachedShader {
    QOpenGLShaderProgram* program = nullptr; // owned by the cache
    qint64 lastModified = 0;                 // ms since the epoch
};

// Compiled custom effect passes keyed by file path, rebuilt when the file's
// modification time changes. A file that fails is remembered with its time and
// not read or compiled again until it changes, so a broken shader costs one
// attempt, not one per paint. Use with the owning GL context current.
class CustomShaderCache {
public:
    CustomShaderCache() = default;
    CustomShaderCache(const CustomShaderCache&) = delete;
    CustomShaderCache& operator=(const CustomShaderCache&) = delete;
    ~CustomShaderCache(); // the programs must have been deleted by clear()

    // The program of a pass file, or null when it cannot be used. failure is
    // set only on the attempt that found the problem, so callers report it once.
    QOpenGLShaderProgram* programFor(const QString& path, QString& failure);

    // Deletes every program (the GL context must be current).
    void clear();

    int compileCount() const { return compilations; }

    // The version of a file a cache entry stands for: its modification time in
    // ms since the epoch, -1 when it is missing.
    static qint64 fileVersion(const QString& path);

private:
    QOpenGLShaderProgram* compile(const QString& path, QString& failure);

    std::map<QString, CachedShader> shaderCache;
    std::map<QString, qint64> failedVersions; // path -> modification time that failed (-1: missing)
    int compilations = 0;
};
