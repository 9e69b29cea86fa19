#pragma once

#include <QWidget>

// The list of text-title presets (".vltext" files), dragged from here onto
// the timeline.
class PresetsLibraryWidget : public QWidget {
    Q_OBJECT

public:
    explicit PresetsLibraryWidget(QWidget* parent = nullptr);
    ~PresetsLibraryWidget() override;

public slots:
    // Rebuilds the list from the preset files.
    void refresh();
};
