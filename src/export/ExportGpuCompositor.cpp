/*
 * Draws a list of layers into one framebuffer with OpenGL and reads the result back into memory.
 * For each layer, the picture goes into a texture kept per clip, through the effect passes if it
 * has some, and then onto the framebuffer as a blended quad. initialize() must succeed first, and
 * it, compose(), releaseInactiveLayers() and tearDown() share one context that has to be current
 * on the calling thread. Shader programs and plug-in hosts are made on first use, kept by path,
 * and dropped in tearDown().
 */
#include "export/ExportGpuCompositor.h"

#include "playback/VideoPluginHost.h"
#include "viewer/BuiltinShaders.h"
#include "viewer/CompositeMaskUniforms.h"
#include "viewer/CustomShaderSource.h"
#include "viewer/EffectPassChain.h"
#include "viewer/EffectTextureCache.h"
#include "viewer/GLQuad.h"
#include "viewer/LayerTransform.h"

#include <QDebug>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLPixelTransferOptions>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// The layer position is taken off and added back, so a centre comes to the mask centre minus the
// origin plus half the layer size: 300 with origin 160 and width 200 gives 300 - 160 + 100 = 240.
std::vector<RenderMaskState> maskStatesOf(const RenderCmd& layer) {
    std::vector<RenderMaskState> masks;
    for (const ExportMask& m : layer.masks) {
        RenderMaskState state;
        state.type = m.type;
        state.inverted = m.inverted;
        // Measured from the canvas centre the layer was placed on.
        state.center[0] = float(m.centerX - layer.originX - layer.posX + layer.width / 2.0 + layer.posX);
        state.center[1] = float(m.centerY - layer.originY - layer.posY + layer.height / 2.0 + layer.posY);
        state.size[0] = float(m.width);
        state.size[1] = float(m.height);
        state.rotation = float(m.rotation);
        state.feather = float(m.feather);
        masks.push_back(state);
    }
    return masks;
}

// Swaps rows in place through one spare row. With an odd height the middle row stays: of 5 rows, 0
// and 4 change places, then 1 and 3.
void flipRows(std::uint8_t* pixels, int width, int height) {
    const std::size_t row = std::size_t(width) * 4;
    std::vector<std::uint8_t> spare(row);
    for (int y = 0; y < height / 2; ++y) {
        std::uint8_t* top = pixels + std::size_t(y) * row;
        std::uint8_t* bottom = pixels + std::size_t(height - 1 - y) * row;
        std::memcpy(spare.data(), top, row);
        std::memcpy(top, bottom, row);
        std::memcpy(bottom, spare.data(), row);
    }
}

} // namespace

std::unique_ptr<QOffscreenSurface> ExportGpuCompositor::createSurface() {
    auto offscreen = std::make_unique<QOffscreenSurface>();
    // initialize() gives the context this same default format, which keeps surface and context
    // compatible.
    offscreen->setFormat(QSurfaceFormat::defaultFormat());
    offscreen->create();
    return offscreen;
}

ExportGpuCompositor::ExportGpuCompositor(QOffscreenSurface* offscreen, int w, int h)
    : surface(offscreen), width(w), height(h) {}

ExportGpuCompositor::~ExportGpuCompositor() {
    tearDown();
}

// Returns false so that a caller can record the reason and leave in one statement.
bool ExportGpuCompositor::fail(const QString& why) {
    failureText = why;
    useGL = false;
    return false;
}

bool ExportGpuCompositor::initialize() {
    if (!surface || !surface->isValid())
        return fail(QStringLiteral("no offscreen surface"));
    context = std::make_unique<QOpenGLContext>();
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create())
        return fail(QStringLiteral("the OpenGL context cannot be created"));
    if (!context->makeCurrent(surface))
        return fail(QStringLiteral("the OpenGL context cannot be made current"));
    useGL = true;
    // The function pointers are resolved against the current context, so this has to follow
    // makeCurrent() and come before the first gl call.
    gl.initializeOpenGLFunctions();
    const auto* rendererName = reinterpret_cast<const char*>(gl.glGetString(GL_RENDERER));
    const QByteArray renderer = rendererName ? QByteArray(rendererName).toLower() : QByteArray();
    softwareRenderer = renderer.contains("llvmpipe") || renderer.contains("softpipe") ||
                       renderer.contains("swrast") || renderer.contains("software");
    // There is no depth or stencil attachment: the order of drawing alone decides which layer
    // covers which.
    compositeTarget = new QOpenGLFramebufferObject(width, height, QOpenGLFramebufferObject::NoAttachment);
    quadBuffer.create();
    quadBuffer.bind();
    quadBuffer.allocate(GLQuad::vertices(), GLQuad::byteSize());
    quadBuffer.release();
    effects = std::make_unique<EffectPassChain>(
        gl, [this](const QString& path, QString& failure) { return passProgram(path, failure); });
    effects->setPluginHostLookup([this](const QString& path) { return pluginHost(path); });
    effects->setProblemReport(
        [this](const QString& path, const QString& message) { reportProblem(path, message); });
    if (!compositeTarget->isValid() || !buildPrograms()) {
        // buildPrograms() sets failureText whenever it fails, so an empty text here means that the
        // framebuffer was not valid.
        const QString why = failureText.isEmpty() ? QStringLiteral("no framebuffer") : failureText;
        std::fprintf(stderr, "[Exporter] The GPU compositor cannot be used (%s); composing on the CPU.\n",
                     qPrintable(why));
        std::fflush(stderr);
        tearDown();
        return fail(why);
    }
    return true;
}

bool ExportGpuCompositor::buildPrograms() {
    const struct {
        QOpenGLShaderProgram** program;
        const char* name;
        const char* source;
    } builtins[] = {
        {&chromaKeyProgram, "chroma key", BuiltinShaders::chromaKey()},
        {&blurProgram, "blur", BuiltinShaders::blur()},
        {&pixelateProgram, "pixelate", BuiltinShaders::pixelate()},
        {&warpProgram, "warp", BuiltinShaders::warp()},
        {&compositeProgram, "composite", BuiltinShaders::composite()},
        {&unmaskedCompositeProgram, "composite", BuiltinShaders::compositeWithoutMasks()},
    };
    // Each program is stored in its member before it is built, so tearDown() also deletes one that
    // failed to compile or link. The members after it stay null, and deleting null does nothing.
    for (const auto& builtin : builtins) {
        *builtin.program = new QOpenGLShaderProgram;
        QOpenGLShaderProgram* program = *builtin.program;
        if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, BuiltinShaders::vertex()) ||
            !program->addShaderFromSourceCode(QOpenGLShader::Fragment, builtin.source) || !program->link()) {
            failureText = QStringLiteral("the %1 program does not build: %2")
                              .arg(QLatin1String(builtin.name), program->log().trimmed());
            return false;
        }
    }
    // The two composite programs are not handed over because compositeLayer() binds them itself.
    effects->setBuiltinPrograms({chromaKeyProgram, blurProgram, pixelateProgram, warpProgram});
    return true;
}

QOpenGLShaderProgram* ExportGpuCompositor::passProgram(const QString& path, QString& failure) {
    // Only programs that were built enter the map, so a path found here has a usable program. The
    // map owns them as raw pointers until tearDown() deletes them with the context current.
    auto found = passPrograms.find(path);
    if (found != passPrograms.end())
        return found->second;
    // A pass that fails is left out of this frame and tried again on its next use.
    std::unique_ptr<QOpenGLShaderProgram> program = CustomShaderSource::buildProgram(path, failure);
    if (!program)
        return nullptr;
    return passPrograms[path] = program.release();
}

// Said once per file: the frames go on without what it would have drawn, as
// the preview's do.
void ExportGpuCompositor::reportProblem(const QString& path, const QString& message) {
    // insert() reports false for a path already in the set. tearDown() leaves the set alone, so a
    // path stays quiet for the life of this object.
    if (!reportedProblems.insert(path).second)
        return;
    qWarning().noquote() << "[Exporter] Shader effect" << path << "skipped:" << message;
}

VideoPluginHost* ExportGpuCompositor::pluginHost(const QString& path) {
    // The first request for a path creates an empty entry, which is then filled through this
    // reference.
    auto& host = videoPluginHosts[path];
    if (!host) {
        // Kept even when loading fails, so a broken plug-in is tried once.
        host = std::make_shared<VideoPluginHost>();
        host->loadPlugin(path.toStdString());
    }
    return host.get();
}

// The layers must come bottom first, and output must hold width x height x 4 bytes. Without a
// usable context or without layers, output is left untouched.
void ExportGpuCompositor::compose(const std::vector<RenderCmd>& layers, std::uint8_t* output) {
    if (!useGL || layers.empty())
        return;
    context->makeCurrent(surface);
    compositeTarget->bind();
    gl.glViewport(0, 0, width, height);
    gl.glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glEnable(GL_BLEND);
    // The drawn alpha weighs the new colour against the one below: 200 at alpha 0.5 over 100 gives
    // 200 * 0.5 + 100 * 0.5 = 150.
    gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    quadBuffer.bind();
    for (const RenderCmd& layer : layers) {
        if (!layer.pixels || layer.width <= 0 || layer.height <= 0)
            continue;
        const unsigned int picture = uploadLayer(layer);
        unsigned int texture = picture;
        // Reset here so that a layer without effects reports no passes; a layer skipped above
        // leaves the earlier values standing.
        lastLayerPasses = 0;
        if (!layer.effects.empty()) {
            std::vector<RenderEffect> passes;
            passes.reserve(layer.effects.size());
            for (const RenderEffectExport& effect : layer.effects)
                passes.push_back(effect.toRenderEffect());
            texture = effects->run(passes, picture, layer.width, layer.height);
            lastLayerPasses = effects->lastPassCount();
        }
        // The pass chain may have no target A yet, hence the null check before its texture is
        // compared.
        lastFromTargetA = effects->targetA() && texture == effects->targetA()->texture();
        // A texture other than the uploaded picture came out of a pass framebuffer, whose rows
        // start at the bottom; compositeLayer() passes this on as flipY.
        compositeLayer(layer, texture, texture != picture);
    }
    quadBuffer.release();
    compositeTarget->bind();
    // Rows are written without padding, so a 1920 x 1080 frame fills exactly 8294400 bytes.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, output);
    compositeTarget->release();
    // Framebuffers hold the bottom row first.
    flipRows(output, width, height);
}

// Each clip keeps one texture across frames, and it is made anew only when the picture size
// changes. compose() draws the texture before it uploads the next layer.
unsigned int ExportGpuCompositor::uploadLayer(const RenderCmd& layer) {
    auto& texture = layerTextures[layer.clipId];
    if (!texture || texture->width() != layer.width || texture->height() != layer.height)
        texture = EffectTextureCache::rgbaTexture(layer.width, layer.height);
    QOpenGLPixelTransferOptions options;
    // The pixels are read as tightly packed rows of layer.width texels, so a picture with padded
    // rows would come out skewed.
    options.setAlignment(1);
    options.setRowLength(layer.width);
    texture->setData(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8, layer.pixels, &options);
    return texture->textureId();
}

void ExportGpuCompositor::compositeLayer(const RenderCmd& layer, unsigned int texture, bool fromPass) {
    // Effect passes draw into targets of their own between layers, so the target and the viewport
    // are set again for each layer.
    compositeTarget->bind();
    gl.glViewport(0, 0, width, height);
    const std::vector<RenderMaskState> masks = maskStatesOf(layer);
    QOpenGLShaderProgram* program = masks.empty() ? unmaskedCompositeProgram : compositeProgram;
    // A program that cannot be bound leaves out this layer, and the rest of the frame goes on.
    if (!program->bind())
        return;
    program->setUniformValue("projMatrix", GLQuad::orthographic(float(width), float(height)));
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    // Zero is the texture unit made active above, not the texture name.
    program->setUniformValue("texRGB", 0);
    program->setUniformValue("opacity", layer.opacity);
    program->setUniformValue("flipY", fromPass ? 1 : 0);
    program->setUniformValue(
        "modelMatrix",
        LayerTransform::modelMatrix(LayerTransform::placementOf(layer), QSize(width, height), width, height));
    if (!masks.empty())
        CompositeMaskUniforms::set(program, masks);
    GLQuad::draw(gl, program);
    program->release();
}

void ExportGpuCompositor::releaseInactiveLayers(const std::set<int>& activeClips) {
    if (!useGL)
        return;
    // Erasing an entry destroys its texture, which needs the context to be current.
    context->makeCurrent(surface);
    std::erase_if(layerTextures, [&](const auto& entry) { return !activeClips.count(entry.first); });
}

void ExportGpuCompositor::tearDown() {
    // Without a context nothing is left to free, so a second call, such as the one from the
    // destructor, returns here.
    if (!context)
        return;
    // GL objects can be deleted only while their context is current, so all of them go before
    // doneCurrent().
    if (context->makeCurrent(surface)) {
        delete compositeTarget;
        for (QOpenGLShaderProgram** program :
             {&chromaKeyProgram, &blurProgram, &pixelateProgram, &warpProgram, &compositeProgram,
              &unmaskedCompositeProgram}) {
            delete *program;
            *program = nullptr;
        }
        for (auto& [path, program] : passPrograms)
            delete program;
        layerTextures.clear();
        if (effects)
            effects->release();
        quadBuffer.destroy();
        context->doneCurrent();
    } else if (effects) {
        // The names die with the context; only the wrappers are let go.
        effects->release();
    }
    // This matters when the context could not be made current; otherwise the map is already empty.
    layerTextures.clear();
    compositeTarget = nullptr;
    passPrograms.clear();
    // The pass chain goes before the plug-in hosts, since pluginHost() gave it raw pointers to
    // them.
    effects.reset();
    videoPluginHosts.clear();
    context.reset();
    useGL = false;
}
