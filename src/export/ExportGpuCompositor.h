#pragma once

#include "export/RenderCmd.h"

#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

class EffectPassChain;
class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QOpenGLShaderProgram;
class QOpenGLTexture;
class VideoPluginHost;

// Composes exported frames on an offscreen OpenGL context owned by the export
// thread, with the preview's programs: each layer's picture is uploaded, run
// through its effect passes and drawn with its transform, corner pin,
// opacity and masks over the layers below, then read back top row first.
class ExportGpuCompositor {
public:
    // Qt creates offscreen surfaces only on the GUI thread: make it there and
    // hand it to the export thread, which calls initialize().
    static std::unique_ptr<QOffscreenSurface> createSurface();

    ExportGpuCompositor(QOffscreenSurface* surface, int width, int height);
    ~ExportGpuCompositor(); // tears down when still set up
    ExportGpuCompositor(const ExportGpuCompositor&) = delete;
    ExportGpuCompositor& operator=(const ExportGpuCompositor&) = delete;

    // On the thread that composes: creates the context and builds the
    // programs. False (the frames then go to the CPU compositor) when there
    // is no usable context or a program does not build; failure() says why.
    bool initialize();
    bool isUsable() const { return useGL; }
    // Whether the context draws on the processor (Mesa's llvmpipe, softpipe).
    bool rendersInSoftware() const { return softwareRenderer; }
    const QString& failure() const { return failureText; }

    // Fills output (width x height x 4 bytes, RGBA, rows top first).
    void compose(const std::vector<RenderCmd>& layers, std::uint8_t* output);
    // Frees the layer textures of clips not in activeClips.
    void releaseInactiveLayers(const std::set<int>& activeClips);
    // Releases every GPU resource; runs on the composing thread.
    void tearDown();

    std::size_t layerTextureCount() const { return layerTextures.size(); }
    int passProgramCount() const { return int(passPrograms.size()); }
    // Inspection for tests: passes run on the last layer composed, and
    // whether that layer was drawn from pass target A.
    int lastPassCount() const { return lastLayerPasses; }
    bool lastDrawnFromTargetA() const { return lastFromTargetA; }

private:
    bool buildPrograms();
    unsigned int uploadLayer(const RenderCmd& layer);
    void compositeLayer(const RenderCmd& layer, unsigned int texture, bool fromPass);
    QOpenGLShaderProgram* passProgram(const QString& path, QString& failure);
    VideoPluginHost* pluginHost(const QString& path);
    void reportProblem(const QString& path, const QString& message);
    bool fail(const QString& why);

    QOffscreenSurface* surface;
    int width;
    int height;
    bool softwareRenderer = false;
    bool useGL = false;
    QString failureText;
    std::unique_ptr<QOpenGLContext> context;
    QOpenGLFunctions gl;
    QOpenGLFramebufferObject* compositeTarget = nullptr;
    QOpenGLBuffer quadBuffer{QOpenGLBuffer::VertexBuffer};
    QOpenGLShaderProgram* chromaKeyProgram = nullptr;
    QOpenGLShaderProgram* blurProgram = nullptr;
    QOpenGLShaderProgram* pixelateProgram = nullptr;
    QOpenGLShaderProgram* warpProgram = nullptr;
    QOpenGLShaderProgram* compositeProgram = nullptr;
    QOpenGLShaderProgram* unmaskedCompositeProgram = nullptr; // for layers without masks
    std::map<QString, QOpenGLShaderProgram*> passPrograms;
    std::map<int, std::unique_ptr<QOpenGLTexture>> layerTextures;
    std::map<QString, std::shared_ptr<VideoPluginHost>> videoPluginHosts;
    std::unique_ptr<EffectPassChain> effects;
    std::set<QString> reportedProblems;
    int lastLayerPasses = 0;
    bool lastFromTargetA = false;
};
