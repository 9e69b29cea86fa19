#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The pass files and assets of one custom shader effect: a single shader file,
// or a package folder whose "manifest.json" lists passes and assets.
class ShaderPackage {
public:
    struct Asset {
        QString name; // sampler uniform name
        QString path; // absolute
    };

    QStringList passFiles;     // run in this order
    std::vector<Asset> assets; // by name

    // The passes of an effect's shader path. An empty path, or a manifest
    // that cannot be read, gives no passes; error then says why.
    static ShaderPackage forEffectPath(const QString& shaderPath, QString* error = nullptr);
};
