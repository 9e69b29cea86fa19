/*
 * Works out where a clip's box, its masks and the two fallback buttons lie on the preview, and
 * which of them a pointer hits. Geometry is built in project pixels from the evaluator's
 * placement, then mapped through the view, and hits are tested in widget pixels so that the
 * targets keep their size at any zoom. The tests run in a fixed order and the first match wins, so
 * small targets come before the areas that contain them.
 */
#include "viewer/CanvasHandles.h"

#include "model/Clip.h"

#include <QPolygonF>

#include <cmath>
#include <numbers>

namespace {

// Hit radii in widget pixels, compared on squared distances.
constexpr double anchorRadius = 25.0;
constexpr double pivotRadius = 15.0;
constexpr double clipKnobRadius = 10.0;
constexpr double clipCornerRadius = 10.0;
constexpr double maskKnobRadius = 15.0;
constexpr double maskCornerRadius = 15.0;
// Wider than the corner radii, which leaves a band for turning around each corner: 10 to 30 pixels
// for the clip and 15 to 30 for a mask.
constexpr double ringRadius = 30.0;
constexpr double rotateButtonRadius = 20.0;
constexpr double rotateButtonTop = 50.0;
constexpr double scaleButtonInset = 50.0;
// Half the side of a square button. With the inset of 50, its outer edges stay 25 pixels from the
// widget's right and bottom edges.
constexpr double scaleButtonHalf = 25.0;

QPointF rotated(QPointF v, double degrees) {
    const double a = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    return {v.x() * c - v.y() * s, v.x() * s + v.y() * c};
}

// A point exactly at the radius is a miss.
bool within(QPointF a, QPointF b, double radius) {
    const QPointF d = a - b;
    return QPointF::dotProduct(d, d) < radius * radius;
}

// The corners are tested top-left, top-right, bottom-right, bottom-left.
constexpr int cornerCodes[4] = {CanvasHandles::HandleTopLeft, CanvasHandles::HandleTopRight,
                                CanvasHandles::HandleBottomRight, CanvasHandles::HandleBottomLeft};

// Corners, the ring around them and the inside, shared by the clip's box and a mask.
int cornerRingOrInside(QPointF p, const std::array<QPointF, 4>& visual, double cornerRadius) {
    // All corners are tried before any ring, because on a small box one corner's ring can cover
    // its neighbour.
    for (int i = 0; i < 4; ++i) {
        if (within(p, visual[i], cornerRadius))
            return cornerCodes[i];
    }
    // The ring also reaches into the box, so near a corner turning wins over moving.
    for (const QPointF& corner : visual) {
        if (within(p, corner, ringRadius))
            return CanvasHandles::HandleRotate;
    }
    // The points must follow the outline round, as cornerCodes does; left and right swapped in one
    // row would cross the sides.
    const QPolygonF polygon({visual[0], visual[1], visual[2], visual[3]});
    return polygon.containsPoint(p, Qt::OddEvenFill) ? CanvasHandles::HandleMove : CanvasHandles::HandleNone;
}

std::array<QPointF, 4> toVisual(const std::array<QPointF, 4>& points, const CanvasHandles::View& view) {
    return {view.toVisual(points[0]), view.toVisual(points[1]), view.toVisual(points[2]),
            view.toVisual(points[3])};
}

} // namespace

// Scales first, then turns about the centre: at 90 degrees and scale 2, (10, 0) lands at the
// centre plus (0, 20). The tracker's translation is not part of the centre, so callers that need
// the drawn place add it.
QPointF CanvasHandles::Box::project(double u, double v) const {
    return center + rotated({u * sx, v * sy}, theta);
}

// The offset is scaled but not turned. In the centring mode the anchor is the clip's centre
// itself.
QPointF CanvasHandles::Box::trackerAnchor() const {
    if (placement.trackMode == ClipTracker::ActionCenterObject)
        return center;
    return center + QPointF(placement.trackX * sx, placement.trackY * sy);
}

// No scale here, unlike Box::project(), because a mask's width and height are already in canvas
// pixels.
QPointF CanvasHandles::MaskRect::project(double u, double v) const {
    return center + rotated({u, v}, angle);
}

CanvasHandles::Box CanvasHandles::editBox(const Clip& clip, double local, int projectWidth,
                                          int projectHeight) {
    Box box;
    // The compositor's values, so the box sits where the picture is drawn:
    // the tracker counts only while it is enabled.
    box.placement = ClipLayerEvaluator::placementAt(clip, local);
    const ClipLayerEvaluator::Placement& p = box.placement;
    box.trackerEnabled = clip.tracker.enabled;
    // The tracker's scale and rotation are part of the box, while its translation stays in the
    // placement for callers to add.
    box.sx = p.scaleX * p.trackScale;
    box.sy = p.scaleY * p.trackScale;
    box.theta = p.rotation + p.trackRotation;
    box.center = QPointF(projectWidth / 2.0 + p.posX, projectHeight / 2.0 + p.posY);

    const double hw = projectWidth / 2.0;
    const double hh = projectHeight / 2.0;
    const double* pin = p.cornerPin; // TL x, TL y, TR x, TR y, BL x, BL y, BR x, BR y
    // The corners go round the outline, but the pin lists bottom-left before bottom-right, so
    // entries 6 and 7 are used before 4 and 5. Offsets are added before scaling, so they grow with
    // the clip.
    box.corners = {box.project(-hw + pin[0], -hh + pin[1]), box.project(hw + pin[2], -hh + pin[3]),
                   box.project(hw + pin[6], hh + pin[7]), box.project(-hw + pin[4], hh + pin[5])};
    box.unpinned = {box.project(-hw, -hh), box.project(hw, -hh), box.project(hw, hh), box.project(-hw, hh)};
    // The distance is added after scaling: at half height 540 and scale 0.5, the knob sits 270
    // plus knobDistance above the centre, before the turn.
    box.knob = box.center + rotated({0.0, -hh * box.sy - knobDistance}, box.theta);
    return box;
}

std::optional<CanvasHandles::MaskRect> CanvasHandles::maskRect(const Clip& clip, int maskIndex, double local,
                                                               int projectWidth, int projectHeight) {
    // An index that names no mask gives no rectangle, which maskHandleAt() reports as no handle.
    if (maskIndex < 0 || maskIndex >= clip.masks.size())
        return std::nullopt;
    const ClipMask& mask = clip.masks[maskIndex];
    // Exactly where the compositor applies the mask, tracker included.
    const ClipLayerEvaluator::CanvasMask onCanvas = ClipLayerEvaluator::maskOnCanvas(
        mask, local, ClipLayerEvaluator::placementAt(clip, local), ClipLayerEvaluator::maskScaleAt(clip, local),
        projectWidth, projectHeight);
    MaskRect rect;
    rect.type = onCanvas.type;
    rect.inverted = onCanvas.inverted;
    rect.center = QPointF(onCanvas.centerX, onCanvas.centerY);
    rect.width = onCanvas.width;
    rect.height = onCanvas.height;
    // The evaluator's angle is in radians and turns the point being tested, so the shape itself
    // appears turned the opposite way; hence the minus sign.
    rect.angle = -onCanvas.rotation * 180.0 / std::numbers::pi;
    const double hw = rect.width / 2.0;
    const double hh = rect.height / 2.0;
    rect.corners = {rect.project(-hw, -hh), rect.project(hw, -hh), rect.project(hw, hh), rect.project(-hw, hh)};
    rect.knob = rect.project(0.0, -hh - knobDistance);
    return rect;
}

// Tests the box without its corner pin. One corner outside the widget or within the margin is
// enough to return false, which makes handleAt() use the fallback buttons.
bool CanvasHandles::isClipFullyVisible(const Clip& clip, double local, const View& view) {
    Box box = editBox(clip, local, view.projectWidth, view.projectHeight);
    // Box::project() starts from the centre, so shifting it moves all four corners to where the
    // tracker puts the picture.
    box.center += QPointF(box.placement.trackX, box.placement.trackY);
    const double hw = view.projectWidth / 2.0;
    const double hh = view.projectHeight / 2.0;
    for (const QPointF& corner : {box.project(-hw, -hh), box.project(hw, -hh), box.project(hw, hh),
                                  box.project(-hw, hh)}) {
        const QPointF v = view.toVisual(corner);
        if (v.x() < visibleMargin || v.x() > view.widget.width() - visibleMargin || v.y() < visibleMargin ||
            v.y() > view.widget.height() - visibleMargin)
            return false;
    }
    return true;
}

int CanvasHandles::transformHandleAt(QPoint point, const Clip& clip, double local, const View& view,
                                     const EditState& state) {
    const QPointF p(point);
    const Box box = editBox(clip, local, view.projectWidth, view.projectHeight);
    // The anchor can be grabbed during manual tracking with the tracker enabled and no mask being
    // edited. It comes first because its wide radius may overlap the pivot.
    if (state.manualTrackMode && box.trackerEnabled && state.editMaskIndex == -1 &&
        within(p, view.toVisual(box.trackerAnchor()), anchorRadius))
        return HandleTrackerAnchor;
    // With no offset the pivot lies at the box's centre, so it has to be tested before the inside,
    // which would otherwise take the press as a move.
    if (within(p, view.toVisual(box.project(state.pivotOffsetX, state.pivotOffsetY)), pivotRadius))
        return HandlePivot;
    if (within(p, view.toVisual(box.knob), clipKnobRadius))
        return HandleRotate;
    return cornerRingOrInside(p, toVisual(box.corners, view), clipCornerRadius);
}

int CanvasHandles::maskHandleAt(QPoint point, const Clip& clip, int maskIndex, double local, const View& view) {
    const std::optional<MaskRect> mask = maskRect(clip, maskIndex, local, view.projectWidth, view.projectHeight);
    if (!mask)
        return HandleNone;
    const QPointF p(point);
    // The knob goes first, so it stays reachable when it comes close to a corner of a small mask.
    if (within(p, view.toVisual(mask->knob), maskKnobRadius))
        return HandleRotate;
    return cornerRingOrInside(p, toVisual(mask->corners, view), maskCornerRadius);
}

QPointF CanvasHandles::rotateButtonCentre(QSize widget) {
    return {widget.width() / 2.0, rotateButtonTop};
}

QPointF CanvasHandles::scaleButtonCentre(QSize widget) {
    return {widget.width() - scaleButtonInset, widget.height() - scaleButtonInset};
}

int CanvasHandles::fallbackHandleAt(QPoint point, QSize widget) {
    const QPointF p(point);
    if (within(p, rotateButtonCentre(widget), rotateButtonRadius))
        return FallbackRotate;
    const QPointF d = p - scaleButtonCentre(widget);
    // The square's border counts as a hit. In a widget of 1200 by 800 the centre is (1150, 750),
    // and x from 1125 to 1175 is inside.
    if (std::abs(d.x()) <= scaleButtonHalf && std::abs(d.y()) <= scaleButtonHalf)
        return FallbackScale;
    return FallbackNone;
}

// Multiplies the tracker's offset by the clip's own scale alone, where Box::trackerAnchor() also
// includes the tracker's scale. In the centring mode the offset is left out and the clip's centre
// is returned.
QPointF CanvasHandles::trackingBoxAnchor(const Clip& clip, double local, int projectWidth, int projectHeight) {
    const ClipLayerEvaluator::Placement p = ClipLayerEvaluator::placementAt(clip, local);
    QPointF anchor(projectWidth / 2.0 + p.posX, projectHeight / 2.0 + p.posY);
    if (p.trackMode != ClipTracker::ActionCenterObject)
        anchor += QPointF(p.trackX * clip.scaleX.getValue(local), p.trackY * clip.scaleY.getValue(local));
    return anchor;
}
