#pragma once

#include <QMatrix4x4>
#include <QSize>
#include <QTransform>

#include <type_traits>

struct RenderLayer;

// Where a layer's picture lands on the canvas: the fitted size of a frame and
// the model matrix that carries the unit quad into project pixels.
class LayerTransform {
public:
    // The numbers of a layer that place it, whichever compositor draws it.
    struct Placement {
        double posX = 0.0;
        double posY = 0.0;
        double scaleX = 1.0;
        double scaleY = 1.0;
        double rotation = 0.0;
        double trackX = 0.0;
        double trackY = 0.0;
        double trackScale = 1.0;
        double trackRotation = 0.0;
        int trackMode = 0;
        bool hasCornerPin = false;
        double cornerPin[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    };

    // The placement fields of a layer record (RenderLayer, an export layer).
    template <typename Layer> static Placement placementOf(const Layer& layer) {
        Placement p;
        p.posX = layer.posX;
        p.posY = layer.posY;
        p.scaleX = layer.scaleX;
        p.scaleY = layer.scaleY;
        p.rotation = layer.rotation;
        p.trackX = layer.trackX;
        p.trackY = layer.trackY;
        p.trackScale = layer.trackScale;
        p.trackRotation = layer.trackRotation;
        p.trackMode = layer.trackMode;
        p.hasCornerPin = layer.hasCornerPin;
        for (int i = 0; i < 8; ++i)
            p.cornerPin[i] = layer.cornerPin[i];
        return p;
    }

    // The other way: a placement written into a layer record, each field in the record's own type.
    template <typename Layer> static void applyPlacement(const Placement& p, Layer& layer) {
        using Number = decltype(layer.posX);
        using Track = decltype(layer.trackX);
        layer.posX = Number(p.posX);
        layer.posY = Number(p.posY);
        layer.scaleX = Number(p.scaleX);
        layer.scaleY = Number(p.scaleY);
        layer.rotation = Number(p.rotation);
        layer.trackX = Track(p.trackX);
        layer.trackY = Track(p.trackY);
        layer.trackScale = Track(p.trackScale);
        layer.trackRotation = Track(p.trackRotation);
        layer.trackMode = p.trackMode;
        layer.hasCornerPin = p.hasCornerPin;
        for (int i = 0; i < 8; ++i)
            layer.cornerPin[i] = std::remove_reference_t<decltype(layer.cornerPin[i])>(p.cornerPin[i]);
    }

    // The frame's size when fitted into the canvas, keeping its aspect.
    static QSize fittedSize(int frameWidth, int frameHeight, int projectWidth, int projectHeight);

    // Corner pin (when set), scale, tracker, rotation and placement, applied
    // to a quad corner in that order.
    static QMatrix4x4 modelMatrix(const RenderLayer& layer, QSize fitted, int projectWidth,
                                  int projectHeight);
    static QMatrix4x4 modelMatrix(const Placement& layer, QSize fitted, int projectWidth, int projectHeight);

    // The projective map of the unit quad onto its corners moved by the
    // layer's corner offsets, in units of half the fitted size.
    static QMatrix4x4 cornerPinMatrix(const double cornerPin[8], QSize fitted);
    // The same map as a plane transform; false when the corners give none.
    static bool cornerPinTransform(const double cornerPin[8], QSize fitted, QTransform& transform);
};
