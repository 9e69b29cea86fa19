#include "inspector/EffectControlsWidget.h"

EffectControlsWidget::EffectControlsWidget(QWidget* parent) : QWidget(parent) {}

EffectControlsWidget::~EffectControlsWidget() = default;

void EffectControlsWidget::setModel(TimelineModel* m, QUndoStack* stack) {
    model = m;
    undoStack = stack;
}

void EffectControlsWidget::setTargetClip(int clipId) {
    targetClipId = clipId;
    refresh();
}

// The property rows are not built yet, so there is nothing to reload.
void EffectControlsWidget::refresh() {}

// No plug-in module is ever loaded, so there is never an editor to show.
void EffectControlsWidget::openVstUI(int, int) {}
