/*
 * Turns mouse drags on the preview into new clip, tracker, mask and corner pin values. press()
 * finds what lies under the pointer and fills a Drag; each step() then sends the pointer to the
 * mask, fallback or box handler and moves lastPos on. Pointer positions arrive in widget pixels
 * and are converted to project pixels, then into the clip's own frame where a value is stored
 * there. The Drag must come from press() on the same clip, since its start values, running sums
 * and pivot position are the base for the later steps.
 */
#include "viewer/CanvasGestures.h"

#include "model/Clip.h"
#include "viewer/LayerTransform.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using H = CanvasHandles;

// Scales are held this far from zero before anything is divided by them.
constexpr double smallestScale = 0.0001;
// Limits how far a corner can jump on a clip scaled to almost nothing: one project pixel moves a
// pin value by at most 1000 along each axis.
constexpr double smallestPinScale = 0.001;
// A proportional resize needs the previous pointer this far from the centre.
constexpr double smallestRadius = 0.1;
constexpr double scaleSnapStep = 0.25;
constexpr double rotationSnapStep = 45.0;
// Project pixels within which a moved picture snaps to the centre or an edge.
constexpr double moveSnapDistance = 40.0;
// Lower limit for a free corner drag, so dragging past the mask's centre cannot make its size zero
// or negative.
constexpr double smallestMaskSize = 0.1;
constexpr double fallbackDegreesPerPixel = 0.5;
constexpr double fallbackScalePerPixel = 0.01;
// Reached 95 pixels below the press, where 1 - 0.95 = 0.05; dragging further down neither
// collapses nor flips the clip.
constexpr double smallestFallbackFactor = 0.05;

double degrees(double radians) {
    return radians * 180.0 / std::numbers::pi;
}

// A positive angle takes (1, 0) towards (0, 1), which is clockwise where y grows downwards.
QPointF rotated(QPointF v, double angleDegrees) {
    const double a = angleDegrees * std::numbers::pi / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    return {v.x() * c - v.y() * s, v.x() * s + v.y() * c};
}

// Keeps the sign, so a flipped clip still divides by a negative number: with a magnitude of
// 0.0001, -0.00003 becomes -0.0001.
double awayFromZero(double v, double magnitude) {
    return std::abs(v) < magnitude ? std::copysign(magnitude, v) : v;
}

// A canvas movement in the clip's own unscaled, unturned pixels.
QPointF intoClipFrame(QPointF delta, double theta, double sx, double sy, double smallest) {
    // Drawing scales first and turns afterwards, so the turn is undone first. At 90 degrees and
    // scale 2, a movement of (0, 10) turns back to (10, 0) and becomes (5, 0).
    const QPointF turned = rotated(delta, -theta);
    return {turned.x() / awayFromZero(sx, smallest), turned.y() / awayFromZero(sy, smallest)};
}

// Radians from -pi to pi, with a jump at the left side of the centre that sweep() evens out.
double angleAround(QPointF centre, QPointF point) {
    return std::atan2(point.y() - centre.y(), point.x() - centre.x());
}

// The nearest multiple of 45 degrees: 67 goes to 45 and 68 to 90.
double snappedRotation(double rotation) {
    return std::round(rotation / rotationSnapStep) * rotationSnapStep;
}

// Depends on the other two corner codes lying between these two. A new handle code placed inside
// that range would be treated as a corner.
bool isCorner(int handle) {
    return handle >= H::HandleTopLeft && handle <= H::HandleBottomRight;
}

// The x and y offsets of the corner a handle drags, as indices into kCornerPinValues.
int cornerPinIndex(int handle) {
    switch (handle) {
    case H::HandleTopLeft:
        return 0;
    case H::HandleTopRight:
        return 2;
    case H::HandleBottomLeft:
        return 4;
    // cornerPinStep() is reached after isCorner(), so the bottom-right corner is what remains
    // here.
    default:
        return 6;
    }
}

// The corner pin whose box the preview shows, the last enabled one; a new
// one when none is enabled.
ClipEffect& cornerPinToEdit(Clip& clip) {
    // Searched from the end, so with several enabled pins the last one in the list is edited.
    for (qsizetype i = clip.effects.size() - 1; i >= 0; --i) {
        if (clip.effects[i].enabled && clip.effects[i].type == EffectType::CornerPin)
            return clip.effects[i];
    }
    // The returned reference points into clip.effects and holds until that list changes, so
    // callers must not add or remove effects while they use it.
    ClipEffect pin;
    pin.type = EffectType::CornerPin;
    clip.effects.append(pin);
    return clip.effects.last();
}

} // namespace

// Asked before clip.masks is indexed. An index of -1 or one past the end of the list sends press()
// and step() to the clip's own transform instead.
bool CanvasGestures::namesMask(const Clip& clip, int maskIndex) {
    return maskIndex >= 0 && maskIndex < clip.masks.size();
}

CanvasGestures::Hit CanvasGestures::handleAt(const Clip& clip, QPoint point, const Scene& scene,
                                             const CanvasHandles::EditState& state) {
    if (namesMask(clip, state.editMaskIndex))
        return {H::maskHandleAt(point, clip, state.editMaskIndex, scene.local, scene.view), false};
    // The full box test applies here because every corner of the box can be reached with the
    // pointer.
    if (H::isClipFullyVisible(clip, scene.local, scene.view))
        return {H::transformHandleAt(point, clip, scene.local, scene.view, state), false};
    // Relies on FallbackNone being 0, so that a miss goes on to the tests below.
    if (const int button = H::fallbackHandleAt(point, scene.view.widget))
        return {button, true};
    const int code = H::transformHandleAt(point, clip, scene.local, scene.view, state);
    // With part of the box out of view, a hit on a corner, the ring, the knob or the pivot is
    // dropped, and resizing and turning are left to the two buttons.
    if (code == H::HandleMove || code == H::HandleTrackerAnchor)
        return {code, false};
    // A miss is reported as a fallback code, so press() leaves both codes at none and step()
    // returns false.
    return {H::FallbackNone, true};
}

// Records the values at the press and picks one code: handle for a mask or the box, fallback for a
// button, with the other left at none. The clip itself is not changed.
CanvasGestures::Drag CanvasGestures::press(const Clip& clip, QPoint point, const Scene& scene,
                                           const CanvasHandles::EditState& state) {
    const double t = scene.local;
    const CanvasHandles::View& view = scene.view;
    Drag drag;
    drag.startPos = point;
    drag.lastPos = point;
    drag.maskIndex = state.editMaskIndex;
    drag.pivotOffset = QPointF(state.pivotOffsetX, state.pivotOffsetY);
    QPointF centre;
    if (namesMask(clip, state.editMaskIndex)) {
        drag.startMaskRotation = clip.masks[state.editMaskIndex].rotation.getValue(t);
        drag.handle = H::maskHandleAt(point, clip, state.editMaskIndex, t, view);
        // The dereference holds because namesMask() made the same range check that maskRect()
        // makes.
        centre = view.toVisual(H::maskRect(clip, state.editMaskIndex, t, view.projectWidth, view.projectHeight)->center);
    } else {
        // The clip's own rotation, without the tracker's share, because this is the value the drag
        // writes back.
        drag.startRotation = clip.rotation.getValue(t);
        drag.startScaleX = clip.scaleX.getValue(t);
        drag.startScaleY = clip.scaleY.getValue(t);
        const Hit hit = handleAt(clip, point, scene, state);
        (hit.fallback ? drag.fallback : drag.handle) = hit.code;
        const H::Box box = H::editBox(clip, t, view.projectWidth, view.projectHeight);
        // Box::project() leaves the tracker's translation out, so it is added here;
        // repositionAboutPivot() subtracts it again when it solves for the clip's position.
        drag.pivotProjectPos = box.project(drag.pivotOffset.x(), drag.pivotOffset.y()) +
                               QPointF(box.placement.trackX, box.placement.trackY);
        centre = view.toVisual(drag.pivotProjectPos);
    }
    // The sums start at the clip's current values, so the first step adds to what is shown and
    // nothing jumps.
    drag.running.position = QPointF(clip.posX.getValue(t), clip.posY.getValue(t));
    drag.running.scaleX = drag.startScaleX;
    drag.running.scaleY = drag.startScaleY;
    // Measured in widget pixels around the same centre that sweep() uses later. A different centre
    // or space would make the first turn step jump.
    drag.startAngle = angleAround(centre, point);
    return drag;
}

// The mask test comes first because masks and the box share the same handle codes, and the mask
// index alone tells them apart.
bool CanvasGestures::step(Clip& clip, Drag& drag, QPoint pointer, Qt::KeyboardModifiers modifiers,
                          const Scene& scene) {
    if (namesMask(clip, drag.maskIndex) && drag.handle != H::HandleNone)
        maskStep(clip, drag, pointer, modifiers, scene);
    else if (drag.fallback != H::FallbackNone)
        fallbackStep(clip, drag, pointer, modifiers, scene);
    else if (drag.handle != H::HandleNone)
        handleStep(clip, drag, pointer, modifiers, scene);
    else
        return false;
    // Moved on after the handlers, which take their movement from the old lastPos. It advances
    // even when a handler skipped the step, so the skipped movement is not made up later.
    drag.lastPos = pointer;
    return true;
}

double CanvasGestures::sweep(Drag& drag, QPointF centre, QPoint pointer) {
    double& swept = drag.running.sweptAngle;
    // The remainder brings each difference into -pi to pi. From a start at 170 degrees to a
    // pointer at -170, the raw -340 becomes +20, and whole turns keep adding up beyond 360. A
    // single step of more than half a turn would count the other way.
    swept += std::remainder(angleAround(centre, pointer) - (drag.startAngle + swept), 2.0 * std::numbers::pi);
    return degrees(swept);
}

void CanvasGestures::handleStep(Clip& clip, Drag& drag, QPoint pointer, Qt::KeyboardModifiers modifiers,
                                const Scene& scene) {
    const double t = scene.local;
    const CanvasHandles::View& view = scene.view;
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    // Both positions go through the view, so the movement is in project pixels whatever the
    // preview's zoom.
    const QPointF cur = view.fromVisual(pointer);
    const QPointF last = view.fromVisual(drag.lastPos);
    const QPointF d = cur - last;
    const H::Box box = H::editBox(clip, t, view.projectWidth, view.projectHeight);
    switch (drag.handle) {
    case H::HandlePivot:
        // Changes the recorded offset and leaves the clip alone; the picture stays where it is.
        drag.pivotOffset += intoClipFrame(d, box.theta, box.sx, box.sy, smallestScale);
        return;
    case H::HandleMove: {
        // The sum holds the position without snapping. If the snapped value were fed back, steps
        // of 5 pixels would each fall back into the 40-pixel zone and the clip could not leave it.
        drag.running.position += d;
        const QPointF free = drag.running.position;
        const QPointF position = shift ? snappedPosition(clip, free, scene) : free;
        clip.posX.writeValueAt(t, position.x());
        clip.posY.writeValueAt(t, position.y());
        return;
    }
    case H::HandleRotate: {
        // Built from the rotation at the press plus the whole sweep, so snapping one step does not
        // affect the next.
        const double own = drag.startRotation + sweep(drag, view.toVisual(drag.pivotProjectPos), pointer);
        const double rotation = shift ? snappedRotation(own) : own;
        clip.rotation.writeValueAt(t, rotation);
        // The clip stores its own rotation, but the picture also turns with the tracker, so the
        // arm to the pivot needs the sum of both.
        repositionAboutPivot(clip, drag, rotation + box.placement.trackRotation, scene);
        return;
    }
    case H::HandleTrackerAnchor:
        trackerAnchorStep(clip, d, scene);
        return;
    default:
        if (!isCorner(drag.handle))
            return;
        // Control bends the picture by moving one corner of its pin; without it the same corner
        // resizes the clip.
        if (modifiers.testFlag(Qt::ControlModifier))
            cornerPinStep(clip, drag.handle, d, scene);
        else
            scaleStep(clip, drag, cur, last, shift, scene);
    }
}

void CanvasGestures::scaleStep(Clip& clip, Drag& drag, QPointF cur, QPointF last, bool snap, const Scene& scene) {
    const double t = scene.local;
    const CanvasHandles::View& view = scene.view;
    const LayerTransform::Placement p = ClipLayerEvaluator::placementAt(clip, t);
    // The centre on the canvas includes the tracker's translation, as the pointer is compared with
    // the picture where it is drawn.
    const QPointF centre(view.projectWidth / 2.0 + p.posX + p.trackX, view.projectHeight / 2.0 + p.posY + p.trackY);
    // Close to the centre the ratio would grow without bound, so such a step is left out.
    // Otherwise a pointer going from 100 to 110 pixels away multiplies both scales by 1.1.
    const double lastRadius = QLineF(last, centre).length();
    if (lastRadius <= smallestRadius)
        return;
    // Uniform whatever corner is dragged, so the aspect ratio stays.
    const double ratio = QLineF(cur, centre).length() / lastRadius;
    drag.running.scaleX *= ratio;
    drag.running.scaleY *= ratio;
    // Must come before repositionAboutPivot(), which reads the new scales back from the clip.
    writeScales(clip, drag.running.scaleX, drag.running.scaleY, snap, t);
    repositionAboutPivot(clip, drag, p.rotation + p.trackRotation, scene);
}

// Each axis snaps by itself, so a snapped resize can change the aspect ratio: 1.1 and 0.6 become
// 1.0 and 0.5.
void CanvasGestures::writeScales(Clip& clip, double scaleX, double scaleY, bool snap, double local) {
    clip.scaleX.writeValueAt(local, snap ? snappedScale(scaleX) : scaleX);
    clip.scaleY.writeValueAt(local, snap ? snappedScale(scaleY) : scaleY);
}

void CanvasGestures::cornerPinStep(Clip& clip, int handle, QPointF delta, const Scene& scene) {
    const double t = scene.local;
    const H::Box box = H::editBox(clip, t, scene.view.projectWidth, scene.view.projectHeight);
    // Pin offsets are added to the corners before scale and rotation, so the movement is taken
    // back into that frame. On an unturned clip at scale 0.5, 10 project pixels change the pin by
    // 20.
    const QPointF moved = intoClipFrame(delta, box.theta, box.sx, box.sy, smallestPinScale);
    ClipEffect& pin = cornerPinToEdit(clip);
    const int index = cornerPinIndex(handle);
    // The values lie in x, y pairs, so an even index is an x and the next one its y.
    AnimatableProperty& x = pin.*kCornerPinValues[index];
    AnimatableProperty& y = pin.*kCornerPinValues[index + 1];
    x.writeValueAt(t, x.getValue(t) + moved.x());
    y.writeValueAt(t, y.getValue(t) + moved.y());
}

void CanvasGestures::trackerAnchorStep(Clip& clip, QPointF delta, const Scene& scene) {
    const double t = scene.local;
    const H::Box box = H::editBox(clip, t, scene.view.projectWidth, scene.view.projectHeight);
    // The anchor sits at the offset scaled but not turned, so only the scale is undone.
    QPointF moved(delta.x() / awayFromZero(box.sx, smallestScale), delta.y() / awayFromZero(box.sy, smallestScale));
    // Under "Center Object" the clip moves against its offset.
    if (clip.tracker.active == ClipTracker::ActionCenterObject)
        moved = -moved;
    ClipTracker& tracker = clip.tracker;
    // Adds this step's movement to the offset at the clip time. At a box scale of 2, a drag of 10
    // project pixels changes the offset by 5.
    tracker.offsetX.writeValueAt(t, tracker.offsetX.getValue(t) + moved.x());
    tracker.offsetY.writeValueAt(t, tracker.offsetY.getValue(t) + moved.y());
    tracker.offsetX.keyframed = true;
    tracker.offsetY.keyframed = true;
}

// Solves the box's formula for the position: pressed pivot, minus the scaled and turned arm to it,
// minus half the canvas and the tracker's translation. On a canvas 1000 wide with the pivot at 600
// and an unturned offset of 100, scale 1 gives 600 - 100 - 500 = 0 and scale 2 gives -100. The
// scales must already be written.
void CanvasGestures::repositionAboutPivot(Clip& clip, const Drag& drag, double alpha, const Scene& scene) {
    const double t = scene.local;
    const int w = scene.view.projectWidth;
    const int h = scene.view.projectHeight;
    const H::Box box = H::editBox(clip, t, w, h);
    const QPointF arm = rotated({drag.pivotOffset.x() * box.sx, drag.pivotOffset.y() * box.sy}, alpha);
    clip.posX.writeValueAt(t, drag.pivotProjectPos.x() - arm.x() - w / 2.0 - box.placement.trackX);
    clip.posY.writeValueAt(t, drag.pivotProjectPos.y() - arm.y() - h / 2.0 - box.placement.trackY);
}

// Works from the press instead of the last step, so bringing the pointer back to its start
// restores the rotation or scale held at the press.
void CanvasGestures::fallbackStep(Clip& clip, const Drag& drag, QPoint pointer, Qt::KeyboardModifiers modifiers,
                                  const Scene& scene) {
    const double t = scene.local;
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const double trackRotation = ClipLayerEvaluator::placementAt(clip, t).trackRotation;
    if (drag.fallback == H::FallbackRotate) {
        // Half a degree per pixel, right turns clockwise.
        const double own = (pointer.x() - drag.startPos.x()) * fallbackDegreesPerPixel + drag.startRotation;
        const double rotation = shift ? snappedRotation(own) : own;
        clip.rotation.writeValueAt(t, rotation);
        repositionAboutPivot(clip, drag, rotation + trackRotation, scene);
        return;
    }
    // One percent per pixel, up grows.
    const double factor =
        std::max(smallestFallbackFactor, 1.0 - (pointer.y() - drag.startPos.y()) * fallbackScalePerPixel);
    // Both axes take the same factor: 50 pixels up gives 1.5. They are written first because the
    // call below reads them back.
    writeScales(clip, drag.startScaleX * factor, drag.startScaleY * factor, shift, t);
    repositionAboutPivot(clip, drag, clip.rotation.getValue(t) + trackRotation, scene);
}

// Moves, turns or resizes the edited mask. Its values are stored relative to the clip, so canvas
// movements have the clip's rotation and scale taken out first.
void CanvasGestures::maskStep(Clip& clip, Drag& drag, QPoint pointer, Qt::KeyboardModifiers modifiers,
                              const Scene& scene) {
    const double t = scene.local;
    const CanvasHandles::View& view = scene.view;
    ClipMask& mask = clip.masks[drag.maskIndex];
    const LayerTransform::Placement p = ClipLayerEvaluator::placementAt(clip, t);
    const double maskScale = ClipLayerEvaluator::maskScaleAt(clip, t);
    const double sx = awayFromZero(p.scaleX * maskScale, smallestScale);
    const double sy = awayFromZero(p.scaleY * maskScale, smallestScale);
    const double theta = p.rotation + p.trackRotation;
    const QPointF centre =
        H::maskRect(clip, drag.maskIndex, t, view.projectWidth, view.projectHeight)->center;
    const QPointF cur = view.fromVisual(pointer);
    const QPointF last = view.fromVisual(drag.lastPos);
    const QPointF d = cur - last;

    if (drag.handle == H::HandleMove) {
        const QPointF moved = intoClipFrame(d, theta, sx, sy, smallestScale);
        mask.centerX.writeValueAt(t, mask.centerX.getValue(t) + moved.x());
        mask.centerY.writeValueAt(t, mask.centerY.getValue(t) + moved.y());
        return;
    }
    if (drag.handle == H::HandleRotate) {
        // Just the change of angle counts, so the clip's own rotation does not need to be
        // subtracted from the sweep.
        const double own = drag.startMaskRotation + sweep(drag, view.toVisual(centre), pointer);
        mask.rotation.writeValueAt(t, modifiers.testFlag(Qt::ShiftModifier) ? snappedRotation(own) : own);
        return;
    }
    if (!isCorner(drag.handle))
        return;
    // Read afresh in each step and already holding the growth of earlier ones, which is why the
    // changes below are measured from the last pointer and not from the press.
    const double width = mask.width.getValue(t);
    const double height = mask.height.getValue(t);
    if (mask.constrainProportions) {
        const double lastRadius = QLineF(last, centre).length();
        if (lastRadius <= smallestRadius)
            return;
        const double ratio = QLineF(cur, centre).length() / lastRadius;
        mask.width.writeValueAt(t, width * ratio);
        mask.height.writeValueAt(t, height * ratio);
        return;
    }
    // Along the mask's own axes; the centre stays, so each side moves by the pointer's movement.
    const QPointF along = rotated(d, -(mask.rotation.getValue(t) + theta));
    // Outwards means negative x at the left corners and negative y at the top ones, so the signs
    // are turned to make an outward drag grow the mask.
    const bool left = drag.handle == H::HandleTopLeft || drag.handle == H::HandleBottomLeft;
    const bool top = drag.handle == H::HandleTopLeft || drag.handle == H::HandleTopRight;
    const double growX = left ? -along.x() : along.x();
    const double growY = top ? -along.y() : along.y();
    // Doubled because both sides move while the centre stays: width 100 at scale 2 with 10 pixels
    // outwards gives 100 + 20 / 2 = 110. The absolute scale keeps an outward drag growing on a
    // flipped clip.
    mask.width.writeValueAt(t, std::max(width + 2.0 * growX / std::abs(sx), smallestMaskSize));
    mask.height.writeValueAt(t, std::max(height + 2.0 * growY / std::abs(sy), smallestMaskSize));
}

double CanvasGestures::snappedScale(double scale) {
    // 0.4 goes to 0.5, while 0.1 rounds to 0 and -0.1 to negative zero, the case handled below.
    const double snapped = std::round(scale / scaleSnapStep) * scaleSnapStep;
    // A flipped clip stays flipped.
    return snapped == 0.0 ? std::copysign(scaleSnapStep, scale) : snapped;
}

QPointF CanvasGestures::snappedPosition(const Clip& clip, QPointF position, const Scene& scene) {
    const int w = scene.view.projectWidth;
    const int h = scene.view.projectHeight;
    // The picture where the compositor draws it, without the corner pin.
    LayerTransform::Placement p = ClipLayerEvaluator::placementAt(clip, scene.local);
    // The position under test replaces the clip's own, so the edges are those the picture would
    // have there.
    p.posX = position.x();
    p.posY = position.y();
    p.hasCornerPin = false;
    const bool known = scene.picture.width() >= 1 && scene.picture.height() >= 1;
    // An unknown media size falls back to the whole canvas, so the edges can still be worked out.
    const QSize fitted =
        known ? LayerTransform::fittedSize(scene.picture.width(), scene.picture.height(), w, h) : QSize(w, h);
    const QMatrix4x4 m = LayerTransform::modelMatrix(p, fitted, w, h);
    // Collects the upright bounds of the four corners, so a turned picture snaps by its outermost
    // points. The start values lie far outside any usual canvas, and the first corner replaces
    // them.
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const QPointF unit : {QPointF(-1, -1), QPointF(1, -1), QPointF(1, 1), QPointF(-1, 1)}) {
        const QPointF corner = m.map(unit);
        minX = std::min(minX, corner.x());
        maxX = std::max(maxX, corner.x());
        minY = std::min(minY, corner.y());
        maxY = std::max(maxY, corner.y());
    }
    // The position is measured from the canvas centre, so near 0 means centred, and that rule
    // comes before the edges. On a canvas 1000 wide, a picture 400 wide at -280 has its left edge
    // at 20; the result -300 puts that edge at 0.
    const auto snapAxis = [](double v, double low, double high, int size) {
        if (std::abs(v) < moveSnapDistance)
            return 0.0;
        if (std::abs(low) < moveSnapDistance)
            return v - low;
        if (std::abs(high - size) < moveSnapDistance)
            return v - (high - size);
        return v;
    };
    return {snapAxis(position.x(), minX, maxX, w), snapAxis(position.y(), minY, maxY, h)};
}
