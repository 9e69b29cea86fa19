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

    // Far beyond any real package; every pass is a program and a render per frame.
    static constexpr int kMostPasses = 32;
    // Each asset is a texture unit.
    static constexpr int kMostAssets = 16;

    // The passes of an effect's shader path. An empty path, a manifest that
    // cannot be read, or one listing more passes or assets than the limits
    // gives no passes; error then says why.
    static ShaderPackage forEffectPath(const QString& shaderPath, QString* error = nullptr);
};
