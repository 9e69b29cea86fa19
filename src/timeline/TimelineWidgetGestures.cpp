#include "timeline/TimelineWidget.h"

#include <QMouseEvent>

// The live step and the release of each gesture. The mouse handlers
// dispatch here by interaction mode; the release handler resets the mode
// afterwards.

void TimelineWidget::dragScrub(QMouseEvent*) {}
void TimelineWidget::dragTrim(QMouseEvent*) {}
void TimelineWidget::dragMove(QMouseEvent*) {}
void TimelineWidget::dragTrackLevel(QMouseEvent*) {}
void TimelineWidget::dragFade(QMouseEvent*) {}
void TimelineWidget::dragTransition(QMouseEvent*) {}
void TimelineWidget::dragGain(QMouseEvent*) {}

void TimelineWidget::releaseScrub(QMouseEvent*) {}
void TimelineWidget::releaseTrim(QMouseEvent*) {}
void TimelineWidget::releaseRippleTrim(QMouseEvent*) {}
void TimelineWidget::releaseRoll(QMouseEvent*) {}
void TimelineWidget::releaseMove(QMouseEvent*) {}
void TimelineWidget::releaseTrackLevel(QMouseEvent*) {}
void TimelineWidget::releaseFade(QMouseEvent*) {}
void TimelineWidget::releaseTransition(QMouseEvent*) {}
void TimelineWidget::releaseGain(QMouseEvent*) {}
