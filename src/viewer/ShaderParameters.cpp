/*
 * Reads what a shader declares, from JSON or from comment lines, and keeps the results in one
 * cache for the whole process. A request first looks at the file's time and size and parses the
 * text only when they differ from the cached entry. Refusals and empty results are cached like
 * others, so a bad file is not parsed again on each request.
 */
#include "viewer/ShaderParameters.h"

#include "viewer/BoundedFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

namespace {

// Numbers that do not parse, and "nan" or "inf", read as 0.
double numberOr0(double value) {
    return std::isfinite(value) ? value : 0.0;
}

double numberOr0(const QString& text) {
    return numberOr0(text.toDouble());
}

// Text that is not valid JSON becomes an empty object and so declares nothing. A missing or
// non-numeric "min" reads as 0 and "max" as 1.
ShaderParameters::Declarations fromManifest(const QByteArray& text) {
    ShaderParameters::Declarations declared;
    const QJsonObject manifest = QJsonDocument::fromJson(text).object();
    for (const QJsonValue& entry : manifest.value(QLatin1String("parameters")).toArray()) {
        const QJsonObject parameter = entry.toObject();
        ShaderParameters::Declared one;
        one.name = parameter.value(QLatin1String("name")).toString();
        one.minimum = numberOr0(parameter.value(QLatin1String("min")).toDouble(0.0));
        one.maximum = numberOr0(parameter.value(QLatin1String("max")).toDouble(1.0));
        const QJsonValue fallback = parameter.value(QLatin1String("default"));
        // Only a JSON number counts as a default; a string such as "0.5" leaves hasDefault false
        // and the value 0.
        one.hasDefault = fallback.isDouble();
        one.defaultValue = numberOr0(fallback.toDouble(0.0));
        declared.floats.push_back(one);
    }
    for (const QJsonValue& name : manifest.value(QLatin1String("imageParams")).toArray()) {
        if (name.isString())
            declared.images.append(name.toString());
    }
    return declared;
}

ShaderParameters::Declarations fromShaderLines(const QByteArray& text) {
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    ShaderParameters::Declarations declared;
    for (const QString& rawLine : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(QLatin1String("// @param float"))) {
            const QStringList parts = line.split(whiteSpace, Qt::SkipEmptyParts);
            // "// @param float gain 0 2 1" splits into seven fields, with the name at index 3 and
            // the numbers at 4 to 6. Shorter lines are ignored, and so are fields after the
            // seventh.
            if (parts.size() >= 7)
                declared.floats.push_back(
                    {parts[3], numberOr0(parts[4]), numberOr0(parts[5]), numberOr0(parts[6]), true});
        } else if (line.startsWith(QLatin1String("// @param image"))) {
            const QStringList parts = line.split(whiteSpace, Qt::SkipEmptyParts);
            if (parts.size() >= 4)
                declared.images.append(parts[3]);
        }
    }
    return declared;
}

ShaderParameters::Declarations parse(const QString& shaderPath) {
    QByteArray text;
    if (!BoundedFile::read(shaderPath, BoundedFile::textLimit, text))
        return {};
    ShaderParameters::Declarations declared =
        shaderPath.endsWith(QLatin1String("manifest.json")) ? fromManifest(text) : fromShaderLines(text);
    // Over either limit everything is dropped and only the refusal is returned, so a caller never
    // works with a partial set.
    if (declared.floats.size() > std::size_t(ShaderParameters::kMostFloats) || declared.images.size() > ShaderParameters::kMostImages) {
        ShaderParameters::Declarations refused;
        refused.refusal = QStringLiteral("The shader declares %1 parameters and %2 images; at most %3 and %4 are "
                                         "used, so it gets none.")
                              .arg(declared.floats.size())
                              .arg(declared.images.size())
                              .arg(ShaderParameters::kMostFloats)
                              .arg(ShaderParameters::kMostImages);
        return refused;
    }
    return declared;
}

// The version of a file as far as its declarations go: its modification time
// (to the nanosecond) and size; nothing when it cannot be seen.
struct FileVersion {
    std::filesystem::file_time_type modified;
    std::uintmax_t size = 0;
    bool operator==(const FileVersion&) const = default;
};

// The error_code overloads report a missing file as an error instead of throwing, and both queries
// must succeed for a version to count.
std::optional<FileVersion> versionOf(const QString& path) {
    std::error_code error;
    const std::filesystem::path file(path.toStdString());
    FileVersion version;
    version.modified = std::filesystem::last_write_time(file, error);
    if (error)
        return std::nullopt;
    version.size = std::filesystem::file_size(file, error);
    if (error)
        return std::nullopt;
    return version;
}

// Declarations by path, read again when the file changes. Every layer of
// every preview tick and export frame asks for them; the GUI and the export
// thread share the cache.
class DeclarationCache {
public:
    ShaderParameters::Declarations get(const QString& path) {
        // The version is taken before the text is read. If the file changes in between, the new
        // text is stored under the old version, so the next request sees a difference and reads
        // again.
        const std::optional<FileVersion> version = versionOf(path);
        if (!version)
            return parse(path); // a missing file: whatever the reader says, uncached
        {
            // This lock ends before parsing, so a slow disk does not hold up the other thread.
            // Both threads may then parse the same file; the later one simply overwrites the
            // entry.
            std::lock_guard lock(mutex);
            auto found = entries.find(path);
            if (found != entries.end() && found->second.version == *version)
                return found->second.declared;
        }
        ShaderParameters::Declarations declared = parse(path);
        std::lock_guard lock(mutex);
        // A full cache is emptied at once, which bounds its size without tracking use. Callers
        // hold copies, so nothing they have becomes invalid.
        if (entries.size() >= maxEntries)
            entries.clear();
        entries[path] = {*version, declared};
        return declared;
    }

private:
    struct Entry {
        FileVersion version;
        ShaderParameters::Declarations declared;
    };
    static constexpr std::size_t maxEntries = 512;
    std::mutex mutex;
    std::map<QString, Entry> entries;
};

} // namespace

ShaderParameters::Declarations ShaderParameters::read(const QString& shaderPath) {
    if (shaderPath.isEmpty())
        return {};
    // A function-local static is created on first use, and the language makes that thread-safe.
    static DeclarationCache cache;
    return cache.get(shaderPath);
}
