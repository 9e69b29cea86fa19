#pragma once

#include "viewer/ClipLayerEvaluator.h"

#include <QPoint>
#include <QPointF>
#include <QSize>

#include <array>
#include <optional>

struct Clip;

// Where the handles of on-canvas editing lie and which one is under the
// pointer: the clip's edit box (the canvas rectangle carried by the clip's
// transform and corner pin), its masks, the tracker anchor, the pivot and
// the two fallback buttons used when the box does not fit on the preview.
// Pure functions of a clip at a clip-local time and the current view, so
// the hit tests and the overlays draw and test exactly the same geometry.
class CanvasHandles {
public:
    enum TransformHandle : int {
        HandleNone = 0,
        HandlePivot = 1,
        HandleMove = 2,
        HandleTopLeft = 3,
        HandleTopRight = 4,
        HandleBottomLeft = 5,
        HandleBottomRight = 6,
        HandleRotate = 7,
        HandleTrackerAnchor = 8,
    };
    enum FallbackHandle : int { FallbackNone = 0, FallbackRotate = 1, FallbackScale = 2 };

    // How the preview shows the canvas: visual = offset + project x scale.
    struct View {
        double scale = 1.0;
        QPointF offset;
        QSize widget;
        int projectWidth = 1920;
        int projectHeight = 1080;

        QPointF toVisual(QPointF project) const { return offset + project * scale; }
        QPointF fromVisual(QPointF visual) const { return (visual - offset) / scale; }
    };

    // The editing state the hit tests read.
    struct EditState {
        bool manualTrackMode = false;
        int editMaskIndex = -1; // -1: the clip's own transform
        double pivotOffsetX = 0.0;
        double pivotOffsetY = 0.0;
    };

    // The clip's edit box at one time, in project pixels. Corners run
    // top-left, top-right, bottom-right, bottom-left.
    struct Box {
        ClipLayerEvaluator::Placement placement;
        bool trackerEnabled = false;
        double sx = 1.0; // clip scale x auto scale x tracker scale
        double sy = 1.0;
        double theta = 0.0;       // degrees
        QPointF center;           // the box centre, without the tracker offset
        std::array<QPointF, 4> corners;   // with the corner pin
        std::array<QPointF, 4> unpinned;  // without it
        QPointF knob;             // above the unpinned top edge

        // A local point (unscaled, unrotated, from the centre) in project
        // pixels; the pivot offset is such a point.
        QPointF project(double u, double v) const;
        // The anchor of manual tracking: the tracked offset, scaled but not
        // rotated; the centre itself under "Center Object".
        QPointF trackerAnchor() const;
    };

    // One mask of the clip as the compositor applies it, in project pixels.
    struct MaskRect {
        int type = 0; // 0 rectangle, else ellipse
        bool inverted = false;
        QPointF center;
        double width = 0.1;
        double height = 0.1;
        double angle = 0.0; // degrees, clockwise on screen
        std::array<QPointF, 4> corners;
        QPointF knob;

        // A point of the mask's own frame (from its centre, unrotated).
        QPointF project(double u, double v) const;
    };

    // Project pixels the rotation knob sits beyond the top edge.
    static constexpr double knobDistance = 40.0;
    // Widget pixels a box corner must stay inside the preview.
    static constexpr double visibleMargin = 20.0;

    static Box editBox(const Clip& clip, double local, int projectWidth, int projectHeight);
    static std::optional<MaskRect> maskRect(const Clip& clip, int maskIndex, double local, int projectWidth,
                                            int projectHeight);

    // Whether the box without corner pin, moved by the tracker offset, lies
    // at least the margin inside the preview.
    static bool isClipFullyVisible(const Clip& clip, double local, const View& view);

    static int transformHandleAt(QPoint point, const Clip& clip, double local, const View& view,
                                 const EditState& state);
    static int maskHandleAt(QPoint point, const Clip& clip, int maskIndex, double local, const View& view);
    static int fallbackHandleAt(QPoint point, QSize widget);

    // The centres of the two fallback buttons in widget pixels.
    static QPointF rotateButtonCentre(QSize widget);
    static QPointF scaleButtonCentre(QSize widget);

    // Where the debug box of a tracked clip sits, in project pixels: the
    // tracked offset scaled by the clip's own scale only.
    static QPointF trackingBoxAnchor(const Clip& clip, double local, int projectWidth, int projectHeight);
};
