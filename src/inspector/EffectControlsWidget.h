#pragma once

#include "inspector/EffectUIElements.h"
#include "inspector/MaskUIElements.h"
#include "model/Clip.h"
#include "model/TransformState.h"
#include "playback/VSTHost.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class KeyframeTimelineWidget;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSplitter;
class QToolButton;
class QUndoCommand;
class QUndoStack;
class QVBoxLayout;
class ScrubbingSpinBox;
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
    Clip* getTargetClip() const;

    // The name of a VST3 parameter from the parameter lists listed so far
    // (by plug-in path); empty when that list or that id is unknown. Never
    // loads a plug-in.
    QString getVstParamName(const QString& vst3Path, unsigned paramId) const;
    // Whether the target clip's plug-in row at that index records
    // automation.
    bool isRecordingAutomation(int clipId, int pluginIndex) const;
    // The playhead moved: values follow it, rows are not rebuilt.
    void updatePlayheadTime(double time);
    void setTrackingProgress(int percent);
    // A number field or keys on the lanes are being dragged.
    bool gestureInProgress() const;
    // Ends that drag as its release at the last pointer position would.
    void endGesture();

    // The keyframe rule: writes v into `after` at clip-local t when it
    // differs from what `before` shows there. Returns whether it wrote.
    static bool applyKeyframeValue(double t, const AnimatableProperty& before, AnimatableProperty& after,
                                   double v);
    // Keyframing on (one key at t with the current value) or off (keys
    // dropped, the base stays).
    static void setPropertyKeyframed(bool on, double t, AnimatableProperty& property);

    KeyframeTimelineWidget* keyframeTimeline = nullptr;

    // Automatable parameters per VST3 plug-in path, filled when a plug-in's
    // parameters are listed.
    QMap<QString, std::vector<VSTHost::VSTPluginParam>> vstParamCache;

signals:
    void clipUpdated();
    void seekRequested(double globalTime, bool fastSeek);
    void maskSelected(int maskIndex);
    void startTrackingRequested(int clipId, bool trackPos, bool trackRot, bool trackScale);
    void mediaPropertiesChanged(int mediaId);
    void manualTrackToggled(bool enabled);
    void liveVstStateChanged(int clipId, int pluginIndex, QByteArray state);
    void vstParamTweaked(int clipId, int pluginIdx, unsigned paramId, float value);

public slots:
    void setTargetClip(int clipId);
    // Reloads the panel from the model after the project changed.
    void refresh();
    void retranslateUI();
    void setManualTrackMode(bool enabled);
    // Opens the editor window of a clip's VST3 plug-in.
    void openVstUI(int clipId, int pluginIdx);

private slots:
    void onValueChanged();
    void onScrubStarted();
    void onScrubEnded();
    void onTimelineKeyframesModified(Clip before, Clip after);
    void onUniformScaleToggled(bool checked);
    void onAutoScaleFill();
    void onClearAutoScale();
    void onAddRectMask();
    void onAddEllipseMask();
    void onAddChromaKey();
    void onAddCustomShader();
    void onAddNativeVideoPlugin();
    void notifyMaskSelection();
    void onTrackBtnClicked();
    void onShowTrackingBoxToggled(bool on);
    void onTrackingActionChanged(int index);
    void onManualTrackingToggled(bool on);
    void onEditTextClicked();

private:
    // One edited value: where it lives in a clip and the value the field
    // asks for. An edit carries the field the user changed and, with
    // constrained proportions, its partner.
    struct FieldTarget {
        FieldTarget(std::function<AnimatableProperty*(Clip&)> where, double edited)
            : property(std::move(where)), value(edited) {}
        std::function<AnimatableProperty*(Clip&)> property;
        double value = 0.0;
        // A shader parameter the clip may not store yet: stores a fresh
        // entry in the clip and returns it (null where it cannot). Until
        // then the field showed `unsetValue`.
        std::function<AnimatableProperty*(Clip&)> store;
        double unsetValue = 0.0;
    };
    struct FieldEdit {
        bool transform = false;
        std::vector<FieldTarget> targets;
        // The warp style list of effect row `effectIndex`, when that was changed.
        int effectIndex = -1;
        int warpStyle = -1;
        bool empty() const { return targets.empty() && warpStyle < 0; }
    };
    // The result of an edit over the edited clips.
    struct EditResult {
        QList<TransformState> beforeStates, afterStates;
        QList<std::pair<Clip, Clip>> clipImages;
        bool changed() const { return !afterStates.isEmpty() || !clipImages.isEmpty(); }
    };

    ScrubbingSpinBox* makeTransformBox(ScrubbingSpinBox*& field, double minimum, double maximum,
                                       double singleStep, double value, const QString& suffix);
    QWidget* makeKeyedTransformRow(QToolButton*& button, QWidget* widget);
    // A checkable "⏱" keyframe button of a row, 22 px square.
    QToolButton* makeKeyButton();
    void buildTransformRows(QVBoxLayout* layout);
    // The tracking options' edits: the target changed by `change`, one undo step.
    void commitTrackingEdit(const std::function<void(Clip&)>& change);
    static constexpr const char* kStartTrackingText = "Start Object Tracking";
    static constexpr const char* kAwaitingLineText = "Draw a line on the object...";
    void buildTrackingGroup(QVBoxLayout* layout);
    void buildMaskAndEffectSections(QVBoxLayout* layout);

    void rebuildMaskUI();
    ScrubbingSpinBox* makeMaskValueBox(double minimum, double maximum, double singleStep);
    MaskUIElements buildMaskRow(int maskIndex);
    void connectMaskRow(const MaskUIElements& row, int maskIndex);
    void onMaskTypeChanged(int maskIndex, int index);
    void onMaskInvertedToggled(int maskIndex, bool on);
    void onMaskConstrainToggled(int maskIndex, bool on);
    void onMaskRemoveClicked(int maskIndex);
    void onMaskKeyframeToggled(int maskIndex, QToolButton* button, bool on);
    void addMask(int type);
    // Pushes the target with mask `maskIndex` changed by `change` as one
    // undo step. False, with nothing pushed, when there is no such mask or
    // the change changes nothing.
    bool pushMaskChange(int maskIndex, const std::function<void(Clip&)>& change);
    // After a pushed row change: the viewer's mask selection, the reload.
    void showMaskChange(int selectedMask);
    void rebuildEffectUI();
    bool effectRowsMatch(const Clip& clip) const;

    // Effect and transition rows.
    enum class TransitionSide { In, Out };
    // What a transition row shows, so that the refresh sees when the clip's
    // transition is no longer the one shown.
    struct TransitionRow {
        int type = 0;
        QString shaderPath;
        ScrubbingSpinBox* durationBox = nullptr;
    };
    // The values of effect i that one keyframe button governs, in order.
    using EffectValues = std::function<std::vector<AnimatableProperty*>(ClipEffect&)>;
    ScrubbingSpinBox* makeValueBox(double minimum, double maximum, double singleStep, int decimals);
    QWidget* makeKeyedRow(QToolButton* button, QWidget* widget);
    QWidget* makeCornerPair(ScrubbingSpinBox* x, ScrubbingSpinBox* y);
    void addTransitionRow(const ClipTransition& transition, const QString& label, TransitionSide side);
    EffectUIElements addEffectRow(const ClipEffect& effect, int effectIndex);
    void addBuiltinEffectRows(QFormLayout* form, EffectUIElements& row, int effectIndex, const ClipEffect& effect);
    void addShaderParamRows(QFormLayout* form, EffectUIElements& row, int effectIndex, const ClipEffect& effect);
    void addParamRow(QFormLayout* form, EffectUIElements& row, int effectIndex, const QString& name,
                     double minimum, double maximum, double defaultValue);
    void ensureParam(int effectIndex, const QString& name, double value);
    void addImageParamRow(QFormLayout* form, EffectUIElements& row, int effectIndex, const QString& name);
    // The keyframe button of the custom parameter `key`, checked as given.
    QToolButton* makeParamKeyButton(int effectIndex, const QString& key, bool keyed);
    void addVstRows(QFormLayout* form, EffectUIElements& row, int effectIndex, const ClipEffect& effect);
    void addNativeParamRows(QFormLayout* form, EffectUIElements& row, int effectIndex, const ClipEffect& effect);
    void onAutomateParameter(int effectIndex, const QString& vst3Path, QComboBox* combo);
    // Appends the effect to the target as one undo step.
    void appendEffect(const ClipEffect& effect);
    QToolButton* makeEffectKeyButton(int effectIndex, EffectValues values);
    bool transitionRowsMatch(const Clip& clip) const;
    bool shaderRowsMatch(const Clip& clip) const;
    void loadTransitionDurations(const Clip& clip);
    // The target when it still has effect effectIndex; else null.
    const Clip* effectTarget(int effectIndex) const;
    void pushClipChange(const Clip& before, const Clip& after);
    void onTransitionRemoved(TransitionSide side);
    void onTransitionDurationChanged(TransitionSide side, double seconds);
    void onEffectEnabledToggled(int effectIndex, bool on);
    void onEffectRemoved(int effectIndex);
    void onEffectKeyframesToggled(int effectIndex, bool on, const EffectValues& values);
    void onChromaKeyColorClicked(int effectIndex);
    void onWarpStyleChanged(int effectIndex, int style);
    void onShaderColorClicked(int effectIndex, const QStringList& names);
    void onImageParamChanged(int effectIndex, const QString& name, int mediaId);
    void loadValuesAt(const Clip& clip, double t, bool followingPlayhead);
    void loadSwatches(const Clip& clip, double t);
    void onTransformKeyframeToggled(QToolButton* button, bool on);

    // Edits.
    void applyConstrainCoupling(QObject* sender);
    FieldEdit fieldEditFor(QObject* field) const;
    std::vector<int> editedClipIndices() const;
    bool applyEdit(const FieldEdit& edit, const Clip& beforeImage, double t, EditResult& result) const;
    void commitEdit(const EditResult& result);

    TimelineModel* model = nullptr;
    QUndoStack* undoStack = nullptr;
    int targetClipId = -1;
    double playheadTime = 0.0;
    bool isScrubbing = false;
    std::vector<TransformState> scrubStartStates;
    std::vector<Clip> scrubStartClips;
    // The field being dragged; its property is what the drag commits.
    QObject* scrubField = nullptr;

    QLabel* placeholderLabel = nullptr;
    QPushButton* editTextButton = nullptr;
    QSplitter* splitter = nullptr;
    QWidget* propertiesWidget = nullptr;
    QVBoxLayout* propertiesLayout = nullptr;
    QCheckBox* constrainCheck = nullptr;
    QPushButton* autoFillButton = nullptr;
    QPushButton* clearAutoFillButton = nullptr;
    QToolButton* posKeyButton = nullptr;
    QToolButton* scaleKeyButton = nullptr;
    QToolButton* rotKeyButton = nullptr;
    QToolButton* opacityKeyButton = nullptr;
    ScrubbingSpinBox* posXBox = nullptr;
    ScrubbingSpinBox* posYBox = nullptr;
    ScrubbingSpinBox* scaleXBox = nullptr;
    ScrubbingSpinBox* scaleYBox = nullptr;
    ScrubbingSpinBox* rotBox = nullptr;
    ScrubbingSpinBox* opacityBox = nullptr;
    QGroupBox* trackingGroup = nullptr;
    QCheckBox* trackPosCheck = nullptr;
    QCheckBox* trackRotCheck = nullptr;
    QCheckBox* trackScaleCheck = nullptr;
    QCheckBox* showTrackingBoxCheck = nullptr;
    QPushButton* startTrackingButton = nullptr;
    QPushButton* manualTrackButton = nullptr;
    QProgressBar* trackingProgress = nullptr;
    QComboBox* trackingActionCombo = nullptr;
    QVBoxLayout* masksLayout = nullptr;
    std::vector<MaskUIElements> maskRows;
    QVBoxLayout* effectsLayout = nullptr;
    std::vector<EffectUIElements> effectRows;
    // The clip the effect section was built for, and its transition rows.
    int effectRowsClipId = -1;
    TransitionRow inTransitionRow;
    TransitionRow outTransitionRow;
};
