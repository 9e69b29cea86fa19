// Re-editing a generated text title from the inspector.
#include "inspector/EffectControlsWidget.h"

void EffectControlsWidget::onEditTextClicked() {}
