/*
 * Draws two level bars with hold markers and lets them sink over time. setLevels() is both the
 * input and the clock: each call lowers the stored values by one step or lifts them to the new
 * peak, and asks for a repaint if something changed. paintEvent() only draws the stored values, so
 * extra repaints do not speed up the fall.
 */
#include "app/VUMeterWidget.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace {

// From full scale to silence the bar takes about 34 calls, the hold marker about 200.
constexpr float barFallPerTick = 0.03f;
constexpr float holdFallPerTick = 0.005f;

struct ChannelRows {
    int barTop;
    int barBottom;
    int holdTop;
    int holdBottom;
};
constexpr ChannelRows leftRows{2, 8, 2, 9};
constexpr ChannelRows rightRows{11, 17, 11, 18};

// level x span, truncated; kept within a little past the widget so that an
// absurd peak cannot overflow the pixel arithmetic (it is clipped anyway).
int pixelsFor(float level, int span, int limit) {
    const double px = double(level) * span;
    // Written as a negated test so that NaN ends here too, along with zero and negative levels.
    if (!(px > 0.0))
        return 0;
    return int(std::min(px, double(limit)));
}

void paintChannel(QPainter& p, float level, float hold, int d, int limit, const ChannelRows& rows,
                  const QLinearGradient& gradient) {
    // With a span of 138 a level of 0.5 ends at pixel 69, while 5.0 would give 690 and is cut to
    // the limit of 141.
    const int barEnd = pixelsFor(level, d, limit);
    if (barEnd >= 1) {
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawRect(QRect(QPoint(1, rows.barTop), QPoint(barEnd, rows.barBottom)));
    }
    // One pixel in from the edge, so in silence the marker rests at x = 1.
    const int holdX = pixelsFor(hold, d, limit) + 1;
    p.setPen(QColor(255, 255, 255, 200));
    p.drawLine(holdX, rows.holdTop, holdX, rows.holdBottom);
}

} // namespace

VUMeterWidget::VUMeterWidget(QWidget* parent) : QWidget(parent) {
    setFixedSize(140, 20);
    setToolTip(QStringLiteral("Master Audio Levels (L/R)"));
}

VUMeterWidget::~VUMeterWidget() = default;

void VUMeterWidget::setLevels(float left, float right) {
    const float shown[] = {levelL, levelR, holdL, holdR};
    // A bar at 0.5 drops to 0.47 on a peak of 0.1 but jumps at once to a peak of 0.8. It never
    // sinks below the incoming peak, so in silence it stops at 0.
    levelL = std::max(left, levelL - barFallPerTick);
    levelR = std::max(right, levelR - barFallPerTick);
    holdL = std::max(left, holdL - holdFallPerTick);
    holdR = std::max(right, holdR - holdFallPerTick);
    // Fed on every render tick, also in silence: a settled meter stays as painted.
    if (shown[0] != levelL || shown[1] != levelR || shown[2] != holdL || shown[3] != holdR)
        update();
}

void VUMeterWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int w = width();
    const int h = height();
    const int d = w - 2;
    p.fillRect(rect(), QColor(20, 20, 20));

    // The gradient spans the whole meter and not the bar, so a colour belongs to a position: a low
    // level stays green and only a high one reaches red.
    QLinearGradient gradient(0, 0, d, 0);
    gradient.setColorAt(0.0, QColor(0, 180, 0));
    gradient.setColorAt(0.7, QColor(220, 200, 0));
    gradient.setColorAt(0.9, QColor(255, 0, 0));
    const int limit = w + 1;
    paintChannel(p, levelL, holdL, d, limit, leftRows, gradient);
    paintChannel(p, levelR, holdR, d, limit, rightRows, gradient);

    p.setPen(QColor(255, 255, 255, 50));
    for (const double mark : {0.7, 0.9}) {
        const int x = int(w * mark);
        p.drawLine(x, 0, x, h);
    }
}
