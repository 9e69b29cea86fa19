#pragma once

#include <QDoubleSpinBox>

class QMouseEvent;

// The number field of the editing panels: a spin box whose value changes by
// dragging horizontally over it (one single step per pixel), by clicking the
// "<" and ">" zones at its ends, by the arrow keys or by typing. A drag or a
// zone click is bracketed by scrubStarted/scrubEnded so that the owner can
// group the live changes into one undoable edit. The wheel is left to the
// parent so that panels scroll.
class ScrubbingSpinBox : public QDoubleSpinBox {
    Q_OBJECT

public:
    explicit ScrubbingSpinBox(QWidget* parent = nullptr);

    // Sets the hover zone from a point in the field's own coordinates.
    void updateHoverRegion(const QPoint& pos);

    int hoveredZone() const { return hoverZone; }

    // Ends a drag over the field as its release would, for when the release
    // cannot arrive (a popup or a modal window took the mouse).
    void endScrub();

signals:
    void scrubStarted();
    void scrubEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    enum Zone { NoZone = 0, LeftZone = 1, RightZone = 2 };

    Zone zoneAt(int x) const;
    bool handleKey(QEvent* event);
    bool pressAt(const QPoint& pos, const QPointF& globalPos);
    void dragTo(const QPointF& globalPos);
    bool finishPress();
    void wrapPointerAtScreenEdge(int x, int y);

    bool pressed = false;
    bool scrubbing = false;
    double pressGlobalX = 0.0;
    int lastGlobalX = 0;
    int hoverZone = NoZone;
};
