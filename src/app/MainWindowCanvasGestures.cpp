#include "app/MainWindow.h"

#include "inspector/EffectControlsWidget.h"
#include "model/ChangeClipStateCommand.h"
#include "model/LocalMaskEditCommand.h"
#include "viewer/VideoWidget.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QUndoStack>

#include <utility>

namespace {

using H = CanvasHandles;

// Two white arcs with arrow heads, drawn once and kept for the whole run.
const QCursor& rotateCursor() {
    static QCursor rotCursor;
    static bool rotCursorInit = false;
    if (!rotCursorInit) {
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        const QRect ring(4, 4, 24, 24);
        painter.drawArc(ring, 45 * 16, 90 * 16);
        painter.drawArc(ring, 225 * 16, 90 * 16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawPolygon(QPolygonF({QPointF(28, 16), QPointF(23, 11), QPointF(33, 11)}));
        painter.drawPolygon(QPolygonF({QPointF(4, 16), QPointF(-1, 21), QPointF(9, 21)}));
        painter.end();
        rotCursor = QCursor(pixmap, 16, 16);
        rotCursorInit = true;
    }
    return rotCursor;
}

Qt::CursorShape handleCursorShape(int handle) {
    switch (handle) {
    case H::HandleTopLeft:
    case H::HandleBottomRight:
        return Qt::SizeFDiagCursor;
    case H::HandleTopRight:
    case H::HandleBottomLeft:
        return Qt::SizeBDiagCursor;
    case H::HandlePivot:
    case H::HandleMove:
    case H::HandleTrackerAnchor:
        return Qt::SizeAllCursor;
    default:
        return Qt::ArrowCursor;
    }
}

} // namespace

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != videoWidget)
        return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        return onPreviewDoubleClick(static_cast<const QMouseEvent&>(*event));
    case QEvent::MouseButtonPress:
        emptyClickStep = nullptr; // only the click just before a double-click counts
        // Another button pressed during a handle drag starts nothing (no pan).
        if (previewDragUnderWay())
            return true;
        return transformEditMode && onPreviewPress(static_cast<const QMouseEvent&>(*event));
    case QEvent::MouseMove: {
        const auto& move = static_cast<const QMouseEvent&>(*event);
        // The release went elsewhere: the drag ends where it was last seen.
        if (previewDragUnderWay() && !(move.buttons() & Qt::LeftButton))
            return onPreviewRelease();
        if (transformEditMode)
            return onPreviewMove(move);
        // A handle's shape left from edit mode goes with the next hover.
        if (move.buttons() == Qt::NoButton && videoWidget->cursor().shape() != Qt::ArrowCursor)
            videoWidget->setCursor(Qt::ArrowCursor);
        return false;
    }
    case QEvent::MouseButtonRelease:
        // Only the last button up ends the drag.
        if (static_cast<const QMouseEvent&>(*event).buttons() & Qt::LeftButton)
            return previewDragUnderWay();
        return onPreviewRelease();
    default:
        return QMainWindow::eventFilter(watched, event);
    }
}

// Enters edit mode on the first selected video clip, or cycles the edited
// clip's masks. Consumed even when no video clip is selected.
bool MainWindow::onPreviewDoubleClick(const QMouseEvent& event) {
    if (event.button() != Qt::LeftButton)
        return false;
    withdrawEmptyClickStep();
    for (int index : model.getSelectedIndices()) {
        const Clip& clip = model.clips[index];
        if (!clip.isVideo())
            continue;
        if (transformEditMode && clip.id == editClipId) {
            editMaskIndex = editMaskIndex + 1 < clip.masks.size() ? editMaskIndex + 1 : -1;
        } else {
            transformEditMode = true;
            editClipId = clip.id;
            editMaskIndex = -1;
            pivotOffsetX = 0.0;
            pivotOffsetY = 0.0;
        }
        dragStartClip = clip;
        videoWidget->update();
        break;
    }
    return true;
}

bool MainWindow::onPreviewPress(const QMouseEvent& event) {
    if (event.button() != Qt::LeftButton)
        return false;
    const QPoint at = event.position().toPoint();
    lastMousePos = at;
    dragStartPos = at;
    const Clip* clip = model.findClip(editClipId);
    if (!clip)
        return true;
    if (auto shown = lastFrames.find(clip->id); shown != lastFrames.end())
        dragHeldFrame = shown->second;
    dragStartClip = *clip;
    keepDrag(CanvasGestures::press(*clip, at, canvasScene(*clip), canvasEditState()));
    return true;
}

bool MainWindow::onPreviewMove(const QMouseEvent& event) {
    Clip* clip = model.findClip(editClipId);
    if (!clip)
        return false;
    const QPoint at = event.position().toPoint();
    const CanvasGestures::Scene scene = canvasScene(*clip);
    if (event.buttons() == Qt::NoButton) {
        setPreviewCursor(CanvasGestures::handleAt(*clip, at, scene, canvasEditState()));
        return false;
    }
    CanvasGestures::Drag drag = currentDrag();
    if (!CanvasGestures::step(*clip, drag, at, event.modifiers(), scene))
        return false; // a middle-button pan still reaches the preview
    keepDrag(drag);
    videoWidget->update();
    if (effectControls)
        effectControls->refresh();
    return true;
}

// Ends a handle drag, in or out of edit mode, with one undo step.
bool MainWindow::onPreviewRelease() {
    if (!previewDragUnderWay())
        return false;
    activeHandle = H::HandleNone;
    activeFallbackHandle = H::FallbackNone;
    dragHeldFrame.reset();
    // The model already holds the result; the push's redo writes it again
    // and the stack's index change refreshes preview, timeline and panels.
    if (const Clip* clip = model.findClip(editClipId)) {
        QUndoCommand* step = nullptr;
        if (editMaskIndex < 0)
            step = new ChangeClipStateCommand(&model, clip->id, dragStartClip, *clip);
        else
            step = new LocalMaskEditCommand(&model, clip->id, dragStartClip, *clip);
        const bool changed = !(dragStartClip == *clip);
        undoStack->push(step);
        if (!changed)
            emptyClickStep = step;
    }
    return true;
}

// The first click of a double-click pushed a step that changes nothing; the
// double-click is not an edit, so that step goes again and leaves the
// document as it was.
void MainWindow::withdrawEmptyClickStep() {
    QUndoCommand* step = std::exchange(emptyClickStep, nullptr);
    const int top = undoStack->index() - 1;
    if (!step || top < 0 || top != undoStack->count() - 1 || undoStack->command(top) != step)
        return;
    step->setObsolete(true); // an obsolete step is dropped from the stack by its undo
    undoStack->undo();
}

void MainWindow::setPreviewCursor(const CanvasGestures::Hit& hit) {
    const bool rotate = hit.fallback ? hit.code == H::FallbackRotate : hit.code == H::HandleRotate;
    if (rotate)
        videoWidget->setCursor(rotateCursor());
    else if (hit.fallback)
        videoWidget->setCursor(hit.code == H::FallbackScale ? Qt::SizeFDiagCursor : Qt::ArrowCursor);
    else
        videoWidget->setCursor(handleCursorShape(hit.code));
}

CanvasGestures::Scene MainWindow::canvasScene(const Clip& clip) const {
    CanvasGestures::Scene scene;
    scene.view = canvasView();
    scene.local = clipTimeAtPlayhead(clip);
    if (const MediaSource* media = model.findMedia(clip.mediaId))
        scene.picture = QSize(media->width, media->height);
    return scene;
}

CanvasGestures::Drag MainWindow::currentDrag() const {
    CanvasGestures::Drag drag;
    drag.handle = activeHandle;
    drag.fallback = activeFallbackHandle;
    drag.maskIndex = editMaskIndex;
    drag.startPos = dragStartPos;
    drag.lastPos = lastMousePos;
    drag.startRotation = dragStartRotation;
    drag.startScaleX = dragStartScaleX;
    drag.startScaleY = dragStartScaleY;
    drag.startMaskRotation = dragStartMaskRotation;
    drag.pivotProjectPos = pivotProjectPos;
    drag.startAngle = dragStartAngle;
    drag.pivotOffset = QPointF(pivotOffsetX, pivotOffsetY);
    drag.running = dragRunning;
    return drag;
}

void MainWindow::keepDrag(const CanvasGestures::Drag& drag) {
    activeHandle = drag.handle;
    activeFallbackHandle = drag.fallback;
    dragStartPos = drag.startPos;
    lastMousePos = drag.lastPos;
    dragStartRotation = drag.startRotation;
    dragStartScaleX = drag.startScaleX;
    dragStartScaleY = drag.startScaleY;
    dragStartMaskRotation = drag.startMaskRotation;
    pivotProjectPos = drag.pivotProjectPos;
    dragStartAngle = drag.startAngle;
    pivotOffsetX = drag.pivotOffset.x();
    pivotOffsetY = drag.pivotOffset.y();
    dragRunning = drag.running;
}
