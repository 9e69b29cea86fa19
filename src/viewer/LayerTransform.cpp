/*
 * Works out the rectangle a frame fills on the canvas and the matrix that places it there. The
 * fitted size comes first, since both the matrix scale and the corner pin are measured in halves
 * of it. Everything here is a pure function of its arguments.
 */
#include "viewer/LayerTransform.h"

#include "viewer/RenderLayer.h"

#include <QPolygonF>

// On a 1920 x 1080 canvas a 1000 x 1000 frame has ratio 1, below 1.778, and becomes 1080 x 1080.
// Ratios within 0.001 fill the canvas exactly, so a 1921 x 1080 frame gets no one-pixel bar.
QSize LayerTransform::fittedSize(int frameWidth, int frameHeight, int projectWidth, int projectHeight) {
    const double frameRatio = double(frameWidth) / frameHeight;
    const double projectRatio = double(projectWidth) / projectHeight;
    if (frameRatio > projectRatio + 0.001)
        return {projectWidth, int(projectWidth / frameRatio)};
    if (frameRatio < projectRatio - 0.001)
        return {int(projectHeight * frameRatio), projectHeight};
    return {projectWidth, projectHeight};
}

bool LayerTransform::cornerPinTransform(const double pin[8], QSize fitted, QTransform& projective) {
    // The unit quad is 2 wide, so a pixel offset is divided by half the size: at a fitted width of
    // 800, 40 pixels move the left corner from -1 to -0.9.
    const double hx = fitted.width() / 2.0;
    const double hy = fitted.height() / 2.0;
    const QPolygonF unit({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
    // The offsets are stored TL, TR, BL, BR; the quad runs TL, TR, BR, BL.
    const QPolygonF pinned({{-1 + pin[0] / hx, -1 + pin[1] / hy},
                            {1 + pin[2] / hx, -1 + pin[3] / hy},
                            {1 + pin[6] / hx, 1 + pin[7] / hy},
                            {-1 + pin[4] / hx, 1 + pin[5] / hy}});
    return QTransform::quadToQuad(unit, pinned, projective);
}

QMatrix4x4 LayerTransform::cornerPinMatrix(const double pin[8], QSize fitted) {
    QTransform projective;
    // Corners that give no map yield the identity, so the layer is drawn unpinned.
    if (!cornerPinTransform(pin, fitted, projective))
        return {};
    return QMatrix4x4(projective);
}

QMatrix4x4 LayerTransform::modelMatrix(const RenderLayer& layer, QSize fitted, int projectWidth,
                                       int projectHeight) {
    return modelMatrix(placementOf(layer), fitted, projectWidth, projectHeight);
}

QMatrix4x4 LayerTransform::modelMatrix(const Placement& layer, QSize fitted, int projectWidth,
                                       int projectHeight) {
    const bool centerObject = layer.trackMode == RenderLayer::TrackCenterObject;
    double sx = layer.scaleX;
    double sy = layer.scaleY;
    if (centerObject) {
        sx /= layer.trackScale;
        sy /= layer.trackScale;
    }
    const float trackedX = float(layer.trackX * layer.scaleX);
    const float trackedY = float(layer.trackY * layer.scaleY);

    QMatrix4x4 m;
    m.translate(float(projectWidth / 2.0 + layer.posX), float(projectHeight / 2.0 + layer.posY));
    // Skipping this step in centre-object mode brings the tracked point onto the layer's position;
    // otherwise it stays in place and is the pivot of the rotation. Each call multiplies on the
    // right, so the last one acts on a corner first.
    if (!centerObject)
        m.translate(trackedX, trackedY);
    m.rotate(
        float(centerObject ? layer.rotation - layer.trackRotation : layer.rotation + layer.trackRotation), 0,
        0, 1);
    m.translate(-trackedX, -trackedY);
    m.scale(float(fitted.width() / 2.0 * sx), float(fitted.height() / 2.0 * sy));
    if (layer.hasCornerPin)
        m *= cornerPinMatrix(layer.cornerPin, fitted);
    return m;
}
