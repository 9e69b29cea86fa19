#include "panels/ColorScopesWidget.h"

#include <QImage>

ColorScopesWidget::ColorScopesWidget(QWidget* parent) : QWidget(parent) {}

ColorScopesWidget::~ColorScopesWidget() = default;

// The scope drawing is not built yet; frames are only counted.
void ColorScopesWidget::processImage(const QImage&) {
    ++received;
}

void ColorScopesWidget::retranslateUI() {}
