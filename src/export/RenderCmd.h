#pragma once

#include "export/ExportMask.h"
#include "export/RenderEffectExport.h"

#include <cstdint>
#include <vector>

// One layer of an exported frame: a visible clip's picture (W x H RGBA, rows
// top first, owned by the frame assembler and valid until the frame ends)
// with everything the compositors need, resolved at the frame time.
struct RenderCmd {
    int clipId = -1;
    int width = 0;
    int height = 0;
    const std::uint8_t* pixels = nullptr;
    float opacity = 1.0f;
    double originX = 0.0; // canvas centre
    double originY = 0.0;
    double rotation = 0.0; // degrees
    double scaleX = 1.0;
    double scaleY = 1.0;
    double posX = 0.0;
    double posY = 0.0;
    float trackX = 0.0f;
    float trackY = 0.0f;
    float trackScale = 1.0f;
    float trackRotation = 0.0f;
    int trackMode = 0;
    bool hasCornerPin = false;
    double cornerPin[8] = {0, 0, 0, 0, 0, 0, 0, 0}; // TL x, y, TR x, y, BL x, y, BR x, y
    std::vector<ExportMask> masks;
    std::vector<RenderEffectExport> effects;
};
