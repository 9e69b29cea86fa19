// Effect and transition rows of the inspector.
#include "inspector/EffectControlsWidget.h"

void EffectControlsWidget::rebuildEffectUI() {}

void EffectControlsWidget::onAddChromaKey() {}

void EffectControlsWidget::onAddCustomShader() {}
