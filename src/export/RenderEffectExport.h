#pragma once

#include <QImage>
#include <QString>

#include <map>
#include <memory>
#include <vector>

struct RenderEffect;

// One effect pass of an exported layer, resolved at the frame time. The type
// numbers are the compositor's (0 chroma key, 1 blur, 2 pixelate, 3 custom
// shader, 4 native plug-in, 6 warp); others are carried along and draw nothing.
struct RenderEffectExport {
    int type = 0;
    QString shaderPath;
    QString pluginPath;
    std::map<QString, float> params;
    std::map<QString, std::shared_ptr<QImage>> textures; // RGBA8888
    float ckColor[3] = {0.0f, 1.0f, 0.0f};
    float ckSimilarity = 0.4f;
    float ckSmoothness = 0.08f;
    float ckSpill = 0.1f;
    float blurRadius = 0.0f;
    float pixelSize = 10.0f;
    float iTime = 0.0f;
    float iAudio[3] = {0.0f, 0.0f, 0.0f};
    std::vector<float> iAudioSpectrum; // empty or 64 values
    int warpStyle = 0;
    float warpAmount = 0.0f;

    // The same pass in the preview's terms and back: one resolved effect, two namings.
    static RenderEffectExport fromRenderEffect(const RenderEffect& effect);
    RenderEffect toRenderEffect() const;
};
