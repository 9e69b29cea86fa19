#include "timeline/TimelineWidget.h"

#include <QMouseEvent>

// The menu of a right press in the time area.
void TimelineWidget::showContextMenu(QMouseEvent*) {}
