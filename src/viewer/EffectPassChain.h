#pragma once

#include "viewer/EffectTextureCache.h"
#include "viewer/RenderEffect.h"

#include <QString>

#include <functional>
#include <map>
#include <vector>

class QOpenGLFramebufferObject;
class QOpenGLFunctions;
class QOpenGLShaderProgram;
class ShaderPackage;
class VideoPluginHost;

// Runs a layer's effect stack as full-frame passes that alternate between
// two framebuffers, the first pass into target A. Shared by the preview and
// the export so that both compute the same pictures. Passes replace their
// target's pixels (no blending). Use with the owning GL context current and
// the quad buffer (x, y, u, v per corner, a strip of 4) bound.
class EffectPassChain {
public:
    struct BuiltinPrograms {
        QOpenGLShaderProgram* chromaKey = nullptr;
        QOpenGLShaderProgram* blur = nullptr;
        QOpenGLShaderProgram* pixelate = nullptr;
        QOpenGLShaderProgram* warp = nullptr;
    };
    // The linked program of a custom pass file, or null (with a reason) when
    // the pass is left out.
    using PassProgramLookup = std::function<QOpenGLShaderProgram*(const QString& path, QString& failure)>;
    // The host of a native plug-in path; null or a host without a frame
    // function skips the effect.
    using PluginHostLookup = std::function<VideoPluginHost*(const QString& path)>;
    using ProblemReport = std::function<void(const QString& path, const QString& message)>;

    EffectPassChain(QOpenGLFunctions& gl, PassProgramLookup passPrograms);
    EffectPassChain(const EffectPassChain&) = delete;
    EffectPassChain& operator=(const EffectPassChain&) = delete;
    ~EffectPassChain(); // release() must have run

    void setBuiltinPrograms(const BuiltinPrograms& programs) { builtins = programs; }
    void setPluginHostLookup(PluginHostLookup lookup) { pluginHosts = std::move(lookup); }
    void setProblemReport(ProblemReport report) { problems = std::move(report); }

    // The texture to draw: the picture itself when no pass ran, else the
    // last target's texture (its rows bottom first: draw it with flipY).
    // A custom effect whose passes took longer than GLQuad::drawLimitMs for
    // one picture is given up (reported once, "took too long to draw") and
    // left out from then on, until its file changes.
    unsigned int run(const std::vector<RenderEffect>& effects, unsigned int picture, int width, int height);
    // Passes run by the last call of run().
    int lastPassCount() const { return passIndex; }
    QOpenGLFramebufferObject* targetA() const { return passTargetA; }
    QOpenGLFramebufferObject* targetB() const { return passTargetB; }
    EffectTextureCache& textures() { return textureCache; }

    // Deletes the targets and textures (the context must be current).
    void release();

private:
    struct PassInput {
        unsigned int texture = 0;
        int width = 0;
        int height = 0;
    };

    void ensureTargets(int width, int height);
    QOpenGLFramebufferObject* nextTarget() const;
    void runCustomEffect(const RenderEffect& effect, PassInput& input);
    void runNativePlugin(const RenderEffect& effect, PassInput& input);
    // False when a custom pass ran out of budgetMs: the target is then partly
    // drawn and input is left as it was.
    bool runPass(QOpenGLShaderProgram* program, const RenderEffect& effect, PassInput& input,
                 const ShaderPackage* package, qint64 budgetMs = 0);
    bool isGivenUp(const QString& shaderPath) const;
    void giveUp(const RenderEffect& effect, const PassInput& before, int passesBefore, PassInput& input);
    void setBuiltinUniforms(QOpenGLShaderProgram* program, const RenderEffect& effect);
    void setCustomUniforms(QOpenGLShaderProgram* program, const RenderEffect& effect, const PassInput& input,
                           const ShaderPackage* package);
    void report(const QString& path, const QString& message);

    QOpenGLFunctions& gl;
    PassProgramLookup passPrograms;
    PluginHostLookup pluginHosts;
    ProblemReport problems;
    BuiltinPrograms builtins;
    QOpenGLFramebufferObject* passTargetA = nullptr;
    QOpenGLFramebufferObject* passTargetB = nullptr;
    EffectTextureCache textureCache;
    int passIndex = 0;
    // Custom effects that took too long, by path, with the file time they had.
    std::map<QString, qint64> givenUp;
};
