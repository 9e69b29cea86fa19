/*
 * Turns an effect's shader path into the list of files to run. A plain shader file is a package of
 * one pass without assets, so callers handle both kinds alike. For a manifest, the paths in it are
 * resolved against its own folder.
 */
#include "viewer/ShaderPackage.h"

#include "viewer/BoundedFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

ShaderPackage ShaderPackage::forEffectPath(const QString& shaderPath, QString* error) {
    ShaderPackage package;
    if (shaderPath.isEmpty())
        return package;
    if (!shaderPath.endsWith(QLatin1String("manifest.json"))) {
        package.passFiles << shaderPath;
        return package;
    }

    QByteArray text;
    if (!BoundedFile::read(shaderPath, BoundedFile::textLimit, text, error))
        return package;
    QJsonParseError parseError;
    // Text that does not parse gives an empty object, so the code below runs on and returns a
    // package without passes.
    const QJsonObject manifest = QJsonDocument::fromJson(text, &parseError).object();
    if (parseError.error != QJsonParseError::NoError && error)
        *error = parseError.errorString();

    const QDir folder = QFileInfo(shaderPath).absoluteDir();
    const QJsonArray passes = manifest.value(QLatin1String("passes")).toArray();
    const QJsonObject assets = manifest.value(QLatin1String("assets")).toObject();
    // Exactly 32 passes and 16 assets are still accepted. Beyond that the whole package is refused
    // rather than cut short, since a partial chain would give a different picture.
    if (passes.size() > kMostPasses || assets.size() > kMostAssets) {
        if (error)
            *error = QStringLiteral("The package lists %1 passes and %2 assets; at most %3 and %4 are used, so it "
                                    "runs none.")
                         .arg(passes.size())
                         .arg(assets.size())
                         .arg(kMostPasses)
                         .arg(kMostAssets);
        return package;
    }
    for (const QJsonValue& pass : passes)
        package.passFiles << folder.absoluteFilePath(pass.toString());
    for (auto it = assets.begin(); it != assets.end(); ++it)
        package.assets.push_back({it.key(), folder.absoluteFilePath(it.value().toString())});
    // Sorting gives the assets a fixed order that does not depend on how the manifest lists them.
    std::sort(package.assets.begin(), package.assets.end(),
              [](const Asset& a, const Asset& b) { return a.name < b.name; });
    return package;
}
