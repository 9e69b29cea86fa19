// Mask rows of the inspector.
#include "inspector/EffectControlsWidget.h"

void EffectControlsWidget::rebuildMaskUI() {}

void EffectControlsWidget::onAddRectMask() {}

void EffectControlsWidget::onAddEllipseMask() {}

void EffectControlsWidget::notifyMaskSelection() {}
