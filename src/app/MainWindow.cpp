/*
 * Builds the editor's main window, tears it down again, and keeps the panels, the preview and the
 * audio engine in step with the project. The constructor runs the setup steps in a fixed order,
 * because later ones dereference widgets and workers that earlier ones store in member pointers.
 * After that, a change made through the undo stack arrives at onStackChanged, which refreshes
 * whatever shows or plays the project. The colour scopes are fed by a relay instead: a timer asks
 * the preview for its picture, a member holds it, and a later call hands it to the panel. The
 * destructor stops threads and devices before the data they use is destroyed.
 */
#include "app/MainWindow.h"

#include "analysis/AudioAnalyzer.h"
#include "analysis/ObjectTracker.h"
#include "analysis/OpticalFlowGenerator.h"
#include "analysis/ProxyGenerator.h"
#include "analysis/ThumbnailGenerator.h"
#include "analysis/WaveformGenerator.h"
#include "app/GestureInputGate.h"
#include "app/VUMeterWidget.h"
#include "inspector/EffectControlsWidget.h"
#include "panels/AudioToolsWidget.h"
#include "panels/ColorScopesWidget.h"
#include "panels/EffectsLibraryWidget.h"
#include "panels/MediaBinWidget.h"
#include "panels/PresetsLibraryWidget.h"
#include "timeline/TimelineWidget.h"
#include "viewer/VideoWidget.h"
#include "widgets/ProgramIcons.h"
#include "widgets/Translator.h"

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include <SDL.h>

namespace {

// The lookup happens at the moment of the call, so a widget keeps the text it was built with until
// something sets it again.
QString translated(const char* english) {
    return Translator::instance().translate(QString::fromUtf8(english));
}

// The resting border is transparent instead of absent, so the coloured border of the checked state
// takes no extra room and the icon does not shift.
const char* const transportButtonStyle =
    "QToolButton { background: transparent; border: 1px solid transparent; border-radius: 4px; } "
    "QToolButton:hover { background: #333333; } "
    "QToolButton:checked { background: #333333; border: 1px solid #d48806; }";

const char* const recordButtonStyle =
    "QToolButton { background: transparent; border: none; border-radius: 4px; } "
    "QToolButton:hover { background: #333; } "
    "QToolButton:checked { background: #aa3333; border: 1px solid #ff4444; }";

const char* const micComboStyle = "QComboBox { background-color: #2a2a2a; border: 1px solid #444; "
                                  "border-radius: 3px; padding: 2px 5px; color: white; }";

QFrame* makeSeparator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setStyleSheet(QStringLiteral("color: #444;"));
    return line;
}

// Wraps a panel in a dock, which takes ownership of it; placing the dock in an area is left to the
// caller. The title is translated but the object name is not, because QMainWindow finds docks by
// object name when it saves and restores a layout. Changing a name would orphan that dock's entry
// in layouts already stored.
QDockWidget* makeDock(QMainWindow* window, const char* title, const char* objectName, QWidget* content) {
    auto* dock = new QDockWidget(translated(title), window);
    dock->setObjectName(QString::fromUtf8(objectName));
    dock->setAllowedAreas(Qt::AllDockWidgetAreas);
    dock->setWidget(content);
    return dock;
}

} // namespace

MainWindow::MainWindow() : QMainWindow(nullptr) {
    undoStack = new QUndoStack(this);
    // The index moves on push, undo and redo alike, so this one connection covers every edit that
    // goes through the stack.
    connect(undoStack, &QUndoStack::indexChanged, this, &MainWindow::onStackChanged);

    createWorkers();
    setupDockBehaviour();
    setupCentralPreview();
    setupCanvasEditing();
    setupDocks();
    // The transport bar, the zoom slider and the timeline widget come into being here.
    // connectTimeline and the snap setting at the end of the constructor use them and have to stay
    // below.
    setupBottomPanel();
    setupExportButton();
    connectTimeline();
    connectTracking();
    createTimers();
    connectPlaybackEngine();
    setupActions();
    setupMenusAndToolbars();
    loadShortcuts();
    connectDocumentsAndImport();
    connectWorkerResults();
    connectGeneratedMedia();
    connectProjectSettings();
    connectVoiceover();
    gestureGate = new GestureInputGate([this] { return gestureUnderWay(); }, [this] { endGestures(); }, this);
    // An application-wide filter is called before the receiving object sees its event. It is
    // installed only now because its callbacks ask the panels and the timeline whether a drag
    // runs, and those must exist by the first event.
    qApp->installEventFilter(gestureGate);

    resize(1400, 900);
    // The other docks on the left are tabbed with the media bin, so this width applies to the
    // whole group.
    resizeDocks({mediaBinDock}, {705}, Qt::Horizontal);
    // The window is the timer's context object, so the call is dropped if the window is destroyed
    // within the half second.
    QTimer::singleShot(500, this, [this] { applyStartupShot(); });
    audioDecoder.updateTimeline(&model);

    // Taken after the docks are placed and sized, so both values describe the built-in layout. The
    // 0 is a version number: restoreState refuses the data unless it is given the same one.
    defaultWindowState = saveState(0);
    defaultGeometry = saveGeometry();

    // Marking the stack clean does not move its index, so onStackChanged alone would leave an
    // outdated star in the title.
    connect(undoStack, &QUndoStack::cleanChanged, this, &MainWindow::updateWindowTitle);
    updateWindowTitle(undoStack->isClean());

    QSettings settings(QStringLiteral("Velmora"), QStringLiteral("Velmora"));
    timelineWidget->snapByDefault = settings.value(QStringLiteral("Settings/SnapByDefault"), true).toBool();
}

MainWindow::~MainWindow() {
    // It asks the panels, which go before it while the window is torn down.
    delete gestureGate;
    // The tracker reads the project's media on its own thread.
    stopTracker();
    for (QTimer* timer : {renderTimer, autoSaveTimer, debugTimer, scopesTimer, accurateSeekTimer}) {
        if (timer)
            timer->stop();
    }
    // SDL's capture thread writes through this window until the device is closed.
    closeCaptureDevice();
    // This has to follow the closing of the device, since the capture callback uses the same file.
    // The window is going away, so the reason for a failure is not shown to anyone.
    QString ignored;
    finishTakeFile(ignored);
    // Each decoder joins its decode thread; they go before the frame cache
    // and the model they feed from are destroyed with the members.
    activeDecoders.clear();
    // The mixing and clock threads stop here, before the project goes.
    audioDecoder.cleanup();
    // The stack clears itself when the base window deletes it, after this
    // object's slots and the model are gone: nothing may react to that.
    undoStack->disconnect();
}

// Each worker is a child of the window, so Qt deletes it only with the base class, after the
// destructor body has run and the members, the model among them, are gone. A worker whose thread
// reads the project must therefore be stopped in the destructor, as the tracker is.
void MainWindow::createWorkers() {
    thumbnailGenerator = new ThumbnailGenerator(this);
    waveformGenerator = new WaveformGenerator(this);
    audioAnalyzer = new AudioAnalyzer(this);
    proxyGenerator = new ProxyGenerator(this);
    opticalFlowGenerator = new OpticalFlowGenerator(this);
    objectTracker = new ObjectTracker(this);
    // The signal's argument is ignored: the same notice serves any failure, and the question in it
    // is only a hint at one possible cause.
    connect(opticalFlowGenerator, &OpticalFlowGenerator::opticalFlowFailed, this, [this](int) {
        statusBar()->showMessage(translated("Optical Flow Generation Failed. Is FFmpeg installed?"), 5000);
    });
}

void MainWindow::setupDockBehaviour() {
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks |
                   QMainWindow::AllowTabbedDocks | QMainWindow::GroupedDragging);
    setTabPosition(Qt::AllDockWidgetAreas, QTabWidget::North);
    // Both lower corners go to the bottom area, so the timeline dock spans the full width of the
    // window and the side docks end above it.
    setCorner(Qt::BottomLeftCorner, Qt::BottomDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::BottomDockWidgetArea);
}

void MainWindow::setupCentralPreview() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QLabel(translated("Preview Monitor"), central);
    header->setObjectName(QStringLiteral("previewHeader"));
    layout->addWidget(header);

    videoWidget = new VideoWidget(central);
    videoWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(videoWidget);

    // This routes the preview's events through the window's eventFilter first, which is how the
    // on-canvas gestures get the mouse before the widget does.
    videoWidget->installEventFilter(this);
    connect(videoWidget, &VideoWidget::shaderFailed, this, &MainWindow::onShaderFailed);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHorizontalStretch(6);
    central->setSizePolicy(policy);
    setCentralWidget(central);
}

void MainWindow::setupDocks() {
    mediaBin = new MediaBinWidget(this);
    mediaBin->setModel(&model);
    effectsLibrary = new EffectsLibraryWidget(this);
    presetsLibrary = new PresetsLibraryWidget(this);
    effectControls = new EffectControlsWidget(this);
    effectControls->setModel(&model, undoStack);
    connect(effectControls, &EffectControlsWidget::clipUpdated, this, &MainWindow::refreshPreviewAtPlayhead);
    // The plug-in state goes straight to the running audio engine; this handler writes nothing to
    // the project.
    connect(effectControls, &EffectControlsWidget::liveVstStateChanged, this,
            [this](int clipId, int pluginIndex, const QByteArray& state) {
                audioDecoder.updateLiveVSTState(clipId, pluginIndex, state);
            });
    connect(effectControls, &EffectControlsWidget::vstParamTweaked, this, &MainWindow::storeLiveVstParam);
    connect(effectControls, &EffectControlsWidget::mediaPropertiesChanged, this, [this](int mediaId) {
        mediaBin->refresh();
        reloadMediaDecoders(mediaId);
        // A re-edited title is no undo step, yet the project changed.
        markDocumentModified();
    });

    audioTools = new AudioToolsWidget(this);
    audioTools->setModel(&model, undoStack);
    connect(audioTools, &AudioToolsWidget::editCompleted, this, &MainWindow::refreshPreviewAtPlayhead);
    connect(audioTools, &AudioToolsWidget::selectionChanged, this, &MainWindow::onTimelineSelectionChanged);
    connect(audioTools, &AudioToolsWidget::vstPluginLoaded, effectControls, &EffectControlsWidget::openVstUI);
    connect(audioTools, &AudioToolsWidget::autoSubtitleRequested, this, &MainWindow::onAutoSubtitleRequested);
    // Inside a scroll area the tools can be taller than their dock without forcing a minimum
    // height on the window. Making the widget resizable lets it still fill the available width.
    auto* audioToolsScroll = new QScrollArea(this);
    audioToolsScroll->setFrameShape(QFrame::NoFrame);
    audioToolsScroll->setWidgetResizable(true);
    audioToolsScroll->setWidget(audioTools);

    colorScopes = new ColorScopesWidget(this);

    mediaBinDock = makeDock(this, "Media Bin", "MediaBinDock", mediaBin);
    effectsLibraryDock = makeDock(this, "Effects Library", "EffectsLibraryDock", effectsLibrary);
    presetsLibraryDock = makeDock(this, "Titles and Presets", "PresetsLibraryDock", presetsLibrary);
    effectControlsDock = makeDock(this, "Effect Controls", "EffectControlsDock", effectControls);
    audioToolsDock = makeDock(this, "Audio Tools", "AudioToolsDock", audioToolsScroll);
    colorScopesDock = makeDock(this, "Color Scopes", "ColorScopesDock", colorScopes);

    const QList<QDockWidget*> leftChain{mediaBinDock, effectControlsDock, effectsLibraryDock,
                                        presetsLibraryDock, audioToolsDock};
    QSizePolicy leftPolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    leftPolicy.setHorizontalStretch(4);
    for (QDockWidget* dock : leftChain) {
        addDockWidget(Qt::LeftDockWidgetArea, dock);
        dock->setSizePolicy(leftPolicy);
    }
    // Each dock is tabbed onto the one before it, so the five docks need four calls, for the pairs
    // 0-1, 1-2, 2-3 and 3-4, and end up as one group in list order.
    for (int i = 0; i + 1 < leftChain.size(); ++i)
        tabifyDockWidget(leftChain[i], leftChain[i + 1]);
    // Tabbing puts the later dock on top, so the first one has to be brought to the front again.
    mediaBinDock->raise();

    addDockWidget(Qt::RightDockWidgetArea, colorScopesDock);
}

// Expects the tool tip in English and translates it here, so a caller must not translate it first.
// The button starts as a child of the window and moves to the bar when it is added to the bar's
// layout.
QToolButton* MainWindow::makeTransportButton(const QString& iconName, const QString& toolTip) {
    auto* button = new QToolButton(this);
    button->setIcon(ProgramIcons::icon(iconName));
    button->setIconSize(QSize(20, 20));
    button->setFixedSize(32, 32);
    button->setToolTip(Translator::instance().translate(toolTip));
    button->setStyleSheet(QString::fromUtf8(transportButtonStyle));
    return button;
}

QStringList MainWindow::audioCaptureDeviceNames() {
    // The audio engine normally has SDL audio running already; start it here
    // only for the listing when it has not.
    const bool startedHere = SDL_WasInit(SDL_INIT_AUDIO) == 0;
    if (startedHere && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return {};
    QStringList names;
    // The argument 1 selects capture devices rather than outputs. SDL returns -1 when it cannot
    // list them; the loop then does not run and the result is empty.
    const int count = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < count; ++i) {
        // A device without a name is left out, so a position in the result need not equal SDL's
        // device index.
        if (const char* name = SDL_GetAudioDeviceName(i, 1))
            names << QString::fromUtf8(name);
    }
    // Only the start made above is taken back, otherwise audio that was already running would lose
    // its subsystem. The names were copied into QStrings by then and do not depend on SDL any
    // more.
    if (startedHere)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return names;
}

QWidget* MainWindow::buildTransportBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("transportBar"));
    bar->setFixedHeight(45);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(15, 0, 15, 0);
    layout->setSpacing(10);

    timeLabel = new QLabel(QStringLiteral("00:00.00"), bar);
    timeLabel->setObjectName(QStringLiteral("timeLabel"));
    fitTimeLabel(timeLabel->text());
    layout->addWidget(timeLabel);
    layout->addSpacing(10);

    rippleButton = makeTransportButton(QStringLiteral("ripple"), QStringLiteral("Toggle Ripple Edit"));
    snapButton = makeTransportButton(QStringLiteral("magnet"), QStringLiteral("Toggle Snapping"));
    followButton = makeTransportButton(QStringLiteral("follow"), QStringLiteral("Auto-Scroll Timeline"));
    // The buttons are checked before their handlers are connected. setupBottomPanel builds this
    // bar before the timeline, so timelineWidget is still null here and a toggle signal would make
    // the handlers dereference it. The lambdas read the member only when they run, so connecting
    // them early is fine.
    for (QToolButton* toggle : {rippleButton, snapButton, followButton}) {
        toggle->setCheckable(true);
        toggle->setChecked(true);
        layout->addWidget(toggle);
    }
    // The button's own toggle is overwritten there, so button, action and timeline agree.
    connect(rippleButton, &QToolButton::clicked, this, &MainWindow::toggleRippleEdit);
    connect(snapButton, &QToolButton::toggled, this, [this](bool on) { timelineWidget->snapByDefault = on; });
    connect(followButton, &QToolButton::toggled, this,
            [this](bool on) { timelineWidget->followPlayhead = on; });
    layout->addWidget(makeSeparator(bar));

    flipHButton = makeTransportButton(QStringLiteral("flip_h"), QStringLiteral("Flip Horizontal"));
    flipVButton = makeTransportButton(QStringLiteral("flip_v"), QStringLiteral("Flip Vertical"));
    textButton = makeTransportButton(QStringLiteral("text"), QStringLiteral("Add Text Generator"));
    snapshotButton = makeTransportButton(QStringLiteral("camera"), QStringLiteral("Take Snapshot"));
    for (QToolButton* button : {flipHButton, flipVButton, textButton, snapshotButton})
        layout->addWidget(button);
    layout->addWidget(makeSeparator(bar));

    micCombo = new QComboBox(bar);
    micCombo->setToolTip(translated("Microphone Input"));
    micCombo->setStyleSheet(QString::fromUtf8(micComboStyle));
    micCombo->addItems(audioCaptureDeviceNames());
    layout->addWidget(micCombo);

    recordButton = makeTransportButton(QStringLiteral("mic"), QStringLiteral("Record Voiceover"));
    recordButton->setCheckable(true);
    recordButton->setStyleSheet(QString::fromUtf8(recordButtonStyle));
    layout->addWidget(recordButton);
    // This stretch and the one after the Play button share the free width, which keeps the meter
    // and Play between the recording controls on the left and the zoom on the right.
    layout->addStretch();

    vuMeter = new VUMeterWidget(bar);
    layout->addWidget(vuMeter);
    layout->addSpacing(10);

    playButton = new QPushButton(translated("Play"), bar);
    playButton->setObjectName(QStringLiteral("playButton"));
    playButton->setFixedSize(90, 30);
    layout->addWidget(playButton);
    layout->addStretch();

    auto* zoomIcon = new QLabel(bar);
    zoomIcon->setPixmap(ProgramIcons::icon(QStringLiteral("zoom")).pixmap(20, 20));
    layout->addWidget(zoomIcon);

    zoomSlider = new QSlider(Qt::Horizontal, bar);
    zoomSlider->setRange(1, 200);
    zoomSlider->setValue(125);
    zoomSlider->setFixedWidth(150);
    // Connected after the value is set: the timeline keeps its own zoom
    // until the start-up shot applies the slider.
    connect(zoomSlider, &QSlider::valueChanged, this, &MainWindow::onZoomChanged);
    layout->addWidget(zoomSlider);
    return bar;
}

void MainWindow::setupBottomPanel() {
    auto* bottomPanel = new QWidget(this);
    bottomPanel->setObjectName(QStringLiteral("bottomPanel"));
    auto* layout = new QVBoxLayout(bottomPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The bar comes first, and its handlers reach the timeline through the member that the next
    // line fills.
    transportBar = buildTransportBar();
    timelineWidget = new TimelineWidget(bottomPanel);
    timelineWidget->setModel(&model);
    timelineWidget->setUndoStack(undoStack);
    timelineScrollBar = new QScrollBar(Qt::Horizontal, bottomPanel);

    layout->addWidget(transportBar);
    layout->addWidget(timelineWidget);
    layout->addWidget(timelineScrollBar);

    connect(timelineWidget, &TimelineWidget::scrollSync, this, &MainWindow::syncScrollBar);
    connect(timelineScrollBar, &QScrollBar::valueChanged, timelineWidget,
            &TimelineWidget::setHorizontalScroll);

    timelineDock = makeDock(this, "Timeline", "TimelineDock", bottomPanel);
    addDockWidget(Qt::BottomDockWidgetArea, timelineDock);
}

void MainWindow::connectTimeline() {
    // Zoom is tied both ways, since the slider sends its value back through onZoomChanged. The
    // circle ends because a slider signals only when its value really changes. Values outside 1 to
    // 200 are clamped: if 250 arrives while the slider stands at 125, it moves to 200 and sends
    // 200 back to the timeline.
    connect(timelineWidget, &TimelineWidget::zoomChanged, zoomSlider, &QSlider::setValue);
    connect(timelineWidget, &TimelineWidget::editCompleted, this, &MainWindow::refreshAllThumbnails);
    connect(timelineWidget, &TimelineWidget::presetSaved, presetsLibrary, &PresetsLibraryWidget::refresh);
}

// The timer is returned stopped; it belongs to the window, and the caller connects and starts it.
QTimer* MainWindow::makeTimer(int intervalMs, bool singleShot) {
    auto* timer = new QTimer(this);
    timer->setInterval(intervalMs);
    timer->setSingleShot(singleShot);
    return timer;
}

void MainWindow::createTimers() {
    // An interval of 16 ms allows at most about 62 ticks a second (1000 / 16 = 62.5).
    renderTimer = makeTimer(16, false);
    autoSaveTimer = makeTimer(30000, false);
    debugTimer = makeTimer(1000, false);
    // The two single-shot timers are missing from the start list below on purpose of their kind:
    // they wait until something starts them, and starting one that is already waiting begins its
    // interval anew.
    accurateSeekTimer = makeTimer(200, true);
    idleCacheTimer = makeTimer(500, true);
    scopesTimer = makeTimer(50, false);
    connect(scopesTimer, &QTimer::timeout, this, &MainWindow::feedScopes);
    // The scopes take the picture on the next render tick, so that they
    // repaint in the flush of the window that tick makes anyway.
    connect(videoWidget, &VideoWidget::canvasCaptured, this,
            [this](const QImage& canvas) { capturedCanvas = canvas; });
    // A timeout is delivered only by an event loop, so starting the timers here does not run their
    // handlers in the middle of the constructor.
    for (QTimer* timer : {renderTimer, autoSaveTimer, debugTimer, scopesTimer})
        timer->start();
}

// Hands a captured picture over once. The member is emptied at the end, so further calls return at
// once until the preview delivers a new one.
void MainWindow::showCapturedCanvas() {
    if (capturedCanvas.isNull())
        return;
    if (colorScopesDock->isVisible())
        colorScopes->processImage(capturedCanvas);
    else
        scopesDirty = true; // asked for before the dock hid: it comes again when shown
    capturedCanvas = QImage();
}

// Wakes every 50 ms but asks for a picture only when one is due. The exchange reads and clears the
// flag in a single step, so a mark set by another thread at the same moment is not lost; it is
// either taken now or found on the next tick. The picture itself arrives later through
// canvasCaptured.
void MainWindow::feedScopes() {
    // The flag is only taken while the dock shows, so a frame rendered while
    // it was hidden reaches the scopes as soon as it is shown again.
    if (!colorScopesDock->isVisible() || !scopesDirty.exchange(false))
        return;
    // While playing, the paint of the next picture brings the picture along
    // instead of an extra render of the preview.
    videoWidget->requestCanvasCapture(!isPlaying);
}

void MainWindow::applyStartupShot() {
    // The zoom is passed on directly, because setting the slider to the value it already holds
    // would signal nothing and the timeline would not hear of it.
    timelineWidget->setZoom(zoomSlider->value());
    effectsLibrary->startGenerator();
}

void MainWindow::syncScrollBar(int value, int maximum, int pageStep) {
    // Without the blocker the bar would scroll the timeline in return, and not only to the final
    // value. With the bar at 900, a new maximum of 400 and a new value of 100, setRange first
    // clamps the bar to 400, which would send the timeline there before setValue arrives at 100.
    const QSignalBlocker blocker(timelineScrollBar);
    timelineScrollBar->setRange(0, maximum);
    timelineScrollBar->setPageStep(pageStep);
    timelineScrollBar->setValue(value);
}

// The preview reports each version of a broken file once; the picture is
// drawn without that pass meanwhile.
void MainWindow::onShaderFailed(const QString& path, const QString& message) {
    // The two-argument form of arg fills both places in one pass, so a "%2" that happens to occur
    // in the file name is kept as text instead of being replaced by the message.
    statusBar()->showMessage(
        Translator::tr("Shader effect \"%1\" skipped: %2").arg(QFileInfo(path).fileName(), message), 10000);
}

// Seeks to the position the playhead already has, so an edit shows in the preview without the
// playhead moving.
void MainWindow::refreshPreviewAtPlayhead() {
    videoWidget->update();
    onSeek(playheadTime, false);
}

// A parameter moved in a plug-in's own editor: always heard, and stored in
// the project only as an existing lane or while automation is recorded.
void MainWindow::storeLiveVstParam(int clipId, int pluginIndex, unsigned paramId, float value) {
    audioDecoder.updateLiveVSTParam(clipId, pluginIndex, paramId, value);
    Clip* clip = model.findClip(clipId);
    // The plug-in is addressed by its position in the clip's effect list. The clip may be gone or
    // the list shorter by the time the editor reports, so both are checked before the index is
    // used.
    if (!clip || pluginIndex < 0 || pluginIndex >= int(clip->effects.size()))
        return;
    ClipEffect& effect = clip->effects[pluginIndex];
    const QString name = effectControls->getVstParamName(effect.vst3Path, paramId);
    if (name.isEmpty())
        return;
    // Identifier and name together form the key, so parameter 12 named Gain is stored as
    // VST_12_Gain. Without a name no key can be built, hence the return above.
    const QString key = QStringLiteral("VST_%1_%2").arg(paramId).arg(name);
    // Keys are stored relative to the start of the clip, so they move along with it. With the
    // playhead at 12.5 and a clip starting at 10, the key lands at 2.5.
    const double t = playheadTime - clip->start;
    const bool recording = effectControls->isRecordingAutomation(clipId, pluginIndex);
    auto lane = effect.customParams.find(key);
    if (lane == effect.customParams.end()) {
        if (!recording)
            return;
        lane = effect.customParams.insert(key, AnimatableProperty());
        lane->keyframed = true;
        lane->keys.insert(t, value);
        // A lane was added, so the inspector has to rebuild its contents; the other branches
        // change only values within a lane it already has.
        effectControls->refresh();
    } else if (recording || lane->keyframed) {
        // Recording turns a constant lane into a keyframed one; for a lane that is keyframed
        // already this changes nothing.
        lane->keyframed = true;
        lane->keys.insert(t, value);
    } else {
        // A constant lane outside recording has no keys to add to, so the one value that holds for
        // the whole clip is replaced.
        lane->base = value;
    }
    effectControls->updatePlayheadTime(playheadTime);
}

void MainWindow::onZoomChanged(int value) {
    timelineWidget->setZoom(value);
}

// An undo step can touch anything in the project, so nothing is compared and everything that shows
// or plays it is refreshed. Changes that bypass the stack do not come through here; their handlers
// must refresh what they affect, as the one for mediaPropertiesChanged does.
void MainWindow::onStackChanged() {
    redrawNeeded = true;
    timelineWidget->setDuration(model.duration);
    timelineWidget->update();
    refreshAllThumbnails();
    if (effectControls)
        effectControls->refresh();
    refreshPreviewAtPlayhead();
    audioDecoder.updateTimeline(&model);
    updateWindowTitle(undoStack->isClean());
}

// The argument is ignored and the state read from the stack itself, so the result is the same
// whichever signal or direct call leads here.
void MainWindow::updateWindowTitle(bool) {
    const bool untitled = currentProjectPath.isEmpty();
    QString title = QStringLiteral("Velmora - ");
    title += untitled ? QStringLiteral("Untitled Project") : QFileInfo(currentProjectPath).fileName();
    const bool holdsSomething = !model.clips.isEmpty() || !model.media.isEmpty();
    // A project with a file gets the star only while the stack is not clean. An untitled one also
    // gets it as soon as it holds a clip or media, even with a clean stack, because that content
    // is in no project file yet. A new, empty project shows no star.
    if (!undoStack->isClean() || (untitled && holdsSomething))
        title += QLatin1Char('*');
    setWindowTitle(title);
}
