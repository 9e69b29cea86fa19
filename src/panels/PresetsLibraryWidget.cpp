#include "panels/PresetsLibraryWidget.h"

PresetsLibraryWidget::PresetsLibraryWidget(QWidget* parent) : QWidget(parent) {}

PresetsLibraryWidget::~PresetsLibraryWidget() = default;

// The preset list view is not built yet, so there is nothing to rebuild.
void PresetsLibraryWidget::refresh() {}
