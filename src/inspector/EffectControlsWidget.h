#pragma once

#include "playback/VSTHost.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QWidget>

#include <vector>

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
    double getPlayheadTime() const { return playheadTime; }

    // The name of a VST3 parameter from the parameter lists listed so far
    // (by plug-in path); empty when that list or that id is unknown. Never
    // loads a plug-in.
    QString getVstParamName(const QString& vst3Path, unsigned paramId) const;
    // Whether the target clip's plug-in row at that index records
    // automation.
    bool isRecordingAutomation(int clipId, int pluginIndex) const;
    // The playhead moved: values follow it, rows are not rebuilt.
    void updatePlayheadTime(double time);

    // Automatable parameters per VST3 plug-in path, filled when a plug-in's
    // parameters are listed.
    QMap<QString, std::vector<VSTHost::VSTPluginParam>> vstParamCache;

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

private:
    TimelineModel* model = nullptr;
    QUndoStack* undoStack = nullptr;
    int targetClipId = -1;
    double playheadTime = 0.0;
};
