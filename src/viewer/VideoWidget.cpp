#include "viewer/VideoWidget.h"

#include "viewer/BuiltinShaders.h"
#include "viewer/LayerTransform.h"
#include "viewer/ShaderPackage.h"

#include <QDateTime>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLPixelTransferOptions>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QPainter>
#include <QVector2D>

#include <algorithm>

namespace {

// (x, y, u, v) per corner, drawn as a triangle strip.
constexpr float quadVertices[] = {
    -1.f, -1.f, 0.f, 0.f, //
    1.f,  -1.f, 1.f, 0.f, //
    -1.f, 1.f,  0.f, 1.f, //
    1.f,  1.f,  1.f, 1.f, //
};
constexpr int quadStride = 4 * sizeof(float);

bool hasPixels(const VideoFramePtr& frame) {
    return frame && frame->width > 0 && frame->height > 0 &&
           frame->byteSize() >= std::size_t(frame->width) * std::size_t(frame->height) * 4;
}

QMatrix4x4 orthographic(float width, float height) {
    QMatrix4x4 m;
    m.ortho(0.0f, width, height, 0.0f, -1.0f, 1.0f);
    return m;
}

QRect scaled(const VideoWidget::ViewportInfo& v) {
    const float r = v.devicePixelRatio;
    return QRect(int(v.x * r), int(v.y * r), int(v.width * r), int(v.height * r));
}

void useLinearFiltering(QOpenGLFunctions& gl, GLuint texture) {
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
}

QOpenGLShaderProgram* buildProgram(const char* name, const char* fragment) {
    auto* program = new QOpenGLShaderProgram;
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, BuiltinShaders::vertex()) ||
        !program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragment) || !program->link())
        qWarning().noquote() << "[VideoWidget] The built-in" << name
                             << "program does not build; its passes are skipped:" << program->log();
    return program;
}

} // namespace

VideoWidget::VideoWidget(QWidget* parent) : QOpenGLWidget(parent) {
    setMouseTracking(true);
}

VideoWidget::~VideoWidget() {
    releaseGLResources();
    // The base class destroys the context after our members are gone.
    if (context())
        disconnect(context(), nullptr, this, nullptr);
}

void VideoWidget::renderComposition(const std::vector<RenderLayer>& newLayers, int width, int height) {
    {
        std::lock_guard<std::mutex> lock(layersMutex);
        layers = newLayers;
        hasComposition = true;
        projectWidth = width > 0 ? width : 1920;
        projectHeight = height > 0 ? height : 1080;
    }
    update();
}

VideoWidget::ViewportInfo VideoWidget::getViewportInfo() const {
    ViewportInfo info;
    info.devicePixelRatio = float(devicePixelRatioF());
    const int w = width();
    const int h = height();
    if (zoom <= 0.0) {
        const float projectRatio = float(projectWidth) / float(projectHeight);
        if (projectRatio > float(w) / float(h)) {
            info.width = w;
            info.height = int(w / projectRatio);
            info.y = (h - info.height) / 2;
        } else {
            info.height = h;
            info.width = int(h * projectRatio);
            info.x = (w - info.width) / 2;
        }
    } else {
        info.width = int(projectWidth * zoom);
        info.height = int(projectHeight * zoom);
        info.x = int(float(w - info.width) * 0.5f + float(panX));
        info.y = int(float(h - info.height) * 0.5f + float(panY));
    }
    return info;
}

void VideoWidget::initializeGL() {
    // A new context (after the widget moved to another window) starts afresh.
    releaseGLResources();
    initializeOpenGLFunctions();
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &VideoWidget::releaseGLResources,
            Qt::UniqueConnection);
    quad.create();
    quad.bind();
    quad.allocate(quadVertices, sizeof(quadVertices));
    quad.release();
    initShaders();
}

void VideoWidget::initShaders() {
    chromaKeyProgram = buildProgram("chroma key", BuiltinShaders::chromaKey());
    blurProgram = buildProgram("blur", BuiltinShaders::blur());
    pixelateProgram = buildProgram("pixelate", BuiltinShaders::pixelate());
    warpProgram = buildProgram("warp", BuiltinShaders::warp());
    compositeProgram = buildProgram("composite", BuiltinShaders::composite());
}

void VideoWidget::releaseGLResources() {
    if (!quad.isCreated() && !compositeProgram)
        return;
    makeCurrent();
    for (QOpenGLTexture*& texture : layerTextures) {
        delete texture;
        texture = nullptr;
    }
    std::fill(layerContentHashes.begin(), layerContentHashes.end(), 0);
    textureCache.clear();
    for (QOpenGLShaderProgram** program :
         {&chromaKeyProgram, &blurProgram, &pixelateProgram, &warpProgram, &compositeProgram}) {
        delete *program;
        *program = nullptr;
    }
    delete effectFboA;
    delete effectFboB;
    effectFboA = effectFboB = nullptr;
    shaderCache.clear();
    quad.destroy();
    doneCurrent();
}

void VideoWidget::resizeGL(int, int) {}

void VideoWidget::paintGL() {
    QPainter painter(this);
    painter.beginNativePainting();
    const ViewportInfo viewport = getViewportInfo();
    const float ratio = viewport.devicePixelRatio;
    glViewport(0, 0, int(width() * ratio), int(height() * ratio));
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0.188f, 0.188f, 0.188f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    {
        std::lock_guard<std::mutex> lock(layersMutex);
        if (hasComposition && projectWidth > 0 && projectHeight > 0)
            composeLayers(viewport);
    }
    painter.endNativePainting();
    drawTrackingOverlay(painter, viewport);
    if (overlayPainter)
        overlayPainter(painter);
}

void VideoWidget::composeLayers(const ViewportInfo& viewport) {
    const QRect canvas = scaled(viewport);
    glEnable(GL_SCISSOR_TEST);
    glScissor(canvas.x(), canvas.y(), canvas.width(), canvas.height());
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    // Colour blends "over"; the destination alpha stays opaque so that grabs
    // of the preview (snapshots, scopes) are not translucent.
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    quad.bind();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (layerTextures.size() < layers.size()) {
        layerTextures.resize(layers.size(), nullptr);
        layerContentHashes.resize(layers.size(), 0);
    }
    for (std::size_t i = 0; i < layers.size(); ++i)
        drawLayer(i, viewport);
    quad.release();
    glDisable(GL_BLEND);
}

void VideoWidget::drawLayer(std::size_t slot, const ViewportInfo& viewport) {
    const RenderLayer& layer = layers[slot];
    if (!hasPixels(layer.frame))
        return;
    const VideoFrame& frame = *layer.frame;
    const bool reused = layerTextures[slot] && layerTextures[slot]->width() == frame.width &&
                        layerTextures[slot]->height() == frame.height;
    QOpenGLTexture* picture = ensureTexture(slot, frame.width, frame.height);
    if (!reused || frame.contentHash == 0 || frame.contentHash != layerContentHashes[slot]) {
        QOpenGLPixelTransferOptions options;
        options.setAlignment(1);
        options.setRowLength(frame.width);
        picture->setData(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8, frame.data(), &options);
        layerContentHashes[slot] = frame.contentHash;
    }

    GLuint texture = picture->textureId();
    if (!layer.effects.empty()) {
        ensureEffectTargets(frame.width, frame.height);
        texture = runEffectChain(layer, texture, frame.width, frame.height);
    }
    compositeLayer(layer, texture, texture != picture->textureId(), viewport);
}

QOpenGLTexture* VideoWidget::ensureTexture(std::size_t slot, int width, int height) {
    QOpenGLTexture*& texture = layerTextures[slot];
    if (texture && texture->width() == width && texture->height() == height)
        return texture;
    delete texture;
    texture = new QOpenGLTexture(QOpenGLTexture::Target2D);
    texture->setAutoMipMapGenerationEnabled(false);
    texture->setMipLevels(1);
    texture->setSize(width, height);
    texture->setFormat(QOpenGLTexture::RGBA8_UNorm);
    texture->setMinMagFilters(QOpenGLTexture::Linear, QOpenGLTexture::Linear);
    texture->setWrapMode(QOpenGLTexture::ClampToEdge);
    texture->allocateStorage(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8);
    layerContentHashes[slot] = 0;
    return texture;
}

void VideoWidget::ensureEffectTargets(int width, int height) {
    const QSize size(width, height);
    for (QOpenGLFramebufferObject** target : {&effectFboA, &effectFboB}) {
        if (*target && (*target)->size() == size)
            continue;
        delete *target;
        *target = new QOpenGLFramebufferObject(size, QOpenGLFramebufferObject::NoAttachment);
        // Layers drawn from a pass scale as smoothly as those drawn from their picture.
        useLinearFiltering(*this, (*target)->texture());
    }
}

unsigned int VideoWidget::runEffectChain(const RenderLayer& layer, unsigned int picture, int width,
                                         int height) {
    PassInput input{picture, width, height, 0};
    // Passes replace their target's pixels: blending would square the alpha.
    glDisable(GL_BLEND);
    for (const RenderEffect& effect : layer.effects) {
        switch (effect.type) {
        case RenderEffect::ChromaKey:
            runPass(chromaKeyProgram, effect, input, nullptr);
            break;
        case RenderEffect::Blur:
            runPass(blurProgram, effect, input, nullptr);
            break;
        case RenderEffect::Pixelate:
            runPass(pixelateProgram, effect, input, nullptr);
            break;
        case RenderEffect::Warp:
            runPass(warpProgram, effect, input, nullptr);
            break;
        case RenderEffect::CustomShader:
            runCustomEffect(effect, input);
            break;
        default:
            // Native plug-ins never load in this editor (their host reports
            // that), so like unknown types they add no pass.
            break;
        }
    }
    glEnable(GL_BLEND);
    return input.texture;
}

void VideoWidget::runCustomEffect(const RenderEffect& effect, PassInput& input) {
    QString error;
    const ShaderPackage package = ShaderPackage::forEffectPath(effect.shaderPath, &error);
    if (!error.isEmpty())
        reportProblem(effect.shaderPath, error);
    for (const QString& passFile : package.passFiles) {
        QString failure;
        QOpenGLShaderProgram* program = shaderCache.programFor(passFile, failure);
        if (!failure.isEmpty())
            reportProblem(passFile, failure);
        if (program)
            runPass(program, effect, input, &package);
    }
}

void VideoWidget::runPass(QOpenGLShaderProgram* program, const RenderEffect& effect, PassInput& input,
                          const ShaderPackage* package) {
    if (!program || !program->isLinked())
        return;
    QOpenGLFramebufferObject* target = input.passCount % 2 == 0 ? effectFboA : effectFboB;
    target->bind();
    glViewport(0, 0, input.width, input.height);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    program->bind();

    const float w = float(input.width);
    const float h = float(input.height);
    QMatrix4x4 model;
    model.translate(w / 2, h / 2);
    model.scale(w / 2, h / 2);
    program->setUniformValue("projMatrix", orthographic(w, h));
    program->setUniformValue("modelMatrix", model);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, input.texture);
    program->setUniformValue("texRGB", 0);
    program->setUniformValue("texRes", QVector2D(w, h));
    program->setUniformValue("flipY", input.passCount > 0 ? 1 : 0);
    program->setUniformValue("opacity", 1.0f);
    if (effect.type == RenderEffect::CustomShader)
        setCustomUniforms(program, effect, input, package);
    else
        setBuiltinUniforms(program, effect);

    drawQuad(program);
    program->release();
    target->release();
    input.texture = target->texture();
    ++input.passCount;
}

void VideoWidget::setBuiltinUniforms(QOpenGLShaderProgram* program, const RenderEffect& effect) {
    switch (effect.type) {
    case RenderEffect::ChromaKey:
        program->setUniformValue("ckColor",
                                 QVector3D(effect.ckColor[0], effect.ckColor[1], effect.ckColor[2]));
        program->setUniformValue("ckSimilarity", effect.ckSimilarity);
        program->setUniformValue("ckSmoothness", effect.ckSmoothness);
        program->setUniformValue("ckSpill", effect.ckSpill);
        break;
    case RenderEffect::Blur:
        program->setUniformValue("blurRadius", effect.blurRadius);
        break;
    case RenderEffect::Pixelate:
        program->setUniformValue("pixelSize", effect.pixelSize);
        break;
    case RenderEffect::Warp:
        program->setUniformValue("warpStyle", effect.warpStyle);
        program->setUniformValue("warpAmount", effect.warpAmount);
        break;
    default:
        break;
    }
}

void VideoWidget::setCustomUniforms(QOpenGLShaderProgram* program, const RenderEffect& effect,
                                    PassInput& input, const ShaderPackage* package) {
    program->setUniformValue("iResolution", QVector2D(float(input.width), float(input.height)));
    program->setUniformValue("iTime", effect.time);
    program->setUniformValue("iAudio", QVector3D(effect.audio[0], effect.audio[1], effect.audio[2]));
    if (!effect.spectrum.empty()) {
        float bands[64] = {};
        std::copy_n(effect.spectrum.begin(), std::min<std::size_t>(64, effect.spectrum.size()), bands);
        program->setUniformValueArray("iAudioSpectrum", bands, 64, 1);
    }
    for (const auto& [name, value] : effect.params)
        program->setUniformValue(name.toUtf8().constData(), value);

    int unit = 2; // unit 0 holds texRGB; unit 1 stays free
    for (const auto& [name, image] : effect.images) {
        if (!image || image->isNull())
            continue;
        textureCache.imageTexture(*image)->bind(unit);
        program->setUniformValue(name.toUtf8().constData(), unit);
        ++unit;
    }
    if (package) {
        for (const ShaderPackage::Asset& asset : package->assets) {
            QString failure;
            QOpenGLTexture* texture = textureCache.assetTexture(asset.path, failure);
            if (!texture) {
                reportProblem(asset.path, failure);
                continue;
            }
            texture->bind(unit);
            program->setUniformValue(asset.name.toUtf8().constData(), unit);
            ++unit;
        }
    }
    glActiveTexture(GL_TEXTURE0);
}

void VideoWidget::compositeLayer(const RenderLayer& layer, unsigned int texture, bool fromPass,
                                 const ViewportInfo& viewport) {
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    const QRect canvas = scaled(viewport);
    glViewport(canvas.x(), canvas.y(), canvas.width(), canvas.height());
    if (!compositeProgram || !compositeProgram->bind())
        return;
    compositeProgram->setUniformValue("projMatrix", orthographic(float(projectWidth), float(projectHeight)));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    compositeProgram->setUniformValue("texRGB", 0);
    compositeProgram->setUniformValue("opacity", layer.opacity);
    compositeProgram->setUniformValue("flipY", fromPass ? 1 : 0);
    const QSize fitted =
        LayerTransform::fittedSize(layer.frame->width, layer.frame->height, projectWidth, projectHeight);
    compositeProgram->setUniformValue(
        "modelMatrix", LayerTransform::modelMatrix(layer, fitted, projectWidth, projectHeight));
    setMaskUniforms(layer);
    drawQuad(compositeProgram);
    compositeProgram->release();
}

void VideoWidget::setMaskUniforms(const RenderLayer& layer) {
    const int count = int(std::min<std::size_t>(layer.masks.size(), BuiltinShaders::maxMasks));
    compositeProgram->setUniformValue("maskCount", count);
    if (count == 0)
        return;
    GLint types[BuiltinShaders::maxMasks];
    GLint inverted[BuiltinShaders::maxMasks];
    QVector2D centers[BuiltinShaders::maxMasks];
    QVector2D sizes[BuiltinShaders::maxMasks];
    GLfloat rotations[BuiltinShaders::maxMasks];
    GLfloat feathers[BuiltinShaders::maxMasks];
    for (int i = 0; i < count; ++i) {
        const RenderMaskState& mask = layer.masks[std::size_t(i)];
        types[i] = mask.type;
        inverted[i] = mask.inverted ? 1 : 0;
        centers[i] = QVector2D(mask.center[0], mask.center[1]);
        sizes[i] = QVector2D(mask.size[0], mask.size[1]);
        rotations[i] = mask.rotation;
        feathers[i] = mask.feather;
    }
    compositeProgram->setUniformValueArray("maskType", types, count);
    compositeProgram->setUniformValueArray("maskInverted", inverted, count);
    compositeProgram->setUniformValueArray("maskCenter", centers, count);
    compositeProgram->setUniformValueArray("maskSize", sizes, count);
    compositeProgram->setUniformValueArray("maskRotation", rotations, count, 1);
    compositeProgram->setUniformValueArray("maskFeather", feathers, count, 1);
}

void VideoWidget::drawQuad(QOpenGLShaderProgram* program) {
    program->enableAttributeArray("position");
    program->enableAttributeArray("texCoord");
    program->setAttributeBuffer("position", GL_FLOAT, 0, 2, quadStride);
    program->setAttributeBuffer("texCoord", GL_FLOAT, 2 * sizeof(float), 2, quadStride);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    program->disableAttributeArray("position");
    program->disableAttributeArray("texCoord");
}

void VideoWidget::drawTrackingOverlay(QPainter& painter, const ViewportInfo& viewport) {
    if (!trackingMode)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    if (trackingDragging) {
        const double top = height() - viewport.y - viewport.height;
        auto toWidget = [&](QPointF p) {
            return QPointF(viewport.x + p.x() * viewport.width / projectWidth,
                           top + p.y() * viewport.height / projectHeight);
        };
        const QPointF a = toWidget(trackingLine.p1());
        const QPointF b = toWidget(trackingLine.p2());
        painter.setPen(QPen(Qt::yellow, 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(QColor(255, 255, 0, 100));
        painter.drawLine(a, b);
        painter.drawEllipse(QRectF(a.x() - 5, a.y() - 5, 10, 10));
        painter.drawEllipse(QRectF(b.x() - 5, b.y() - 5, 10, 10));
    }
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignTop | Qt::AlignHCenter,
                     QStringLiteral("Click and drag a line between two high-contrast feature points to "
                                    "anchor rotation."));
}

void VideoWidget::reportProblem(const QString& path, const QString& message) {
    const QFileInfo info(path);
    const qint64 version = info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1;
    auto seen = reportedProblems.find(path);
    if (seen != reportedProblems.end() && seen->second == version)
        return;
    reportedProblems[path] = version;
    qWarning().noquote() << "[VideoWidget] Shader effect" << path << "skipped:" << message;
    // Queued: a receiver may hand over new layers, which needs the layer mutex held here.
    QMetaObject::invokeMethod(
        this, [this, path, message] { emit shaderFailed(path, message); }, Qt::QueuedConnection);
}
