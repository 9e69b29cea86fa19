#pragma once

#include <QWidget>

// The catalogue of built-in effects, custom shaders and transitions, each
// dragged from here onto clips.
class EffectsLibraryWidget : public QWidget {
    Q_OBJECT

public:
    explicit EffectsLibraryWidget(QWidget* parent = nullptr);
    ~EffectsLibraryWidget() override;

    // Starts the thread that renders the animated previews; called once,
    // shortly after the main window was built.
    void startGenerator();
    bool generatorStarted() const { return started; }

public slots:
    void refresh();

private:
    bool started = false;
};
