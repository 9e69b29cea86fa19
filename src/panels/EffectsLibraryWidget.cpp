#include "panels/EffectsLibraryWidget.h"

EffectsLibraryWidget::EffectsLibraryWidget(QWidget* parent) : QWidget(parent) {}

EffectsLibraryWidget::~EffectsLibraryWidget() = default;

// The preview renderer is not built yet; only the request is remembered.
void EffectsLibraryWidget::startGenerator() {
    started = true;
}

// The catalogue view is not built yet, so there is nothing to rebuild.
void EffectsLibraryWidget::refresh() {}
