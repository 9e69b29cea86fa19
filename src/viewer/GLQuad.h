#pragma once

#include <QMatrix4x4>
#include <QtGlobal>

#include <atomic>

class QOpenGLFunctions;
class QOpenGLShaderProgram;

// The unit quad every compositor draw uses: (x, y, u, v) per corner,
// (-1, -1, 0, 0), (1, -1, 1, 0), (-1, 1, 0, 1), (1, 1, 1, 1), one strip of 4.
class GLQuad {
public:
    static const float* vertices();
    static int byteSize();
    // Draws the bound quad buffer with the program's "position" and "texCoord".
    static void draw(QOpenGLFunctions& gl, QOpenGLShaderProgram* program);
    // The same over a target of width x height (viewport at 0, 0), in row
    // bands each finished before the next, so that a program of any cost per
    // pixel can be given up: false, with the target partly drawn, once
    // budgetMs passed or stop was set before the picture was complete.
    static bool drawInBands(QOpenGLFunctions& gl, QOpenGLShaderProgram* program, int width, int height,
                            qint64 budgetMs, const std::atomic_bool* stop = nullptr);
    // How long a user's program may take for one picture before it is given up.
    static constexpr int drawLimitMs = 2000;
    // Target pixels, origin top-left, y down.
    static QMatrix4x4 orthographic(float width, float height);
};
