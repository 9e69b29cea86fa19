/*
 * Stores the latest scope picture and repaints the widget with it, scaled to fit.
 */
#include "panels/ScopeDisplay.h"

#include <QPainter>
#include <QPen>

ScopeDisplay::ScopeDisplay(QWidget* parent) : QWidget(parent) {}

ScopeDisplay::~ScopeDisplay() = default;

void ScopeDisplay::setScopeImage(const QImage& image) {
    scopeImage = image;
    update();
}

void ScopeDisplay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(20, 20, 20));
    if (scopeImage.isNull())
        return;
    painter.setPen(QPen(QColor(255, 255, 255, 50), 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
    // Level 255 is at the top, so these mark 75, 50 and 25 %.
    for (const double fraction : {0.25, 0.5, 0.75}) {
        const int y = int(height() * fraction);
        painter.drawLine(0, y, width(), y);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Drawn after the graticule, so the lines show only where the picture is transparent.
    // Stretching to rect() ignores the picture's own proportions.
    painter.drawImage(rect(), scopeImage);
}
