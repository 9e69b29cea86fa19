#pragma once

#include <QImage>
#include <QString>

#include <map>
#include <memory>
#include <vector>

// One enabled effect of a clip, resolved to plain numbers for the compositor.
// The type numbers are the compositor's own, not those of ClipEffect.
struct RenderEffect {
    enum Type : int {
        ChromaKey = 0,
        Blur = 1,
        Pixelate = 2,
        CustomShader = 3,
        NativePlugin = 4,
        Warp = 6,
    };

    int type = ChromaKey;
    QString shaderPath; // custom shader: a shader file or a package's "manifest.json"
    QString pluginPath; // native plug-in
    std::map<QString, float> params;
    std::map<QString, std::shared_ptr<QImage>> images; // sampler name -> shared picture
    float ckColor[3] = {0.0f, 1.0f, 0.0f};
    float ckSimilarity = 0.4f;
    float ckSmoothness = 0.08f;
    float ckSpill = 0.1f;
    float blurRadius = 0.0f;
    float pixelSize = 10.0f;
    float time = 0.0f;                   // timeline playhead in seconds
    int warpStyle = 0;                   // 0 bulge/pinch, 1 wave, 2 squeeze, 3 arc
    float warpAmount = 0.0f;             // percent
    float audio[3] = {0.0f, 0.0f, 0.0f}; // low, mid, high band levels
    std::vector<float> spectrum;         // empty or 64 band levels

    friend bool operator==(const RenderEffect&, const RenderEffect&) = default;
};
