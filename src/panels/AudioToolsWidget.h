#pragma once

#include "analysis/SilenceRemoval.h"
#include "model/Clip.h"

#include <QWidget>

#include <optional>
#include <vector>

class NoScrollComboAudio;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QUndoStack;
class QVBoxLayout;
class ScrubbingSpinBox;
struct TimelineModel;

// The "Audio Tools" panel: turns the audio analysis of the media and the
// selected clips into edits: beat-synced animation, audio visualizers,
// silence removal, velocity beat sync, VST3 effects and the request for
// automatic subtitles.
class AudioToolsWidget : public QWidget {
    Q_OBJECT

public:
    // A quiet stretch of the analysed clip's media, in source seconds, padding already taken off.
    using SilenceRegion = SilenceRemoval::Region;
    // The tools that read a clip's audio forwards from its in-point refuse reversed clips.
    static constexpr const char* kReversedClipMessage = "Reversed clips are not supported.";

    explicit AudioToolsWidget(QWidget* parent = nullptr);
    ~AudioToolsWidget() override;

    // Both stay owned by the main window; without an undo stack no tool edits.
    void setModel(TimelineModel* model, QUndoStack* undoStack);

public slots:
    // The clips the tools act on (the first selected video and audio clip); -1 for none.
    void setTargetClips(int videoClipId, int audioClipId);
    // The playhead in timeline seconds, kept for marking an action's cycle.
    void updatePlayheadTime(double time);
    void retranslateUI();

signals:
    void editCompleted();
    void selectionChanged();
    void vstPluginLoaded(int clipId, int pluginIdx);
    void autoSubtitleRequested(int clipId);

private slots:
    void onBeatTargetChanged(int idx);
    void onApplyBeatAnim();
    void onVisualizerChanged(int idx);
    void onAnalyzeSilence();
    void onStripSilence();
    void onSetCycleIn();
    void onSetCycleOut();
    void onApplyVelocitySync();
    void onAddVstPlugin();
    void onAutoSubtitle();

private:
    friend struct AudioToolsWidgetTestSeam; // reads and drives the controls in tests only

    void buildBeatGroup(QVBoxLayout* layout);
    void buildVisualizerGroup(QVBoxLayout* layout);
    void buildSilenceGroup(QVBoxLayout* layout);
    void buildBeatSyncGroup(QVBoxLayout* layout);
    void buildPluginGroup(QVBoxLayout* layout);
    void connectControls();
    ScrubbingSpinBox* makeNumberField(double minimum, double maximum, double step, double value);
    void fillVisualizerList();
    QStringList visualizerPaths() const;
    void fillBeatTargets();
    void addAppliedEffectTargets(int videoClipId);
    void addLibraryShaderTargets();
    void selectFirstBeatTarget();
    void selectVisualizerOfTarget();
    const Clip* firstSelectedClip() const;
    void clearSilences();
    void dropAnalysisOfChangedClip();
    void showSilenceMessage(const QString& text);
    const Clip* cycleTarget() const;
    bool refuseReversedCycleTarget(const Clip& clip);

    TimelineModel* model = nullptr;
    QUndoStack* undoStack = nullptr;
    int videoClipId = -1;
    int audioClipId = -1;
    double playheadTime = 0.0;
    double cycleIn = -1.0;
    double cycleOut = -1.0;
    QLabel* infoLabel = nullptr;
    QComboBox* beatTargetCombo = nullptr;
    ScrubbingSpinBox* beatEverySpin = nullptr;
    ScrubbingSpinBox* peakSpin = nullptr;
    ScrubbingSpinBox* attackSpin = nullptr;
    ScrubbingSpinBox* decaySpin = nullptr;
    QPushButton* applyBeatButton = nullptr;
    NoScrollComboAudio* visualizerCombo = nullptr;
    QLabel* cycleLabel = nullptr;
    QPushButton* setInButton = nullptr;
    QPushButton* setOutButton = nullptr;
    ScrubbingSpinBox* minBeatGapSpin = nullptr;
    QPushButton* syncButton = nullptr;
    QPushButton* loadVstButton = nullptr;
    QPushButton* autoSubtitleButton = nullptr;
    QGroupBox* silenceGroup = nullptr;
    ScrubbingSpinBox* thresholdSpin = nullptr;
    ScrubbingSpinBox* minDurationSpin = nullptr;
    ScrubbingSpinBox* paddingSpin = nullptr;
    QPushButton* analyzeButton = nullptr;
    QListWidget* silenceList = nullptr;
    QCheckBox* rippleCheck = nullptr;
    QPushButton* removeSilencesButton = nullptr;
    std::vector<SilenceRegion> silences;
    // The clip the silences were found in, as it was then: a cut applies to it alone.
    std::optional<Clip> analysedClip;
    // Set while the panel re-selects the visualizer row itself: not a choice of the user.
    bool refilling = false;
};
