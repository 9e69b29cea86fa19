#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The parameters a custom shader declares: the "parameters" and
// "imageParams" of a package's "manifest.json", or the "// @param float name
// min max default" and "// @param image name" lines of a single shader file.
class ShaderParameters {
public:
    struct Declared {
        QString name;
        double minimum = 0.0;
        double maximum = 1.0;
        // 0 when a manifest entry leaves the default out; `hasDefault` tells
        // so, for users that fall back to another value.
        double defaultValue = 0.0;
        bool hasDefault = true;
        double defaultOr(double fallback) const { return hasDefault ? defaultValue : fallback; }
    };
    struct Declarations {
        std::vector<Declared> floats;
        QStringList images;
        // Why a shader that declares more than anyone writes was refused; empty otherwise.
        QString refusal;
    };

    // Far beyond any real shader: each float is a row of the inspector and a
    // uniform, each image a texture unit.
    static constexpr int kMostFloats = 256;
    static constexpr int kMostImages = 16;

    // Both kinds in declaration order; empty when the file cannot be read or
    // parsed, or declares more than the limits (then with the refusal). A
    // file is read again only when its modification time or size changes.
    static Declarations read(const QString& shaderPath);
    // The float parameters alone.
    static std::vector<Declared> declaredIn(const QString& shaderPath) { return read(shaderPath).floats; }
};
