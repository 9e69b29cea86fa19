/*
 * Loads the whole size-limited file, then walks it line by line, appending three floats for each
 * entry line and taking the edge length from the LUT_3D_SIZE line. Nothing ties the two together
 * until the end, where the number of floats must match the declared size, so the size line may
 * stand anywhere in the file.
 */
#include "viewer/LUTParser.h"

#include "viewer/BoundedFile.h"

#include <QList>

namespace {

// Shortest possible entry line: "0 0 0" and a line break.
constexpr qint64 minEntryBytes = 6;

QList<QByteArray> fieldsOf(const QByteArray& line) {
    QList<QByteArray> parts = line.simplified().split(' ');
    parts.removeAll(QByteArray());
    return parts;
}

// A field that does not parse becomes 0 instead of dropping the entry, so the entries after it
// keep their places in the table.
float numberOr0(const QByteArray& text) {
    bool ok = false;
    const float value = text.toFloat(&ok);
    return ok ? value : 0.0f;
}

} // namespace

bool LUTParser::parseCube(const QString& path, std::vector<float>& data, int& size) {
    QByteArray contents;
    if (!BoundedFile::read(path, BoundedFile::lookupTableLimit, contents))
        return false;
    size = 0;
    data.clear();

    const QList<QByteArray> lines = contents.split('\n');
    for (const QByteArray& rawLine : lines) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith("LUT_3D_SIZE")) {
            const QList<QByteArray> parts = fieldsOf(line);
            if (parts.size() < 2)
                continue;
            bool ok = false;
            const int declared = parts[1].toInt(&ok, 10);
            size = ok ? declared : 0;
            if (size > maxSize)
                return false;
            // A size of 33 means 35937 entries and 107811 floats, which need at least 215622 bytes
            // of text; a smaller file reserves nothing.
            const qint64 floats = qint64(size) * size * size * 3;
            // Reserve only what the file could actually hold; the size is a hint.
            if (size > 0 && floats / 3 * minEntryBytes <= contents.size())
                data.reserve(std::size_t(floats));
            continue;
        }
        if (line.startsWith("TITLE") || line.startsWith("DOMAIN_") || line.startsWith("LUT_1D_SIZE"))
            continue;
        const QList<QByteArray> parts = fieldsOf(line);
        if (parts.size() < 3)
            continue;
        for (int i = 0; i < 3; ++i)
            data.push_back(numberOr0(parts[i]));
    }
    return size > 0 && data.size() == std::size_t(size) * size * size * 3;
}
