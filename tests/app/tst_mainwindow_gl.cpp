/*
 * Builds a real main window for each test and checks how its parts are wired together: docks,
 * timers, transport bar, title, undo stack, timeline, scopes, preview and status bar. Tests reach
 * into the window's own members, change the model, push undo commands or emit a child widget's
 * signal by hand, then look at what the window passed on to its other parts. The window reads
 * settings, language and audio driver while it is built, so a test that needs other values
 * destroys it, changes them and builds a new one. Several checks rely on no event loop running
 * between cause and comparison; others wait for timers or background work with a time limit.
 */
#include "analysis/OpticalFlowGenerator.h"
#include "analysis/ThumbnailGenerator.h"
#include "app/MainWindow.h"
#include "app/VUMeterWidget.h"
#include "inspector/EffectControlsWidget.h"
#include "model/AddClipsCommand.h"
#include "panels/AudioToolsWidget.h"
#include "panels/ColorScopesWidget.h"
#include "panels/EffectsLibraryWidget.h"
#include "support/OwnLocales.h"
#include "support/TestSupport.h"
#include "timeline/TimelineWidget.h"
#include "viewer/CompositorFixture.h"
#include "widgets/Translator.h"

#include <QtTest>

#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QStatusBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>

#include <memory>

// Qt Test runs each private slot as a test, except init, cleanup and the _data slots. A slot with
// a _data partner runs once per row, and init and cleanup surround every such run, so rows share
// no window.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void docks_data();
    void docks();
    void leftDocksAreOneTabChainWithMediaBinRaised();
    void textsFollowTheLoadedLanguage();
    void timers_data();
    void timers();
    void transportBar_data();
    void transportBar();
    void transportBarOrderAndFixedWidgets();
    void timeChangesLeaveTheWindowLayoutAlone();
    void microphoneListShowsTheCaptureDevice();
    void microphoneListIsEmptyWithoutSdlAudio();
    void zoomSliderAppliesOnlyWithTheStartupShot();
    void timelineZoomMovesTheSlider();
    void windowTitle_data();
    void windowTitle();
    void undoBackToTheSavedStateClearsTheMark();
    void stackChangeGivesTheTimelineTheDuration();
    void stackChangeRebuildsTheAudioMix();
    void scrollBarFollowsTheTimelineAndDrivesIt();
    void snapSettingOffLeavesTheButtonChecked();
    void snapAndFollowButtonsSetTheTimeline();
    void scopesAreFedOnlyWhileTheirDockShows();
    void projectFromAFileOpens();
    void opticalFlowFailureShowsInTheStatusBar();
    void brokenShaderIsToldInTheStatusBar();
    void pluginEditorTweaks_data();
    void pluginEditorTweaks();
    void panelEditsAskForARedraw();
    void timelineEditsRequestMissingClipThumbnails();
    void unreadableProjectFilesAreReported_data();
    void unreadableProjectFilesAreReported();

private:
    // Returns an empty string if the file can't be opened for writing; otherwise the full path
    // inside m_dir.
    QString writeProject(const QString& fileName);
    Clip videoClipOf(int mediaId, int clipId) const;

    // Declared before m_window, so that on destruction the window goes first and the folder with
    // its files afterwards.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MainWindow> m_window;
};

// Locales and settings have to be in place before the window is built, because its constructor
// takes texts and defaults from them. Assigning a new QTemporaryDir also deletes the folder of the
// previous test.
void TestMainWindow::init() {
    TestSupport::useOwnLocalesFolder();
    m_dir = std::make_unique<QTemporaryDir>();
    QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora")).clear();
    m_window = std::make_unique<MainWindow>();
}

// The window goes first, so that nothing it might store while being destroyed survives the
// clearing of the settings.
void TestMainWindow::cleanup() {
    m_window.reset();
    qunsetenv("SDL_AUDIODRIVER");
    // The test without SDL audio leaves an unknown driver name in the environment; the next window
    // needs the dummy driver again.
    qputenv("SDL_AUDIODRIVER", "dummy");
    QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora")).clear();
}

// The clip covers 1.0 s to 4.0 s of the timeline. Durations and clip times expected elsewhere
// follow from these two numbers, so changing them breaks those tests.
Clip TestMainWindow::videoClipOf(int mediaId, int clipId) const {
    Clip clip;
    clip.id = clipId;
    clip.mediaId = mediaId;
    clip.type = ClipType::Video;
    clip.start = 1.0;
    clip.duration = 3.0;
    return clip;
}

// A project with one video medium and one clip of it, written as the model
// writes it.
QString TestMainWindow::writeProject(const QString& fileName) {
    TimelineModel project;
    const int mediaId = project.addMedia(TestSupport::mediaPath(QStringLiteral("code.mp4")), 4.0);
    // Taking the id from nextClipId and advancing it keeps the saved counter beyond the ids in
    // use.
    project.clips.push_back(videoClipOf(mediaId, project.nextClipId++));
    project.finishEdit();
    const QString path = m_dir->filePath(fileName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // The data reaches the disk when the local QFile is destroyed on return, so callers can load
    // the path at once.
    file.write(QJsonDocument(project.toJson()).toJson(QJsonDocument::Indented));
    return path;
}

// Text literals in a row are stored as QString by Qt Test, which matches the QString columns. The
// dock area is cast to int because a row value must have exactly the column's type.
void TestMainWindow::docks_data() {
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("area");
    QTest::newRow("media bin") << "MediaBinDock"
                               << "Media Bin" << int(Qt::LeftDockWidgetArea);
    QTest::newRow("effects") << "EffectsLibraryDock"
                             << "Effects Library" << int(Qt::LeftDockWidgetArea);
    QTest::newRow("presets") << "PresetsLibraryDock"
                             << "Titles and Presets" << int(Qt::LeftDockWidgetArea);
    QTest::newRow("inspector") << "EffectControlsDock"
                               << "Effect Controls" << int(Qt::LeftDockWidgetArea);
    QTest::newRow("audio tools") << "AudioToolsDock"
                                 << "Audio Tools" << int(Qt::LeftDockWidgetArea);
    QTest::newRow("scopes") << "ColorScopesDock"
                            << "Color Scopes" << int(Qt::RightDockWidgetArea);
    QTest::newRow("timeline") << "TimelineDock"
                              << "Timeline" << int(Qt::BottomDockWidgetArea);
}

// The docks are looked up by object name rather than through the window's members, so renaming one
// in the window makes its row fail at the first QVERIFY.
void TestMainWindow::docks() {
    QFETCH(QString, objectName);
    QFETCH(QString, title);
    QFETCH(int, area);
    auto* dock = m_window->findChild<QDockWidget*>(objectName);
    QVERIFY(dock);
    QCOMPARE(dock->windowTitle(), title);
    QCOMPARE(int(m_window->dockWidgetArea(dock)), area);
    QCOMPARE(dock->allowedAreas(), Qt::AllDockWidgetAreas);
    QVERIFY(dock->widget());
}

void TestMainWindow::leftDocksAreOneTabChainWithMediaBinRaised() {
    // The tab bars and the final geometry are looked at only after the window is exposed, when the
    // dock layout has been carried out.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTabBar* leftTabs = nullptr;
    for (QTabBar* bar : m_window->findChildren<QTabBar*>()) {
        // A bar with a single tab is no tab chain. If several bars had more than one tab, the last
        // one found would be taken, so this relies on the left docks being the one tabbed group.
        if (bar->count() > 1)
            leftTabs = bar;
    }
    QVERIFY(leftTabs);
    QStringList order;
    for (int i = 0; i < leftTabs->count(); ++i)
        order << leftTabs->tabText(i);
    // The expected order is that of the tabs on screen, which differs from the order of the rows
    // in docks_data.
    QCOMPARE(order, (QStringList{"Media Bin", "Effect Controls", "Effects Library", "Titles and Presets",
                                 "Audio Tools"}));
    QCOMPARE(leftTabs->currentIndex(), 0);
    QCOMPARE(leftTabs->shape(), QTabBar::RoundedNorth);
    QVERIFY(m_window->mediaBinDock->isVisible());
    // The timeline spans the whole width below the left docks.
    QCOMPARE(m_window->corner(Qt::BottomLeftCorner), Qt::BottomDockWidgetArea);
    QCOMPARE(m_window->corner(Qt::BottomRightCorner), Qt::BottomDockWidgetArea);
    QCOMPARE(m_window->size(), QSize(1400, 900));
}

// The window is built after the language is loaded, so the texts compared are those it picks up
// during construction.
void TestMainWindow::textsFollowTheLoadedLanguage() {
    m_window.reset();
    Translator::instance().setLocalesPath(m_dir->filePath(QStringLiteral("locales")));
    Translator::instance().loadLanguage(QStringLiteral("ka"));
    m_window = std::make_unique<MainWindow>();
    // The texts are copied first and compared at the very end. A failing QCOMPARE returns from the
    // function at once, and doing so before the lines that restore English would leave the
    // Translator singleton in Georgian for the tests that follow.
    const QString mediaBin = m_window->mediaBinDock->windowTitle();
    const QString header = m_window->findChild<QLabel*>("previewHeader")->text();
    const QString play = m_window->playButton->text();
    const QString title = m_window->windowTitle();
    // Destroyed before the language switches back, so no living window is involved in the change.
    m_window.reset();
    Translator::instance().loadLanguage(QStringLiteral("en"));
    TestSupport::useOwnLocalesFolder();

    QCOMPARE(mediaBin, QStringLiteral("მედიის საცავი"));
    QCOMPARE(header, QStringLiteral("გადახედვის მონიტორი"));
    QCOMPARE(play, QStringLiteral("დაკვრა"));
    QCOMPARE(title, QStringLiteral("Velmora - Untitled Project")); // the title is never translated
}

// Repeating timers run from the start, while the two single-shot ones, accurate seek and idle
// cache, wait idle until something starts them. Intervals are in milliseconds.
void TestMainWindow::timers_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("singleShot");
    QTest::addColumn<bool>("running");
    QTest::newRow("render") << "render" << 16 << false << true;
    QTest::newRow("autosave") << "autosave" << 30000 << false << true;
    QTest::newRow("debug") << "debug" << 1000 << false << true;
    QTest::newRow("accurate seek") << "accurateSeek" << 200 << true << false;
    QTest::newRow("idle cache") << "idleCache" << 500 << true << false;
    QTest::newRow("scopes") << "scopes" << 50 << false << true;
}

void TestMainWindow::timers() {
    QFETCH(QString, name);
    QFETCH(int, interval);
    QFETCH(bool, singleShot);
    QFETCH(bool, running);
    // Rows can't hold pointers to a window that doesn't exist yet when the table is filled, so
    // they carry a name that is turned into the timer here. An unknown name gives a null pointer,
    // which the next QVERIFY catches.
    const QMap<QString, QTimer*> timers{
        {"render", m_window->renderTimer},       {"autosave", m_window->autoSaveTimer},
        {"debug", m_window->debugTimer},         {"accurateSeek", m_window->accurateSeekTimer},
        {"idleCache", m_window->idleCacheTimer}, {"scopes", m_window->scopesTimer}};
    QTimer* timer = timers.value(name);
    QVERIFY(timer);
    // Being a child of the window ties the timer's lifetime to it.
    QCOMPARE(timer->parent(), m_window.get());
    QCOMPARE(timer->interval(), interval);
    QCOMPARE(timer->isSingleShot(), singleShot);
    QCOMPARE(timer->isActive(), running);
}

void TestMainWindow::transportBar_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<bool>("checkable");
    QTest::newRow("ripple") << "ripple"
                            << "Toggle Ripple Edit" << true;
    QTest::newRow("snap") << "snap"
                          << "Toggle Snapping" << true;
    QTest::newRow("follow") << "follow"
                            << "Auto-Scroll Timeline" << true;
    QTest::newRow("flip h") << "flipH"
                            << "Flip Horizontal" << false;
    QTest::newRow("flip v") << "flipV"
                            << "Flip Vertical" << false;
    QTest::newRow("text") << "text"
                          << "Add Text Generator" << false;
    QTest::newRow("snapshot") << "snapshot"
                              << "Take Snapshot" << false;
    QTest::newRow("record") << "record"
                            << "Record Voiceover" << true;
}

void TestMainWindow::transportBar() {
    QFETCH(QString, name);
    QFETCH(QString, toolTip);
    QFETCH(bool, checkable);
    const QMap<QString, QToolButton*> buttons{
        {"ripple", m_window->rippleButton},     {"snap", m_window->snapButton},
        {"follow", m_window->followButton},     {"flipH", m_window->flipHButton},
        {"flipV", m_window->flipVButton},       {"text", m_window->textButton},
        {"snapshot", m_window->snapshotButton}, {"record", m_window->recordButton}};
    QToolButton* button = buttons.value(name);
    QVERIFY(button);
    QCOMPARE(button->toolTip(), toolTip);
    QCOMPARE(button->isCheckable(), checkable);
    // The three toggles start checked; the record button does not.
    QCOMPARE(button->isChecked(), checkable && name != "record");
    QCOMPARE(button->size(), QSize(32, 32));
    QCOMPARE(button->iconSize(), QSize(20, 20));
    // The button's parent is the transport bar, and the bar's parent is the panel that fills the
    // timeline dock.
    QCOMPARE(button->parentWidget()->parentWidget()->objectName(), QStringLiteral("bottomPanel"));
}

void TestMainWindow::transportBarOrderAndFixedWidgets() {
    // Positions are meaningful only after the layout has run, hence the shown and exposed window.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QWidget* bar = m_window->transportBar;
    QCOMPARE(bar->objectName(), QStringLiteral("transportBar"));
    QCOMPARE(bar->height(), 45);
    QCOMPARE(m_window->timeLabel->text(), QStringLiteral("00:00.00"));
    QCOMPARE(m_window->timeLabel->objectName(), QStringLiteral("timeLabel"));
    QCOMPARE(m_window->playButton->text(), QStringLiteral("Play"));
    QCOMPARE(m_window->playButton->objectName(), QStringLiteral("playButton"));
    QCOMPARE(m_window->playButton->size(), QSize(90, 30));
    QCOMPARE(m_window->zoomSlider->minimum(), 1);
    QCOMPARE(m_window->zoomSlider->maximum(), 200);
    QCOMPARE(m_window->zoomSlider->width(), 150);
    QVERIFY(m_window->vuMeter);

    QList<QWidget*> leftToRight;
    // Lists the widgets in the order they must appear; a widget added to the bar between two of
    // these doesn't disturb the test.
    leftToRight << m_window->timeLabel << m_window->rippleButton << m_window->snapButton
                << m_window->followButton << m_window->flipHButton << m_window->flipVButton
                << m_window->textButton << m_window->snapshotButton << m_window->micCombo
                << m_window->recordButton << m_window->vuMeter << m_window->playButton
                << m_window->zoomSlider;
    for (int i = 0; i + 1 < leftToRight.size(); ++i) {
        // QRect::right() is left + width - 1, so neighbours that touch still pass: a button at x
        // 10 with width 32 has its right edge at 41, and the next may start at 42. The message is
        // the index of the left one of the failing pair.
        QVERIFY2(leftToRight[i]->geometry().right() < leftToRight[i + 1]->geometry().left(),
                 qPrintable(QString::number(i)));
        // Geometry is relative to the parent, so the comparison above means something only because
        // the widgets share one.
        QCOMPARE(leftToRight[i]->parentWidget(), bar);
    }

    // Top to bottom inside the timeline dock: transport bar, timeline, scroll bar.
    QCOMPARE(m_window->timelineDock->widget()->objectName(), QStringLiteral("bottomPanel"));
    QVERIFY(bar->geometry().bottom() < m_window->timelineWidget->geometry().top());
    QVERIFY(m_window->timelineWidget->geometry().bottom() < m_window->timelineScrollBar->geometry().top());
    QCOMPARE(m_window->findChild<QLabel*>("previewHeader")->text(), QStringLiteral("Preview Monitor"));
}

namespace {

// Counts the layout requests delivered to the widgets of one window.
class LayoutRequestCounter : public QObject {
public:
    // A filter on the application object sees the events of all widgets in the GUI thread,
    // including children created later. QObject's destructor removes the filter, so the counter
    // can live on the stack.
    explicit LayoutRequestCounter(QWidget* window) : window(window) { qApp->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        // LayoutRequest is sent to a widget whose layout must be redone. Comparing window()
        // includes nested children of the watched window and leaves out other top-level windows.
        if (event->type() == QEvent::LayoutRequest && widget && widget->window() == window)
            ++count;
        // Returning false lets the event continue, so counting doesn't change the layout being
        // observed.
        return false;
    }
    int count = 0;

private:
    QWidget* window;
};

} // namespace

void TestMainWindow::timeChangesLeaveTheWindowLayoutAlone() {
    // Every layout pass repaints the whole window: a ticking time must not cause one.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    LayoutRequestCounter counter(m_window.get());
    // The shown window lays out its docks over a few passes first.
    for (int settled = -1, round = 0; settled != counter.count && round < 100; ++round) {
        settled = counter.count;
        QCoreApplication::sendPostedEvents();
    }
    // From here the count covers just the time changes below.
    counter.count = 0;
    QLabel* label = m_window->timeLabel;
    const QSize size = label->size();
    // The times mix narrow and wide digits and go up to 59 minutes 59 seconds, so a label sized to
    // its current text would change width between them.
    for (double time : {1.0, 11.1, 48.8, 599.97, 3599.0}) {
        m_window->playheadTime = time;
        m_window->updateTimeLabel();
        // A layout request is posted, not sent directly, so it has to be delivered before it can
        // be counted.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(label->size(), size);
        // The fixed size must still be wide enough, otherwise the text would be cut off.
        QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
    }
    // Compared before the longer time below, which is allowed to cause a layout pass.
    QCOMPARE(counter.count, 0);

    // A longer text gets the room it needs.
    m_window->playheadTime = 6000.0;
    // 6000 s are 100 minutes, one digit more than the times above, so here the label may grow.
    m_window->updateTimeLabel();
    QCOMPARE(label->text(), QStringLiteral("100:00.00"));
    QVERIFY(label->width() >= label->sizeHint().width());
}

// Relies on SDL's dummy audio driver. The single entry carries no item data, only its text.
void TestMainWindow::microphoneListShowsTheCaptureDevice() {
    QCOMPARE(m_window->micCombo->count(), 1);
    QCOMPARE(m_window->micCombo->itemText(0), QStringLiteral("System audio capture device"));
    QVERIFY(!m_window->micCombo->itemData(0).isValid());
}

void TestMainWindow::microphoneListIsEmptyWithoutSdlAudio() {
    m_window.reset();
    // Must be set while no window exists, because the new window starts SDL audio with whatever
    // driver the environment names. No such driver exists, so the start fails, and the window must
    // still come up whole with an empty list.
    qputenv("SDL_AUDIODRIVER", "nosuchdriver");
    m_window = std::make_unique<MainWindow>();
    QCOMPARE(m_window->micCombo->count(), 0);
    QVERIFY(m_window->timelineWidget);
}

void TestMainWindow::zoomSliderAppliesOnlyWithTheStartupShot() {
    // These checks run right after construction, before any event is handled: the slider already
    // shows 125 while the timeline still has its own starting level of 50.
    QCOMPARE(m_window->zoomSlider->value(), 125);
    QCOMPARE(m_window->timelineWidget->getZoomLevel(), 50);
    QCOMPARE(m_window->timelineWidget->getPixelsPerSecond(), 50.0);
    QVERIFY(!m_window->effectsLibrary->generatorStarted());
    // The waiting macro runs the event loop, which lets the delayed startup step happen. It must
    // arrive within 3 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->timelineWidget->getZoomLevel(), 125, 3000);
    // Level and scale are different quantities, although both are 50 at the start: level 125 gives
    // about 55.008 pixels per second. The tolerance absorbs the rounding of the expected number.
    QVERIFY(qAbs(m_window->timelineWidget->getPixelsPerSecond() - 55.008) < 0.001);
    QVERIFY(m_window->effectsLibrary->generatorStarted());
}

void TestMainWindow::timelineZoomMovesTheSlider() {
    // Emitting the signal by hand doesn't change the timeline's own level. That the level is 80
    // afterwards therefore proves the whole round: signal, slider, and back to the timeline.
    emit m_window->timelineWidget->zoomChanged(80);
    QCOMPARE(m_window->zoomSlider->value(), 80);
    // The slider's change comes back to the timeline.
    QCOMPARE(m_window->timelineWidget->getZoomLevel(), 80);
}

// An untitled project is marked with an asterisk as soon as it holds media, even though the undo
// stack has seen no command. A titled one shows no mark for media alone.
void TestMainWindow::windowTitle_data() {
    QTest::addColumn<QString>("projectPath");
    QTest::addColumn<bool>("withMedia");
    QTest::addColumn<QString>("title");
    QTest::newRow("fresh start") << "" << false << "Velmora - Untitled Project";
    QTest::newRow("untitled with media") << "" << true << "Velmora - Untitled Project*";
    QTest::newRow("titled shows the file name only")
        << "/some/where/deep/clip.vlproj" << true << "Velmora - clip.vlproj";
}

void TestMainWindow::windowTitle() {
    QFETCH(QString, projectPath);
    QFETCH(bool, withMedia);
    QFETCH(QString, title);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Velmora - Untitled Project"));
    m_window->currentProjectPath = projectPath;
    if (withMedia)
        m_window->model.addMedia(TestSupport::mediaPath(QStringLiteral("code.mp4")), 4.0);
    // Every row passes the same true, so the differing titles come from the path and the media
    // alone.
    m_window->updateWindowTitle(true);
    QCOMPARE(m_window->windowTitle(), title);
}

void TestMainWindow::undoBackToTheSavedStateClearsTheMark() {
    const QString path = writeProject(QStringLiteral("saved.vlproj"));
    m_window->loadProjectFromFile(path);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Velmora - saved.vlproj"));

    const int mediaId = m_window->model.media.firstKey();
    // The stack owns the command and runs it during push, so the clip is in the model when the
    // call returns.
    m_window->undoStack->push(new AddClipsCommand(&m_window->model, {videoClipOf(mediaId, 50)}));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Velmora - saved.vlproj*"));
    m_window->undoStack->undo();
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Velmora - saved.vlproj"));

    // Untitled: undoing to an empty stack keeps the mark while media remain.
    m_window->currentProjectPath.clear();
    // Clearing the path alone doesn't refresh the title. Redo and undo end in the same model state
    // but make the stack report changes, and the title is worked out anew from the now empty path.
    m_window->undoStack->redo();
    m_window->undoStack->undo();
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Velmora - Untitled Project*"));
}

void TestMainWindow::stackChangeGivesTheTimelineTheDuration() {
    // The medium goes straight into the model, not through the undo stack, so the undo below
    // removes the clip but leaves the medium.
    const int mediaId = m_window->model.addMedia(TestSupport::mediaPath(QStringLiteral("code.mp4")), 4.0);
    m_window->model.media[mediaId].hasVideo = true;
    Clip clip = videoClipOf(mediaId, 7);
    clip.start = 20.0;
    m_window->redrawNeeded = false;
    m_window->undoStack->push(new AddClipsCommand(&m_window->model, {clip}));
    // The clip starts at 20.0 s and lasts 3.0 s, so the timeline ends at 23.0 s.
    QCOMPARE(m_window->timelineWidget->getDuration(), 23.0);
    // No event loop has run since the push, so the render tick had no chance to take the flag
    // back.
    QVERIFY(m_window->redrawNeeded.load());
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Velmora - Untitled Project*"));
    m_window->undoStack->undo();
    // An empty project still scrolls one second.
    QCOMPARE(m_window->timelineWidget->getDuration(), 1.0);
}

void TestMainWindow::stackChangeRebuildsTheAudioMix() {
    const int mediaId = m_window->model.addMedia(TestSupport::mediaPath(QStringLiteral("tone.wav")), 2.0);
    Clip clip = videoClipOf(mediaId, 9);
    clip.type = ClipType::Audio;
    // Establishes that the medium alone brings nothing into the mix; the later entry must come
    // from the pushed clip.
    QVERIFY(m_window->audioDecoder.mixingList().empty());
    m_window->undoStack->push(new AddClipsCommand(&m_window->model, {clip}));
    const std::vector<AudioRenderClip> mix = m_window->audioDecoder.mixingList();
    QCOMPARE(mix.size(), std::size_t(1));
    QCOMPARE(mix[0].clipId, 9);
    // Undo has to rebuild the list as well, otherwise the removed clip would still be heard.
    m_window->undoStack->undo();
    QVERIFY(m_window->audioDecoder.mixingList().empty());
}

void TestMainWindow::scrollBarFollowsTheTimelineAndDrivesIt() {
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    TimelineWidget* timeline = m_window->timelineWidget;
    timeline->setDuration(600.0);
    // One page is the visible width of the tracks, without the header column at the left.
    const int page = timeline->width() - TimelineWidget::headerWidth;
    QScrollBar* bar = m_window->timelineScrollBar;
    QCOMPARE(bar->pageStep(), page);
    // The scroll range covers the content plus three quarters of a page of empty room, less the
    // page that is visible anyway. With 50 pixels per second and a page of 1000, that is 30000 +
    // 750 - 1000 = 29750. The cast cuts the fraction before the page is subtracted, and the
    // expected value has to round the same way.
    QCOMPARE(bar->maximum(), int(600.0 * timeline->getPixelsPerSecond() + 0.75 * page) - page);
    bar->setValue(400);
    QCOMPARE(timeline->getScrollX(), 400.0);
}

void TestMainWindow::snapSettingOffLeavesTheButtonChecked() {
    m_window.reset();
    // Written while no window exists, since the value is read during construction. QSettings
    // objects for the same organization and application share their data within a process, so the
    // new window sees it at once.
    QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora"))
        .setValue(QStringLiteral("Settings/SnapByDefault"), false);
    m_window = std::make_unique<MainWindow>();
    QVERIFY(!m_window->timelineWidget->snapByDefault);
    QVERIFY(m_window->snapButton->isChecked());
    // The button starts checked while snapping is off. The first click unchecks it and sets false,
    // which changes nothing in the timeline; the second checks it and sets true.
    m_window->snapButton->click();
    QVERIFY(!m_window->timelineWidget->snapByDefault);
    m_window->snapButton->click();
    QVERIFY(m_window->timelineWidget->snapByDefault);
}

void TestMainWindow::snapAndFollowButtonsSetTheTimeline() {
    // Snapping is on when the settings hold no value for it, as after init.
    QVERIFY(m_window->timelineWidget->snapByDefault);
    m_window->snapButton->click();
    QVERIFY(!m_window->timelineWidget->snapByDefault);
    m_window->followButton->click();
    QVERIFY(!m_window->timelineWidget->followPlayhead);
    m_window->followButton->click();
    QVERIFY(m_window->timelineWidget->followPlayhead);
}

void TestMainWindow::scopesAreFedOnlyWhileTheirDockShows() {
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    ColorScopesWidget* scopes = m_window->colorScopes;
    // Counting real timer ticks shows that the handler had its chance to run, which a plain delay
    // would not.
    QSignalSpy ticks(m_window->scopesTimer, &QTimer::timeout);

    m_window->colorScopesDock->hide();
    // The render tick's first picture may have reached the scopes before the dock hid.
    const int before = scopes->framesReceived();
    // Stands in for a newly rendered picture.
    m_window->scopesDirty = true;
    // Waiting for two ticks makes sure that at least one was handled completely after the flag was
    // set.
    QVERIFY(ticks.wait(2000));
    QVERIFY(ticks.wait(2000));
    QCOMPARE(scopes->framesReceived(), before);
    QVERIFY(m_window->scopesDirty.load()); // kept for when the dock shows again

    m_window->colorScopesDock->show();
    // Exactly one more frame: the picture held back while the dock was hidden. The count is
    // compared with the earlier value because frames may have arrived before the dock was hidden.
    QTRY_COMPARE_WITH_TIMEOUT(scopes->framesReceived(), before + 1, 2000);
    QVERIFY(!m_window->scopesDirty.load());
    QVERIFY(ticks.wait(2000));
    QCOMPARE(scopes->framesReceived(), before + 1); // nothing new rendered, nothing grabbed
}

// Covers the whole way of a project through the file: writeProject saves a model, and loading must
// restore one medium and one clip, remember the path and leave the undo stack clean.
void TestMainWindow::projectFromAFileOpens() {
    const QString path = writeProject(QStringLiteral("clip.vlproj"));
    m_window->loadProjectFromFile(path);
    QCOMPARE(m_window->model.media.size(), 1);
    QCOMPARE(m_window->model.clips.size(), 1);
    QCOMPARE(m_window->currentProjectPath, path);
    QVERIFY(m_window->undoStack->isClean());
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Velmora - clip.vlproj"));
    // The stored clip starts at 1.0 s and lasts 3.0 s.
    QCOMPARE(m_window->timelineWidget->getDuration(), 4.0);
}

void TestMainWindow::opticalFlowFailureShowsInTheStatusBar() {
    // Emitting the failure by hand avoids running the generator. The message is compared without
    // handling events, so the window's slot has to run within the emit itself.
    emit m_window->opticalFlowGenerator->opticalFlowFailed(4);
    QCOMPARE(m_window->statusBar()->currentMessage(),
             QStringLiteral("Optical Flow Generation Failed. Is FFmpeg installed?"));
}

// The preview skips the pass and the window says why.
void TestMainWindow::brokenShaderIsToldInTheStatusBar() {
    // A running render tick would hand the preview its own layers and replace the one with the
    // broken shader.
    m_window->renderTimer->stop(); // the test hands the preview its layers
    m_window->resize(640, 400);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    const QString path = m_dir->filePath(QStringLiteral("broken.frag"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The missing identifier is itself called undeclared, so a compiler log that quotes it can be
    // recognised whatever its other wording.
    file.write("void main() { gl_FragColor = vec4(undeclared); }");
    // Closing writes out the buffered source before the preview reads the file by its path.
    file.close();
    RenderLayer layer = CompositorFixture::layerOf(CompositorFixture::solidFrame(CompositorFixture::red));
    RenderEffect effect;
    effect.type = RenderEffect::CustomShader;
    effect.shaderPath = path;
    layer.effects = {effect};
    m_window->videoWidget->renderComposition({layer}, 320, 180);
    // The shader is compiled when the preview draws, so the message comes later and is polled for
    // up to 15 seconds.
    QVERIFY(TestSupport::waitFor(
        [&] { return m_window->statusBar()->currentMessage().contains(QLatin1String("broken.frag")); },
        15000));
    QVERIFY2(m_window->statusBar()->currentMessage().contains(QLatin1String("undeclared")),
             qPrintable(m_window->statusBar()->currentMessage()));
}

// A VST3 clip at 1 s with one plug-in; the playhead at 3 s (clip time 2 s).
void TestMainWindow::pluginEditorTweaks_data() {
    QTest::addColumn<int>("clipId");
    QTest::addColumn<int>("pluginIndex");
    QTest::addColumn<bool>("named");
    QTest::addColumn<int>("lane"); // 0 none, 1 plain, 2 keyframed
    QTest::addColumn<bool>("stored");
    QTest::addColumn<double>("base");
    QTest::addColumn<int>("keys");
    QTest::newRow("clip gone") << 99 << 0 << true << 1 << false << 0.25 << 0;
    QTest::newRow("index past the effects") << 5 << 1 << true << 1 << false << 0.25 << 0;
    QTest::newRow("negative index") << 5 << -1 << true << 1 << false << 0.25 << 0;
    QTest::newRow("no name known") << 5 << 0 << false << 1 << false << 0.25 << 0;
    QTest::newRow("never stored, not recording") << 5 << 0 << true << 0 << false << 0.0 << 0;
    QTest::newRow("plain lane gets its base") << 5 << 0 << true << 1 << true << 0.75 << 0;
    QTest::newRow("keyframed lane gets a key") << 5 << 0 << true << 2 << true << 0.25 << 2;
}

void TestMainWindow::pluginEditorTweaks() {
    QFETCH(int, clipId);
    QFETCH(int, pluginIndex);
    QFETCH(bool, named);
    QFETCH(int, lane);
    QFETCH(bool, stored);
    QFETCH(double, base);
    QFETCH(int, keys);
    const QString plugin = QStringLiteral("/plugins/Gain.vst3");
    // The lane's key is made of the parameter id and its name, here 7 and Gain. The signal carries
    // only the id, so the name must come from the panel's parameter cache.
    const QString key = QStringLiteral("VST_7_Gain");
    Clip clip = videoClipOf(1, 5);
    ClipEffect effect;
    effect.type = 5;
    effect.vst3Path = plugin;
    if (lane > 0) {
        AnimatableProperty property(0.25);
        property.keyframed = lane == 2;
        // One key already exists at 0.5 s, so a correctly added second one gives a count of 2, and
        // an overwritten one would give 1.
        if (property.keyframed)
            property.keys.insert(0.5, 0.1);
        effect.customParams.insert(key, property);
    }
    clip.effects.push_back(effect);
    m_window->model.clips = {clip};
    // The clip starts at 1.0 s, so the playhead at 3.0 s falls on clip time 3.0 - 1.0 = 2.0 s,
    // where the new key is expected.
    m_window->playheadTime = 3.0;
    // Without this entry the name of parameter 7 is unknown, which is the case of the fourth row.
    if (named)
        m_window->effectControls->vstParamCache[plugin] = {VSTHost::VSTPluginParam{7, "Gain", 0.5f}};

    emit m_window->effectControls->vstParamTweaked(clipId, pluginIndex, 7u, 0.75f);

    const ClipEffect& after = m_window->model.clips[0].effects[0];
    // A tweak must not create a lane: with lane 0 the key has to be missing afterwards too.
    QCOMPARE(after.customParams.contains(key), lane > 0);
    if (lane > 0) {
        const AnimatableProperty& property = after.customParams[key];
        // On a plain lane the tweaked 0.75 replaces the base of 0.25. On a keyframed lane the base
        // stays 0.25 and the value goes into the key at 2.0 s.
        QCOMPARE(property.base, base);
        QCOMPARE(property.keys.size(), keys);
        if (keys == 2)
            QCOMPARE(property.keys.value(2.0), 0.75);
    }
    // The window gives the panel its playhead time only when a value was stored; in the other rows
    // the panel keeps its initial 0.0.
    QCOMPARE(m_window->effectControls->getPlayheadTime(), stored ? 3.0 : 0.0);
    // Values coming from the plug-in's editor are written directly into the model and leave no
    // undo step.
    QVERIFY(m_window->undoStack->count() == 0);
}

void TestMainWindow::panelEditsAskForARedraw() {
    m_window->redrawNeeded = false;
    emit m_window->effectControls->clipUpdated();
    // exchange reads the flag and resets it in one step, so the second check can succeed only
    // through the audio panel's signal.
    QVERIFY(m_window->redrawNeeded.exchange(false));
    emit m_window->audioTools->editCompleted();
    QVERIFY(m_window->redrawNeeded.load());
}

// Each video clip without a picture gets one at its own source in + half its
// duration; audio clips and clips already pictured get none.
void TestMainWindow::timelineEditsRequestMissingClipThumbnails() {
    TimelineModel& model = m_window->model;
    const int mediaId = model.addMedia(TestSupport::mediaPath(QStringLiteral("code.mp4")), 4.0);
    model.media[mediaId].hasVideo = true;
    // With its duration of 3.0 s the second clip's picture lies at 1.0 + 1.5 = 2.5 s, inside the 4
    // s medium. The test compares the clip ids that arrive, not these times.
    Clip first = videoClipOf(mediaId, 1);
    Clip second = videoClipOf(mediaId, 2);
    second.start = 5.0;
    second.sourceIn = 1.0;
    Clip pictured = videoClipOf(mediaId, 3);
    pictured.thumbnailReady = true;
    Clip audio = videoClipOf(mediaId, 4);
    audio.type = ClipType::Audio;
    model.clips = {first, second, pictured, audio};

    // The spy is in place before the edit is announced, so no early result is missed.
    QSignalSpy thumbnails(m_window->thumbnailGenerator, &ThumbnailGenerator::clipThumbnailReady);
    emit m_window->timelineWidget->editCompleted();
    // A marker request queued behind them: when it arrives, every request
    // the edit made has arrived too.
    m_window->thumbnailGenerator->requestClipThumb(99, model.media[mediaId].path, 0.5);
    // The check for an empty list must come first, because last() on an empty list is not allowed.
    // The id 99 belongs to no clip in the model.
    QTRY_VERIFY_WITH_TIMEOUT(!thumbnails.isEmpty() && thumbnails.last()[0].toInt() == 99, 10000);
    // Two clips lacking a picture plus the marker; a request for the pictured or the audio clip
    // would raise the count.
    QCOMPARE(thumbnails.size(), 3);
    QList<int> ids{thumbnails[0][0].toInt(), thumbnails[1][0].toInt()};
    // Sorted so that the test doesn't depend on which of the two pictures is finished first.
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, (QList<int>{1, 2}));
}

// Three ways to fail: no file at all, text that is no JSON, and valid JSON without media. The
// content is wrapped in QByteArray because a bare literal would be stored as a QString and not fit
// the column.
void TestMainWindow::unreadableProjectFilesAreReported_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("create");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << QByteArray() << false << "Could not open project file:\n";
    QTest::newRow("not json")
        << QByteArray("{ broken") << true
        << "Failed to parse the project file. It may be corrupted or from a newer version.";
    QTest::newRow("no media")
        << QByteArray("{\"clips\": []}") << true
        << "Failed to parse the project file. It may be corrupted or from a newer version.";
}

void TestMainWindow::unreadableProjectFilesAreReported() {
    QFETCH(QByteArray, content);
    QFETCH(bool, create);
    QFETCH(QString, message);
    const QString path = m_dir->filePath(QStringLiteral("bad.vlproj"));
    // The inner scope closes the file, so its content is on disk before the window reads it.
    if (create) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QString shown;
    // The error box is modal and blocks loadProjectFromFile, so the answerer must exist before the
    // call. It notes title and text and closes the box; shown is declared earlier because the
    // lambda holds a reference to it.
    TestSupport::ModalAnswerer answerer([&](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        if (box) {
            shown = box->windowTitle() + QLatin1Char('|') + box->text();
            box->accept();
        }
    });
    m_window->loadProjectFromFile(path);
    QVERIFY(answerer.answered());
    // Only the beginning is compared, since the message for a missing file goes on after the line
    // break.
    QVERIFY2(shown.startsWith(QStringLiteral("Error|") + message), qPrintable(shown));
    // A failed load must leave the window as it was: untitled, and not bound to the bad path, so
    // that a later save can't go there unasked.
    QVERIFY(m_window->currentProjectPath.isEmpty());
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Velmora - Untitled Project"));
}

// Creates the QApplication that widgets need and runs the slots. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow_gl.moc"
