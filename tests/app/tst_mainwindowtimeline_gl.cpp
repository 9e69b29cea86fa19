/*
 * Sends synthetic mouse and drop events to the timeline of a real main window and checks what they
 * leave in the model, the undo stack, the inspector and the window title. Positions on the tracks
 * are worked out from a time through timeToX and a row through videoRowMid, so they follow the
 * timeline's own layout. Clips placed straight in the model go unnoticed by the inspector until
 * onTimelineSelectionChanged is called. The window is built anew for each test, so counts can be
 * compared as absolute numbers.
 */
#include "app/MainWindow.h"
#include "inspector/EffectControlsWidget.h"
#include "model/ToggleTrackStateCommand.h"
#include "panels/DragText.h"
#include "support/OwnLocales.h"
#include "support/PopupMenuChooser.h"
#include "support/TestSupport.h"
#include "timeline/TimelineWidget.h"
#include "widgets/ScrubbingSpinBox.h"

#include <QtTest>

#include <QAction>
#include <QDropEvent>
#include <QMimeData>
#include <QSettings>
#include <QUndoStack>
#include <QUrl>

#include <memory>

class TestMainWindowTimeline : public QObject {
    Q_OBJECT

private slots:
    // The settings are emptied before the window is built, so that nothing stored earlier can
    // shape it.
    void init();
    // Destroys the window first and clears the settings second, so that anything stored while the
    // window lived goes too.
    void cleanup();
    void undoAndRedoWaitForTheGestureToEnd();
    void mediaDroppedFromTheBinBecomesClips();
    void filesDroppedOnTheTimelineTakeOverTheSelection();
    void clickOnTheGainLineAfterARedoEditsOnlyThatClip();
    void addedTrackMarksTheProjectModified();
    void menuDeleteRemovesTheClickedClipNotTheSelectedTransition();

private:
    // Delivers the event synchronously through sendEvent, so a test can check the outcome on its
    // next line.
    void sendMouse(QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton);
    // The middle of video track 0's row in the timeline.
    int videoRowMid() const;

    // Owns the window; pointers taken from it, such as the timeline or the undo stack, are good
    // only until cleanup.
    std::unique_ptr<MainWindow> m_window;
};

void TestMainWindowTimeline::init() {
    TestSupport::useOwnLocalesFolder();
    QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora")).clear();
    m_window = std::make_unique<MainWindow>();
}

void TestMainWindowTimeline::cleanup() {
    m_window.reset();
    QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora")).clear();
}

void TestMainWindowTimeline::sendMouse(QEvent::Type type, QPoint pos, Qt::MouseButton button) {
    TimelineWidget* timeline = m_window->timelineWidget;
    // Only a press reports a button as held. A move therefore arrives as plain hovering, not as a
    // drag, and a release reports the button as already up.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : button;
    QMouseEvent event(type, QPointF(pos), timeline->mapToGlobal(QPointF(pos)), changed, buttons, {});
    QApplication::sendEvent(timeline, &event);
}

// Scans down from the top for the first y that hits video track 0 and adds half a track height. If
// the row began at y 40, the result would be 40 + trackHeight / 2. Returns -1 when no such row
// lies in the first 1000 pixels.
int TestMainWindowTimeline::videoRowMid() const {
    const TimelineWidget* timeline = m_window->timelineWidget;
    for (int y = 0; y < 1000; ++y) {
        const TrackHit hit = timeline->getTrackFromY(y);
        if (hit.valid && hit.type == ClipType::Video && hit.index == 0)
            return y + TimelineWidget::trackHeight / 2;
    }
    return -1;
}

void TestMainWindowTimeline::undoAndRedoWaitForTheGestureToEnd() {
    QUndoStack* stack = m_window->undoStack;
    // Two steps with the second undone leave the index at 1 of 2, so both Undo and Redo have
    // somewhere to go. Without that, an unchanged index during the gesture would prove nothing.
    stack->push(new ToggleTrackStateCommand(&m_window->model, ClipType::Audio, 0, ToggleTrackStateCommand::Mute));
    stack->push(new ToggleTrackStateCommand(&m_window->model, ClipType::Audio, 0, ToggleTrackStateCommand::Mute));
    stack->undo();
    QCOMPARE(stack->index(), 1);

    // The level slider of video track 0's header starts a gesture.
    const QPoint slider(70, 60);
    sendMouse(QEvent::MouseButtonPress, slider);
    QVERIFY(m_window->timelineWidget->gestureInProgress());
    m_window->actions.value(QStringLiteral("Undo"))->trigger();
    QCOMPARE(stack->index(), 1);
    m_window->actions.value(QStringLiteral("Redo"))->trigger();
    QCOMPARE(stack->index(), 1);

    // The release records the level change in place of the undone step.
    sendMouse(QEvent::MouseButtonRelease, slider);
    // The push drops the undone step and adds the level change, so the index goes from 1 to 2. The
    // Undo and Redo that follow show that both actions work again after the gesture.
    QCOMPARE(stack->index(), 2);
    m_window->actions.value(QStringLiteral("Undo"))->trigger();
    QCOMPARE(stack->index(), 1);
    m_window->actions.value(QStringLiteral("Redo"))->trigger();
    QCOMPARE(stack->index(), 2);
}

void TestMainWindowTimeline::mediaDroppedFromTheBinBecomesClips() {
    TimelineModel& model = m_window->model;
    const int id = model.addMedia(TestSupport::mediaPath(QStringLiteral("av.mp4")), 2.0);
    TimelineWidget* timeline = m_window->timelineWidget;
    // QPoint holds whole pixels, so the time under this point may differ a little from 3.0. The
    // start is therefore compared with xToTime of the same pixel.
    const QPoint at(timeline->timeToX(3.0), videoRowMid());
    QMimeData data;
    // A drag from the bin carries the media ids as text, unlike a drop of files, which carries
    // URLs.
    data.setText(DragText::mediaIdsText({id}));
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::ShiftModifier);
    // Outside a running drag the application's dispatch of drag events has
    // nothing to consult; the widget's own handler is what a drag reaches.
    static_cast<QObject*>(timeline)->event(&drop);

    QVERIFY(drop.isAccepted());
    // One medium gives two clips at the same start, both selected.
    QCOMPARE(model.clips.size(), 2);
    for (const Clip& clip : std::as_const(model.clips)) {
        QCOMPARE(clip.mediaId, id);
        QCOMPARE(clip.start, timeline->xToTime(at.x()));
        QVERIFY(clip.selected);
    }
    // A single Undo must take both clips away, so the drop has to be one step on the stack.
    m_window->actions.value(QStringLiteral("Undo"))->trigger();
    QVERIFY(model.clips.isEmpty());
}

void TestMainWindowTimeline::filesDroppedOnTheTimelineTakeOverTheSelection() {
    TimelineModel& model = m_window->model;
    const int media = model.addMedia(TestSupport::mediaPath(QStringLiteral("luma.mp4")), 10.0);
    // Without sound the medium stands for a lone video clip, which keeps the clip count below
    // simple.
    model.media[media].hasAudio = false;
    Clip earlier;
    earlier.id = model.nextClipId++;
    earlier.mediaId = media;
    earlier.start = 20.0;
    earlier.duration = 4.0;
    earlier.selected = true;
    model.clips.append(earlier);
    m_window->onTimelineSelectionChanged();
    QCOMPARE(m_window->effectControls->getTargetClipId(), earlier.id);
    // Set by hand to put the preview in the state where its handles are on the earlier clip; the
    // drop has to end that state.
    m_window->transformEditMode = true;
    m_window->editClipId = earlier.id;

    TimelineWidget* timeline = m_window->timelineWidget;
    QMimeData data;
    // This file is not yet among the project's media, so the drop has to bring it in as well as
    // place it.
    data.setUrls({QUrl::fromLocalFile(TestSupport::mediaPath(QStringLiteral("av.mp4")))});
    QDropEvent drop(QPointF(timeline->timeToX(1.0), videoRowMid()), Qt::CopyAction, &data, Qt::LeftButton, {});
    static_cast<QObject*>(timeline)->event(&drop);

    // The earlier clip plus the two made from the dropped file.
    QCOMPARE(model.clips.size(), 3);
    // Points into the model's clip list, so it holds only as long as no clip is added or removed.
    const Clip* dropped = nullptr;
    for (const Clip& clip : std::as_const(model.clips))
        if (clip.id != earlier.id && clip.isVideo())
            dropped = &clip;
    QVERIFY(dropped);
    QVERIFY(dropped->selected);
    QVERIFY(!model.findClip(earlier.id)->selected);
    QCOMPARE(m_window->effectControls->getTargetClipId(), dropped->id);
    // The preview's handles belonged to the clip that left the selection.
    QVERIFY(!m_window->transformEditMode);
}

// A redo leaves every clip its commands touched selected; a click on one of
// them near its top (on its gain line) must make the inspector edit that one.
void TestMainWindowTimeline::clickOnTheGainLineAfterARedoEditsOnlyThatClip() {
    TimelineModel& model = m_window->model;
    const int media = model.addMedia(TestSupport::mediaPath(QStringLiteral("luma.mp4")), 10.0);
    model.media[media].hasAudio = false;
    // Clips at 0 to 3 s and 4 to 7 s, both selected, as a redo would leave them. The inspector
    // then takes the first one as its target.
    for (double start : {0.0, 4.0}) {
        Clip clip;
        clip.id = model.nextClipId++;
        clip.mediaId = media;
        clip.start = start;
        clip.duration = 3.0;
        clip.selected = true;
        model.clips.append(clip);
    }
    const int first = model.clips[0].id;
    const int second = model.clips[1].id;
    m_window->onTimelineSelectionChanged();
    QCOMPARE(m_window->effectControls->getTargetClipId(), first);

    TimelineWidget* timeline = m_window->timelineWidget;
    // Taking half a track height off the row's middle gives its top edge, and 5 pixels below that
    // is the gain line. The time 5.5 s lies inside the second clip.
    const QPoint gainLine(timeline->timeToX(5.5), videoRowMid() - TimelineWidget::trackHeight / 2 + 5);
    sendMouse(QEvent::MouseMove, gainLine);
    sendMouse(QEvent::MouseButtonPress, gainLine);
    sendMouse(QEvent::MouseButtonRelease, gainLine);
    // Press and release at the same point change no gain, so no undo step may appear; only the
    // selection moves.
    QCOMPARE(m_window->undoStack->count(), 0);
    QVERIFY(!model.findClip(first)->selected);
    QCOMPARE(m_window->effectControls->getTargetClipId(), second);

    auto* opacity = m_window->effectControls->findChild<ScrubbingSpinBox*>(QStringLiteral("opacityBox"));
    QVERIFY(opacity);
    opacity->setValue(50.0);
    // The box works in percent and the model in fractions, so 50 becomes 0.5. The first clip must
    // keep its 1.0.
    QCOMPARE(model.findClip(second)->opacity.base, 0.5);
    QCOMPARE(model.findClip(first)->opacity.base, 1.0);
    QCOMPARE(opacity->value(), 50.0);
}

void TestMainWindowTimeline::addedTrackMarksTheProjectModified() {
    // The star at the end of the title marks unsaved changes; it must be missing at first for the
    // later check to mean anything.
    QVERIFY(!m_window->windowTitle().endsWith(QLatin1Char('*')));
    TimelineWidget* timeline = m_window->timelineWidget;
    // Has to exist before the right press, because the menu is answered by the time sendMouse
    // returns.
    PopupMenuChooser menu(QStringLiteral("Add Video Track"));
    sendMouse(QEvent::MouseButtonPress, {timeline->timeToX(1.0), videoRowMid()}, Qt::RightButton);
    QVERIFY(menu.chosen);
    QCOMPARE(m_window->model.videoTracks.size(), 2);
    QVERIFY(m_window->windowTitle().endsWith(QLatin1Char('*')));
}

void TestMainWindowTimeline::menuDeleteRemovesTheClickedClipNotTheSelectedTransition() {
    TimelineModel& model = m_window->model;
    const int media = model.addMedia(TestSupport::mediaPath(QStringLiteral("luma.mp4")), 10.0);
    model.media[media].hasAudio = false;
    // Clips at 0 to 4, 4 to 8 and 10 to 14 s: the first two meet at a cut, the third stands apart.
    for (double start : {0.0, 4.0, 10.0}) {
        Clip clip;
        clip.id = model.nextClipId++;
        clip.mediaId = media;
        clip.start = start;
        clip.duration = 4.0;
        model.clips.append(clip);
    }
    // A crossfade at a cut is set on both sides, as the out transition of one clip and the in
    // transition of the next.
    model.clips[0].outTransition.type = ClipTransition::Crossfade;
    model.clips[1].inTransition.type = ClipTransition::Crossfade;
    const int lastId = model.clips[2].id;
    TimelineWidget* timeline = m_window->timelineWidget;
    timeline->update();

    // A left press on the box at the cut selects the transition.
    const QPoint box(timeline->timeToX(4.0), videoRowMid());
    sendMouse(QEvent::MouseMove, box);
    sendMouse(QEvent::MouseButtonPress, box);
    sendMouse(QEvent::MouseButtonRelease, box);

    PopupMenuChooser menu(QStringLiteral("Delete"));
    // 12 s falls inside the third clip, while the transition at 4 s is still selected. Delete must
    // go by the clip under the pointer.
    sendMouse(QEvent::MouseButtonPress, {timeline->timeToX(12.0), videoRowMid()}, Qt::RightButton);

    QVERIFY(menu.chosen);
    QVERIFY(!model.findClip(lastId));
    QCOMPARE(model.clips.size(), 2);
    QCOMPARE(model.clips[0].outTransition.type, int(ClipTransition::Crossfade));
    QCOMPARE(model.clips[1].inTransition.type, int(ClipTransition::Crossfade));
}

QTEST_MAIN(TestMainWindowTimeline)
#include "tst_mainwindowtimeline_gl.moc"
