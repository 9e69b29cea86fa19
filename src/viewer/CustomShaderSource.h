#pragma once

#include <QString>

#include <memory>

class QOpenGLShaderProgram;

// The text of a custom effect pass as it is compiled: the file's GLSL with the
// conventional declarations it lacks put in front.
class CustomShaderSource {
public:
    // An effect pass reads its input as texRGB; a transition reads its two
    // pictures as texA and texB and its position as progress.
    enum class Stage { Effect, Transition };

    // Declares opacity, texRes, iResolution, iTime, iAudio,
    // iAudioSpectrum[64], vTexCoord, vFragCoord and the stage's inputs where
    // the text does not mention them (an exact search, comments included).
    static QString withMissingDeclarations(const QString& text, Stage stage = Stage::Effect);

    // Reads a pass file as UTF-8; false with a reason when it is not a
    // readable regular file of bounded size.
    static bool read(const QString& path, QString& text, QString& error);

    // Reads, completes and links a pass file with the shared vertex stage
    // (a GL context must be current); null with the reason when that fails.
    static std::unique_ptr<QOpenGLShaderProgram> buildProgram(const QString& path, QString& failure);
};
