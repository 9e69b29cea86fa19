#pragma once

#include <QListWidget>

// The "Titles and Presets" panel: every ".vltext" file of the preset folders
// as a tile under a header, dragged from here onto the timeline. The user's
// preset folder is given the built-in presets whenever it holds none.
class PresetsLibraryWidget : public QListWidget {
    Q_OBJECT

public:
    explicit PresetsLibraryWidget(QWidget* parent = nullptr);
    ~PresetsLibraryWidget() override;

public slots:
    // Writes the built-in presets when needed, then rebuilds the list from
    // the preset folders.
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    void createDefaultPresets();
};
