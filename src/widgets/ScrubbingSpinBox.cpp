/*
 * Makes a spin box whose value changes by dragging sideways or by clicking a step zone at either
 * end. Mouse input arrives through the event filter on the line edit and through the widget's own
 * handlers; both feed pressAt, dragTo and finishPress, which share the press state. A press in the
 * middle only arms a drag, and scrubStarted follows once the pointer has moved far enough. Each
 * scrubStarted from a drag is paired with a scrubEnded when the press finishes, while a zone click
 * emits the pair around a single step.
 */
#include "widgets/ScrubbingSpinBox.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>

#include <cmath>
#include <cstdlib>

namespace {

constexpr int leftHitWidth = 25; // one pixel wider than the drawn box
constexpr int zoneBoxWidth = 24;
constexpr int dragThresholdPx = 2;
constexpr int largestStepPx = 99; // anything larger is a warp or a jump, never a drag
constexpr int edgeMarginPx = 2;
// Must stay larger than edgeMarginPx, or the pointer would land inside the opposite margin and
// wrap straight back.
constexpr int wrapInsetPx = 5;

bool isCommitKey(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

ScrubbingSpinBox::ScrubbingSpinBox(QWidget* parent) : QDoubleSpinBox(parent) {
    lineEdit()->installEventFilter(this);
    // The spin box filters itself for keys only; its own mouse events go to the handlers below.
    installEventFilter(this);
    // Typing 120 reports one value when committed, not 1, 12 and 120 on the way.
    setKeyboardTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    lineEdit()->setCursor(Qt::SizeHorCursor);
    setButtonSymbols(QAbstractSpinBox::NoButtons);
    setAlignment(Qt::AlignCenter);
    setMouseTracking(true);
    lineEdit()->setMouseTracking(true);
}

// With a width of 100, x from 0 to 24 is left, 25 to 75 is neither and 76 to 99 is right. The left
// zone wins where a narrow field makes them overlap.
ScrubbingSpinBox::Zone ScrubbingSpinBox::zoneAt(int x) const {
    if (x < leftHitWidth)
        return LeftZone;
    if (x >= width() - zoneBoxWidth)
        return RightZone;
    return NoZone;
}

void ScrubbingSpinBox::updateHoverRegion(const QPoint& pos) {
    const Zone zone = zoneAt(pos.x());
    if (zone == hoverZone)
        return;
    hoverZone = zone;
    const Qt::CursorShape shape = zone == NoZone ? Qt::SizeHorCursor : Qt::PointingHandCursor;
    setCursor(shape);
    lineEdit()->setCursor(shape);
    update();
}

// Returns true when a zone took the press. A middle press returns false, so the normal handling
// still runs and a plain click can start text editing.
bool ScrubbingSpinBox::pressAt(const QPoint& pos, const QPointF& globalPos) {
    const Zone zone = zoneAt(pos.x());
    if (zone != NoZone) {
        pressed = false;
        emit scrubStarted();
        if (zone == LeftZone)
            stepDown();
        else
            stepUp();
        emit scrubEnded();
        return true;
    }
    pressGlobalX = globalPos.x();
    lastGlobalX = int(globalPos.x());
    pressed = true;
    scrubbing = false;
    return false;
}

// Applies the motion since the last event, one singleStep per pixel. Pressed at 500, a move to 502
// stays within the threshold; a move on to 503 starts the drag and adds one step, as the first two
// pixels are already in lastGlobalX.
void ScrubbingSpinBox::dragTo(const QPointF& globalPos) {
    const int x = int(globalPos.x());
    const int dx = x - lastGlobalX;
    lastGlobalX = x;
    if (std::abs(dx) <= largestStepPx) {
        if (!scrubbing) {
            if (std::abs(x - pressGlobalX) <= dragThresholdPx)
                return;
            emit scrubStarted();
            scrubbing = true;
        }
        if (dx != 0)
            setValue(value() + singleStep() * dx);
    }
    if (scrubbing)
        wrapPointerAtScreenEdge(x, int(globalPos.y()));
}

// Lets a drag go on without end: the pointer re-enters at the opposite edge
// and the jump it makes is too large to count as motion.
void ScrubbingSpinBox::wrapPointerAtScreenEdge(int x, int y) {
    QScreen* screen = QGuiApplication::screenAt(QPoint(x, y));
    if (!screen)
        return;
    const QRect area = screen->geometry();
    if (x <= area.left() + edgeMarginPx) {
        QCursor::setPos(screen, area.right() - wrapInsetPx, y);
        // Measures the next move from the new position. On a screen spanning 0 to 1919, x = 1917
        // wraps to 5; a late event still at 1918 gives a step of 1913, which dragTo discards.
        lastGlobalX = area.right() - wrapInsetPx;
    } else if (x >= area.right() - edgeMarginPx) {
        QCursor::setPos(screen, area.left() + wrapInsetPx, y);
        lastGlobalX = area.left() + wrapInsetPx;
    }
}

// Returns whether a drag ended with this release.
bool ScrubbingSpinBox::finishPress() {
    pressed = false;
    if (!scrubbing)
        return false;
    // Both flags are cleared before the signal goes out, so a slot that calls endScrub finds
    // nothing left to end.
    scrubbing = false;
    // A dragged field is not being typed into: it gives up the focus, so it
    // follows the playhead again and the arrow keys do not write its value.
    clearFocus();
    emit scrubEnded();
    return true;
}

void ScrubbingSpinBox::endScrub() {
    if (pressed)
        finishPress();
}

// Accepting the ShortcutOverride makes Qt deliver the key here as a key press instead of firing a
// shortcut. Space is then left to the normal handling, while Enter commits the typed text and
// gives up the focus.
bool ScrubbingSpinBox::handleKey(QEvent* event) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::ShortcutOverride) {
        if (isCommitKey(key->key()) || key->key() == Qt::Key_Space) {
            event->accept();
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::KeyPress && isCommitKey(key->key())) {
        interpretText();
        clearFocus();
        return true;
    }
    return false;
}

bool ScrubbingSpinBox::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::ShortcutOverride || type == QEvent::KeyPress)
        return handleKey(event) || QDoubleSpinBox::eventFilter(watched, event);
    if (watched != lineEdit())
        return QDoubleSpinBox::eventFilter(watched, event);

    // Mouse input over the line edit, which covers nearly the whole field.
    if (type == QEvent::MouseMove) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!pressed) {
            // The event's own position is relative to the line edit, but the zones are measured
            // across the whole spin box.
            updateHoverRegion(mapFromGlobal(mouse->globalPosition()).toPoint());
        } else if (mouse->buttons() & Qt::LeftButton) {
            dragTo(mouse->globalPosition());
            return true;
        } else {
            finishPress(); // the release went elsewhere
        }
    } else if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            return pressAt(mapFromGlobal(mouse->globalPosition()).toPoint(), mouse->globalPosition());
    } else if (type == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Only the release that ends a drag is swallowed; after a plain click the line edit still
        // gets it.
        if (mouse->button() == Qt::LeftButton && pressed)
            return finishPress();
    }
    return QDoubleSpinBox::eventFilter(watched, event);
}

void ScrubbingSpinBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && pressAt(event->position().toPoint(), event->globalPosition())) {
        event->accept();
        return;
    }
    QDoubleSpinBox::mousePressEvent(event);
}

void ScrubbingSpinBox::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed) {
        updateHoverRegion(event->position().toPoint());
    } else if (event->buttons() & Qt::LeftButton) {
        dragTo(event->globalPosition());
        event->accept();
        return;
    } else {
        finishPress(); // the release went elsewhere
    }
    QDoubleSpinBox::mouseMoveEvent(event);
}

void ScrubbingSpinBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && pressed)
        finishPress();
    QDoubleSpinBox::mouseReleaseEvent(event);
}

void ScrubbingSpinBox::wheelEvent(QWheelEvent* event) {
    // Leaves the wheel to the parent, so scrolling a panel over the field does not change its
    // value.
    event->ignore();
}

void ScrubbingSpinBox::leaveEvent(QEvent* event) {
    hoverZone = NoZone;
    update();
    QDoubleSpinBox::leaveEvent(event);
}

// The arrow boxes use the same zoneBoxWidth as zoneAt, so the drawn and clickable areas have to
// change together.
void ScrubbingSpinBox::paintEvent(QPaintEvent* event) {
    QDoubleSpinBox::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont arrowFont = font();
    arrowFont.setWeight(QFont::Bold);
    arrowFont.setPointSize(11);
    p.setFont(arrowFont);
    const QColor active(0xff, 0xff, 0xff);
    const QColor idle(0x88, 0x88, 0x88);
    p.setPen(hoverZone == LeftZone ? active : idle);
    p.drawText(QRect(0, 0, zoneBoxWidth, height()), Qt::AlignCenter, QStringLiteral("<"));
    p.setPen(hoverZone == RightZone ? active : idle);
    p.drawText(QRect(width() - zoneBoxWidth, 0, zoneBoxWidth, height()), Qt::AlignCenter,
               QStringLiteral(">"));
}
