// The preview's mouse events as the main window's event filter sees them:
// entering edit mode, cycling masks, handle drags that end in one undo step,
// hover cursors, and what passes on to the preview.
#include "app/MainWindow.h"
#include "support/TestSupport.h"
#include "viewer/CanvasHandles.h"
#include "viewer/VideoWidget.h"

#include <QMouseEvent>
#include <QSettings>
#include <QUndoStack>
#include <QtTest>

#include <memory>

namespace {

using H = CanvasHandles;

// Sets the size and leaves the rest at its defaults; such a mask sits in the middle of the canvas,
// where the drag test presses on it.
ClipMask maskOf(double w, double h) {
    ClipMask mask;
    mask.width.base = w;
    mask.height.base = h;
    return mask;
}

} // namespace

// Events are mostly passed straight to the window's event filter, because its return value is what
// many checks are about: true means that the window consumed the event, false that it goes on to
// the preview.
class TestMainWindowGestures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void doubleClicksEnterEditModeThenCycleTheMasks();
    void doubleClickWithoutSelectedVideo_data();
    void doubleClickWithoutSelectedVideo();
    void reEnteringResetsMaskAndPivot();
    void pressAndReleaseInPlaceIsOneEmptyStep();
    void dragIsOneUndoStep_data();
    void dragIsOneUndoStep();
    void dragHoldsTheShownFrame();
    void releaseAfterLeavingEditModeStillRecords();
    void whatPassesOnToThePreview();
    void missingEditedClip();
    void hoverCursors_data();
    void hoverCursors();
    void editsWaitForTheDrag();
    void realEventsReachTheFilter();
    void doubleClickInEditModeLeavesNoStep_data();
    void doubleClickInEditModeLeavesNoStep();
    void escapeRepaintsThePreviewAtOnce();

private:
    // Returns a reference into the model's clip list, which holds until that list changes. Tests
    // that compare with the original state, or change the list, take a copy instead.
    Clip& addVideo(double scale, bool selected = true);
    // Returns the filter's answer. The button is the one that caused the event and held lists
    // those down during it, so a move has no button but may have held ones.
    bool mouse(QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton,
               Qt::MouseButtons held = Qt::NoButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // The default point lies in a corner of the preview. That is enough, because entering edit
    // mode goes by the selected clip and not by what is under the mouse.
    bool doubleClick(QPointF at = QPointF(10, 10)) { return mouse(QEvent::MouseButtonDblClick, at); }
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Turns a point of the 1920 x 1080 project, measured from its top left, into a position on the
    // preview widget.
    QPointF visual(QPointF project) const { return window->mapToVisualSpace(project.x(), project.y(), 1920, 1080); }
    // The box is computed for the time within the clip, playhead minus start, so it matches what
    // is shown at the playhead.
    H::Box boxOf(const Clip& clip) const {
        return H::editBox(clip, window->playheadTime - clip.start, 1920, 1080);
    }
    // The drag tests rely on a press here picking the move handle, not a corner, the knob or the
    // pivot.
    QPointF inside(const Clip& clip) const { return visual(boxOf(clip).project(300, 200)); }
    TimelineModel& model() { return window->model; }

    std::unique_ptr<MainWindow> window;
};

void TestMainWindowGestures::initTestCase() {
    qputenv("SDL_AUDIODRIVER", "dummy");
    // Wipes the stored settings, so that values left by an earlier run cannot shape the window.
    QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora")).clear();
}

void TestMainWindowGestures::init() {
    window = std::make_unique<MainWindow>();
    window->resize(1200, 800);
    window->show();
    // Positions on the preview depend on its real size, so the window has to be laid out and shown
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Written directly, without a seek. One second lies inside the five-second clips that
    // addVideo() makes.
    window->playheadTime = 1.0;
}

void TestMainWindowGestures::cleanup() {
    window.reset();
}

// At a scale of 0.5 the box and its handles fit on the canvas; at 2.0 the box is twice the canvas,
// and its corners lie outside.
Clip& TestMainWindowGestures::addVideo(double scale, bool selected) {
    Clip clip;
    clip.id = model().nextClipId++;
    // A generated colour serves as media, so no file is needed. It lasts 10 s, longer than the
    // clip's 5.
    clip.mediaId = model().addMedia(QStringLiteral("quillet://color/#ff3060a0"), 10.0);
    clip.duration = 5.0;
    clip.selected = selected;
    clip.scaleX.base = clip.scaleY.base = scale;
    model().clips.append(clip);
    model().updateDuration();
    return model().clips.last();
}

bool TestMainWindowGestures::mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held,
                                   Qt::KeyboardModifiers modifiers) {
    // Qt wants the position both in the widget and on the screen; the second is derived from the
    // first, so the two agree.
    QMouseEvent event(type, at, window->videoWidget->mapToGlobal(at), button, held, modifiers);
    // A direct call instead of a posted event, so the result is known when it returns.
    return window->eventFilter(window->videoWidget, &event);
}

// A full gesture of press, four moves and release. For a distance of (40, 20) the moves go to (10,
// 5), (20, 10), (30, 15) and (40, 20), so the release adds no distance of its own.
void TestMainWindowGestures::drag(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers) {
    QVERIFY(mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, modifiers));
    for (int i = 1; i <= 4; ++i)
        mouse(QEvent::MouseMove, from + (to - from) * i / 4.0, Qt::NoButton, Qt::LeftButton, modifiers);
    QVERIFY(mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, modifiers));
}

void TestMainWindowGestures::doubleClicksEnterEditModeThenCycleTheMasks() {
    Clip& clip = addVideo(0.5);
    clip.masks = {maskOf(100, 100), maskOf(200, 100)};
    // A value other than zero, so that the reset on entering edit mode can be seen.
    window->pivotOffsetX = 30.0;
    // The first double-click enters with -1, the transform. The next two step through the masks 0
    // and 1, and the one after the last mask returns to -1.
    const QList<int> expected = {-1, 0, 1, -1};
    for (int mask : expected) {
        QVERIFY(doubleClick());
        QVERIFY(window->transformEditMode);
        QCOMPARE(window->editClipId, clip.id);
        QCOMPARE(window->editMaskIndex, mask);
        // Each double-click has to leave the clip's current state in dragStartClip, the one
        // checked here against the model.
        QVERIFY(window->dragStartClip == clip);
    }
    QCOMPARE(window->pivotOffsetX, 0.0);
    QCOMPARE(window->undoStack->count(), 0);
}

void TestMainWindowGestures::doubleClickWithoutSelectedVideo_data() {
    QTest::addColumn<bool>("audioSelected");
    QTest::newRow("audio clips only") << true;
    QTest::newRow("nothing selected") << false;
}

void TestMainWindowGestures::doubleClickWithoutSelectedVideo() {
    QFETCH(bool, audioSelected);
    // A video clip is there in both rows but not selected, so its mere presence must not start
    // edit mode.
    addVideo(0.5, false);
    Clip sound;
    sound.id = model().nextClipId++;
    sound.type = ClipType::Audio;
    sound.duration = 5.0;
    sound.selected = audioSelected;
    model().clips.append(sound);
    // The double-click counts as handled even though there is nothing to edit.
    QVERIFY(doubleClick());
    QVERIFY(!window->transformEditMode);
    QCOMPARE(window->editClipId, -1);
}

void TestMainWindowGestures::reEnteringResetsMaskAndPivot() {
    Clip& clip = addVideo(0.5);
    clip.masks = {maskOf(100, 100)};
    QVERIFY(doubleClick());
    // The second double-click moves on to the only mask, so there is a mask index for the reset to
    // clear.
    QVERIFY(doubleClick());
    QCOMPARE(window->editMaskIndex, 0);
    window->pivotOffsetY = 12.0;
    window->transformEditMode = false; // as Escape leaves it
    // Leaving does not touch the index; it is entering again that has to reset it.
    QCOMPARE(window->editMaskIndex, 0);
    QVERIFY(doubleClick());
    QVERIFY(window->transformEditMode);
    QCOMPARE(window->editMaskIndex, -1);
    QCOMPARE(window->pivotOffsetY, 0.0);
}

void TestMainWindowGestures::pressAndReleaseInPlaceIsOneEmptyStep() {
    // A copy, so it keeps the state from before the click whatever happens to the model.
    const Clip before = addVideo(0.5);
    QVERIFY(doubleClick());
    const QPointF at = inside(before);
    QVERIFY(mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton));
    QCOMPARE(window->activeHandle, int(H::HandleMove));
    QVERIFY(mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton));
    // 0 means that no handle is held.
    QCOMPARE(window->activeHandle, 0);
    // The click moved nothing and still adds a step. A double-click that follows takes that step
    // back, as a later test checks.
    QCOMPARE(window->undoStack->count(), 1);
    QCOMPARE(window->undoStack->undoText(), QStringLiteral("Change Clip State"));
    QVERIFY(model().clips[0] == before);
    // Undoing the empty step has to be harmless too.
    window->undoStack->undo();
    QVERIFY(model().clips[0] == before);
}

void TestMainWindowGestures::dragIsOneUndoStep_data() {
    QTest::addColumn<int>("maskIndex"); // -1: the transform
    QTest::addColumn<QString>("text");
    QTest::newRow("the transform") << -1 << "Change Clip State";
    QTest::newRow("a mask") << 0 << "Transform Mask";
    // A mask index past the masks edits the transform, still named for masks.
    QTest::newRow("a mask index past the masks") << 4 << "Transform Mask";
}

void TestMainWindowGestures::dragIsOneUndoStep() {
    QFETCH(int, maskIndex);
    Clip& clip = addVideo(0.5);
    clip.masks = {maskOf(1200, 900)};
    const Clip before = clip;
    QVERIFY(doubleClick());
    // Set directly, since double-clicks cycle between -1 and 0 when there is one mask and never
    // reach 4.
    window->editMaskIndex = maskIndex;
    // The mask is pressed close to the middle of the canvas, where it sits; the other two rows
    // press on the clip's box.
    const QPointF from = maskIndex == 0 ? visual(QPointF(960, 540)) + QPointF(3, 3) : inside(before);
    drag(from, from + QPointF(40, 20));

    QCOMPARE(window->undoStack->count(), 1);
    QTEST(window->undoStack->undoText(), "text");
    const Clip& after = model().clips[0];
    // The drag goes right and down, so both coordinates must have grown from 0.
    const bool transformMoved = after.posX.base > 0.0 && after.posY.base > 0.0;
    const bool maskMoved = after.masks[0].centerX.base > 0.0 && after.masks[0].centerY.base > 0.0;
    // With index 4 the clip moves and the mask stays, just as with -1.
    QCOMPARE(transformMoved, maskIndex != 0);
    QCOMPARE(maskMoved, maskIndex == 0);
    // One undo brings the whole clip back, though the drag was made of four moves.
    window->undoStack->undo();
    QVERIFY(model().clips[0] == before);
    window->undoStack->redo();
    QCOMPARE(model().clips[0].posX.base, after.posX.base);
    QCOMPARE(model().clips[0].masks[0].centerX.base, after.masks[0].centerX.base);
}

void TestMainWindowGestures::dragHoldsTheShownFrame() {
    const Clip clip = addVideo(0.5);
    QVERIFY(doubleClick());
    // An empty frame is enough, as the test compares the pointer and not the picture.
    auto frame = std::make_shared<VideoFrame>();
    window->lastFrames[clip.id] = frame;
    const QPointF from = inside(clip);
    QVERIFY(mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton));
    // The press must hold on to the very frame stored for this clip, not to a copy.
    QCOMPARE(window->dragHeldFrame.get(), frame.get());
    QVERIFY(mouse(QEvent::MouseMove, from + QPointF(5, 0), Qt::NoButton, Qt::LeftButton));
    // The last position follows the mouse while the start position stays at the press. Both are
    // kept in whole pixels.
    QCOMPARE(window->lastMousePos, (from + QPointF(5, 0)).toPoint());
    QCOMPARE(window->dragStartPos, from.toPoint());
    QVERIFY(mouse(QEvent::MouseButtonRelease, from, Qt::LeftButton, Qt::NoButton));
    // The release lets the held frame go.
    QVERIFY(!window->dragHeldFrame);
}

void TestMainWindowGestures::releaseAfterLeavingEditModeStillRecords() {
    const Clip clip = addVideo(0.5);
    QVERIFY(doubleClick());
    const QPointF from = inside(clip);
    QVERIFY(mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton));
    QVERIFY(mouse(QEvent::MouseMove, from + QPointF(20, 0), Qt::NoButton, Qt::LeftButton));
    // Escape in the middle of a drag: edit mode ends, but the handle stays held until a button is
    // released.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QVERIFY(!window->transformEditMode);
    // Outside edit mode further moves are not the drag's.
    QVERIFY(!mouse(QEvent::MouseMove, from + QPointF(60, 0), Qt::NoButton, Qt::LeftButton));
    // The release of another button ends the drag as well, since what counts here is that a handle
    // is held.
    QVERIFY(mouse(QEvent::MouseButtonRelease, from, Qt::RightButton, Qt::NoButton));
    QCOMPARE(window->undoStack->count(), 1);
    // The first move of 20 pixels is kept, and the one made after Escape was not applied.
    QVERIFY(model().clips[0].posX.base > 0.0);
    QCOMPARE(window->activeHandle, 0);
    // No handle is held any more, so a second release is left to the preview.
    QVERIFY(!mouse(QEvent::MouseButtonRelease, from, Qt::LeftButton, Qt::NoButton));
}

void TestMainWindowGestures::whatPassesOnToThePreview() {
    const Clip clip = addVideo(0.5);
    const QPointF at = inside(clip);
    // Only the left button opens edit mode; a right double-click passes through.
    QVERIFY(!mouse(QEvent::MouseButtonDblClick, at, Qt::RightButton));
    QVERIFY(!window->transformEditMode);
    // Outside edit mode presses belong to the preview's own tools.
    QVERIFY(!mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton));
    QVERIFY(!mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton));
    QVERIFY(doubleClick());
    // In edit mode a middle press picks no handle and is passed on.
    QVERIFY(!mouse(QEvent::MouseButtonPress, at, Qt::MiddleButton, Qt::MiddleButton));
    // A middle-button pan with no handle picked reaches the preview.
    QVERIFY(!mouse(QEvent::MouseMove, at + QPointF(10, 0), Qt::NoButton, Qt::MiddleButton));
    QVERIFY(!mouse(QEvent::MouseButtonRelease, at, Qt::MiddleButton, Qt::NoButton));
    // A left press on nothing is still consumed, and its release is not.
    QVERIFY(mouse(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton));
    QCOMPARE(window->activeHandle, 0);
    // The left button is down but holds no handle, so the move is not treated as a drag.
    QVERIFY(!mouse(QEvent::MouseMove, QPointF(30, 30), Qt::NoButton, Qt::LeftButton));
    QVERIFY(!mouse(QEvent::MouseButtonRelease, QPointF(30, 30), Qt::LeftButton, Qt::NoButton));
    // None of these events may leave an undo step or change the clip.
    QCOMPARE(window->undoStack->count(), 0);
    QVERIFY(model().clips[0] == clip);
}

void TestMainWindowGestures::missingEditedClip() {
    const Clip clip = addVideo(0.5);
    QVERIFY(doubleClick());
    // The window still has the clip's id and stays in edit mode while the clip itself is gone.
    model().clips.clear();
    const QPointF at = inside(clip);
    // A left press in edit mode is consumed even when there is no clip to take hold of.
    QVERIFY(mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton));
    QVERIFY(!mouse(QEvent::MouseMove, at + QPointF(10, 0), Qt::NoButton, Qt::LeftButton));
    // A hover without buttons also has to cope with the missing clip.
    QVERIFY(!mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton));

    // A drag whose clip goes away before the release pushes nothing and ends.
    model().clips.append(clip);
    // The clip is back under its old id, so the press can pick a handle again.
    QVERIFY(mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton));
    QVERIFY(window->activeHandle != 0);
    model().clips.clear();
    // The release is consumed because a handle was held, even though there is no clip left to
    // record.
    QVERIFY(mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton));
    QCOMPARE(window->activeHandle, 0);
    QCOMPARE(window->undoStack->count(), 0);
}

void TestMainWindowGestures::hoverCursors_data() {
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("target"); // 0-3 corners, 4 knob, 5 inside, 6 the pivot, 7 far outside,
                                     // 8 rotate button, 9 scale button
    QTest::addColumn<int>("shape");
    // Qt reports this shape for a cursor made from a picture, so the rotate cursor is recognised
    // by it.
    const int rotate = Qt::BitmapCursor;
    // Opposite corners share a diagonal: top left and bottom right one, top right and bottom left
    // the other.
    QTest::newRow("top-left") << 0.5 << 0 << int(Qt::SizeFDiagCursor);
    QTest::newRow("top-right") << 0.5 << 1 << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom-right") << 0.5 << 2 << int(Qt::SizeFDiagCursor);
    QTest::newRow("bottom-left") << 0.5 << 3 << int(Qt::SizeBDiagCursor);
    QTest::newRow("knob") << 0.5 << 4 << rotate;
    QTest::newRow("inside") << 0.5 << 5 << int(Qt::SizeAllCursor);
    QTest::newRow("pivot") << 0.5 << 6 << int(Qt::SizeAllCursor);
    QTest::newRow("outside") << 0.5 << 7 << int(Qt::ArrowCursor);
    // At a scale of 2.0 the corners are off the canvas, so buttons at fixed places of the preview
    // stand in for rotating and scaling.
    QTest::newRow("overflowing: rotate button") << 2.0 << 8 << rotate;
    QTest::newRow("overflowing: scale button") << 2.0 << 9 << int(Qt::SizeFDiagCursor);
    QTest::newRow("overflowing: inside still moves") << 2.0 << 5 << int(Qt::SizeAllCursor);
}

void TestMainWindowGestures::hoverCursors() {
    QFETCH(double, scale);
    QFETCH(int, target);
    const Clip clip = addVideo(scale);
    QVERIFY(doubleClick());
    const H::Box box = boxOf(clip);
    const QSize size = window->videoWidget->size();
    QPointF at;
    // The first four targets index the corners directly, which fixes their order: clockwise from
    // the top left.
    if (target < 4)
        at = visual(box.corners[target]);
    else if (target == 4)
        at = visual(box.knob);
    else if (target == 5)
        at = visual(box.project(100, 80));
    else if (target == 6)
        at = visual(box.center);
    else if (target == 7)
        at = QPointF(3, size.height() - 3);
    else
        at = target == 8 ? H::rotateButtonCentre(size) : H::scaleButtonCentre(size);
    // Starts from a shape that no row expects, so a cursor that was never set cannot pass, not
    // even in the row that wants the arrow.
    window->videoWidget->setCursor(Qt::WaitCursor);
    // Hovering sets the cursor but is not consumed, so the preview sees the move too.
    QVERIFY(!mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton));
    QTEST(int(window->videoWidget->cursor().shape()), "shape");
}

void TestMainWindowGestures::editsWaitForTheDrag() {
    const Clip clip = addVideo(0.5);
    QVERIFY(doubleClick());
    // Gives onUndo() something it could take back during the drag.
    window->undoStack->push(new QUndoCommand(QStringLiteral("earlier")));
    const QPointF from = inside(clip);
    QVERIFY(mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton));
    QVERIFY(mouse(QEvent::MouseMove, from + QPointF(20, 0), Qt::NoButton, Qt::LeftButton));
    // Both requests arrive while a handle is held and have to be ignored, or the drag would go on
    // over a changed clip list.
    window->onUndo();
    window->onSplit();
    // Still 1: the earlier step was not undone, and the split added none.
    QCOMPARE(window->undoStack->index(), 1);
    QCOMPARE(model().clips.size(), 1);
    QVERIFY(mouse(QEvent::MouseButtonRelease, from, Qt::LeftButton, Qt::NoButton));
    QCOMPARE(window->undoStack->index(), 2);
    // With the drag over, undo works again and takes back the drag alone, leaving the earlier
    // step.
    window->onUndo();
    QVERIFY(model().clips[0] == clip);
}

// Through Qt's own delivery: the filter installed on the preview gets the
// events, the drag moves the picture, a corner drag grows it, and two undos
// restore the clip.
void TestMainWindowGestures::realEventsReachTheFilter() {
    const Clip clip = addVideo(0.5);
    QWidget* preview = window->videoWidget;
    // Not the box's middle but the point from inside(), rounded because QTest takes whole pixels.
    const QPoint centre = inside(clip).toPoint();
    QTest::mouseDClick(preview, Qt::LeftButton, Qt::NoModifier, centre);
    QVERIFY(window->transformEditMode);

    QTest::mousePress(preview, Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseMove(preview, centre + QPoint(20, 10));
    QTest::mouseMove(preview, centre + QPoint(40, 20));
    QTest::mouseRelease(preview, Qt::LeftButton, Qt::NoModifier, centre + QPoint(40, 20));
    QCOMPARE(window->undoStack->count(), 1);
    // The canvas scale is screen pixels per project unit: at 0.5, a drag of 40 pixels would move
    // the clip by 80.
    const double scale = window->videoWidget->getCanvasScale();
    QVERIFY(std::abs(model().clips[0].posX.base - 40 / scale) < 1e-6);

    // Taken after the first drag, because the box and its corners have moved with the clip.
    const Clip moved = model().clips[0];
    // Corner 2 is the bottom right one, so pulling it right and down makes the clip larger.
    const QPoint corner = visual(boxOf(moved).corners[2]).toPoint();
    QTest::mousePress(preview, Qt::LeftButton, Qt::NoModifier, corner);
    QTest::mouseMove(preview, corner + QPoint(30, 20));
    QTest::mouseRelease(preview, Qt::LeftButton, Qt::NoModifier, corner + QPoint(30, 20));
    QCOMPARE(window->undoStack->count(), 2);
    // Asks for clear growth from 0.5 and no exact figure.
    QVERIFY(model().clips[0].scaleX.base > 0.55);

    // One undo for the corner drag and one for the move.
    window->onUndo();
    window->onUndo();
    QVERIFY(model().clips[0] == clip);
}

void TestMainWindowGestures::doubleClickInEditModeLeavesNoStep_data() {
    QTest::addColumn<bool>("earlierStep"); // an edit before the double-click
    QTest::newRow("on a clean project") << false;
    QTest::newRow("after an edit") << true;
}

// Press, release, press (as a double-click) and release on the box: the
// first click picks the move handle and leaves no step once the
// double-click has come; the double-click cycles to the mask.
void TestMainWindowGestures::doubleClickInEditModeLeavesNoStep() {
    QFETCH(bool, earlierStep);
    Clip& clip = addVideo(0.5);
    clip.masks = {maskOf(100, 100)};
    const Clip before = clip;
    QVERIFY(doubleClick());
    if (earlierStep)
        window->undoStack->push(new QUndoCommand(QStringLiteral("earlier")));
    // Marks the present state as saved, so the test can tell whether the dropped click leaves the
    // project unmodified.
    window->undoStack->setClean();
    const QPointF at = inside(before);
    QVERIFY(mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton));
    QCOMPARE(window->activeHandle, int(H::HandleMove));
    QVERIFY(mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton));
    QVERIFY(mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton));
    // The double-click picks no handle, so the release after it belongs to the preview.
    QVERIFY(!mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton));
    QCOMPARE(window->editMaskIndex, 0);
    QCOMPARE(window->undoStack->count(), earlierStep ? 1 : 0);
    // The click's step must be gone in a way that brings the stack back to its saved state, not
    // just be hidden from the count.
    QVERIFY(window->undoStack->isClean());
    QVERIFY(model().clips[0] == before);

    // A click that moved the clip before the double-click keeps its step.
    QVERIFY(doubleClick());
    // With one mask the cycle goes from 0 back to the transform, so the next drag moves the clip.
    QCOMPARE(window->editMaskIndex, -1);
    QVERIFY(mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton));
    // Eight pixels are a real change, which sets this click apart from the one above.
    QVERIFY(mouse(QEvent::MouseMove, at + QPointF(8, 0), Qt::NoButton, Qt::LeftButton));
    QVERIFY(mouse(QEvent::MouseButtonRelease, at + QPointF(8, 0), Qt::LeftButton, Qt::NoButton));
    QVERIFY(mouse(QEvent::MouseButtonDblClick, at + QPointF(8, 0), Qt::LeftButton, Qt::LeftButton));
    // The drag's step remains, on top of the earlier one in the row that has it.
    QCOMPARE(window->undoStack->count(), earlierStep ? 2 : 1);
    QVERIFY(model().clips[0].posX.base > 0.0);
}

// The handles leave the screen with edit mode, not at some later repaint.
void TestMainWindowGestures::escapeRepaintsThePreviewAtOnce() {
    addVideo(0.5);
    QVERIFY(doubleClick());
    // Once the render tick has handed over its picture the idle preview asks for no paint.
    QTRY_COMPARE(window->lastRenderedPlayhead, window->playheadTime);
    // Gets outstanding paints done before the counter is installed, so that it counts those that
    // come after Escape.
    window->videoWidget->repaint();
    QCoreApplication::processEvents();
    TestSupport::PaintCounter counter;
    // The counter is a local object; Qt drops the filter by itself when the counter is destroyed
    // at the end of the test.
    window->videoWidget->installEventFilter(&counter);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QVERIFY(!window->transformEditMode);
    // The paint may be delivered through the event loop, so the check keeps it running for up to
    // two seconds.
    QTRY_VERIFY_WITH_TIMEOUT(counter.paints > 0, 2000);
}

QTEST_MAIN(TestMainWindowGestures)
#include "tst_mainwindowgestures_gl.moc"
