// Tracking and auto-framing controls of the inspector.
#include "inspector/EffectControlsWidget.h"

void EffectControlsWidget::onAutoScaleFill() {}

void EffectControlsWidget::onClearAutoScale() {}

void EffectControlsWidget::onTrackBtnClicked() {}

void EffectControlsWidget::setTrackingProgress(int) {}

void EffectControlsWidget::setManualTrackMode(bool) {}
