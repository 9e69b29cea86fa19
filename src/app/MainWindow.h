#pragma once

#include "model/Clip.h"
#include "model/ClipboardClip.h"
#include "model/TimelineModel.h"
#include "playback/AudioDecoder.h"
#include "playback/FrameCache.h"
#include "playback/PlaybackMemory.h"
#include "playback/PlaybackState.h"
#include "playback/PlayheadResolver.h"
#include "playback/VideoDecoder.h"
#include "playback/VideoFrame.h"
#include "analysis/TrackedTransform.h"
#include "viewer/CanvasGestures.h"
#include "viewer/CanvasHandles.h"
#include "viewer/ClipLayerEvaluator.h"

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QLineF>
#include <QMainWindow>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class AudioAnalyzer;
class ObjectTracker;
class AudioToolsWidget;
class ColorScopesWidget;
class EffectControlsWidget;
class EffectsLibraryWidget;
class GestureInputGate;
class MediaBinWidget;
class OpticalFlowGenerator;
class PresetsLibraryWidget;
class ProxyGenerator;
class QAction;
class QCloseEvent;
class QComboBox;
class QEvent;
class QMouseEvent;
class QKeyEvent;
class QDockWidget;
class QLabel;
class QMenu;
class QPainter;
class QPushButton;
class QScrollBar;
class QSlider;
class QTimer;
class QToolButton;
class QUndoCommand;
class QUndoStack;
class ThumbnailGenerator;
class TimelineWidget;
class VideoWidget;
class VUMeterWidget;
class WaveformGenerator;

// The editor's one top-level window and its central controller: it owns the
// open project, the undo stack, the playback engines and the background
// workers, builds the preview, the docks and the transport bar, and is the
// only place where panels, workers and engines are connected to each other.
// Its methods live in MainWindow*.cpp files named for their concern.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow();
    ~MainWindow() override;

    // Re-queues the timeline thumbnails that are missing and rebuilds the
    // audio engine's clip list.
    void refreshAllThumbnails();

    // The capture devices SDL lists, in device order; empty when SDL audio
    // cannot start.
    static QStringList audioCaptureDeviceNames();

    // Opens the project stored in the file; failures are shown in message
    // boxes and leave the window usable.
    void loadProjectFromFile(const QString& path);

public slots:
    void updateWindowTitle(bool clean);
    void onZoomChanged(int value);
    void onStackChanged();
    void onExport();

public:
    // Playback engine state (clip-keyed maps are filled by the render tick).
    std::map<int, std::unique_ptr<VideoDecoder>> activeDecoders;
    std::map<int, std::vector<std::unique_ptr<VideoDecoder>>> decoderPool;
    std::map<int, double> seekTargets;
    std::map<int, VideoFramePtr> lastFrames;
    ClipLayerEvaluator::ImageCache shaderImageCache;
    // Constructed before everything that follows: it opens the audio output
    // and starts the mixing thread.
    AudioDecoder audioDecoder;
    FrameCache frameCache{300};

    // Playhead and transport.
    double playheadTime = 0.0;
    PlaybackState playbackState = PlaybackState::Stopped;
    bool isPlaying = false;
    bool scrubMode = false;
    bool waitingForDecoders = false;
    double lastScrubTime = -1.0;
    qint64 lastFastSeekMs = 0;
    double pendingScrubTime = -1.0;
    int scrubThrottleMs = 60;
    double lastRenderedPlayhead = -1.0;

    // On-canvas editing.
    bool transformEditMode = false;
    int editClipId = -1;
    int editMaskIndex = -1; // -1: the clip's own transform
    bool manualTrackMode = false;
    double pivotOffsetX = 0.0;
    double pivotOffsetY = 0.0;
    Clip dragStartClip; // the edited clip as it was when the handle was pressed

    // On-canvas handles and overlays (MainWindowCanvas.cpp). The trailing
    // ints receive the project size from callers; the size is read from the
    // model. Handle codes are CanvasHandles::TransformHandle and
    // CanvasHandles::FallbackHandle.
    QPointF mapToVisualSpace(double x, double y, int, int) const;
    QPointF mapFromVisualSpace(double x, double y, int, int) const;
    bool isClipFullyVisible(const Clip& clip, int, int) const;
    int getTransformHandleAt(QPoint point, const Clip& clip, int, int) const;
    int getMaskTransformHandleAt(QPoint point, const Clip& clip, int maskIndex, int, int) const;
    int getFallbackHandleAt(QPoint point) const;
    void drawTrackerOverlays(QPainter& painter);
    void drawTransformOverlays(QPainter& painter);

    // The gestures that edit on the preview (MainWindowCanvasGestures.cpp):
    // every mouse event of the preview passes here first.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // What the press of a handle drag recorded (angles of the pointer in
    // radians, rotations in degrees, the pivot in project pixels).
    QPoint lastMousePos;
    QPoint dragStartPos;
    double dragStartRotation = 0.0;
    double dragStartScaleX = 1.0;
    double dragStartScaleY = 1.0;
    double dragStartMaskRotation = 0.0;
    QPointF pivotProjectPos;
    double dragStartAngle = 0.0;

    // The project.
    TimelineModel model;

    // Voice-over recording. The flag and the counter are shared with SDL's
    // capture thread; the file only before the device opens and after it closed.
    std::atomic_bool isRecording{false};
    double recordStartTime = 0.0;
    std::uint32_t captureDevice = 0; // SDL audio device id, 0 when none is open
    std::unique_ptr<QFile> recordingFile;
    std::atomic<qint64> recordedBytes{0};
    QString recordingPath;

    // Copied clips, kept across New and Open so that they paste into another project.
    QList<ClipboardClip> clipboard;
    QByteArray defaultWindowState;
    QByteArray defaultGeometry;
    QString currentProjectPath;

    std::atomic_bool redrawNeeded{true};
    std::atomic_bool scopesDirty{false};

    QUndoStack* undoStack = nullptr;
    ThumbnailGenerator* thumbnailGenerator = nullptr;
    WaveformGenerator* waveformGenerator = nullptr;
    AudioAnalyzer* audioAnalyzer = nullptr;
    ProxyGenerator* proxyGenerator = nullptr;
    OpticalFlowGenerator* opticalFlowGenerator = nullptr;

    VideoWidget* videoWidget = nullptr;
    MediaBinWidget* mediaBin = nullptr;
    EffectsLibraryWidget* effectsLibrary = nullptr;
    PresetsLibraryWidget* presetsLibrary = nullptr;
    ColorScopesWidget* colorScopes = nullptr;
    EffectControlsWidget* effectControls = nullptr;
    AudioToolsWidget* audioTools = nullptr;
    TimelineWidget* timelineWidget = nullptr;

    QDockWidget* mediaBinDock = nullptr;
    QDockWidget* effectsLibraryDock = nullptr;
    QDockWidget* presetsLibraryDock = nullptr;
    QDockWidget* effectControlsDock = nullptr;
    QDockWidget* audioToolsDock = nullptr;
    QDockWidget* timelineDock = nullptr;
    QDockWidget* colorScopesDock = nullptr;

    QWidget* transportBar = nullptr;
    QLabel* timeLabel = nullptr;
    QToolButton* rippleButton = nullptr;
    QToolButton* snapButton = nullptr;
    QToolButton* followButton = nullptr;
    QToolButton* flipHButton = nullptr;
    QToolButton* flipVButton = nullptr;
    QToolButton* textButton = nullptr;
    QToolButton* snapshotButton = nullptr;
    QComboBox* micCombo = nullptr;
    QToolButton* recordButton = nullptr;
    VUMeterWidget* vuMeter = nullptr;
    QPushButton* playButton = nullptr;
    QSlider* zoomSlider = nullptr;
    QScrollBar* timelineScrollBar = nullptr;
    QPushButton* exportButton = nullptr;

    QTimer* renderTimer = nullptr;
    QTimer* autoSaveTimer = nullptr;
    QTimer* debugTimer = nullptr;
    QTimer* accurateSeekTimer = nullptr;
    QTimer* idleCacheTimer = nullptr;
    QTimer* scopesTimer = nullptr;

    QMap<QString, QAction*> actions;

    // Render tick, playhead resolution and transport (MainWindowPlayback.cpp).
public slots:
    void renderLoop();
    void onSeek(double time, bool fast);
    void togglePlayPause();
    void onArrowKeyStep(int direction, bool repeat);
    void triggerAccurateSeek();
    void onIdleCacheTriggered();
    void debugLoop();
    void onTrackPropertyChanged();

public:
    void setPlaybackState(PlaybackState state);
    // The first flag of each is unused.
    void resolvePlayheadState(bool, bool force, bool fast);
    void dispatchSeekInternal(double time, bool fast, bool);
    void reloadMediaDecoders(int mediaId);
    void updateTimeLabel();

    qint64 waitStartMs = 0;
    PlayheadResolver::OpenFailures failedOpens;
    // Held by the on-canvas gestures while a handle is dragged on the preview.
    int activeHandle = 0;
    int activeFallbackHandle = 0;
    VideoFramePtr dragHeldFrame;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void connectPlaybackEngine();
    PlayheadResolver playheadResolver();
    bool previewDragUnderWay() const { return activeHandle != 0 || activeFallbackHandle != 0; }
    void advancePlayheadFromAudioClock();
    // Returns whether the preview got a new picture to paint.
    bool composeFrame();
    void feedMeter();
    // The timeline, time label and panels follow the playhead.
    void showPlayheadAround();
    // While playing, the widgets around the preview repaint with its pictures.
    bool playheadDisplaysHeld = false;
    qint64 lastPlayheadDisplayMs = 0;
    // The preview's picture read for the scopes, until the next tick shows it.
    QImage capturedCanvas;
    void showCapturedCanvas();
    void relabelPlayPause(const char* english);
    // Gives the time label the size of the widest text of text's length.
    void fitTimeLabel(const QString& text);
    int reportedUnderruns = 0;
    PlaybackMemory playbackMemory;

private:
    void setupCanvasEditing();
    CanvasHandles::View canvasView() const;
    CanvasHandles::EditState canvasEditState() const;
    double clipTimeAtPlayhead(const Clip& clip) const { return playheadTime - clip.start; }

    bool onPreviewDoubleClick(const QMouseEvent& event);
    bool onPreviewPress(const QMouseEvent& event);
    bool onPreviewMove(const QMouseEvent& event);
    bool onPreviewRelease();
    void setPreviewCursor(const CanvasGestures::Hit& hit);
    CanvasGestures::Scene canvasScene(const Clip& clip) const;
    CanvasGestures::Drag currentDrag() const;
    void keepDrag(const CanvasGestures::Drag& drag);
    void withdrawEmptyClickStep();
    CanvasGestures::Drag::Running dragRunning;
    // The step a click that changed nothing pushed last, while no other
    // press has come since: a double-click takes it back.
    QUndoCommand* emptyClickStep = nullptr;

private:
    void createWorkers();
    void setupExportButton();
    bool refuseExportPath(const QString& path);
    void startExport(const QString& path, const ProjectSettings& format, int bitrate);
    void setupDockBehaviour();
    void setupCentralPreview();
    void setupDocks();
    QWidget* buildTransportBar();
    QToolButton* makeTransportButton(const QString& iconName, const QString& toolTip);
    void setupBottomPanel();
    void connectTimeline();
    void createTimers();
    QTimer* makeTimer(int intervalMs, bool singleShot);
    void feedScopes();
    void applyStartupShot();
    void syncScrollBar(int value, int maximum, int pageStep);
    void refreshPreviewAtPlayhead();
    void onShaderFailed(const QString& path, const QString& message);
    void requestMediaAnalyses();
    void storeLiveVstParam(int clipId, int pluginIndex, unsigned paramId, float value);
    // Object tracking and the inspector's tracking switches (MainWindowTracking.cpp).
public slots:
    void onStartTrackingRequested(int clipId, bool trackPos, bool trackRot, bool trackScale);
    void onTrackingLineSelected(int clipId, QLineF line);
    void onTrackingFinished(int clipId, QPointF initialCenter, QMap<double, TrackedTransform> results);
    void onManualTrackToggled(bool on);
    void onMaskSelected(int maskIndex);

public:
    ObjectTracker* objectTracker = nullptr;
    // The channels the last start request asked for.
    bool trackPosFlag = false;
    bool trackRotFlag = false;
    bool trackScaleFlag = false;
    // |speed| of the clip the running job was set up for.
    double trackingRate = 1.0;

private:
    void connectTracking();
    // Ends the inspector's run with a notice (English; shown translated).
    void endTrackingRun(const QString& english);
    void toggleManualTrack();
    // Leaves an unfinished tracking line; true when one was awaited.
    bool cancelTrackingLine();
    void stopTracker();
    // The project generation the tracking job was started in.
    int trackingGeneration = 0;
    bool trackingJobIsCurrent() const { return trackingGeneration == projectGeneration; }

    // Project documents, media import, worker results, actions and menus
    // (MainWindowDocuments.cpp, MainWindowImport.cpp,
    // MainWindowWorkerResults.cpp, MainWindowActions.cpp).
public:
    // Asks whether to save unsaved work; true when the caller may discard
    // the open project.
    bool promptSaveIfModified();
    // Imports the files in order; returns the ids of the entries made or found.
    QList<int> importFiles(const QStringList& paths);
    // For changes that bypass the undo stack: the title shows "*" and closing asks.
    void markDocumentModified();

    QMenu* fileMenu = nullptr;
    QMenu* editMenu = nullptr;
    QMenu* playbackMenu = nullptr;
    QMenu* windowMenu = nullptr;
    QMenu* languageMenu = nullptr;
    QAction* exitAction = nullptr;
    QAction* saveWorkspaceAction = nullptr;
    QAction* loadWorkspaceAction = nullptr;
    QAction* resetWorkspaceAction = nullptr;

public slots:
    void onNewProject();
    void loadProject();
    // True when the project file was written.
    bool saveProject();
    bool saveProjectAs();
    void autoSave();
    void importMedia();
    void onExternalFilesDroppedOnTimeline(const QStringList& paths, double dropTime, int trackType,
                                          int trackIndex);
    // The folders go with their media, in the same undo step.
    void onDeleteMedia(const QList<int>& mediaIds, const QStringList& folders = {});
    void onClipThumbnailReady(int clipId, const QImage& image, const QString& sourcePath);
    void onBinThumbnailReady(int mediaId, const QImage& image, const QString& sourcePath);
    void onWaveformReady(int mediaId, const std::vector<std::uint8_t>& peaks, const QString& sourcePath);
    void onAnalysisReady(int mediaId, const std::vector<double>& beats, const std::vector<float>& low,
                         const std::vector<float>& mid, const std::vector<float>& high,
                         const std::vector<std::vector<float>>& spectrum, const QString& sourcePath);
    void onProxyReady(int mediaId, const QString& proxyPath, const QString& sourcePath);
    void onOpticalFlowReady(int clipId, const QString& outPath, const QString& sourcePath);
    void onInterpolationChanged(int clipId, int mode);
    void openShortcutDialog();
    void loadShortcuts();
    void retranslateUI();
    void toggleRippleEdit();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setupActions();
    void setupMenusAndToolbars();
    void connectDocumentsAndImport();
    void connectWorkerResults();
    QAction* makeAction(const QString& id, const QString& text, const QString& shortcut, bool checkable);
    void connectActionHandlers();
    QMenu* addMenuOf(const char* title, const QStringList& ids);
    QList<QDockWidget*> docksInMenuOrder() const;
    void fillWindowMenu();
    void fillLanguageMenu();
    void chooseLanguage(QAction* entry);
    void toggleAutoScroll();
    void stepFrameWhenStopped(int direction);
    void saveWorkspace();
    void loadWorkspace();
    void resetWorkspace();

    void clearWorkerQueues();
    void resetPreviewState();
    void refreshPanelsForNewProject();
    int relinkMissingMedia();
    void queueImportWork(const MediaSource& entry);
    // The entry with that id whose path is still the one a worker read.
    MediaSource* mediaForResult(int mediaId, const QString& sourcePath);
    Clip* clipForResult(int clipId, const QString& sourcePath);

    // Clip edit actions and the clipboard (MainWindowEditing.cpp,
    // MainWindowClipboard.cpp).
public slots:
    void onTimelineSelectionChanged();
    void onClipsDropped();
    void onSelectAll();
    void onDeselectAll();
    void onToggleLink();
    void onUndo();
    void onRedo();
    void onSplit();
    void onDelete();
    void onLiftDelete();
    void onFlipHorizontal();
    void onFlipVertical();
    void onReverseClip();
    void onCopy();
    void onCut();
    void onPaste();

private:
    void connectEditActions();
    void connectClipboardActions();
    // Any drag: on the timeline, the preview's handles, an inspector field or
    // the keyframe lanes. Each records its clips at the press or addresses
    // them by list position, so while one runs edit actions do nothing and
    // results that edit the project wait for its end.
    bool gestureUnderWay() const;
    // Runs the work now, or once no drag runs any more (from the render tick).
    void afterGesture(std::function<void()> work);
    void runWorkHeldForGesture();
    // Ends every running drag as its release at the last pointer position would.
    void endGestures();
    std::vector<std::function<void()>> workHeldForGesture;
    // An autosave due during a drag is held once, however many ticks pass.
    bool autoSaveHeldForGesture = false;
    GestureInputGate* gestureGate = nullptr;
    bool mediaBinHasFocus() const;
    // The inspector's keyframe lanes themselves have the focus.
    bool keyframeLanesHaveFocus() const;
    void stopIfPlaying();
    void deleteTargetsOfSelection(bool ripple);
    void pushFlip(bool horizontal);
    void pasteClips();
    void pastePicture();

    // Generated media, project settings and voice-over recording
    // (MainWindowGeneratedMedia.cpp, MainWindowProjectSettings.cpp,
    // MainWindowVoiceover.cpp).
public slots:
    void onCreateSolidColor(QColor color);
    void onCreateTransparent();
    void onAddText();
    void onSnapshot();
    void onMediaDoubleClicked(int mediaId);
    void onProjectSettings();
    void onToggleRecord();

public:
    // SDL's capture callback; the user data is the window.
    static void audioCaptureCallback(void* userdata, std::uint8_t* stream, int len);

private:
    void connectGeneratedMedia();
    void connectProjectSettings();
    void connectVoiceover();
    // A new file in the project's folder (the home folder while untitled),
    // named by the prefix, the milliseconds since the epoch and the extension.
    QString fileBesideProject(const QString& prefix, const QString& extension) const;
    // One "Add Clips" step with the clip alone selected (the inspector and the
    // audio tools follow it), on the lowest track of its kind that is free
    // for its span (appended when none is).
    Clip addClipOnFreeTrack(int mediaId, ClipType type, double start, double duration, bool still);
    void placeGeneratedClip(int mediaId, bool still);
    void changeProjectSettings(const ProjectSettings& settings);
    void startRecording();
    void stopRecording();
    void refuseRecording(const QString& message);
    void closeCaptureDevice();
    // Rewrites the header with the final sizes and closes the take; false
    // (with the reason) when the header could not be written.
    bool finishTakeFile(QString& failure);
    void addTakeToProject(double seconds);
    std::atomic_bool takeCannotGrow{false};

    // Automatic subtitles (MainWindowSubtitles.cpp).
public slots:
    // Works on the timeline selection; the clip id is not used.
    void onAutoSubtitleRequested(int clipId);

private:
    // Counts the projects this window has held; a job's result belongs to
    // the generation it was started in.
    int projectGeneration = 0;
    // The open project is about to be replaced or closed: running jobs are
    // cancelled (not waited for) and whatever they still deliver is dropped.
    void stopRunningJobs();
};
