#pragma once

#include <QMatrix4x4>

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
    // Target pixels, origin top-left, y down.
    static QMatrix4x4 orthographic(float width, float height);
};
