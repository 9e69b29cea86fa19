/*
 * Turns a pass file into a linked program: the text is read with a size limit, given the
 * declarations it lacks, then compiled with the shared vertex shader. Two tables of stage inputs
 * and one common table drive the completion, so supporting another conventional input means adding
 * a row. Failures come back as null or false plus a reason text.
 */
#include "viewer/CustomShaderSource.h"

#include "viewer/BoundedFile.h"
#include "viewer/BuiltinShaders.h"

#include <QOpenGLShaderProgram>

namespace {
struct Declaration {
    const char* searchText;
    const char* line;
};

// A match needs the exact spacing of searchText, with any qualifier in front. The spectrum entry
// stops at the bracket, so a file may declare its own array size.
constexpr Declaration declarations[] = {
    {"float opacity", "uniform float opacity;\n"},
    {"vec2 texRes", "uniform vec2 texRes;\n"},
    {"vec2 iResolution", "uniform vec2 iResolution;\n"},
    {"float iTime", "uniform float iTime;\n"},
    {"vec3 iAudio", "uniform vec3 iAudio;\n"},
    {"float iAudioSpectrum[", "uniform float iAudioSpectrum[64];\n"},
    {"vec2 vTexCoord", "varying vec2 vTexCoord;\n"},
    {"vec2 vFragCoord", "varying vec2 vFragCoord;\n"},
};

constexpr Declaration effectInputs[] = {
    {"sampler2D texRGB", "uniform sampler2D texRGB;\n"},
};

constexpr Declaration transitionInputs[] = {
    {"sampler2D texA", "uniform sampler2D texA;\n"},
    {"sampler2D texB", "uniform sampler2D texB;\n"},
    {"float progress", "uniform float progress;\n"},
};

template <std::size_t N> void declareMissing(const QString& text, const Declaration (&table)[N], QString& header) {
    for (const Declaration& d : table) {
        if (!text.contains(QLatin1String(d.searchText)))
            header += QLatin1String(d.line);
    }
}
} // namespace

QString CustomShaderSource::withMissingDeclarations(const QString& text, Stage stage) {
    QString header;
    if (stage == Stage::Effect) {
        declareMissing(text, effectInputs, header);
        declareMissing(text, declarations, header);
    } else {
        declareMissing(text, declarations, header);
        declareMissing(text, transitionInputs, header);
    }
    return header + text;
}

bool CustomShaderSource::read(const QString& path, QString& text, QString& error) {
    QByteArray bytes;
    if (!BoundedFile::read(path, BoundedFile::textLimit, bytes, &error))
        return false;
    text = QString::fromUtf8(bytes);
    return true;
}

std::unique_ptr<QOpenGLShaderProgram> CustomShaderSource::buildProgram(const QString& path,
                                                                       QString& failure) {
    QString text;
    if (!read(path, text, failure))
        return nullptr;
    auto program = std::make_unique<QOpenGLShaderProgram>();
    // The chain stops at the first step that fails, so the log read below belongs to that step.
    // The stage argument is left at Effect, so texRGB is declared here but texA, texB and progress
    // are not.
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, BuiltinShaders::vertex()) ||
        !program->addShaderFromSourceCode(QOpenGLShader::Fragment, withMissingDeclarations(text)) ||
        !program->link()) {
        failure = program->log().trimmed();
        // An empty reason would go unreported, since runCustomEffect() takes an empty failure to
        // mean there is nothing new to tell.
        if (failure.isEmpty())
            failure = QStringLiteral("the shader does not compile");
        return nullptr;
    }
    return program;
}
