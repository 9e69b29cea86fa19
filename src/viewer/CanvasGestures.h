#pragma once

#include "viewer/CanvasHandles.h"

#include <QPoint>
#include <QPointF>
#include <QSize>
#include <Qt>

struct Clip;

// What the mouse does to a clip on the preview: a press picks a handle and
// records where the drag starts, and every drag step writes the new values
// straight into the clip (keyframed values get a key at the clip time).
// Pure functions of the clip, the recorded press, the pointer and the
// modifiers, so the main window only routes events and keeps the undo step.
class CanvasGestures {
public:
    // Where the clip is edited: the preview's view, the clip-local time and
    // the pixel size of the clip's media (empty when unknown: the picture
    // then fills the canvas).
    struct Scene {
        CanvasHandles::View view;
        double local = 0.0;
        QSize picture;
    };

    // What a press records for the drag that follows it.
    struct Drag {
        int handle = CanvasHandles::HandleNone;       // a TransformHandle
        int fallback = CanvasHandles::FallbackNone;   // a FallbackHandle
        int maskIndex = -1;                           // the edited mask, -1: the clip's transform
        QPoint startPos;                              // widget pixels
        QPoint lastPos;                               // the press, then the last handled step
        double startRotation = 0.0;                   // degrees
        double startScaleX = 1.0;
        double startScaleY = 1.0;
        double startMaskRotation = 0.0;               // degrees
        QPointF pivotProjectPos;                      // project pixels, tracker offset included
        double startAngle = 0.0;                      // radians around the turning centre
        QPointF pivotOffset;                          // unscaled, unrotated pixels from the clip centre
        // What the steps add up, before snapping, so that a snapped drag can
        // still leave a snap.
        struct Running {
            double sweptAngle = 0.0; // radians turned since the press
            QPointF position;
            double scaleX = 1.0;
            double scaleY = 1.0;
        } running;
    };

    // The handle under the point and whether the fallback buttons' test
    // chose it (their codes are FallbackHandle, the others TransformHandle).
    struct Hit {
        int code = 0;
        bool fallback = false;
    };

    // The test that applies: the edited mask's, else the box's when the box
    // is fully visible, else the fallback buttons' (a point on neither
    // button may still move the clip or its tracker anchor).
    static Hit handleAt(const Clip& clip, QPoint point, const Scene& scene, const CanvasHandles::EditState& state);

    static Drag press(const Clip& clip, QPoint point, const Scene& scene, const CanvasHandles::EditState& state);

    // One drag step to the pointer; moves lastPos there. False when the press
    // picked no handle: nothing changes.
    static bool step(Clip& clip, Drag& drag, QPoint pointer, Qt::KeyboardModifiers modifiers, const Scene& scene);

    // A scale snapped to quarters, never 0: 0 goes to a quarter of its own sign.
    static double snappedScale(double scale);
    // A clip position whose picture snaps to the canvas centre or an edge
    // within 40 project pixels, each axis by the first rule that applies.
    static QPointF snappedPosition(const Clip& clip, QPointF position, const Scene& scene);

private:
    static bool namesMask(const Clip& clip, int maskIndex);
    static void handleStep(Clip& clip, Drag& drag, QPoint pointer, Qt::KeyboardModifiers modifiers,
                           const Scene& scene);
    static void fallbackStep(Clip& clip, const Drag& drag, QPoint pointer, Qt::KeyboardModifiers modifiers,
                             const Scene& scene);
    static void maskStep(Clip& clip, Drag& drag, QPoint pointer, Qt::KeyboardModifiers modifiers,
                         const Scene& scene);
    static void scaleStep(Clip& clip, Drag& drag, QPointF cur, QPointF last, bool snap, const Scene& scene);
    static void cornerPinStep(Clip& clip, int handle, QPointF delta, const Scene& scene);
    static void trackerAnchorStep(Clip& clip, QPointF delta, const Scene& scene);
    static void writeScales(Clip& clip, double scaleX, double scaleY, bool snap, double local);
    // Moves the clip so that the pivot stays at its press position with the
    // clip turned by alpha degrees on the canvas.
    static void repositionAboutPivot(Clip& clip, const Drag& drag, double alpha, const Scene& scene);
    // Adds the turn of the pointer around the centre since the last step,
    // each step's share taken the short way round; returns the total in degrees.
    static double sweep(Drag& drag, QPointF centre, QPoint pointer);
};
