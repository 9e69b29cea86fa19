/*
 * Draws a small still of an effect or transition by running its fragment shader over painted test
 * cards in an offscreen OpenGL context. An id is first resolved to fragment source plus default
 * parameter values; programFor links that with the common vertex stage and keeps the result, and
 * render sets the uniforms, binds one card or two, draws the quad and reads the framebuffer back.
 * The constructor leaves its context current and render relies on that without making it current
 * again, so both belong on one thread, with no other context made current there in between.
 */
#include "panels/PreviewRenderer.h"

#include "panels/DragText.h"
#include "viewer/CustomShaderSource.h"
#include "viewer/GLQuad.h"
#include "viewer/ShaderPackage.h"
#include "viewer/ShaderParameters.h"

#include <QOffscreenSurface>
#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLPixelTransferOptions>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QPainter>
#include <QVector2D>
#include <QVector3D>

#include <array>

namespace {

// No transform and no row flip: (-1, -1) with texture coordinate (0, 0) is
// the first row of the delivered picture once it has been mirrored back.
const char* const vertexStage = R"(attribute vec2 position;
attribute vec2 texCoord;
varying vec2 vTexCoord;
varying vec2 vFragCoord;
void main() {
    vTexCoord = texCoord;
    vFragCoord = (position + 1.0) * vec2(80.0, 45.0);
    gl_Position = vec4(position, 0.0, 1.0);
}
)";

// The key colour is card A's background, #2a82da, as fractions: 42/255 = 0.165, 130/255 = 0.51,
// 218/255 = 0.855. White lies about 0.98 away, far beyond the 0.2 threshold, so the figure and
// letter stay. Keyed pixels show a grey checkerboard of 16 x 9 cells, each 10 x 10 pixels in a 160
// x 90 picture.
const char* const chromaKeyStage = R"(uniform sampler2D texRGB;
varying vec2 vTexCoord;
void main() {
    vec4 c = texture2D(texRGB, vTexCoord);
    if (distance(c.rgb, vec3(0.165, 0.51, 0.855)) < 0.2) {
        vec2 cell = floor(vTexCoord * vec2(16.0, 9.0));
        float grey = mod(cell.x + cell.y, 2.0) > 0.5 ? 0.3 : 0.2;
        gl_FragColor = vec4(vec3(grey), 1.0);
    } else {
        gl_FragColor = c;
    }
}
)";

// Averages two samples shifted diagonally in opposite directions. The shift is zero at time 0 and
// 1 and largest at 0.5, where 0.02 means 3.2 pixels across and 1.8 down.
const char* const blurStage = R"(uniform sampler2D texRGB;
uniform float iTime;
varying vec2 vTexCoord;
void main() {
    float r = sin(iTime * 3.1415) * 0.02;
    gl_FragColor = (texture2D(texRGB, vTexCoord + vec2(r)) + texture2D(texRGB, vTexCoord - vec2(r))) * 0.5;
}
)";

// The grid goes from 10 x 10 cells at time 0 to 18 x 18 at 0.5 and back to 10. Each cell takes the
// colour at its corner with the lowest coordinates, because floor rounds down.
const char* const pixelateStage = R"(uniform sampler2D texRGB;
uniform float iTime;
varying vec2 vTexCoord;
void main() {
    float n = 10.0 + sin(iTime * 3.1415) * 8.0;
    gl_FragColor = texture2D(texRGB, floor(vTexCoord * n) / n);
}
)";

// Rows shift sideways by up to 0.5 * 0.1 = 0.05 of the width, 8 pixels, at times 0.25 and 0.75; at
// 0, 0.5 and 1 the picture is straight. The cells are computed from the shifted coordinate, so the
// orange tint bends along with the card.
const char* const warpStage = R"(uniform sampler2D texRGB;
uniform float iTime;
varying vec2 vTexCoord;
void main() {
    float a = sin(iTime * 3.1415 * 2.0) * 0.5;
    vec2 uv = vec2(vTexCoord.x + sin(vTexCoord.y * 10.0 + iTime * 5.0) * a * 0.1, vTexCoord.y);
    vec4 c = texture2D(texRGB, uv);
    vec2 cell = floor(uv * vec2(16.0, 9.0));
    if (mod(cell.x + cell.y, 2.0) > 0.5)
        c = mix(c, vec4(1.0, 0.5, 0.0, 1.0), 0.4);
    gl_FragColor = c;
}
)";

const char* const crossfadeStage = R"(uniform sampler2D texA;
uniform sampler2D texB;
uniform float iTime;
varying vec2 vTexCoord;
void main() {
    gl_FragColor = mix(texture2D(texA, vTexCoord), texture2D(texB, vTexCoord), iTime);
}
)";

// At time 0.25 card A is mixed half with black, at 0.5 the second branch starts with a weight of 0
// and gives pure black, and at 0.75 card B is half visible.
const char* const dipToBlackStage = R"(uniform sampler2D texA;
uniform sampler2D texB;
uniform float iTime;
varying vec2 vTexCoord;
void main() {
    vec4 black = vec4(0.0, 0.0, 0.0, 1.0);
    if (iTime < 0.5)
        gl_FragColor = mix(texture2D(texA, vTexCoord), black, iTime * 2.0);
    else
        gl_FragColor = mix(black, texture2D(texB, vTexCoord), (iTime - 0.5) * 2.0);
}
)";

// What a missing, unreadable or empty custom shader shows.
const char* const solidRedStage = "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n";

// Decides how many cards render binds. It looks only at the start of the id, so it must agree with
// the samplers the stage declares: texA and texB for a transition, texRGB otherwise.
bool isTransition(const QString& id) {
    return id.startsWith(QLatin1String("quillet/transition"));
}

// The first pass of a package, or the shader file itself; only it is previewed.
QString passFileOf(const QString& path) {
    return ShaderPackage::forEffectPath(path).passFiles.value(0);
}

// What programFor needs to build an entry: the fragment source and the values its parameters start
// with. The built-in stages leave params empty.
struct FragmentStage {
    QString source;
    QMap<QString, float> params;
};

// Falls back to the red stage as soon as one step fails, so a broken file still yields a program
// that can be drawn. Parameters are collected only after a successful read.
FragmentStage customStage(const QString& id, DragText::Kind kind) {
    FragmentStage stage;
    const QString passFile = passFileOf(DragText::payloadOf(id));
    QString text;
    QString error;
    if (!passFile.isEmpty() && CustomShaderSource::read(passFile, text, error) && !text.isEmpty()) {
        for (const ShaderParameters::Declared& parameter : ShaderParameters::declaredIn(passFile))
            stage.params.insert(parameter.name, float(parameter.defaultValue));
        stage.source = CustomShaderSource::withMissingDeclarations(
            text, kind == DragText::Kind::TransitionShader ? CustomShaderSource::Stage::Transition
                                                           : CustomShaderSource::Stage::Effect);
    } else {
        stage.source = QString::fromLatin1(solidRedStage);
    }
    return stage;
}

// Built-in ids must match exactly, including case; other ids are sorted by DragText::kindOf. An id
// of neither shader kind ends as a null program in programFor and so as a black picture.
FragmentStage fragmentStageFor(const QString& id) {
    static const std::pair<const char*, const char*> builtIns[] = {
        {"quillet/effect:ChromaKey", chromaKeyStage},        {"quillet/effect:Blur", blurStage},
        {"quillet/effect:Pixelate", pixelateStage},          {"quillet/effect:Warp", warpStage},
        {"quillet/transition:Crossfade", crossfadeStage},    {"quillet/transition:DipToBlack", dipToBlackStage},
    };
    for (const auto& [builtInId, source] : builtIns) {
        if (id == QLatin1String(builtInId))
            return {QString::fromLatin1(source), {}};
    }
    const DragText::Kind kind = DragText::kindOf(id);
    if (kind == DragText::Kind::Shader || kind == DragText::Kind::TransitionShader)
        return customStage(id, kind);
    return {}; // an empty stage does not compile
}

// Needs a current context. Size, format and mip count have to be set before allocateStorage, which
// fixes them, and the mip count is derived from the size: 160 x 90 gives 8 levels.
std::unique_ptr<QOpenGLTexture> uploadCard(const QImage& card) {
    auto texture = std::make_unique<QOpenGLTexture>(QOpenGLTexture::Target2D);
    texture->setSize(card.width(), card.height());
    texture->setFormat(QOpenGLTexture::RGBA8_UNorm);
    texture->setMipLevels(texture->maximumMipLevels());
    texture->allocateStorage(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8);
    QOpenGLPixelTransferOptions options;
    options.setAlignment(1);
    // The row length is in pixels, not bytes: a row of 640 bytes at 4 bytes per pixel gives 160.
    // Taking it from bytesPerLine keeps rows aligned even if the image pads them.
    options.setRowLength(int(card.bytesPerLine() / 4));
    // Top row first, so texture coordinate v = 0 is the card's top.
    texture->setData(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8, card.constBits(), &options);
    texture->generateMipMaps();
    return texture;
}

} // namespace

QImage PreviewRenderer::testCard(bool second) {
    QImage card(width, height, QImage::Format_RGBA8888);
    // The blue of card A is also written into chromaKeyStage, so the two must change together.
    card.fill(QColor(second ? "#d48806" : "#2a82da"));
    QPainter painter(&card);
    painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    // Both corners are inclusive, which makes a 50 x 50 figure centred in the 160 x 90 card.
    const QRect figure(QPoint(55, 20), QPoint(104, 69));
    if (second)
        painter.drawRect(figure);
    else
        painter.drawEllipse(figure);
    QFont font(QStringLiteral("Arial"), 28);
    font.setWeight(QFont::Bold);
    font.setItalic(false);
    painter.setFont(font);
    painter.drawText(card.rect(), Qt::AlignCenter, second ? QStringLiteral("B") : QStringLiteral("A"));
    return card;
}

QImage PreviewRenderer::abandonedPicture() {
    QImage picture(width, height, QImage::Format_RGBA8888);
    picture.fill(QColor(40, 40, 40));
    QPainter painter(&picture);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    painter.drawText(picture.rect().adjusted(6, 6, -6, -6), Qt::AlignCenter | Qt::TextWordWrap,
                     QStringLiteral("Preview took too long"));
    return picture;
}

PreviewRenderer::PreviewRenderer(QOffscreenSurface* target, const std::atomic_bool* stopFlag)
    : surface(target), stop(stopFlag) {
    context = std::make_unique<QOpenGLContext>();
    context->setFormat(surface ? surface->format() : QSurfaceFormat::defaultFormat());
    // The order matters: each step needs the one before it, and the first failure ends the chain.
    // Everything below requires a current context, so on failure gl and the other resources stay
    // null and ready makes the other methods stay away from them.
    ready = surface && context->create() && context->makeCurrent(surface);
    if (!ready)
        return;
    gl = context->functions();
    framebuffer = std::make_unique<QOpenGLFramebufferObject>(width, height, QOpenGLFramebufferObject::NoAttachment,
                                                             GL_TEXTURE_2D, GL_RGBA8);
    quad = std::make_unique<QOpenGLBuffer>(QOpenGLBuffer::VertexBuffer);
    quad->create();
    quad->bind();
    quad->allocate(GLQuad::vertices(), GLQuad::byteSize());
    quad->release();
    cardA = uploadCard(testCard(false));
    cardB = uploadCard(testCard(true));
}

PreviewRenderer::~PreviewRenderer() {
    // Without ready no GL object was ever created; only the context itself is left, and its member
    // deletes it.
    if (!ready)
        return;
    // Every GL object goes while the context is current; the context last.
    context->makeCurrent(surface);
    cache.clear();
    cardA.reset();
    cardB.reset();
    quad.reset();
    framebuffer.reset();
    context->doneCurrent();
}

const PreviewRenderer::CachedShaderInfo* PreviewRenderer::programFor(const QString& id) {
    if (!ready)
        return nullptr;
    // A built program stays until the destructor, so later changes to a custom shader's file do
    // not show in this renderer. The returned pointer stays valid when other entries are added,
    // because std::map does not move its nodes.
    if (const auto cached = cache.find(id); cached != cache.end())
        return &cached->second;
    const FragmentStage stage = fragmentStageFor(id);
    auto program = std::make_unique<QOpenGLShaderProgram>();
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, vertexStage) ||
        !program->addShaderFromSourceCode(QOpenGLShader::Fragment, stage.source) || !program->link())
        return nullptr; // not cached: the next request builds it again
    CachedShaderInfo& entry = cache[id];
    entry.program = std::move(program);
    entry.params = stage.params;
    return &entry;
}

QImage PreviewRenderer::render(const QString& id, double t) {
    if (!ready) {
        QImage black(width, height, QImage::Format_RGB32);
        black.fill(Qt::black);
        return black;
    }
    // Checked before programFor, so an abandoned id costs neither a build nor a draw.
    if (abandoned.contains(id))
        return abandonedPicture();
    const CachedShaderInfo* shader = programFor(id);
    // Cleared even without a program: the black picture of a failed build is this clear read back.
    framebuffer->bind();
    gl->glViewport(0, 0, width, height);
    gl->glClearColor(0.f, 0.f, 0.f, 1.f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    if (shader) {
        QOpenGLShaderProgram* program = shader->program.get();
        program->bind();
        // Uniforms are set whether or not the program has them; OpenGL ignores a value for a name
        // that was not found.
        program->setUniformValue("iTime", float(t));
        program->setUniformValue("progress", float(t));
        program->setUniformValue("opacity", 1.0f);
        program->setUniformValue("texRes", QVector2D(width, height));
        program->setUniformValue("iResolution", QVector2D(width, height));
        program->setUniformValue("iAudio", QVector3D(0.5f, 0.5f, 0.5f));
        const std::array<GLfloat, 64> spectrum = [] {
            std::array<GLfloat, 64> values{};
            values.fill(0.1f);
            return values;
        }();
        program->setUniformValueArray("iAudioSpectrum", spectrum.data(), int(spectrum.size()), 1);
        // Applied after the fixed uniforms, so a parameter that shares a name with one of them,
        // such as opacity, wins with its default. The sampler units are set later still.
        for (auto it = shader->params.cbegin(); it != shader->params.cend(); ++it)
            program->setUniformValue(it.key().toUtf8().constData(), it.value());
        if (isTransition(id)) {
            gl->glActiveTexture(GL_TEXTURE0);
            cardA->bind();
            gl->glActiveTexture(GL_TEXTURE1);
            cardB->bind();
            program->setUniformValue("texA", 0);
            program->setUniformValue("texB", 1);
        } else {
            gl->glActiveTexture(GL_TEXTURE0);
            cardA->bind();
            program->setUniformValue("texRGB", 0);
        }
        // The quad is not passed to drawInBands, so its buffer has to be bound around the call.
        quad->bind();
        const bool drawn = GLQuad::drawInBands(*gl, program, width, height, GLQuad::drawLimitMs, stop);
        quad->release();
        // A transition leaves unit 1 active; this returns to unit 0, the GL default.
        gl->glActiveTexture(GL_TEXTURE0);
        program->release();
        if (!drawn) {
            framebuffer->release();
            // Entries are never removed, so the id stays abandoned as long as this renderer lives.
            abandoned.insert(id);
            return abandonedPicture();
        }
    }
    // Unflipped, the framebuffer's row 0, where v = 0 was drawn, comes first:
    // the test cards arrive upright, as they were painted.
    const QImage picture = framebuffer->toImage(false);
    framebuffer->release();
    return picture;
}
