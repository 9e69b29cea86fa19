#pragma once

#include <QWidget>

class QUndoStack;
struct TimelineModel;

// Audio automation for the selected clips: beat-synced animation, audio
// visualizer, silence removal, velocity beat sync and plug-in loading.
class AudioToolsWidget : public QWidget {
    Q_OBJECT

public:
    explicit AudioToolsWidget(QWidget* parent = nullptr);
    ~AudioToolsWidget() override;

    // Both stay owned by the main window.
    void setModel(TimelineModel* model, QUndoStack* undoStack);
    // The clips the tools act on; -1 for none.
    void setTargetClips(int videoClipId, int audioClipId);
    void retranslateUI();

signals:
    void editCompleted();
    void selectionChanged();
    void vstPluginLoaded(int clipId, int pluginIdx);
    void autoSubtitleRequested(int clipId);

public slots:
    // The playhead in timeline seconds, stored for the panel's own use.
    void updatePlayheadTime(double seconds) { playheadTime = seconds; }

private:
    double playheadTime = 0.0;
    TimelineModel* model = nullptr;
    QUndoStack* undoStack = nullptr;
    int targetVideoClipId = -1;
    int targetAudioClipId = -1;
};
