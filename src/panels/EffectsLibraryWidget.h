#pragma once

#include "panels/LibraryList.h"

#include <QHash>
#include <QListWidget>

class EffectPreviewGenerator;
class QImage;
class QTimer;

// The "Effects Library" panel: built-in effects, custom shader effects,
// built-in transitions and custom transition shaders, each dragged from here
// onto clips. Entries without a picture of their own show a preview rendered
// on the test cards, which animates while the pointer rests on the entry.
class EffectsLibraryWidget : public QListWidget {
    Q_OBJECT

public:
    explicit EffectsLibraryWidget(QWidget* parent = nullptr);
    ~EffectsLibraryWidget() override;

    // Starts the thread that renders the previews; called once, shortly
    // after the main window was built.
    void startGenerator();
    bool generatorStarted() const;

public slots:
    // Rebuilds the whole catalogue from the built-ins and the shader folders.
    void refresh();
    void onPreviewReady(const QString& payload, const QImage& img);
    void onHoverTick();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    LibraryList::Entry entry(const QString& name, const QString& id, const QImage& thumbnail = {});
    void addCustomEffects(const QString& effectsFolder, bool& headerWanted,
                          QList<LibraryList::Entry>& section);
    void addCustomTransitions(const QString& transitionsFolder, QList<LibraryList::Entry>& section);
    void hoverEntry(QListWidgetItem* entry);
    void endHover();

    EffectPreviewGenerator* generator = nullptr;
    QTimer* hoverTimer = nullptr;
    QListWidgetItem* hoveredItem = nullptr;
    // The row a preview goes to: the first of its id.
    QHash<QString, int> firstRowOfId;
    QIcon placeholder; // shared by every entry still waiting for its preview
    double hoverTime = 0.0;
};
