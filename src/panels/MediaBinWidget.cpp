#include "panels/MediaBinWidget.h"

MediaBinWidget::MediaBinWidget(QWidget* parent) : QWidget(parent) {}

MediaBinWidget::~MediaBinWidget() = default;

void MediaBinWidget::setModel(TimelineModel* m) {
    model = m;
    refresh();
}

void MediaBinWidget::addMedia(int) {
    refresh();
}

// The bin's item view is not built yet, so there are no items to rebuild.
void MediaBinWidget::refresh() {}
