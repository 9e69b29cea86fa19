#pragma once

#include <QByteArray>
#include <QString>

// Reads small text inputs named by projects (shaders, manifests, lookup
// tables) only when they are regular files of bounded size, so a path to a
// device, a pipe or a huge file cannot stall or exhaust the program.
class BoundedFile {
public:
    static constexpr qint64 textLimit = 4 * 1024 * 1024;
    // Lookup tables of 65 points per axis run to about 10 MiB of text.
    static constexpr qint64 lookupTableLimit = 16 * 1024 * 1024;

    // True with the whole contents; false with a reason when the path is not a
    // readable regular file of at most maxBytes.
    static bool read(const QString& path, qint64 maxBytes, QByteArray& contents, QString* error = nullptr);
};
