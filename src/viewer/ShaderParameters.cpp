#include "viewer/ShaderParameters.h"

#include "viewer/BoundedFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

std::vector<ShaderParameters::Declared> fromManifest(const QByteArray& text) {
    std::vector<ShaderParameters::Declared> declared;
    const QJsonObject manifest = QJsonDocument::fromJson(text).object();
    for (const QJsonValue& entry : manifest.value(QLatin1String("parameters")).toArray()) {
        const QJsonObject parameter = entry.toObject();
        declared.push_back({parameter.value(QLatin1String("name")).toString(),
                            parameter.value(QLatin1String("default")).toDouble(0.0),
                            parameter.value(QLatin1String("min")).toDouble(0.0)});
    }
    return declared;
}

std::vector<ShaderParameters::Declared> fromShaderLines(const QByteArray& text) {
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    std::vector<ShaderParameters::Declared> declared;
    for (const QString& rawLine : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (!line.startsWith(QLatin1String("// @param float")))
            continue;
        const QStringList parts = line.split(whiteSpace, Qt::SkipEmptyParts);
        if (parts.size() < 7)
            continue;
        declared.push_back({parts[3], double(parts[6].toFloat()), double(parts[4].toFloat())});
    }
    return declared;
}

} // namespace

std::vector<ShaderParameters::Declared> ShaderParameters::declaredIn(const QString& shaderPath) {
    QByteArray text;
    if (shaderPath.isEmpty() || !BoundedFile::read(shaderPath, BoundedFile::textLimit, text))
        return {};
    return shaderPath.endsWith(QLatin1String("manifest.json")) ? fromManifest(text) : fromShaderLines(text);
}
