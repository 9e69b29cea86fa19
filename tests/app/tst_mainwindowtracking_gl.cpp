// Object tracking through the main window: the line drawn on the preview,
// the tracker's result turned into tracker keys in one undo step, the
// notices that end a run, and the inspector's tracking switches.
#include "analysis/ObjectTracker.h"
#include "app/MainWindow.h"
#include "inspector/EffectControlsWidget.h"
#include "support/TestSupport.h"
#include "viewer/VideoWidget.h"

#include <QAction>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QUndoStack>
#include <QtTest>

#include <memory>

// Tests call the window's slots directly: onTrackingLineSelected stands in for a line drawn on the
// preview, and onTrackingFinished for a result from the tracker. The progress of a run is read
// from the inspector's start button. Tests that wait for a real result analyse moving_square.mp4,
// while those that supply the results themselves get by with paths to files that need not exist.
class TestMainWindowTracking : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lineOnTheMovingSquareBecomesTrackerKeys_data();
    void lineOnTheMovingSquareBecomesTrackerKeys();
    void linesThatCannotBeTrackedEndTheRun_data();
    void linesThatCannotBeTrackedEndTheRun();
    void trackerErrorEndsTheRun();
    void aLineDrawnDuringARunIsIgnored();
    void aRunDoesNotOutliveItsProject();
    void escapeAbandonsTheLine();
    void resultKeysLandWhereTheFramesShow_data();
    void resultKeysLandWhereTheFramesShow();
    void onlyChosenChannelsGetKeys();
    void manualTrackingEntersEditModeOnce();
    void maskSelectionOnlyInEditMode();
    void toggleManualTrackAction();

private:
    // The reference points into the model's clip list and is good only until that list changes.
    // Tests that need the earlier state later, after an undo or in a new project, keep a copy
    // instead.
    Clip& addClip(const QString& media, double duration, bool selected = true);
    QPushButton* startButton() const;
    // Both the enabled state and the caption must be back, since the button is disabled and may
    // carry the other caption while a run is on.
    bool runEnded() const { return startButton()->isEnabled() && startButton()->text() == "Start Object Tracking"; }
    // Clicks the button as a user would, which leaves the window waiting for a line; the test then
    // supplies that line itself.
    void beginRun() {
        startButton()->click();
        QVERIFY(!startButton()->isEnabled());
    }
    TimelineModel& model() { return window->model; }

    // Built anew for each test, so the undo stack starts empty and the first clip added is
    // clips[0].
    std::unique_ptr<MainWindow> window;
};

void TestMainWindowTracking::initTestCase() {
    // Chooses SDL's dummy audio driver, so that no sound device is needed. It has to be set before
    // the first window is made.
    qputenv("SDL_AUDIODRIVER", "dummy");
    QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora")).clear();
}

void TestMainWindowTracking::init() {
    window = std::make_unique<MainWindow>();
    window->resize(1200, 800);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestMainWindowTracking::cleanup() {
    window.reset();
}

Clip& TestMainWindowTracking::addClip(const QString& media, double duration, bool selected) {
    Clip clip;
    clip.id = model().nextClipId++;
    clip.mediaId = model().addMedia(media, duration);
    MediaSource* source = model().findMedia(clip.mediaId);
    // The size is set by hand, so that clips on made-up paths also have the 1920 x 1080 frame that
    // the coordinates in these tests assume.
    source->width = 1920;
    source->height = 1080;
    clip.duration = duration;
    clip.selected = selected;
    model().clips.append(clip);
    // The clip goes into the list without an edit command, so the duration and the inspector have
    // to be brought up to date here.
    model().updateDuration();
    window->onTimelineSelectionChanged();
    return model().clips.last();
}

// Looks for either caption, because the button's text changes with the state of the run. Returns
// null if no button in the inspector has one of them.
QPushButton* TestMainWindowTracking::startButton() const {
    for (QPushButton* b : window->effectControls->findChildren<QPushButton*>()) {
        if (b->text() == "Start Object Tracking" || b->text() == "Draw a line on the object...")
            return b;
    }
    return nullptr;
}

void TestMainWindowTracking::lineOnTheMovingSquareBecomesTrackerKeys_data() {
    QTest::addColumn<QSize>("project");
    QTest::newRow("1920 x 1080") << QSize(1920, 1080);
    // The same motion, in the project's own pixels.
    QTest::newRow("1280 x 720") << QSize(1280, 720);
}

void TestMainWindowTracking::lineOnTheMovingSquareBecomesTrackerKeys() {
    QFETCH(QSize, project);
    model().projectSettings.width = project.width();
    model().projectSettings.height = project.height();
    // A copy from before the run, compared with the whole clip after the undo.
    const Clip before = addClip(TestSupport::mediaPath(QStringLiteral("moving_square.mp4")), 2.0);
    // Scales coordinates from 1920 wide to the project's width. At 1280 it is about 0.667, so the
    // line's left end at 440 becomes about 293.
    const double k = project.width() / 1920.0;
    beginRun();
    // Across the square's middle on the first frame (x 400 to 560, y 460 to 620 of 1920 x 1080).
    window->onTrackingLineSelected(before.id, QLineF(440 * k, 540 * k, 520 * k, 540 * k));
    // The tracker works in the background, and its result shows up as the one undo step.
    QVERIFY(TestSupport::waitFor([&] { return window->undoStack->count() == 1; }, 120000));
    QVERIFY(runEnded());
    QCOMPARE(window->undoStack->undoText(), QStringLiteral("Transform Mask"));
    const ClipTracker& tracker = model().clips[0].tracker;
    QVERIFY(tracker.enabled);
    QVERIFY(tracker.offsetX.keys.size() >= 2);
    QCOMPARE(tracker.offsetX.keys.firstKey(), 0.0);
    // The square's centre starts 480 left of the canvas centre and moves 400
    // in 2 s; the smoothing's centred mean draws each end in by 2.5 frames.
    const double drawnIn = 2.5 * 200.0 / 30.0;
    // At full size drawnIn is about 16.7, so the first key should be near -463.3, give or take 15.
    // At 1280 wide that becomes about -308.9, give or take 10.
    QVERIFY2(std::abs(tracker.offsetX.keys.first() - (-480 + drawnIn) * k) < 15 * k,
             qPrintable(QString::number(tracker.offsetX.keys.first())));
    const double moved = tracker.offsetX.keys.last() - tracker.offsetX.keys.first();
    // Both ends are drawn in, so the keys span about 400 - 33.3 = 366.7 at full size and not the
    // whole 400.
    QVERIFY2(std::abs(moved - (400 - 2 * drawnIn) * k) < 15 * k, qPrintable(QString::number(moved)));
    // The square's middle lies at y 540, the middle of the canvas, and it moves only sideways, so
    // the vertical offset stays near 0.
    QVERIFY(std::abs(tracker.offsetY.keys.last()) < 15 * k);
    // One undo must bring back the whole clip, including a tracker that is switched off.
    window->undoStack->undo();
    QVERIFY(model().clips[0] == before);
}

void TestMainWindowTracking::linesThatCannotBeTrackedEndTheRun_data() {
    QTest::addColumn<int>("what"); // 0 missing clip, 1 playhead outside the clip
    QTest::newRow("the clip is gone") << 0;
    QTest::newRow("the playhead is past the clip") << 1;
}

void TestMainWindowTracking::linesThatCannotBeTrackedEndTheRun() {
    QFETCH(int, what);
    const Clip clip = addClip(TestSupport::mediaPath(QStringLiteral("moving_square.mp4")), 2.0);
    beginRun();
    if (what == 1)
        window->playheadTime = 5.0;
    // No clip has the id 999. In the other case the playhead at 5 s is past the 2 s clip. Both are
    // turned down inside this call, so the checks below need no waiting.
    window->onTrackingLineSelected(what == 0 ? 999 : clip.id, QLineF(400, 500, 600, 500));
    QVERIFY(runEnded());
    QVERIFY(!window->statusBar()->currentMessage().isEmpty());
    QVERIFY(!window->objectTracker->isRunning());
}

void TestMainWindowTracking::trackerErrorEndsTheRun() {
    const Clip clip = addClip(TestSupport::mediaPath(QStringLiteral("moving_square.mp4")), 2.0);
    beginRun();
    // At 3 pixels the line is too short to track. The tracker itself reports that, so the end of
    // the run has to be waited for.
    window->onTrackingLineSelected(clip.id, QLineF(500, 500, 503, 500));
    QVERIFY(TestSupport::waitFor([&] { return runEnded(); }, 30000));
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("A valid tracking line is required."));
    QCOMPARE(window->undoStack->count(), 0);
}

void TestMainWindowTracking::aLineDrawnDuringARunIsIgnored() {
    const Clip clip = addClip(TestSupport::mediaPath(QStringLiteral("moving_square.mp4")), 2.0);
    beginRun();
    window->onTrackingLineSelected(clip.id, QLineF(440, 540, 520, 540));
    QVERIFY(window->objectTracker->isRunning());
    // Too short a line: had it reached the tracker, the run would end in an error.
    window->onTrackingLineSelected(clip.id, QLineF(500, 500, 503, 500));
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Tracking is already running."));
    QVERIFY(TestSupport::waitFor([&] { return window->undoStack->count() == 1; }, 120000));
    QVERIFY(runEnded());
    const AnimatableProperty& offsetX = model().clips[0].tracker.offsetX;
    QVERIFY(offsetX.keys.size() >= 2);
    // The first line's run should move the offset by about 367 in a 1920 wide project. More than
    // 300 shows that it went on to its end undisturbed.
    QVERIFY2(offsetX.keys.last() - offsetX.keys.first() > 300, qPrintable(QString::number(offsetX.keys.last())));
}

// A job started before "New Project" never writes into the next project,
// not even into its clip with the same id.
void TestMainWindowTracking::aRunDoesNotOutliveItsProject() {
    const Clip tracked = addClip(TestSupport::mediaPath(QStringLiteral("moving_square.mp4")), 2.0);
    beginRun();
    window->onTrackingLineSelected(tracked.id, QLineF(440, 540, 520, 540));
    QVERIFY(window->objectTracker->isRunning());
    // Saved and clean: no question stands in the way.
    window->currentProjectPath = QStringLiteral("/nonexistent/tracked.vlproj");
    window->undoStack->setClean();
    window->onNewProject();
    const Clip successor = addClip(TestSupport::mediaPath(QStringLiteral("moving_square.mp4")), 2.0);
    // Ids start over in a new project, so the id alone cannot tell the old clip from the new one.
    // This check makes sure the test really has that clash.
    QCOMPARE(successor.id, tracked.id);
    // Cancelled, not waited for: it stops within a second.
    QVERIFY(TestSupport::waitFor([&] { return !window->objectTracker->isRunning(); }, 1000));
    // Has to come after the tracker has stopped, since a result might be queued up to that moment.
    QCoreApplication::processEvents(); // delivers any result it sent
    QCOMPARE(window->undoStack->count(), 0);
    QVERIFY(!model().clips[0].tracker.enabled);
    QVERIFY(model().clips[0].tracker.offsetX.keys.isEmpty());
}

void TestMainWindowTracking::escapeAbandonsTheLine() {
    const Clip clip = addClip(TestSupport::mediaPath(QStringLiteral("moving_square.mp4")), 2.0);
    beginRun();
    QVERIFY(window->videoWidget->isAwaitingTrackingLine());
    // The key goes to the main window and not to the preview, so Escape must work from there.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QVERIFY(!window->videoWidget->isAwaitingTrackingLine());
    QVERIFY(runEnded());
    Q_UNUSED(clip);
}

void TestMainWindowTracking::resultKeysLandWhereTheFramesShow_data() {
    QTest::addColumn<double>("speed");
    QTest::addColumn<QList<double>>("sourceTimes");
    QTest::addColumn<QList<double>>("keyTimes");
    // In-point 1 s, 3 s long on the timeline.
    QTest::newRow("speed 2") << 2.0 << QList<double>{1.0, 4.0, 6.99, 7.018, 7.5}
                             << QList<double>{0.0, 1.5, 2.995, 3.009};
    QTest::newRow("5 ms before the start stays") << 1.0 << QList<double>{0.995, 2.0, 4.03}
                                                 << QList<double>{-0.005, 1.0};
    // Reversed: source time 4 shows first, 1 last.
    QTest::newRow("reversed") << -1.0 << QList<double>{1.0, 2.0, 4.0} << QList<double>{0.0, 2.0, 3.0};
}

void TestMainWindowTracking::resultKeysLandWhereTheFramesShow() {
    QFETCH(double, speed);
    QFETCH(QList<double>, sourceTimes);
    Clip& clip = addClip(QStringLiteral("/media/any.mp4"), 3.0);
    clip.speed = speed;
    // A reversed clip starts from the far end of its source, so with in-point 4 and speed -1 the
    // source time 1 gives (1 - 4) / -1 = 3.
    clip.sourceIn = speed < 0 ? 4.0 : 1.0;
    // No run was requested here, so the choice to track position has to be made by hand before the
    // results arrive.
    window->trackPosFlag = true;
    QMap<double, TrackedTransform> results;
    for (double s : sourceTimes)
        results.insert(s, TrackedTransform{10.0, 0.0, 0.0, 1.0});
    window->onTrackingFinished(clip.id, QPointF(960, 540), results);
    QCOMPARE(window->undoStack->count(), 1);
    // The keys come out in time order, so for the reversed clip the order is the opposite of the
    // source times.
    QList<double> keys = model().clips[0].tracker.offsetX.keys.keys();
    QFETCH(QList<double>, keyTimes);
    QCOMPARE(keys.size(), keyTimes.size());
    for (int i = 0; i < keys.size(); ++i)
        QVERIFY2(std::abs(keys[i] - keyTimes[i]) < 1e-9, qPrintable(QString::number(keys[i])));
    QCOMPARE(model().clips[0].tracker.offsetX.keys.first(), 10.0);
}

void TestMainWindowTracking::onlyChosenChannelsGetKeys() {
    Clip& clip = addClip(QStringLiteral("/media/any.mp4"), 3.0);
    clip.tracker.offsetX.keyframed = true;
    // An old position key that the run has to clear, even though position is not among the chosen
    // channels.
    clip.tracker.offsetX.keys = {{0.5, 70.0}};
    const Clip before = clip;
    // The three switches stand for position, rotation and scale, so only rotation is chosen.
    // Cancelling the wait for a line afterwards leaves that choice in place for
    // onTrackingFinished.
    window->onStartTrackingRequested(clip.id, false, true, false);
    window->videoWidget->cancelTrackingMode();
    window->onTrackingFinished(clip.id, QPointF(960, 540), {{0.0, {5, 5, 30, 2}}, {1.0, {9, 9, 45, 3}}});
    const ClipTracker& tracker = model().clips[0].tracker;
    QVERIFY(tracker.enabled);
    QCOMPARE(tracker.rotation.keys.size(), 2);
    // The channels left out stay marked as keyframed but hold no keys, so the old key at 0.5 s is
    // gone as well.
    for (const AnimatableProperty* p : {&tracker.offsetX, &tracker.offsetY, &tracker.scale}) {
        QVERIFY(p->keyframed);
        QVERIFY(p->keys.isEmpty());
    }
    window->undoStack->undo();
    // The copy was taken after the old key was added, so the undo must bring that key back too.
    QVERIFY(model().clips[0] == before);
    QVERIFY(!model().clips[0].tracker.enabled);
}

void TestMainWindowTracking::manualTrackingEntersEditModeOnce() {
    const Clip first = addClip(QStringLiteral("/media/a.mp4"), 3.0);
    window->onManualTrackToggled(true);
    QVERIFY(window->manualTrackMode);
    QVERIFY(window->transformEditMode);
    QCOMPARE(window->editClipId, first.id);
    // The window keeps a copy of the clip as it was when edit mode began.
    QVERIFY(window->dragStartClip == first);
    // Once a clip has been edited the switch keeps the edit state.
    window->transformEditMode = false;
    window->onManualTrackToggled(true);
    QVERIFY(!window->transformEditMode);
}

void TestMainWindowTracking::maskSelectionOnlyInEditMode() {
    addClip(QStringLiteral("/media/a.mp4"), 3.0);
    window->onMaskSelected(2);
    // Outside edit mode the choice is ignored and the index stays at -1, meaning no mask.
    QCOMPARE(window->editMaskIndex, -1);
    window->transformEditMode = true;
    window->onMaskSelected(2);
    QCOMPARE(window->editMaskIndex, 2);
}

void TestMainWindowTracking::toggleManualTrackAction() {
    QAction* action = window->actions.value(QStringLiteral("Toggle Manual Track"));
    QVERIFY(action);
    // Added unselected, so the first trigger has no clip to act on and must change nothing.
    const Clip clip = addClip(QStringLiteral("/media/a.mp4"), 3.0, false);
    action->trigger();
    QVERIFY(!model().clips[0].tracker.enabled);
    model().clips[0].selected = true;
    // The flag was set straight in the model, so the window has to be told before the action can
    // find the clip.
    window->onTimelineSelectionChanged();
    action->trigger();
    QVERIFY(model().clips[0].tracker.enabled);
    QVERIFY(window->manualTrackMode);
    // The same action switches the tracker off again, so it goes by the clip's present state.
    action->trigger();
    QVERIFY(!model().clips[0].tracker.enabled);
    Q_UNUSED(clip);
}

QTEST_MAIN(TestMainWindowTracking)
#include "tst_mainwindowtracking_gl.moc"
