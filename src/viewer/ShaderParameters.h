#pragma once

#include <QString>

#include <vector>

// The float parameters a custom shader declares, with their minimums and
// defaults: the "parameters" of a package's "manifest.json", or the
// "// @param float name min max default" lines of a single shader file.
class ShaderParameters {
public:
    struct Declared {
        QString name;
        double defaultValue = 0.0;
        double minimum = 0.0;
    };

    // In declaration order; empty when the file cannot be read or parsed.
    static std::vector<Declared> declaredIn(const QString& shaderPath);
};
