#pragma once

#include "viewer/RenderMaskState.h"

#include <vector>

class QOpenGLShaderProgram;

// Hands a layer's masks to the bound composite program: the first
// BuiltinShaders::maxMasks of them, as the program's arrays.
class CompositeMaskUniforms {
public:
    static void set(QOpenGLShaderProgram* composite, const std::vector<RenderMaskState>& masks);
};
