#include "timeline/TimelineWidget.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>

TimelineWidget::TimelineWidget(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    setMinimumHeight(300);
}

TimelineWidget::~TimelineWidget() = default;

void TimelineWidget::setModel(TimelineModel* m) {
    model = m;
    update();
}

void TimelineWidget::setUndoStack(QUndoStack* stack) {
    undoStack = stack;
}

void TimelineWidget::setDuration(double seconds) {
    duration = std::max(1.0, seconds);
    updateScrollSync();
    update();
}

void TimelineWidget::setPosition(double seconds) {
    playhead = seconds > 0.0 ? seconds : 0.0;
    const int page = width() - headerWidth;
    if (followPlayhead && page > 0) {
        const int x = timeToX(playhead);
        if (x < headerWidth || x >= width() - 29) {
            scrollX = std::max(0.0, playhead * pixelsPerSecond - page * 0.5);
            updateScrollSync();
        }
    }
    update();
}

double TimelineWidget::pixelsPerSecondForLevel(int level) {
    return 0.1 * std::pow(25000.0, (level - 1) / 199.0);
}

void TimelineWidget::setZoom(int level) {
    level = std::clamp(level, 1, 200);
    if (level == zoomLevel)
        return;
    zoomLevel = level;
    const int page = width() - headerWidth;
    const double offset = page > 10 ? page * 0.5 : 5.0;
    const int playheadX = timeToX(playhead);
    const double anchor =
        (playheadX >= headerWidth && playheadX <= width()) ? double(playheadX) : headerWidth + offset;
    const double anchorTime = (std::trunc(anchor) - headerWidth + scrollX) / pixelsPerSecond;
    pixelsPerSecond = pixelsPerSecondForLevel(level);
    scrollX = std::max(0.0, std::max(0.0, anchorTime) * pixelsPerSecond - (anchor - headerWidth));
    updateScrollSync();
    update();
}

void TimelineWidget::setRippleEdit(bool enabled) {
    rippleEdit = enabled;
    update();
}

int TimelineWidget::pageWidth() const {
    return std::max(1, width() - headerWidth);
}

void TimelineWidget::updateScrollSync() {
    const int page = pageWidth();
    const double content =
        std::max(double(page), std::max(scrollX + page, duration * pixelsPerSecond + 0.75 * page));
    const int maximum = std::max(0, int(content) - page);
    emit scrollSync(int(scrollX), maximum, page);
}

void TimelineWidget::setHorizontalScroll(int value) {
    if (value == int(scrollX))
        return;
    scrollX = value;
    update();
}

int TimelineWidget::timeToX(double t) const {
    return headerWidth + int(std::trunc(t * pixelsPerSecond - scrollX));
}

double TimelineWidget::xToTimeUnclamped(int x) const {
    return (x - headerWidth + scrollX) / pixelsPerSecond;
}

double TimelineWidget::xToTime(int x) const {
    const double t = xToTimeUnclamped(x);
    return t > 0.0 ? t : 0.0; // also maps NaN to 0
}

void TimelineWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateScrollSync();
}
