/*
 * Paints the editing overlays on the video canvas and answers which handle lies under a point.
 * Both sides take their geometry from CanvasHandles and their zoom, offset and sizes from
 * canvasView, which keeps drawn handles and hit zones together. setupCanvasEditing installs the
 * paint callback: tracker marks come first, and the selected clip's masks, box and pivot go on top
 * in transform mode. Project positions are turned into widget positions before drawing, so handles
 * keep their size at any zoom.
 */
#include "app/MainWindow.h"

#include "model/SaturatingCast.h"
#include "viewer/VideoWidget.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {

const QColor accent(42, 130, 218);
const QColor invertedMaskColour(255, 193, 7);
const QColor trackerAnchorColour(212, 136, 6);

// Takes the colour by value, so the shared constants above stay unchanged.
QColor withAlpha(QColor colour, int alpha) {
    colour.setAlpha(alpha);
    return colour;
}

// A round handle: a soft shadow one pixel wider, then a white disc with an accent rim.
void drawHandle(QPainter& painter, QPointF centre, double radius) {
    // The shadow goes first so that the disc covers its middle. With radius 4 it reaches 5 pixels,
    // while the 1.5 wide rim, centred on the edge, ends at 4.75 and leaves a thin dark border.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 100));
    painter.drawEllipse(centre, radius + 1.0, radius + 1.0);
    painter.setBrush(Qt::white);
    painter.setPen(QPen(accent, 1.5));
    painter.drawEllipse(centre, radius, radius);
}

// Corner order is kept, which drawEditBox relies on when it takes corners 0 and 1 as the edge that
// carries the knob.
QPolygonF polygonOf(const std::array<QPointF, 4>& corners, const CanvasHandles::View& view) {
    return QPolygonF({view.toVisual(corners[0]), view.toVisual(corners[1]), view.toVisual(corners[2]),
                      view.toVisual(corners[3])});
}

// Integer lines, coordinates cut toward zero, so the crosses sit on whole pixels.
void drawCross(QPainter& painter, QPointF centre, int arm) {
    // For example, a centre x of 10.7 with arm 9 gives ends at 1.7 and 19.7, drawn from 1 to 19.
    const auto whole = [](double coordinate) { return saturatingCast<int>(coordinate); };
    painter.drawLine(QLine(whole(centre.x() - arm), whole(centre.y()), whole(centre.x() + arm), whole(centre.y())));
    painter.drawLine(QLine(whole(centre.x()), whole(centre.y() - arm), whole(centre.x()), whole(centre.y() + arm)));
}

// Colour tells inverted masks from normal ones, and a dashed, fainter line marks those not
// selected. Handles and knob are drawn for the selected mask only.
void drawMaskOutline(QPainter& painter, const CanvasHandles::MaskRect& mask, bool selected,
                     const CanvasHandles::View& view) {
    const QColor colour = mask.inverted ? invertedMaskColour : accent;
    QPen outline = selected ? QPen(colour, 1.5) : QPen(withAlpha(colour, 150), 1.5, Qt::DashLine);
    // Constant on screen at any zoom, like every other pen of the overlays.
    outline.setCosmetic(true);
    painter.save();
    // The shape is laid out around the origin in project pixels, then scaled, rotated and moved,
    // since QPainter applies the last call first. A mask 200 wide at scale 0.5 spans 100 widget
    // pixels. Translating after scaling would scale the already converted centre a second time.
    painter.translate(view.toVisual(mask.center));
    painter.rotate(mask.angle);
    painter.scale(view.scale, view.scale);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    const QRectF shape(-mask.width / 2.0, -mask.height / 2.0, mask.width, mask.height);
    // Type 0 is a rectangle; any other value is drawn as an ellipse.
    if (mask.type != 0)
        painter.drawEllipse(shape);
    else
        painter.drawRect(shape);
    // The handles below use finished widget positions, so the mask's transform must be gone before
    // they are drawn.
    painter.restore();
    if (!selected)
        return;
    for (const QPointF& corner : mask.corners)
        drawHandle(painter, view.toVisual(corner), 4.0);
    // The knob is drawn where its hit zone is, at any zoom.
    painter.setPen(QPen(colour, 1.0));
    // The stem runs from the middle of the top edge, at minus half the height, to the knob. It is
    // drawn first so that the knob's disc covers its end.
    painter.drawLine(view.toVisual(mask.project(0.0, -mask.height / 2.0)), view.toVisual(mask.knob));
    drawHandle(painter, view.toVisual(mask.knob), 4.5);
}

// The cross arms are 20 long against a radius of 15, so they stick out 5 pixels beyond the circle.
void drawTrackerAnchor(QPainter& painter, QPointF anchor) {
    painter.setPen(QPen(trackerAnchorColour, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(anchor, 15.0, 15.0);
    drawCross(painter, anchor, 20);
}

void drawEditBox(QPainter& painter, const CanvasHandles::Box& box, const CanvasHandles::View& view) {
    painter.setPen(QPen(withAlpha(accent, 200), 1.5));
    painter.setBrush(Qt::NoBrush);
    const QPolygonF corners = polygonOf(box.corners, view);
    painter.drawPolygon(corners);
    for (const QPointF& corner : corners)
        drawHandle(painter, corner, 4.0);
    // drawHandle leaves its own pen on the painter, so the pen for the stem has to be set again.
    painter.setPen(QPen(withAlpha(accent, 150), 1.0));
    const QPointF knob = view.toVisual(box.knob);
    // The stem starts halfway between the first two corners: (100, 50) and (300, 50) give (200,
    // 50). Both are already widget positions, so the result needs no further mapping.
    painter.drawLine((corners[0] + corners[1]) / 2.0, knob);
    drawHandle(painter, knob, 4.5);
}

void drawPivot(QPainter& painter, QPointF pivot) {
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(QColor(0, 0, 0, 100));
    // The 12 pixel square centred on the pivot gives a circle of radius 6, and the cross arms of 9
    // reach 3 pixels past it.
    painter.drawEllipse(QRectF(pivot - QPointF(6, 6), QSizeF(12, 12)));
    drawCross(painter, pivot, 9);
}

void drawRotateButton(QPainter& painter, QSize widget) {
    // Only the x position is taken from rotateButtonCentre. The vertical one is written out below:
    // a top of 32 plus half of 36 puts the centre at 50.
    const double cx = CanvasHandles::rotateButtonCentre(widget).x();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 150));
    painter.drawEllipse(QRectF(cx - 18, 32, 36, 36));
    QPainterPath arrow(QPointF(cx - 6, 48));
    // Qt counts angles counterclockwise from three o'clock, so this starts at the upper left and
    // sweeps 270 degrees clockwise to the lower left, with radius 8 around (cx, 50).
    arrow.arcTo(QRectF(cx - 8, 42, 16, 16), 135, -270);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(arrow);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // The arrowhead points down, with its tip on the point where the path begins.
    painter.drawPolygon(QPolygonF({QPointF(cx - 6, 48), QPointF(cx - 2, 45), QPointF(cx - 10, 45)}));
}

void drawScaleButton(QPainter& painter, QSize widget) {
    // Everything is placed relative to this centre: a 36 pixel square, a diagonal from lower left
    // to upper right, and a right-angled arrowhead with 6 pixel legs at each end.
    const QPointF c = CanvasHandles::scaleButtonCentre(widget);
    const double x = c.x();
    const double y = c.y();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 150));
    painter.drawRect(QRectF(x - 18, y - 18, 36, 36));
    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(x - 8, y + 8), QPointF(x + 8, y - 8));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPolygon(QPolygonF({QPointF(x + 8, y - 8), QPointF(x + 2, y - 8), QPointF(x + 8, y - 2)}));
    painter.drawPolygon(QPolygonF({QPointF(x - 8, y + 8), QPointF(x - 2, y + 8), QPointF(x - 8, y + 2)}));
}

// The box does not fit: a faint dashed outline and the two fixed buttons.
void drawOverflowingBox(QPainter& painter, const CanvasHandles::Box& box, const CanvasHandles::View& view) {
    painter.setPen(QPen(QColor(255, 255, 255, 100), 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(polygonOf(box.unpinned, view));
    // Both buttons are placed from the widget size and not from the box, so they stay put however
    // far the clip is moved or enlarged.
    drawRotateButton(painter, view.widget);
    drawScaleButton(painter, view.widget);
}

} // namespace

// Needs videoWidget to exist. The callback captures the window and reads transformEditMode at each
// paint, so switching the mode needs no new callback, only a repaint.
void MainWindow::setupCanvasEditing() {
    videoWidget->overlayPainter = [this](QPainter& painter) {
        drawTrackerOverlays(painter);
        if (transformEditMode)
            drawTransformOverlays(painter);
    };
}

// Built afresh on each call, so zoom, panning, resizing and changed project dimensions are picked
// up without a cache to invalidate. Painting code takes one copy and uses it for the whole pass.
CanvasHandles::View MainWindow::canvasView() const {
    CanvasHandles::View view;
    view.scale = videoWidget->getCanvasScale();
    view.offset = videoWidget->getCanvasOffset();
    view.widget = videoWidget->size();
    view.projectWidth = model.projectSettings.width;
    view.projectHeight = model.projectSettings.height;
    return view;
}

CanvasHandles::EditState MainWindow::canvasEditState() const {
    // The values are matched by position, so their order must follow the declaration of EditState.
    return {manualTrackMode, editMaskIndex, pivotOffsetX, pivotOffsetY};
}

// The two unnamed integers are ignored, here and in the methods below that have them; the sizes
// come from canvasView. mapFromVisualSpace goes the opposite way.
QPointF MainWindow::mapToVisualSpace(double x, double y, int, int) const {
    return canvasView().toVisual(QPointF(x, y));
}

QPointF MainWindow::mapFromVisualSpace(double x, double y, int, int) const {
    return canvasView().fromVisual(QPointF(x, y));
}

// Judged at the clip's time under the playhead, so the answer for an animated clip can change as
// the playhead moves. drawTransformOverlays applies the same test to choose between edit box and
// fixed buttons.
bool MainWindow::isClipFullyVisible(const Clip& clip, int, int) const {
    return CanvasHandles::isClipFullyVisible(clip, clipTimeAtPlayhead(clip), canvasView());
}

// Uses the same clip time and view as the drawing code, so a handle is hit where it was painted.
int MainWindow::getTransformHandleAt(QPoint point, const Clip& clip, int, int) const {
    return CanvasHandles::transformHandleAt(point, clip, clipTimeAtPlayhead(clip), canvasView(),
                                            canvasEditState());
}

// The mask is the one the caller names, which need not be the one in editMaskIndex.
int MainWindow::getMaskTransformHandleAt(QPoint point, const Clip& clip, int maskIndex, int, int) const {
    return CanvasHandles::maskHandleAt(point, clip, maskIndex, clipTimeAtPlayhead(clip), canvasView());
}

int MainWindow::getFallbackHandleAt(QPoint point) const {
    return CanvasHandles::fallbackHandleAt(point, videoWidget->size());
}

void MainWindow::drawTrackerOverlays(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    const CanvasHandles::View view = canvasView();
    // Walking the tracks in the outer loop paints marks of higher track indexes later, so they
    // cover those of lower ones.
    for (int track = 0; track < model.videoTracks.size(); ++track) {
        if (model.videoTracks[track].hidden)
            continue;
        for (const Clip& clip : std::as_const(model.clips)) {
            // The end is exclusive: of a clip covering 2 to 5 and another starting at 5, only the
            // second counts at 5. The tracker must be both enabled and in debug mode.
            if (!clip.isVideo() || clip.track != track || playheadTime < clip.start ||
                playheadTime >= clip.end() || !clip.tracker.enabled || !clip.tracker.debug)
                continue;
            const double t = clipTimeAtPlayhead(clip);
            const QPointF anchor = view.toVisual(
                CanvasHandles::trackingBoxAnchor(clip, t, view.projectWidth, view.projectHeight));
            // Sized in widget pixels: the box marks the object, it does not measure it.
            const double side = clip.tracker.scale.getValue(t) * 80.0;
            const QRectF square(-side / 2.0, -side / 2.0, side, side);
            painter.save();
            // Moving to the anchor before rotating makes the square turn around its own centre,
            // and the cross can then be drawn at the origin.
            painter.translate(anchor);
            painter.rotate(clip.tracker.rotation.getValue(t));
            painter.setBrush(Qt::NoBrush);
            // A white line under a narrower black one leaves a light fringe, which keeps the mark
            // visible on dark and bright pictures.
            painter.setPen(QPen(Qt::white, 3));
            painter.drawRect(square);
            painter.setPen(QPen(Qt::black, 2));
            painter.drawRect(square);
            drawCross(painter, QPointF(0, 0), 15);
            painter.restore();
            painter.setPen(QPen(Qt::black, 1));
            // Drawn after restore, so the label stays level. It starts 5 pixels right of and above
            // the unrotated square's top right corner: anchor (200, 100) with side 80 gives (245,
            // 55).
            painter.drawText(QPoint(saturatingCast<int>(anchor.x() + side / 2.0 + 5),
                                    saturatingCast<int>(anchor.y() - side / 2.0 - 5)),
                             QStringLiteral("TRACKED OBJECT"));
        }
    }
}

void MainWindow::drawTransformOverlays(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    // The clip is looked up by id at each paint, so an id that no longer matches a clip simply
    // draws nothing.
    const Clip* clip = model.findClip(editClipId);
    if (!clip)
        return;
    const double t = clipTimeAtPlayhead(*clip);
    const CanvasHandles::View view = canvasView();
    for (int k = 0; k < clip->masks.size(); ++k) {
        // Masks for which no rectangle is returned are skipped. The others are outlined, with
        // handles only on the one being edited.
        if (auto mask = CanvasHandles::maskRect(*clip, k, t, view.projectWidth, view.projectHeight))
            drawMaskOutline(painter, *mask, k == editMaskIndex, view);
    }
    // With a mask being edited only the masks show.
    if (editMaskIndex != -1)
        return;
    const CanvasHandles::Box box = CanvasHandles::editBox(*clip, t, view.projectWidth, view.projectHeight);
    // The anchor needs manual tracking mode as well as an enabled tracker on this clip.
    if (manualTrackMode && box.trackerEnabled)
        drawTrackerAnchor(painter, view.toVisual(box.trackerAnchor()));
    if (CanvasHandles::isClipFullyVisible(*clip, t, view)) {
        drawEditBox(painter, box, view);
        // The pivot offset is given in the box's own coordinates, so projecting it through the box
        // makes the mark follow the clip's transform.
        drawPivot(painter, view.toVisual(box.project(pivotOffsetX, pivotOffsetY)));
    } else {
        drawOverflowingBox(painter, box, view);
    }
}
