#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>

class EffectControlsWidget;
class QUndoStack;
class VSTHost;
struct TimelineModel;

// A VST3 plug-in's own editor in a window of its own, with its own instance
// of the plug-in. Parameter moves are reported at once through the panel's
// signals, the whole state 150 ms after the last one, and the final state is
// stored in the clip's effect as one undo step when the window closes.
class VSTUIWindow : public QDialog {
public:
    // Takes over the host.
    VSTUIWindow(VSTHost* host, int clipId, int pluginIndex, EffectControlsWidget* panel, TimelineModel* model,
                QUndoStack* undoStack, int width, int height);
    ~VSTUIWindow() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void reportParameter(unsigned paramId, double value);
    void reportState();
    QByteArray currentState();

    VSTHost* host = nullptr;
    int clipId = -1;
    int pluginIndex = -1;
    EffectControlsWidget* panel = nullptr;
    TimelineModel* model = nullptr;
    QUndoStack* undoStack = nullptr;
    QWidget* container = nullptr;
    QTimer stateTimer;
    // The plug-in the window was opened for: the close stores the state only
    // into that same effect.
    QString pluginPath;
};
