#pragma once

#include <QByteArray>
#include <QWidget>

class QUndoStack;
struct TimelineModel;

// The inspector: transform, effects, masks, tracking and transitions of the
// one target clip. It edits the main window's project through undo commands
// on the main window's stack and tells the main window what changed through
// its signals.
class EffectControlsWidget : public QWidget {
    Q_OBJECT

public:
    explicit EffectControlsWidget(QWidget* parent = nullptr);
    ~EffectControlsWidget() override;

    // Both stay owned by the main window; nothing is reloaded here.
    void setModel(TimelineModel* model, QUndoStack* undoStack);

    int getTargetClipId() const { return targetClipId; }

signals:
    void clipUpdated();
    void seekRequested(double seconds, bool fastSeek);
    void maskSelected(int maskIndex);
    void startTrackingRequested(int clipId, bool trackPos, bool trackRot, bool trackScale);
    void manualTrackToggled(bool enabled);
    void liveVstStateChanged(int clipId, int pluginIndex, QByteArray state);
    void vstParamTweaked(int clipId, int pluginIndex, unsigned paramId, float value);
    void mediaPropertiesChanged(int mediaId);

public slots:
    void setTargetClip(int clipId);
    // Reloads the panel from the model after the project changed.
    void refresh();
    // Opens the editor window of a clip's VST3 plug-in.
    void openVstUI(int clipId, int pluginIdx);

public slots:
    // The playhead in timeline seconds, stored for the panel's own use.
    void updatePlayheadTime(double seconds) { playheadTime = seconds; }

private:
    double playheadTime = 0.0;
    TimelineModel* model = nullptr;
    QUndoStack* undoStack = nullptr;
    int targetClipId = -1;
};
