#include "viewer/GLQuad.h"

#include <QElapsedTimer>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>

#include <algorithm>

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

// A draw cannot be stopped once it was sent: the first band is one row, and
// later bands are sized from the time rows took so far, so that the budget is
// overrun by about one band.
bool GLQuad::drawInBands(QOpenGLFunctions& gl, QOpenGLShaderProgram* program, int width, int height,
                         qint64 budgetMs, const std::atomic_bool* stop) {
    QElapsedTimer clock;
    clock.start();
    gl.glEnable(GL_SCISSOR_TEST);
    int rows = 1;
    bool finished = true;
    for (int y = 0; y < height; y += rows) {
        if (y > 0) {
            const double spent = clock.nsecsElapsed() / 1e6;
            if (spent >= double(budgetMs) || (stop && *stop)) {
                finished = false;
                break;
            }
            // About a tenth of the budget per band, at the pace of the rows so far, timed
            // finer than a millisecond so that a quick shader ends in its second band.
            const double perRow = std::max(spent, 1e-3) / y;
            rows = std::clamp(int(double(budgetMs) / 10 / perRow), 1, height);
        }
        const int band = std::min(rows, height - y);
        gl.glScissor(0, y, width, band);
        draw(gl, program);
        gl.glFinish();
    }
    gl.glDisable(GL_SCISSOR_TEST);
    return finished && clock.elapsed() < budgetMs;
}

QMatrix4x4 GLQuad::orthographic(float width, float height) {
    QMatrix4x4 m;
    m.ortho(0.0f, width, height, 0.0f, -1.0f, 1.0f);
    return m;
}
