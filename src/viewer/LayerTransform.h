#pragma once

#include <QMatrix4x4>
#include <QSize>

struct RenderLayer;

// Where a layer's picture lands on the canvas: the fitted size of a frame and
// the model matrix that carries the unit quad into project pixels.
class LayerTransform {
public:
    // The frame's size when fitted into the canvas, keeping its aspect.
    static QSize fittedSize(int frameWidth, int frameHeight, int projectWidth, int projectHeight);

    // Corner pin (when set), scale, tracker, rotation and placement, applied
    // to a quad corner in that order.
    static QMatrix4x4 modelMatrix(const RenderLayer& layer, QSize fitted, int projectWidth,
                                  int projectHeight);

    // The projective map of the unit quad onto its corners moved by the
    // layer's corner offsets, in units of half the fitted size.
    static QMatrix4x4 cornerPinMatrix(const float cornerPin[8], QSize fitted);
};
