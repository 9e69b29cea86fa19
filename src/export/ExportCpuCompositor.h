#pragma once

#include "export/RenderCmd.h"

#include <cstdint>
#include <utility>
#include <vector>

// Composes an exported frame on the processor when no OpenGL context can be
// used (or when OpenGL renders in software): threads taking band after band
// of rows map every output pixel back into each layer's picture (the inverse of the GPU composite), applies chroma key,
// blur, pixelate, warp, corner pin, opacity and all masks, and blends it over
// what lies below. Custom shaders and native plug-ins are not applied here.
class ExportCpuCompositor {
public:
    using Band = std::pair<int, int>; // first row, end row (excluded)

    // output: width x height x 4 bytes, RGBA, rows top first, zero at the start.
    static void compose(const std::vector<RenderCmd>& layers, int width, int height, std::uint8_t* output);
    // Whether this compositor draws the effect (custom shaders and native
    // plug-ins need the GPU path).
    static bool draws(const RenderEffectExport& effect);
    // The row bands for a thread count as the system reports it (0 = unknown).
    static std::vector<Band> bands(int height, unsigned int threadCount);
    static void composeRows(const std::vector<RenderCmd>& layers, int width, int height, std::uint8_t* output,
                            int firstRow, int endRow);
};
