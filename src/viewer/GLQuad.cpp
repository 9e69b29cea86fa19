#include "viewer/GLQuad.h"

#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>

namespace {
constexpr float quadVertices[] = {
    -1.f, -1.f, 0.f, 0.f, //
    1.f,  -1.f, 1.f, 0.f, //
    -1.f, 1.f,  0.f, 1.f, //
    1.f,  1.f,  1.f, 1.f, //
};
constexpr int quadStride = 4 * sizeof(float);
} // namespace

const float* GLQuad::vertices() {
    return quadVertices;
}

int GLQuad::byteSize() {
    return int(sizeof(quadVertices));
}

void GLQuad::draw(QOpenGLFunctions& gl, QOpenGLShaderProgram* program) {
    program->enableAttributeArray("position");
    program->enableAttributeArray("texCoord");
    program->setAttributeBuffer("position", GL_FLOAT, 0, 2, quadStride);
    program->setAttributeBuffer("texCoord", GL_FLOAT, 2 * sizeof(float), 2, quadStride);
    gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    program->disableAttributeArray("position");
    program->disableAttributeArray("texCoord");
}

QMatrix4x4 GLQuad::orthographic(float width, float height) {
    QMatrix4x4 m;
    m.ortho(0.0f, width, height, 0.0f, -1.0f, 1.0f);
    return m;
}
