/*
 * Feeds a picture through a list of effects, each pass reading the texture the previous one wrote.
 * run() carries a PassInput along; a finished pass replaces its texture and raises passIndex,
 * while a skipped one changes neither. passIndex therefore does three jobs: it picks the next
 * target, tells whether the input is the original picture or a stored result, and counts the
 * passes. Built-in and custom effects draw a quad in runPass(), and native plug-ins work on pixels
 * in memory. Any new kind of pass must keep texture, passIndex and row order in step.
 */
#include "viewer/EffectPassChain.h"

#include "playback/VideoPluginHost.h"
#include "viewer/CustomShaderCache.h"
#include "viewer/GLQuad.h"
#include "viewer/ShaderPackage.h"

#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QVector2D>
#include <QVector3D>

#include <algorithm>
#include <cstdint>

namespace {

// Qt creates framebuffer textures with nearest filtering, hence the explicit change. Texture 0 is
// left bound on the active unit.
void useLinearFiltering(QOpenGLFunctions& gl, GLuint texture) {
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
}

// Swaps row y with row height - 1 - y in place, for tightly packed 4-byte pixels. With a height of
// 5, rows 0 and 4 and rows 1 and 3 change places and row 2 stays.
void reverseRows(std::vector<std::uint8_t>& pixels, int width, int height) {
    const std::size_t row = std::size_t(width) * 4;
    for (int y = 0; y < height / 2; ++y)
        std::swap_ranges(pixels.begin() + std::ptrdiff_t(y * row),
                         pixels.begin() + std::ptrdiff_t((y + 1) * row),
                         pixels.begin() + std::ptrdiff_t((height - 1 - y) * row));
}

} // namespace

EffectPassChain::EffectPassChain(QOpenGLFunctions& functions, PassProgramLookup lookup)
    : gl(functions), passPrograms(std::move(lookup)) {}

EffectPassChain::~EffectPassChain() {
    Q_ASSERT(!passTargetA && !passTargetB);
}

// Clearing the pointers satisfies the destructor's assertion and lets a later run() create the
// targets anew.
void EffectPassChain::release() {
    delete passTargetA;
    delete passTargetB;
    passTargetA = passTargetB = nullptr;
    textureCache.clear();
}

// Keeps both targets at the picture's size, which the upload in runNativePlugin() relies on. A
// size change deletes them, so a texture returned by an earlier run() is then no longer valid.
void EffectPassChain::ensureTargets(int width, int height) {
    const QSize size(width, height);
    for (QOpenGLFramebufferObject** target : {&passTargetA, &passTargetB}) {
        if (*target && (*target)->size() == size)
            continue;
        delete *target;
        *target = new QOpenGLFramebufferObject(size, QOpenGLFramebufferObject::NoAttachment);
        // Layers drawn from a pass scale as smoothly as those drawn from their picture.
        useLinearFiltering(gl, (*target)->texture());
    }
}

// Passes 0, 1, 2 write to A, B, A. The input of a later pass is the other target, so a pass does
// not sample the texture it is drawing into.
QOpenGLFramebufferObject* EffectPassChain::nextTarget() const {
    return passIndex % 2 == 0 ? passTargetA : passTargetB;
}

unsigned int EffectPassChain::run(const std::vector<RenderEffect>& effects, unsigned int picture, int width,
                                  int height) {
    // Reset before the early return, so that lastPassCount() gives 0 for an empty list.
    passIndex = 0;
    if (effects.empty())
        return picture;
    ensureTargets(width, height);
    PassInput input{picture, width, height};
    // Passes replace their target's pixels: blending would square the alpha.
    const bool blending = gl.glIsEnabled(GL_BLEND);
    gl.glDisable(GL_BLEND);
    for (const RenderEffect& effect : effects) {
        switch (effect.type) {
        case RenderEffect::ChromaKey:
            runPass(builtins.chromaKey, effect, input, nullptr);
            break;
        case RenderEffect::Blur:
            runPass(builtins.blur, effect, input, nullptr);
            break;
        case RenderEffect::Pixelate:
            runPass(builtins.pixelate, effect, input, nullptr);
            break;
        case RenderEffect::Warp:
            runPass(builtins.warp, effect, input, nullptr);
            break;
        case RenderEffect::CustomShader:
            runCustomEffect(effect, input);
            break;
        case RenderEffect::NativePlugin:
            runNativePlugin(effect, input);
            break;
        default:
            break;
        }
    }
    // Blending is the one state put back; the viewport and clear colour keep the values the passes
    // set, so a caller sets its own viewport before drawing on.
    if (blending)
        gl.glEnable(GL_BLEND);
    return input.texture;
}

// One clock covers the whole effect, including loading the package and compiling, and each pass
// gets what is left. With a limit of 500 ms and 120 ms spent, the next pass may take 380 ms.
void EffectPassChain::runCustomEffect(const RenderEffect& effect, PassInput& input) {
    if (isGivenUp(effect.shaderPath))
        return;
    QElapsedTimer clock;
    clock.start();
    // Kept so that giveUp() can go back to the state before this effect's first pass.
    const PassInput before = input;
    const int passesBefore = passIndex;
    QString error;
    const ShaderPackage package = ShaderPackage::forEffectPath(effect.shaderPath, &error);
    if (!error.isEmpty())
        report(effect.shaderPath, error);
    for (const QString& passFile : package.passFiles) {
        QString failure;
        QOpenGLShaderProgram* program = passPrograms(passFile, failure);
        if (!failure.isEmpty())
            report(passFile, failure);
        // A pass without a program is left out and the effect's remaining passes still run on the
        // current input.
        if (!program)
            continue;
        const qint64 budget = GLQuad::drawLimitMs - clock.elapsed();
        // runPass() also returns true for an unlinked program, so false means a timeout and
        // nothing else.
        if (budget <= 0 || !runPass(program, effect, input, &package, budget)) {
            giveUp(effect, before, passesBefore, input);
            return;
        }
    }
}

// The stored time must still match, so saving the file gives the effect another try without
// removing the old entry.
bool EffectPassChain::isGivenUp(const QString& shaderPath) const {
    auto found = givenUp.find(shaderPath);
    return found != givenUp.end() && found->second == CustomShaderCache::fileVersion(shaderPath);
}

void EffectPassChain::giveUp(const RenderEffect& effect, const PassInput& before, int passesBefore,
                             PassInput& input) {
    givenUp[effect.shaderPath] = CustomShaderCache::fileVersion(effect.shaderPath);
    report(effect.shaderPath, QStringLiteral("took too long to draw"));
    // The picture goes on without the effect, unless a second pass of it
    // already drew over the targets' earlier result: then with the passes of
    // it that finished, for this picture only.
    const bool inputKept = passesBefore == 0 || passIndex == passesBefore;
    if (inputKept) {
        input = before;
        // Must go back together with input, because flipY and the row reversal read the input's
        // row order from passIndex.
        passIndex = passesBefore;
    }
}

// Copies the input to memory, lets the plug-in change it in place and uploads the result to the
// next target. The early returns leave input and passIndex alone, so the following effect runs as
// if this one were not listed.
void EffectPassChain::runNativePlugin(const RenderEffect& effect, PassInput& input) {
    if (effect.pluginPath.isEmpty() || !pluginHosts)
        return;
    VideoPluginHost* host = pluginHosts(effect.pluginPath);
    if (!host || !host->hasFrameFunction())
        return;
    QOpenGLFramebufferObject* target = nextTarget();
    std::vector<std::uint8_t> pixels(std::size_t(input.width) * std::size_t(input.height) * 4, 0);
    // glReadPixels reads from a framebuffer, so the input texture is attached to a temporary one;
    // the original picture comes in as a bare texture.
    GLuint readBack = 0;
    gl.glGenFramebuffers(1, &readBack);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, readBack);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, input.texture, 0);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glReadPixels(0, 0, input.width, input.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // The context's default framebuffer need not be 0, for example inside a QOpenGLWidget, so its
    // id is asked for.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, QOpenGLContext::currentContext()->defaultFramebufferObject());
    gl.glDeleteFramebuffers(1, &readBack);
    // The plug-in always sees rows top first; pass results are stored bottom first.
    if (passIndex > 0)
        reverseRows(pixels, input.width, input.height);

    // Values go by position, in the order the host lists its parameters; names the effect does not
    // give take the plug-in's default.
    std::vector<float> values;
    for (const VideoPluginHost::PluginParam& parameter : host->getParameters()) {
        auto given = effect.params.find(QString::fromStdString(parameter.name));
        values.push_back(given != effect.params.end() ? given->second : parameter.defaultValue);
    }
    host->processFrame(pixels.data(), input.width, input.height, effect.time, values);

    // Back to bottom row first, as a drawn pass would have stored it, so that later passes can
    // treat both kinds of result alike.
    reverseRows(pixels, input.width, input.height);
    gl.glBindTexture(GL_TEXTURE_2D, target->texture());
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, input.width, input.height, GL_RGBA, GL_UNSIGNED_BYTE,
                       pixels.data());
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    input.texture = target->texture();
    ++passIndex;
}

bool EffectPassChain::runPass(QOpenGLShaderProgram* program, const RenderEffect& effect, PassInput& input,
                              const ShaderPackage* package, qint64 budgetMs) {
    // Reports success with input and passIndex unchanged, so a missing program skips the effect.
    if (!program || !program->isLinked())
        return true;
    QOpenGLFramebufferObject* target = nextTarget();
    target->bind();
    gl.glViewport(0, 0, input.width, input.height);
    gl.glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    program->bind();

    const float w = float(input.width);
    const float h = float(input.height);
    // The scale applies to the vertices first, then the shift. For a width of 1920, x = -1 becomes
    // -960 + 960 = 0 and x = 1 becomes 1920, so the quad covers the frame exactly.
    QMatrix4x4 model;
    model.translate(w / 2, h / 2);
    model.scale(w / 2, h / 2);
    program->setUniformValue("projMatrix", GLQuad::orthographic(w, h));
    program->setUniformValue("modelMatrix", model);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, input.texture);
    program->setUniformValue("texRGB", 0);
    program->setUniformValue("texRes", QVector2D(w, h));
    // The original picture has its top row first and pass results have their bottom row first, so
    // each pass after the first asks for a flip.
    program->setUniformValue("flipY", passIndex > 0 ? 1 : 0);
    program->setUniformValue("opacity", 1.0f);
    if (effect.type == RenderEffect::CustomShader)
        setCustomUniforms(program, effect, input, package);
    else
        setBuiltinUniforms(program, effect);

    // A user's program can take any time per pixel: drawn in bands, so that
    // the preview's thread is held for a limited time.
    bool drawn = true;
    if (effect.type == RenderEffect::CustomShader)
        drawn = GLQuad::drawInBands(gl, program, input.width, input.height, budgetMs);
    else
        GLQuad::draw(gl, program);
    program->release();
    target->release();
    // Leaving input and passIndex as they were lets giveUp() count finished passes; the half-drawn
    // target is cleared by the next pass that uses it.
    if (!drawn)
        return false;
    input.texture = target->texture();
    ++passIndex;
    return true;
}

void EffectPassChain::setBuiltinUniforms(QOpenGLShaderProgram* program, const RenderEffect& effect) {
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

// Needs the program bound. Uniforms the program does not have are ignored by Qt, so a shader may
// use any subset of these.
void EffectPassChain::setCustomUniforms(QOpenGLShaderProgram* program, const RenderEffect& effect,
                                        const PassInput& input, const ShaderPackage* package) {
    program->setUniformValue("iResolution", QVector2D(float(input.width), float(input.height)));
    program->setUniformValue("iTime", effect.time);
    program->setUniformValue("iAudio", QVector3D(effect.audio[0], effect.audio[1], effect.audio[2]));
    if (!effect.spectrum.empty()) {
        float bands[64] = {};
        // A spectrum of 32 values fills bands 0 to 31 and leaves the rest at 0; one longer than 64
        // is cut.
        std::copy_n(effect.spectrum.begin(), std::min<std::size_t>(64, effect.spectrum.size()), bands);
        program->setUniformValueArray("iAudioSpectrum", bands, 64, 1);
    }
    // Set after the fixed inputs, so a parameter sharing one of their names replaces that value.
    for (const auto& [name, value] : effect.params)
        program->setUniformValue(name.toUtf8().constData(), value);

    int unit = 2; // unit 0 holds texRGB; unit 1 stays free
    // Images take units first and assets follow: two usable images get 2 and 3, and the first
    // asset gets 4. A null image or failed asset uses up no unit.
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
                report(asset.path, failure);
                continue;
            }
            texture->bind(unit);
            program->setUniformValue(asset.name.toUtf8().constData(), unit);
            ++unit;
        }
    }
    // bind(unit) leaves that unit active. Going back to 0 keeps later glBindTexture calls, which
    // do not choose a unit, from replacing a texture bound above.
    gl.glActiveTexture(GL_TEXTURE0);
}

void EffectPassChain::report(const QString& path, const QString& message) {
    if (problems)
        problems(path, message);
}
