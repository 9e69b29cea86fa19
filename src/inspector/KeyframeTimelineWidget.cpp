#include "inspector/KeyframeTimelineWidget.h"

KeyframeTimelineWidget::KeyframeTimelineWidget(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::ClickFocus);
}

void KeyframeTimelineWidget::setModel(TimelineModel* m) {
    model = m;
}

void KeyframeTimelineWidget::setTargetClip(int clipId) {
    targetClipId = clipId;
    update();
}

void KeyframeTimelineWidget::updatePlayheadTime(double time) {
    playhead = time;
    update();
}

void KeyframeTimelineWidget::setUniformScaleEnabled(bool enabled) {
    uniformScale = enabled;
}
