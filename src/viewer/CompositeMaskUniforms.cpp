/*
 * Splits a list of mask structs into parallel arrays, one per property, and uploads them to the
 * bound program so that index i in each array describes the same mask.
 */
#include "viewer/CompositeMaskUniforms.h"

#include "viewer/BuiltinShaders.h"

#include <QOpenGLShaderProgram>
#include <QVector2D>

#include <algorithm>

void CompositeMaskUniforms::set(QOpenGLShaderProgram* composite, const std::vector<RenderMaskState>& masks) {
    const int count = int(std::min<std::size_t>(masks.size(), BuiltinShaders::maxMasks));
    composite->setUniformValue("maskCount", count);
    // Returning here leaves the arrays of an earlier call in the program, so maskCount is what
    // tells how many entries are current.
    if (count == 0)
        return;
    GLint types[BuiltinShaders::maxMasks];
    GLint inverted[BuiltinShaders::maxMasks];
    QVector2D centers[BuiltinShaders::maxMasks];
    QVector2D sizes[BuiltinShaders::maxMasks];
    GLfloat rotations[BuiltinShaders::maxMasks];
    GLfloat feathers[BuiltinShaders::maxMasks];
    for (int i = 0; i < count; ++i) {
        const RenderMaskState& mask = masks[std::size_t(i)];
        types[i] = mask.type;
        inverted[i] = mask.inverted ? 1 : 0;
        centers[i] = QVector2D(mask.center[0], mask.center[1]);
        sizes[i] = QVector2D(mask.size[0], mask.size[1]);
        rotations[i] = mask.rotation;
        feathers[i] = mask.feather;
    }
    composite->setUniformValueArray("maskType", types, count);
    composite->setUniformValueArray("maskInverted", inverted, count);
    composite->setUniformValueArray("maskCenter", centers, count);
    composite->setUniformValueArray("maskSize", sizes, count);
    // The float overload needs a tuple size: 1 makes each float its own element, where 2 would
    // pair them up.
    composite->setUniformValueArray("maskRotation", rotations, count, 1);
    composite->setUniformValueArray("maskFeather", feathers, count, 1);
}
