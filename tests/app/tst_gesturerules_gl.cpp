// While any drag runs (timeline, preview handles, an inspector field, keys on
// the lanes) nothing else edits the project: actions do nothing, results
// wait for the drag's end, and a drag whose mouse is taken away ends as its
// release would. Undoing every step then brings back the project as loaded.
#include "app/MainWindow.h"
#include "inspector/EffectControlsWidget.h"
#include "inspector/KeyframeTimelineWidget.h"
#include "model/ChangeClipStateCommand.h"
#include "model/DeleteCommand.h"
#include "model/MoveClipsCommand.h"
#include "model/ProjectDocument.h"
#include "support/PopupMenuChooser.h"
#include "support/TestSupport.h"
#include "timeline/TimelineWidget.h"
#include "viewer/CanvasHandles.h"
#include "viewer/VideoWidget.h"
#include "widgets/ScrubbingSpinBox.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The four places a drag can start. The helpers startDrag, moveDrag and releaseDrag each switch on
// it, so a new kind needs a case in all three and a row in addEveryKind.
enum class DragKind { Timeline, Preview, Field, Lanes };

// Two projects count as equal here when their compact JSON matches byte for byte. Tests take one
// snapshot after their setup and compare it with another once everything is undone.
QByteArray projectOf(const TimelineModel& model) {
    TimelineModel copy = model;
    // Deselecting happens on the copy, so the window's own selection survives a snapshot taken in
    // the middle of a drag.
    for (Clip& clip : copy.clips)
        clip.selected = false; // the selection is no part of the history
    return QJsonDocument(copy.toJson()).toJson(QJsonDocument::Compact);
}

} // namespace

// Lets QTest store a DragKind in a data column and QFETCH read it back. It stands outside the
// unnamed namespace because the macro specialises a template at global scope.
Q_DECLARE_METATYPE(DragKind)

class TestGestureRules : public QObject {
    Q_OBJECT

private slots:
    // QTest runs initTestCase once, but init and cleanup around each data row, so every row starts
    // with a new window, an empty undo stack and clip ids counted from the start.
    void initTestCase();
    void init();
    void cleanup();

    // A slot ending in _data fills the table for the slot of the same name without the ending; the
    // two are paired by name alone.
    void actionsDuringADragDoNothing_data();
    void actionsDuringADragDoNothing();
    void keysDuringADragDoNothing_data();
    void keysDuringADragDoNothing();
    void resultsWaitForTheDragsEnd_data();
    void resultsWaitForTheDragsEnd();
    void aModalWindowEndsTheDrag_data();
    void aModalWindowEndsTheDrag();
    void deactivationEndsTheDrag_data();
    void deactivationEndsTheDrag();
    void autosaveWaitsForTheDragsEnd_data();
    void autosaveWaitsForTheDragsEnd();
    void anotherButtonStartsNothing();
    void pressHitTestsWhereItLands();
    void newProjectForgetsTheGap();
    void shiftAnchorFollowsTheClip();
    void deletingAGoneTransitionFallsThroughToClips();
    void workerResultsSurviveUndoAndRedo_data();
    void workerResultsSurviveUndoAndRedo();
    void keySelectionFollowsTheValue();
    void fieldDragBackToItsStartLeavesNothing();
    void draggedFieldFollowsThePlayheadAgain();

private:
    // The returned reference points into model().clips. Adding another clip can move the list's
    // storage, so finish with one clip before calling this again.
    Clip& addClip(double start, double duration = 4.0);
    void addShownKeyedClip();
    void startDrag(DragKind kind);
    void moveDrag(DragKind kind, int step);
    void releaseDrag(DragKind kind);
    void timelineMouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held);
    bool previewMouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held);
    void fieldMouse(QEvent::Type type, QPoint pos, Qt::MouseButtons held);
    void laneMouse(QEvent::Type type, QPoint pos, Qt::MouseButtons held);
    QPoint timelinePoint(double t) const;
    QPointF previewPoint() const;
    ScrubbingSpinBox* field(const char* name) const;
    void undoAll();

    // The model belongs to the window, so references and pointers taken from it end with
    // cleanup().
    TimelineModel& model() { return window->model; }
    // Holds the window of the current row: created in init() and destroyed in cleanup().
    std::unique_ptr<MainWindow> window;
    // Accepts every dialog that opens, as a user going on would; a fault
    // that opens one then shows instead of hanging.
    QTimer dismisser;
};

// Runs before the first MainWindow exists, so each window of the test sees the audio driver and
// the emptied settings from its start.
void TestGestureRules::initTestCase() {
    // SDL reads this variable when its audio starts, so it must be set before a window can open a
    // device. The dummy driver needs no sound hardware.
    qputenv("SDL_AUDIODRIVER", "dummy");
    // Stored settings outlive the process; clearing them keeps values of an earlier run out of
    // this one.
    QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora")).clear();
    // A dialog opened with exec() blocks the test function but runs its own event loop, and timers
    // still fire there. That is how this can close a dialog the test itself is stuck behind.
    connect(&dismisser, &QTimer::timeout, this, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->accept();
    });
    dismisser.start(50);
}

// Builds the window a row works on. The exposure and activation waits matter because
// QApplication::focusWidget() is null without an active window, and the key tests send their keys
// to the focused widget.
void TestGestureRules::init() {
    window = std::make_unique<MainWindow>();
    window->resize(1400, 900);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // Timeline positions are worked out from times for each event. A view scrolling along with the
    // playhead could put the same time at another x between a press and its move.
    window->timelineWidget->followPlayhead = false;
}

// QTest calls this after a failed check too, so a drag left running by one row cannot reach the
// next.
void TestGestureRules::cleanup() {
    window.reset();
}

// Writes the clip straight into the model, past the undo stack. The stack stays at 0, so the
// counts in the tests hold just the steps under test, and undoing them all stops at the project
// with this clip in it.
Clip& TestGestureRules::addClip(double start, double duration) {
    Clip clip;
    clip.id = model().nextClipId++;
    // A generated colour needs no media file. Its source is 10 s long against a default clip
    // length of 4 s, which leaves spare source beyond the clip's end.
    clip.mediaId = model().addMedia(QStringLiteral("quillet://color/#ff3060a0"), 10.0);
    clip.start = start;
    clip.duration = duration;
    model().clips.append(clip);
    model().finishEdit();
    window->timelineWidget->update();
    // Looked up again by id, since finishEdit() may reorder the list and the appended clip need
    // not be the last one any more.
    return *model().findClip(clip.id);
}

// Clip 1 (0-4 s, keyed position x at 1 s), selected and shown by the
// inspector, with the playhead on its key: what startDrag drags.
void TestGestureRules::addShownKeyedClip() {
    // In a new window this is the first clip and gets id 1, the number the tests later pass to
    // findClip() and to the result handlers.
    Clip& clip = addClip(0.0);
    clip.posX.keyframed = true;
    clip.posX.keys.insert(1.0, 0.0);
    model().clips[0].selected = true;
    // Setting the flag on the clip tells nobody, so the window's handler is called by hand, as a
    // click on the timeline would lead to it.
    window->onTimelineSelectionChanged();
    window->onSeek(1.0, false);
}

// Turns a time into a point on the first video track. The row is found by probing y downwards
// until the hit test reports that track, so the layout above it may change without breaking the
// tests.
QPoint TestGestureRules::timelinePoint(double t) const {
    const TimelineWidget* timeline = window->timelineWidget;
    for (int y = 0; y < 1000; ++y) {
        const TrackHit hit = timeline->getTrackFromY(y);
        // The point lies 10 pixels below the middle of the track. A test that wants the middle
        // itself subtracts those 10 again.
        if (hit.valid && hit.type == ClipType::Video && hit.index == 0)
            return QPoint(timeline->timeToX(t), y + TimelineWidget::trackHeight / 2 + 10);
    }
    // Without a first video track in the probed 1000 pixels the result is the point (0, 0), and
    // the events then land in the widget's corner.
    return {};
}

// sendEvent() delivers at once, so a test can check the state on the next line. `button` is the
// one that changed, NoButton for a move; `held` is what remains down after the event, so a release
// leaves its own button out.
void TestGestureRules::timelineMouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held) {
    QWidget* timeline = window->timelineWidget;
    QMouseEvent event(type, QPointF(pos), timeline->mapToGlobal(QPointF(pos)), button, held, {});
    QApplication::sendEvent(timeline, &event);
}

// Hands the event directly to the window's event filter, where preview drags are handled. The
// result tells whether the filter consumed it; the video widget itself does not receive the event.
bool TestGestureRules::previewMouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, at, window->videoWidget->mapToGlobal(at), button, held, {});
    return window->eventFilter(window->videoWidget, &event);
}

// Takes a fixed point of the clip's box at the playhead, projects it into the 1920x1080 project
// and maps that to the widget. Since the box is read anew on each call, the point travels with the
// clip as it is dragged.
QPointF TestGestureRules::previewPoint() const {
    // The lookup is dereferenced unchecked: editClipId must name a clip of the model before this
    // is called.
    const Clip& clip = *window->model.findClip(window->editClipId);
    const CanvasHandles::Box box = CanvasHandles::editBox(clip, window->playheadTime - clip.start, 1920, 1080);
    const QPointF project = box.project(300, 200);
    return window->mapToVisualSpace(project.x(), project.y(), 1920, 1080);
}

// Finds a spin box by its object name. A name that matches nothing gives null, which the callers
// here dereference without a check.
ScrubbingSpinBox* TestGestureRules::field(const char* name) const {
    return window->effectControls->findChild<ScrubbingSpinBox*>(QString::fromLatin1(name));
}

// The event goes to the line edit inside the spin box, the child that lies under a real pointer.
// Positions are therefore in the line edit's coordinates, not the spin box's.
void TestGestureRules::fieldMouse(QEvent::Type type, QPoint pos, Qt::MouseButtons held) {
    QLineEdit* edit = field("posXBox")->findChild<QLineEdit*>();
    // Qt reports no changed button for a move; a press and a release name the left one. The held
    // buttons come from the caller.
    QMouseEvent event(type, QPointF(pos), edit->mapToGlobal(QPointF(pos)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, {});
    QApplication::sendEvent(edit, &event);
}

// Same conventions as fieldMouse(), but the keyframe lanes are one widget and get the event
// themselves.
void TestGestureRules::laneMouse(QEvent::Type type, QPoint pos, Qt::MouseButtons held) {
    QWidget* lanes = window->effectControls->keyframeTimeline;
    QMouseEvent event(type, QPointF(pos), lanes->mapToGlobal(QPointF(pos)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, {});
    QApplication::sendEvent(lanes, &event);
}

// Clip 1 (0-4 s, keyed position x at 1 s) is selected and shown by the inspector.
void TestGestureRules::startDrag(DragKind kind) {
    // Begins a drag the way a user does and makes its first move, so that on return the drag is
    // running and has already changed something to commit.
    switch (kind) {
    case DragKind::Timeline:
        // A real pointer hovers over a place before it presses there, so the timeline gets a move
        // with no button first.
        timelineMouse(QEvent::MouseMove, timelinePoint(2.0), Qt::NoButton, Qt::NoButton);
        timelineMouse(QEvent::MouseButtonPress, timelinePoint(2.0), Qt::LeftButton, Qt::LeftButton);
        break;
    case DragKind::Preview:
        // This double click has to come before previewPoint() is asked, which needs a clip in
        // editClipId. A QVERIFY that fails in this helper returns from the helper alone: the move
        // below is skipped, while the calling test runs on.
        QVERIFY(previewMouse(QEvent::MouseButtonDblClick, QPointF(10, 10), Qt::LeftButton, Qt::LeftButton));
        QVERIFY(previewMouse(QEvent::MouseButtonPress, previewPoint(), Qt::LeftButton, Qt::LeftButton));
        break;
    case DragKind::Field:
        fieldMouse(QEvent::MouseButtonPress, QPoint(40, 8), Qt::LeftButton);
        break;
    case DragKind::Lanes:
        laneMouse(QEvent::MouseButtonPress, QPoint(50, 48), Qt::LeftButton);
        break;
    }
    // A press alone alters nothing, and a drag without a change could not be told from one that
    // was never started.
    moveDrag(kind, 1);
}

// Moves a running drag to a numbered position: for step 2 the timeline goes to 4 s, the field to x
// 64 and the lanes to x 100. The preview takes no account of the step and moves 20 pixels on from
// where the clip now is.
void TestGestureRules::moveDrag(DragKind kind, int step) {
    switch (kind) {
    case DragKind::Timeline:
        timelineMouse(QEvent::MouseMove, timelinePoint(2.0 + step), Qt::NoButton, Qt::LeftButton);
        break;
    case DragKind::Preview:
        previewMouse(QEvent::MouseMove, previewPoint() + QPointF(20, 0), Qt::NoButton, Qt::LeftButton);
        break;
    case DragKind::Field:
        // A field is scrubbed in small moves: step 1 sends x = 44, 48 and 52. A later call starts
        // at 44 again, so step 2 after step 1 first goes back and then on to 64.
        for (int x = 44; x <= 40 + 12 * step; x += 4)
            fieldMouse(QEvent::MouseMove, QPoint(x, 8), Qt::LeftButton);
        break;
    case DragKind::Lanes:
        laneMouse(QEvent::MouseMove, QPoint(50 + 25 * step, 48), Qt::LeftButton);
        break;
    }
}

// Releases where step 1 ended: 3 s on the timeline, x 52 on the field, x 75 on the lanes. After
// moveDrag(kind, 2) this is another place than the last move, so a drag still alive would show
// itself by jumping.
void TestGestureRules::releaseDrag(DragKind kind) {
    switch (kind) {
    case DragKind::Timeline:
        timelineMouse(QEvent::MouseButtonRelease, timelinePoint(3.0), Qt::LeftButton, Qt::NoButton);
        break;
    case DragKind::Preview:
        previewMouse(QEvent::MouseButtonRelease, previewPoint(), Qt::LeftButton, Qt::NoButton);
        break;
    case DragKind::Field:
        fieldMouse(QEvent::MouseButtonRelease, QPoint(52, 8), Qt::NoButton);
        break;
    case DragKind::Lanes:
        laneMouse(QEvent::MouseButtonRelease, QPoint(75, 48), Qt::NoButton);
        break;
    }
}

// Goes through the window's own undo handler rather than the stack. Call it after the drag has
// ended: while onUndo() does nothing, canUndo() stays true and this loop does not finish.
void TestGestureRules::undoAll() {
    while (window->undoStack->canUndo())
        window->onUndo();
}

static void addKinds() {
    QTest::addColumn<DragKind>("kind");
}

// One row for each kind of drag, shared by the tests whose only parameter is the kind.
static void addEveryKind() {
    addKinds();
    QTest::newRow("timeline") << DragKind::Timeline;
    QTest::newRow("preview") << DragKind::Preview;
    QTest::newRow("field") << DragKind::Field;
    QTest::newRow("lanes") << DragKind::Lanes;
}

// Crosses 4 kinds with 10 actions into 40 rows, named like "field: Split Clip", so that a failure
// names both the drag and the action.
void TestGestureRules::actionsDuringADragDoNothing_data() {
    QTest::addColumn<DragKind>("kind");
    QTest::addColumn<QString>("action");
    const std::pair<const char*, DragKind> kinds[] = {{"timeline", DragKind::Timeline},
                                                      {"preview", DragKind::Preview},
                                                      {"field", DragKind::Field},
                                                      {"lanes", DragKind::Lanes}};
    // The texts are keys of window->actions. A renamed action fails the lookup in the test instead
    // of being passed over.
    const char* actions[] = {"Add Text", "Split Clip", "Undo",  "Reverse Clip",       "Paste",
                             "Delete",   "Flip H",     "Copy",  "Toggle Manual Track", "Ripple Delete"};
    for (const auto& [name, kind] : kinds)
        for (const char* action : actions)
            QTest::addRow("%s: %s", name, action) << kind << QString::fromLatin1(action);
}

// Sets up a project in which the listed actions have something to work on, triggers one in the
// middle of a drag, and expects the drag's own step as the sole addition to the stack.
void TestGestureRules::actionsDuringADragDoNothing() {
    QFETCH(DragKind, kind);
    QFETCH(QString, action);
    Clip& clip = addClip(0.0);
    clip.posX.keyframed = true;
    clip.posX.keys.insert(1.0, 0.0);
    addClip(5.0);
    // An empty command that changes nothing. It gives Undo a step to take back: an Undo that ran
    // would show as index 0, an edit as index 2, and an ignored action as index 1.
    window->undoStack->push(new QUndoCommand(QStringLiteral("earlier")));
    model().clips[0].selected = true;
    window->onTimelineSelectionChanged();
    // Fills the clipboard, as Paste would otherwise have nothing to insert and would pass for the
    // wrong reason.
    window->onCopy();
    window->onSeek(1.0, false);
    const QByteArray loaded = projectOf(model());

    startDrag(kind);
    QAction* entry = window->actions.value(action);
    QVERIFY(entry);
    // trigger() does nothing on a disabled action either, so an action may be kept out by being
    // disabled or by its handler.
    entry->trigger();
    QCOMPARE(window->undoStack->index(), 1);
    QCOMPARE(model().clips.size(), 2);
    releaseDrag(kind);
    // The step before the drag plus the drag itself. Undoing both must give the loaded project, as
    // the earlier one is empty.
    QCOMPARE(window->undoStack->index(), 2);
    undoAll();
    QCOMPARE(projectOf(model()), loaded);
}

// Keys and modifiers travel as plain ints, which QTest can store without further registration; the
// test casts them back.
void TestGestureRules::keysDuringADragDoNothing_data() {
    QTest::addColumn<DragKind>("kind");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("timeline: Ctrl+T") << DragKind::Timeline << int(Qt::Key_T) << int(Qt::ControlModifier);
    QTest::newRow("preview: Ctrl+T") << DragKind::Preview << int(Qt::Key_T) << int(Qt::ControlModifier);
    QTest::newRow("lanes: S") << DragKind::Lanes << int(Qt::Key_S) << int(Qt::NoModifier);
    QTest::newRow("lanes: J") << DragKind::Lanes << int(Qt::Key_J) << int(Qt::NoModifier);
    QTest::newRow("field: S") << DragKind::Field << int(Qt::Key_S) << int(Qt::NoModifier);
    QTest::newRow("field: Delete") << DragKind::Field << int(Qt::Key_Delete) << int(Qt::NoModifier);
}

// The same project and key are used twice, first during the drag, where nothing may happen, and
// then without one. The second half proves that the key is bound and that the first half tested
// something.
void TestGestureRules::keysDuringADragDoNothing() {
    QFETCH(DragKind, kind);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    Clip& clip = addClip(0.0);
    clip.posX.keyframed = true;
    clip.posX.keys.insert(1.0, 0.0);
    model().clips[0].selected = true;
    window->onTimelineSelectionChanged();
    window->onSeek(2.0, false);
    const QByteArray loaded = projectOf(model());

    // The focused widget is looked up at each press, since the drag and the later setFocus()
    // change it. With no focus anywhere the window itself gets the key.
    const auto pressKey = [&] {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    };
    startDrag(kind);
    pressKey();
    // Nothing is on the stack yet, not even the drag, whose step is recorded when it ends.
    QCOMPARE(window->undoStack->count(), 0);
    QCOMPARE(model().clips.size(), 1);
    releaseDrag(kind);
    QCOMPARE(window->undoStack->count(), 1);
    undoAll();
    QCOMPARE(projectOf(model()), loaded);
    // The same key without a drag does edit: the drag is what kept it out.
    window->timelineWidget->setFocus();
    pressKey();
    // The index is checked here, not the count: after undoAll() the undone drag is still on the
    // stack, so count() would be 1 even if the key did nothing. The wait allows for an edit made
    // from the event loop.
    QTRY_VERIFY(window->undoStack->index() > 0);
}

void TestGestureRules::resultsWaitForTheDragsEnd_data() {
    addEveryKind();
}

// A tracking result for the dragged clip is applied after the drag, as its own step.
void TestGestureRules::resultsWaitForTheDragsEnd() {
    // The tracking result is delivered by calling the handler directly while the drag runs, so no
    // tracker is needed and the moment of arrival is exact.
    QFETCH(DragKind, kind);
    addShownKeyedClip();
    const QByteArray loaded = projectOf(model());

    startDrag(kind);
    QMap<double, TrackedTransform> results;
    results.insert(0.5, TrackedTransform{10.0, 5.0, 0.0, 1.0});
    // Set by hand, because no tracking run was started that could have set it.
    window->trackPosFlag = true;
    window->onTrackingFinished(1, QPointF(960, 540), results);
    QCOMPARE(window->undoStack->count(), 0);
    releaseDrag(kind);
    // The held result may be applied from the event loop after the release, hence the wait. A
    // count that stays at 1 means the result was lost; the two steps are the drag and the
    // tracking.
    QTRY_COMPARE(window->undoStack->count(), 2);
    // Shows that the second step really is the tracking result and not the drag recorded twice.
    QVERIFY(model().findClip(1)->tracker.enabled);
    undoAll();
    QCOMPARE(projectOf(model()), loaded);
}

void TestGestureRules::aModalWindowEndsTheDrag_data() {
    addEveryKind();
}

// The release goes to the dialog, so the drag ends when it opens, as a
// release at the last position would: one step, and no drag left running.
void TestGestureRules::aModalWindowEndsTheDrag() {
    // Covers a release that the window does not get. The state is compared at three points: as
    // last dragged, after a late release, and after undoing.
    QFETCH(DragKind, kind);
    addShownKeyedClip();
    const QByteArray loaded = projectOf(model());

    startDrag(kind);
    // Moves past the place where releaseDrag() lets go, so a late release that still counted would
    // pull the value back and be noticed.
    moveDrag(kind, 2);
    const QByteArray dragged = projectOf(model());
    QDialog dialog(window.get());
    // Modality has to be set before the dialog is shown to take effect. show() returns at once
    // where exec() would block, and no event loop runs before close(), so the dismissing timer
    // does not interfere.
    dialog.setModal(true);
    dialog.show();
    // These two checks watch the timeline and the preview. For a field or the lanes, the undo
    // count below is what shows that the drag was committed.
    QVERIFY(!window->timelineWidget->gestureInProgress());
    QCOMPARE(window->activeHandle, 0);
    QCOMPARE(window->undoStack->count(), 1);
    // Ending the drag must keep the last moved position exactly, neither reverting it nor moving
    // it once more.
    QCOMPARE(projectOf(model()), dragged);
    dialog.close();
    releaseDrag(kind); // the lost release, arriving late, changes nothing
    QCOMPARE(window->undoStack->count(), 1);
    undoAll();
    QCOMPARE(projectOf(model()), loaded);
}

void TestGestureRules::deactivationEndsTheDrag_data() {
    addEveryKind();
}

// Another program takes the window's activation: the drag ends there, as one step.
void TestGestureRules::deactivationEndsTheDrag() {
    // Like the modal window, but with the activation lost: the drag must be committed within the
    // handling of the event, before sendEvent() returns.
    QFETCH(DragKind, kind);
    addShownKeyedClip();
    const QByteArray loaded = projectOf(model());
    startDrag(kind);
    moveDrag(kind, 2);
    // Sent straight to the window, so the test does not depend on a second program or on how the
    // window manager passes activation around.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(window.get(), &deactivate);
    QCOMPARE(window->undoStack->count(), 1);
    QVERIFY(!window->timelineWidget->gestureInProgress());
    QCOMPARE(window->activeHandle, 0);
    releaseDrag(kind);
    QCOMPARE(window->undoStack->count(), 1);
    undoAll();
    QCOMPARE(projectOf(model()), loaded);
}

// A right press opens no menu, a middle press pans nothing: the drag goes on.
void TestGestureRules::autosaveWaitsForTheDragsEnd_data() {
    addEveryKind();
}

// The safety copy never holds half a drag: a save due during one is written
// once the drag has ended, with what the drag did.
void TestGestureRules::autosaveWaitsForTheDragsEnd() {
    // Calls autoSave() itself instead of waiting for its timer, once the drag has visibly changed
    // the model.
    QFETCH(DragKind, kind);
    addShownKeyedClip();
    const QString path = ProjectDocument::autosavePath();
    QVERIFY(!path.isEmpty());
    // A copy left over from an earlier run would look like one written during the drag.
    QFile::remove(path);
    const QByteArray loaded = projectOf(model());

    startDrag(kind);
    moveDrag(kind, 2);
    // Guards the test: if the drag had not altered the model yet, a save made now would hold
    // nothing half done and the check below would prove little.
    QVERIFY(projectOf(model()) != loaded);
    window->autoSave();
    window->autoSave(); // a second tick during the same drag
    QVERIFY(!QFile::exists(path));
    releaseDrag(kind);
    QTRY_VERIFY(QFile::exists(path));
    TimelineModel saved;
    QCOMPARE(ProjectDocument::load(path, saved).status, ProjectDocument::LoadStatus::Loaded);
    QVERIFY(saved.findClip(1));
    // The saved clip must equal the one in the model after the release. A copy taken before the
    // drag's end would differ in the dragged value.
    QCOMPARE(saved.findClip(1)->toJson(), model().findClip(1)->toJson());
    // Removed so that the window of the next row does not start with this copy on disk.
    QFile::remove(path);
}

// While the left button drags, a second button is pressed and released, on the timeline and then
// on the preview. Both drags must still be running afterwards and commit one step each.
void TestGestureRules::anotherButtonStartsNothing() {
    addClip(0.0).selected = true;
    window->onTimelineSelectionChanged();
    startDrag(DragKind::Timeline);
    {
        PopupMenuChooser chooser; // closes the menu a fault would open
        // The held buttons include the left one in both events, as a mouse reports it when a
        // second button joins a drag and leaves it again.
        timelineMouse(QEvent::MouseButtonPress, timelinePoint(3.0), Qt::RightButton,
                      Qt::LeftButton | Qt::RightButton);
        timelineMouse(QEvent::MouseButtonRelease, timelinePoint(3.0), Qt::RightButton, Qt::LeftButton);
        QVERIFY(chooser.entries.isEmpty());
    }
    QVERIFY(window->timelineWidget->gestureInProgress());
    releaseDrag(DragKind::Timeline);
    QCOMPARE(window->undoStack->count(), 1);

    window->onSeek(1.0, false);
    startDrag(DragKind::Preview);
    // The filter must consume the middle press as well: true means the event stops here and goes
    // no further to the video widget.
    QVERIFY(previewMouse(QEvent::MouseButtonPress, previewPoint(), Qt::MiddleButton,
                         Qt::LeftButton | Qt::MiddleButton));
    QVERIFY(previewMouse(QEvent::MouseButtonRelease, previewPoint(), Qt::MiddleButton, Qt::LeftButton));
    QVERIFY(window->activeHandle != 0);
    releaseDrag(DragKind::Preview);
    QCOMPARE(window->activeHandle, 0);
    // One step from the timeline drag and one from the preview drag; the extra buttons added none.
    QCOMPARE(window->undoStack->count(), 2);
}

// The pointer last moved over B's left edge; A is then deleted from the
// keyboard, which moves B and C down the list. The press trims B.
void TestGestureRules::pressHitTestsWhereItLands() {
    // A, B and C lie at 0-4 s, 5-9 s and 10-14 s, at list places 0, 1 and 2. After A is deleted, B
    // is at place 0 and C at 1, so a press trusting place 1 from the earlier hover would trim C.
    addClip(0.0);
    addClip(5.0);
    addClip(10.0);
    // A copy by value, taken before the edit, to compare C with at the end.
    const Clip c = model().clips[2];
    // Two pixels inside the clip, so that the press takes hold of B's edge and not of the gap
    // before it.
    const QPoint edge = timelinePoint(5.0) + QPoint(2, 0);
    timelineMouse(QEvent::MouseMove, edge, Qt::NoButton, Qt::NoButton);
    // push() carries the command out at once, and no mouse move follows it: the timeline has just
    // the press to notice that the list has changed.
    window->undoStack->push(new DeleteCommand(&model(), {0}, false));
    timelineMouse(QEvent::MouseButtonPress, edge, Qt::LeftButton, Qt::LeftButton);
    timelineMouse(QEvent::MouseMove, timelinePoint(6.0), Qt::NoButton, Qt::LeftButton);
    timelineMouse(QEvent::MouseButtonRelease, timelinePoint(6.0), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(model().clips.size(), 2);
    // B began at 5 s and its edge was dragged to about 6 s. The loose bound leaves room for the
    // two-pixel offset and for rounding to pixels.
    QVERIFY(model().clips[0].start > 5.5);
    QVERIFY(model().clips[1] == c);
}

void TestGestureRules::newProjectForgetsTheGap() {
    // The clips cover 0-4 s and 6-10 s, so the click at 5 s falls into the gap between them and
    // selects it.
    addClip(0.0);
    addClip(6.0);
    QTemporaryDir folder;
    window->currentProjectPath = folder.filePath(QStringLiteral("a.vlproj"));
    // With the project saved to a file, onNewProject() finds nothing unsaved to deal with.
    QVERIFY(window->saveProject());
    timelineMouse(QEvent::MouseButtonPress, timelinePoint(5.0), Qt::LeftButton, Qt::LeftButton);
    timelineMouse(QEvent::MouseButtonRelease, timelinePoint(5.0), Qt::LeftButton, Qt::NoButton);

    window->onNewProject();
    // A gap of 4-6 s remembered from the old project would, when deleted, pull this clip from 8 s
    // to 6 s. Instead there must be no gap to delete, no move and no undo step.
    addClip(8.0);
    QVERIFY(!window->timelineWidget->deleteSelectedGap());
    QCOMPARE(model().clips[0].start, 8.0);
    QCOMPARE(window->undoStack->count(), 0);
}

void TestGestureRules::shiftAnchorFollowsTheClip() {
    // Clips 1, 2 and 3 start at 0, 3 and 10 s. Once clip 1 has moved to 20 s the order is 2, 3, 1.
    // An anchor kept as list place 1 would then mean clip 3, and the Shift click would select that
    // clip alone.
    addClip(0.0, 2.0);
    addClip(3.0, 2.0);
    addClip(10.0, 2.0);
    // Builds its own events because timelineMouse() passes no keyboard modifiers. The position is
    // computed at each click from the time.
    const auto click = [&](double t, Qt::KeyboardModifiers modifiers) {
        QWidget* timeline = window->timelineWidget;
        const QPoint at = timelinePoint(t);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), timeline->mapToGlobal(QPointF(at)),
                          Qt::LeftButton, Qt::LeftButton, modifiers);
        QApplication::sendEvent(timeline, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), timeline->mapToGlobal(QPointF(at)),
                            Qt::LeftButton, Qt::NoButton, modifiers);
        QApplication::sendEvent(timeline, &release);
    };
    click(4.0, Qt::NoModifier); // clip 2 is the anchor
    // Clip 1 moves behind the others: the list is re-sorted.
    window->undoStack->push(new MoveClipsCommand(&model(), {{1, 0.0, 0}}, {{1, 20.0, 0}}));
    click(11.0, Qt::ShiftModifier);
    QList<int> selected;
    for (const Clip& clip : model().clips)
        if (clip.selected)
            selected.append(clip.id);
    // Compared in list order, which after the move is also the order in time.
    QCOMPARE(selected, (QList<int>{2, 3}));
}

// The transition selected on the timeline went away with an undo: Delete
// then removes the selected clip instead of recording an empty step.
void TestGestureRules::deletingAGoneTransitionFallsThroughToClips() {
    // The clips meet at 4 s, where the transition sits. It is added through a command so that a
    // plain undo can take it away while the timeline still has it selected.
    addClip(0.0);
    addClip(4.0);
    Clip before = model().clips[0];
    Clip after = before;
    after.outTransition.type = ClipTransition::Crossfade;
    window->undoStack->push(new ChangeClipStateCommand(&model(), before.id, before, after));
    // Taking off the 10 pixels that timelinePoint() adds gives the middle of the track, right at
    // the cut.
    const QPoint box = timelinePoint(4.0) - QPoint(0, 10);
    timelineMouse(QEvent::MouseMove, box, Qt::NoButton, Qt::NoButton);
    timelineMouse(QEvent::MouseButtonPress, box, Qt::LeftButton, Qt::LeftButton);
    timelineMouse(QEvent::MouseButtonRelease, box, Qt::LeftButton, Qt::NoButton);
    window->undoStack->undo();
    model().clips[1].selected = true;
    window->timelineWidget->setFocus();
    window->onDelete();
    // The undone transition was the sole step, so the undo text is empty until something new is
    // pushed. This text shows that the clip's deletion was recorded, and that it was the newest
    // step.
    QCOMPARE(window->undoStack->undoText(), QStringLiteral("Ripple Delete"));
    QCOMPARE(model().clips.size(), 1);
}

void TestGestureRules::workerResultsSurviveUndoAndRedo_data() {
    addKinds();
    QTest::newRow("preview drag") << DragKind::Preview;
    QTest::newRow("key drag") << DragKind::Lanes;
}

// A render and a picture arriving during the drag, and after it, stay with
// the clip through the drag's commit, its undo and its redo.
void TestGestureRules::workerResultsSurviveUndoAndRedo() {
    // Worker results are not undo steps, yet a drag's step may put back a clip state from before
    // they arrived. The test delivers one during the drag and one after it, then goes back and
    // forth over the step.
    QFETCH(DragKind, kind);
    Clip& clip = addClip(0.0);
    clip.posX.keyframed = true;
    clip.posX.keys.insert(1.0, 0.0);
    clip.interpolation = TimeInterpolation::OpticalFlow;
    model().clips[0].selected = true;
    window->onTimelineSelectionChanged();
    window->onSeek(1.0, false);
    // Both handlers are told which source their result was made from, so the clip's real media
    // path is passed.
    const QString source = model().findMedia(clip.mediaId)->path;
    QImage picture(8, 8, QImage::Format_RGBA8888);
    picture.fill(Qt::red);

    startDrag(kind);
    window->onOpticalFlowReady(1, QStringLiteral("/tmp/flow-1.mp4"), source);
    releaseDrag(kind);
    // The render that came in during the drag must not add a step of its own: the one step is the
    // drag.
    QCOMPARE(window->undoStack->count(), 1);
    // Finds the clip again on each call, since undo and redo may replace the object an earlier
    // pointer led to.
    const auto kept = [&] {
        const Clip* now = model().findClip(1);
        return now->opticalFlowReady && now->opticalFlowPath == QStringLiteral("/tmp/flow-1.mp4");
    };
    QVERIFY(kept());
    // Arrives after the commit, so neither state recorded by the drag can contain it. It has to
    // survive the undo all the same.
    window->onClipThumbnailReady(1, picture, source);
    window->onUndo();
    QVERIFY(kept());
    QVERIFY(model().findClip(1)->thumbnailReady);
    window->onRedo();
    QVERIFY(kept());
    QCOMPARE(model().findClip(1)->thumbnail, picture);
}

// A key of the blur is selected; an undo then takes away the mask before
// the effects, and Delete still removes the blur's key, not the pixelate's.
void TestGestureRules::keySelectionFollowsTheValue() {
    Clip& clip = addClip(0.0);
    // Gives the clip two effects, blur at place 0 and pixelate at place 1, each with a key at the
    // same time of 1 s. A selection that slid to the wrong lane would thus find a key there to
    // delete.
    for (int type : {int(EffectType::Blur), int(EffectType::Pixelate)}) {
        ClipEffect effect;
        effect.type = type;
        AnimatableProperty& value = type == EffectType::Blur ? effect.blurRadius : effect.pixelSize;
        value.keyframed = true;
        value.keys.insert(1.0, 4.0);
        clip.effects.append(effect);
    }
    clip.selected = true;
    window->onTimelineSelectionChanged();
    Clip before = clip;
    Clip after = before;
    after.masks.append(ClipMask());
    // Pushing applies `after` at once, so the mask is in place before the lane is looked up below.
    window->undoStack->push(new ChangeClipStateCommand(&model(), 1, before, after));
    KeyframeTimelineWidget* lanes = window->effectControls->keyframeTimeline;
    // With one mask the blur radius is lane 12, on row 16.
    Clip& shown = *model().findClip(1);
    const int y = lanes->getYForProp(&shown, 12);
    // Press and release at the same point, with no move between them, select the key without
    // dragging it.
    laneMouse(QEvent::MouseButtonPress, QPoint(50, y), Qt::LeftButton);
    laneMouse(QEvent::MouseButtonRelease, QPoint(50, y), Qt::NoButton);
    QCOMPARE(lanes->selectedKeyframes(), (std::set<SelectedKeyframe>{{12, 1.0}}));
    // Without the mask the lanes after it move up, so lane 12 now stands for a different value
    // than when the key was selected.
    window->undoStack->undo();
    lanes->deleteKeyframes();
    // Both effects are checked: the blur's key is gone and the pixelate's remains. A delete that
    // did nothing, or hit the wrong lane, fails here.
    QVERIFY(model().findClip(1)->effects[0].blurRadius.keys.isEmpty());
    QCOMPARE(model().findClip(1)->effects[1].pixelSize.keys.size(), 1);
}

// Dragged away and back onto its start, a keyed field leaves no key behind.
void TestGestureRules::fieldDragBackToItsStartLeavesNothing() {
    // The playhead at 2 s lies between the keys at 0 s and 3 s, with no key of its own. Changing
    // the value there calls for a new key, which is what must be gone again once the value is
    // back.
    Clip& clip = addClip(0.0);
    clip.posX.keyframed = true;
    clip.posX.keys.insert(0.0, 0.0);
    clip.posX.keys.insert(3.0, 30.0);
    clip.selected = true;
    window->onTimelineSelectionChanged();
    window->onSeek(2.0, false);
    // Copied by value before the press, as the drag changes the clip in the model.
    const Clip loaded = *model().findClip(1);
    fieldMouse(QEvent::MouseButtonPress, QPoint(40, 8), Qt::LeftButton);
    // Out through x = 44 to 60 and back through 56 to 40, the position of the press, in the same
    // steps of 4 pixels.
    for (int x = 44; x <= 60; x += 4)
        fieldMouse(QEvent::MouseMove, QPoint(x, 8), Qt::LeftButton);
    for (int x = 56; x >= 40; x -= 4)
        fieldMouse(QEvent::MouseMove, QPoint(x, 8), Qt::LeftButton);
    fieldMouse(QEvent::MouseButtonRelease, QPoint(40, 8), Qt::NoButton);
    // No change overall means no undo step, not even one that would restore identical values.
    QCOMPARE(window->undoStack->count(), 0);
    QCOMPARE(model().findClip(1)->posX, loaded.posX);
}

void TestGestureRules::draggedFieldFollowsThePlayheadAgain() {
    // The drag at 1 s leaves the key at 3 s with its value of 30 untouched, so seeking there
    // afterwards has a known value to show.
    Clip& clip = addClip(0.0);
    clip.posX.keyframed = true;
    clip.posX.keys.insert(0.0, 0.0);
    clip.posX.keys.insert(3.0, 30.0);
    clip.selected = true;
    window->onTimelineSelectionChanged();
    window->onSeek(1.0, false);
    field("posXBox")->setFocus(); // as the press gives it
    startDrag(DragKind::Field);
    QVERIFY(field("posXBox")->hasFocus());
    releaseDrag(DragKind::Field);
    QCOMPARE(window->undoStack->count(), 1);
    // Focus has to be given up with the release. The check after the seek then shows that the
    // field takes its value from the playhead again.
    QVERIFY(!field("posXBox")->hasFocus());
    window->onSeek(3.0, false);
    QCOMPARE(field("posXBox")->value(), 30.0);
}

// Supplies main() with a QApplication. The moc file is included below because the class with
// Q_OBJECT is defined in this source file, not in a header.
QTEST_MAIN(TestGestureRules)
#include "tst_gesturerules_gl.moc"
