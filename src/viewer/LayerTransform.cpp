#include "viewer/LayerTransform.h"

#include "viewer/RenderLayer.h"

#include <QPolygonF>
#include <QTransform>

QSize LayerTransform::fittedSize(int frameWidth, int frameHeight, int projectWidth, int projectHeight) {
    const double frameRatio = double(frameWidth) / frameHeight;
    const double projectRatio = double(projectWidth) / projectHeight;
    if (frameRatio > projectRatio + 0.001)
        return {projectWidth, int(projectWidth / frameRatio)};
    if (frameRatio < projectRatio - 0.001)
        return {int(projectHeight * frameRatio), projectHeight};
    return {projectWidth, projectHeight};
}

QMatrix4x4 LayerTransform::cornerPinMatrix(const float pin[8], QSize fitted) {
    const double hx = fitted.width() / 2.0;
    const double hy = fitted.height() / 2.0;
    const QPolygonF unit({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
    // The offsets are stored TL, TR, BL, BR; the quad runs TL, TR, BR, BL.
    const QPolygonF pinned({{-1 + pin[0] / hx, -1 + pin[1] / hy},
                            {1 + pin[2] / hx, -1 + pin[3] / hy},
                            {1 + pin[6] / hx, 1 + pin[7] / hy},
                            {-1 + pin[4] / hx, 1 + pin[5] / hy}});
    QTransform projective;
    if (!QTransform::quadToQuad(unit, pinned, projective))
        return {};
    return QMatrix4x4(projective);
}

QMatrix4x4 LayerTransform::modelMatrix(const RenderLayer& layer, QSize fitted, int projectWidth,
                                       int projectHeight) {
    const bool centerObject = layer.trackMode == RenderLayer::TrackCenterObject;
    float sx = layer.scaleX;
    float sy = layer.scaleY;
    if (centerObject) {
        sx /= layer.trackScale;
        sy /= layer.trackScale;
    }
    const float trackedX = layer.trackX * layer.scaleX;
    const float trackedY = layer.trackY * layer.scaleY;

    QMatrix4x4 m;
    m.translate(projectWidth / 2.0f + layer.posX, projectHeight / 2.0f + layer.posY);
    if (!centerObject)
        m.translate(trackedX, trackedY);
    m.rotate(centerObject ? layer.rotation - layer.trackRotation : layer.rotation + layer.trackRotation, 0, 0,
             1);
    m.translate(-trackedX, -trackedY);
    m.scale(fitted.width() / 2.0f * sx, fitted.height() / 2.0f * sy);
    if (layer.hasCornerPin)
        m *= cornerPinMatrix(layer.cornerPin, fitted);
    return m;
}
