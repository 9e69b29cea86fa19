/*
 * Drives a TimelineWidget with synthetic mouse events and checks what each gesture does to the
 * model, the undo stack and the emitted signals. Each test builds clips straight in the model,
 * presses at a pixel computed from a time, checks which interaction mode the press chose, then
 * moves and releases. The widget, the model and the stack are shared fixture state that is set up
 * anew before each data row, so clip ids and pixel positions can be written as constants.
 * Snapshots taken at the press and during the drag are the references for commit, undo and redo.
 */
#include "MouseEvents.h"
#include "model/TimelineModel.h"
#include "support/TestSupport.h"
#include "timeline/TimelineWidget.h"

#include <QtTest>

#include <QApplication>
#include <QSignalSpy>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <functional>

// Opens the gesture state to the checks.
class GestureTimeline : public TimelineWidget {
public:
    using TimelineWidget::interactionMode;
};

// Lets the data tables hold the expected mode in a column, which Qt Test stores through the
// meta-type system. The macro has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(InteractionMode)

namespace {

// At 50 px/s with one track of each kind: video track 0 occupies y 30..89,
// audio track 0 y 95..154; time t lies at x 120 + 50 t.
constexpr int videoTop = 30;
// y 60, half way down the 60 px row. Presses at this height reach a clip's edges or body, while
// those at videoTop + 5 reach the gain line and the fade handles.
constexpr int videoMid = videoTop + 30;
// One pixel is 0.02 s, so a time off that grid lands on the nearest pixel. xAt(6.2) is 120 + 310 =
// 430, 10 px right of xAt(6) = 420.
int xAt(double t) {
    return 120 + int(std::lround(t * 50));
}

// Sorts its own copy, so the model keeps its order and two snapshots compare equal even if the
// clips stand in a different order in the list.
QList<Clip> byId(QList<Clip> clips) {
    std::sort(clips.begin(), clips.end(), [](const Clip& a, const Clip& b) { return a.id < b.id; });
    return clips;
}

// What the user sees of a project: clips by id and the track levels.
struct Snapshot {
    QList<Clip> clips;
    QList<TimelineModel::TrackState> videoTracks;
    QList<TimelineModel::TrackState> audioTracks;
    // Copies by value, so later edits of the model leave the snapshot as it was. The project's
    // duration is not part of it; tests that care compare m_model.duration themselves.
    explicit Snapshot(const TimelineModel& m)
        : clips(byId(m.clips)), videoTracks(m.videoTracks), audioTracks(m.audioTracks) {}
    // Memberwise comparison, so every field that Clip's own equality looks at counts, the selected
    // flag included. That is why several tests level the flag before they compare.
    bool operator==(const Snapshot&) const = default;
};

} // namespace

class TestTimelineGestures : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each row of a data-driven test, not just once per
    // function, so no row sees the clips or undo steps of the one before.
    void init();
    void cleanup();

    void scrubReleaseSendsOneAccurateSeek();
    void scrubSnapsToClipEdges_data();
    void scrubSnapsToClipEdges();

    void endTrimRecordsOneStepForTheLinkedPair();
    void ctrlStretchChangesTheSpeed();
    void rippleStartTrimMovesTheFollowers();
    void rollAfterASplit();
    void everyGestureUndoesToThePressAndRedoesToTheDrag_data();
    void everyGestureUndoesToThePressAndRedoesToTheDrag();
    void aMoveWithTheButtonUpEndsEveryGesture_data();
    void aMoveWithTheButtonUpEndsEveryGesture();
    void thumbnailDeliveredMidDragSurvivesCommitAndUndo_data();
    void thumbnailDeliveredMidDragSurvivesCommitAndUndo();
    void trimmedOpticalFlowClipAsksForOneNewRender_data();
    void trimmedOpticalFlowClipAsksForOneNewRender();
    void fractionalPointerMovesByWholePixels_data();
    void fractionalPointerMovesByWholePixels();
    void farScrolledLongClipKeepsItsHandles_data();
    void farScrolledLongClipKeepsItsHandles();

    void moveDeadZone_data();
    void moveDeadZone();
    void moveBackIntoTheDeadZoneRestoresThePressPlaces_data();
    void moveBackIntoTheDeadZoneRestoresThePressPlaces();
    void moveBackOntoItsStartRecordsNothing();
    void linkedPairDraggedDownKeepsItsAudioTrack();
    void moveStopsAtTimeZero();
    void magnetNeverLeavesAStartBelowZero();
    void moveSnapping_data();
    void moveSnapping();
    void anyEdgeOfSeveralMovedClipsSnaps();
    void clickOnOneOfSeveralSelectedSelectsItAlone();
    void plainClickOnALineOrHandleSelectsItsClipAlone_data();
    void plainClickOnALineOrHandleSelectsItsClipAlone();

    void fadeDrag_data();
    void fadeDrag();
    void fadeDraggedBackRecordsNothing();
    void transitionSideDrag_data();
    void transitionSideDrag();
    void gainLine_data();
    void gainLine();
    void trackLevelReleasedUnchangedRecordsNothing();
    void withoutUndoStackTheDragStays();

private:
    // The returned reference points into m_model.clips and may dangle once another clip is
    // appended. It is meant for setting a field in the same statement, as in addClip(...).fadeIn =
    // 1.0.
    Clip& addClip(ClipType type, double start, double duration, int linkId = 0, int track = 0);
    void addMedia(int id, double duration);
    void addGestureClips(int setup);
    void send(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {});
    void hover(QPoint pos) { send(QEvent::MouseMove, pos, Qt::NoButton); }
    // Sends a move with the button up to the same spot first, as a real pointer arrives before it
    // presses. That hover carries no modifiers, even when the press does.
    void press(QPoint pos, Qt::KeyboardModifiers modifiers = {}) {
        hover(pos);
        send(QEvent::MouseButtonPress, pos, Qt::LeftButton, modifiers);
    }
    // The button argument stays NoButton even during a drag, because a Qt move event names no
    // button as its cause; held buttons are a separate state of the event.
    void moveTo(QPoint pos, Qt::KeyboardModifiers modifiers = {}) {
        send(QEvent::MouseMove, pos, Qt::NoButton, modifiers);
    }
    void release(QPoint pos, Qt::KeyboardModifiers modifiers = {}) {
        send(QEvent::MouseButtonRelease, pos, Qt::LeftButton, modifiers);
    }
    // One single move lies between press and release, and the release comes at the same pixel as
    // that move. Tests that need a longer path or a check during the drag call the three steps
    // themselves.
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {}) {
        press(from, modifiers);
        moveTo(to, modifiers);
        release(to, modifiers);
    }
    // Dereferences the lookup at once, so the id must be in the model. Ids follow the order of the
    // addClip calls: the first clip is 1, the second 2.
    const Clip& clipWithId(int id) const { return *m_model.findClip(id); }

    TimelineModel m_model;
    QUndoStack m_stack;
    // Declared last and therefore destroyed first, before the model and the stack whose addresses
    // it was given.
    std::unique_ptr<GestureTimeline> m_timeline;
};

// The fresh widget is 1120 px wide, of which the 1000 px right of x 120 show 20 s at 50 px/s.
// Ripple editing and default snapping start switched off, so a plain edge press gives a simple
// trim and a scrub lands on the exact pixel; tests that need either turn it on.
void TestTimelineGestures::init() {
    m_model = TimelineModel();
    m_stack.clear();
    m_timeline = std::make_unique<GestureTimeline>();
    m_timeline->resize(1120, 300);
    m_timeline->setModel(&m_model);
    m_timeline->setUndoStack(&m_stack);
    m_timeline->setRippleEdit(false);
    m_timeline->snapByDefault = false;
    addMedia(1, 60);
}

// The widget goes first because it still holds the pointer to the stack; the commands are dropped
// once no widget is left to react.
void TestTimelineGestures::cleanup() {
    m_timeline.reset();
    m_stack.clear();
}

Clip& TestTimelineGestures::addClip(ClipType type, double start, double duration, int linkId, int track) {
    Clip c;
    c.id = m_model.nextClipId++;
    c.type = type;
    c.track = track;
    c.start = start;
    c.duration = duration;
    c.linkId = linkId;
    c.mediaId = 1;
    // Source time equals timeline time by default. A clip at 2 s thus has 2 s of source ahead of
    // its in-point, and trimming 1 s off its start takes sourceIn from 2 to 3.
    c.sourceIn = start;
    // Marks the thumbnail as already there; the test of a thumbnail that arrives during a drag
    // clears the flag itself.
    c.thumbnailReady = true;
    m_model.clips.append(c);
    // The clip went into the list directly, so the project's duration has to be brought up to date
    // by hand before a test compares it.
    m_model.updateDuration();
    return m_model.clips.last();
}

void TestTimelineGestures::addMedia(int id, double duration) {
    MediaSource m;
    m.id = id;
    m.duration = duration;
    m_model.media.insert(id, m);
}

void TestTimelineGestures::send(QEvent::Type type, QPoint pos, Qt::MouseButton button,
                                Qt::KeyboardModifiers modifiers) {
    sendMouse(m_timeline.get(), type, pos, button, modifiers);
}

// ---- Scrub -------------------------------------------------------------------------

void TestTimelineGestures::scrubReleaseSendsOneAccurateSeek() {
    // The project ends at 5 s and the pointer goes to 14 s, so the test also shows that the
    // playhead may be scrubbed beyond the last clip.
    addClip(ClipType::Video, 0, 5);
    QSignalSpy seeks(m_timeline.get(), &TimelineWidget::seekRequested);
    press({xAt(14), 200}); // below the tracks, past the last clip
    // The move stops at 13 s while the release comes at 14 s, so the final seek has to take its
    // time from the release and not from the last move.
    moveTo({xAt(13), 200});
    release({xAt(14), 200});
    QCOMPARE(m_timeline->getPlayhead(), 14.0);
    QVERIFY(!seeks.isEmpty());
    QCOMPARE(seeks.last().at(0).toDouble(), 14.0);
    QCOMPARE(seeks.last().at(1).toBool(), false);
    // The second signal argument tells the kinds of seek apart, false being the accurate one. The
    // number of fast seeks during the drag is left open; just one accurate seek may occur in the
    // whole scrub.
    const int accurate = int(std::count_if(seeks.begin(), seeks.end(),
                                           [](const QList<QVariant>& s) { return !s.at(1).toBool(); }));
    QCOMPARE(accurate, 1);
    // No late fast seek follows the accurate one.
    const qsizetype count = seeks.size();
    // Passes only if the wait runs out, so a good run spends the full 300 ms here. A seek still
    // held back by a timer would show up in that time.
    QVERIFY(!TestSupport::waitFor([&] { return seeks.size() > count; }, 300));
}

// Shift inverts the default, so snapping is active when exactly one of the two is set. The four
// rows are the whole truth table.
void TestTimelineGestures::scrubSnapsToClipEdges_data() {
    QTest::addColumn<bool>("snapByDefault");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<double>("playhead");
    // A clip 2..6; the pointer at 6.2 s, 10 px from its end.
    QTest::newRow("snapping on") << true << Qt::KeyboardModifiers() << 6.0;
    QTest::newRow("Shift turns it off") << true << Qt::KeyboardModifiers(Qt::ShiftModifier) << 6.2;
    QTest::newRow("off") << false << Qt::KeyboardModifiers() << 6.2;
    QTest::newRow("Shift turns it on") << false << Qt::KeyboardModifiers(Qt::ShiftModifier) << 6.0;
}

void TestTimelineGestures::scrubSnapsToClipEdges() {
    QFETCH(bool, snapByDefault);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    m_timeline->snapByDefault = snapByDefault;
    addClip(ClipType::Video, 2, 4);
    QSignalSpy seeks(m_timeline.get(), &TimelineWidget::seekRequested);
    // Pressed in the ruler above the tracks at 9 s, 150 px from the nearest clip edge, so nothing
    // can snap before the move.
    press({xAt(9), 10});
    moveTo({xAt(6.2), 10}, modifiers);
    QTEST(m_timeline->getPlayhead(), "playhead");
    release({xAt(6.2), 10}, modifiers);
    // Checked again after the release, since the release seeks once more and must apply the same
    // snapping as the move did.
    QTEST(m_timeline->getPlayhead(), "playhead");
    QTEST(seeks.last().at(0).toDouble(), "playhead");
}

// ---- Edge gestures ------------------------------------------------------------------

void TestTimelineGestures::endTrimRecordsOneStepForTheLinkedPair() {
    addClip(ClipType::Video, 2, 4, 1);
    // The same link id makes this the partner of the video clip. Only the video edge gets dragged,
    // yet both durations must follow.
    addClip(ClipType::Audio, 2, 4, 1);
    const Snapshot atPress(m_model);
    QSignalSpy edits(m_timeline.get(), &TimelineWidget::editCompleted);
    press({xAt(6), videoMid});
    QCOMPARE(m_timeline->interactionMode, InteractionMode::TrimEnd);
    moveTo({xAt(7), videoMid});
    QCOMPARE(clipWithId(1).duration, 5.0); // live
    QCOMPARE(clipWithId(2).duration, 5.0);
    release({xAt(7), videoMid});
    // Two clips changed but one undo has to take both back, so the pair must share a single
    // command.
    QCOMPARE(m_stack.count(), 1);
    QCOMPARE(m_stack.text(0), QStringLiteral("Trim End"));
    QCOMPARE(edits.count(), 1);
    QCOMPARE(m_model.duration, 7.0);
    m_stack.undo();
    QVERIFY(Snapshot(m_model) == atPress);
}

void TestTimelineGestures::ctrlStretchChangesTheSpeed() {
    addClip(ClipType::Video, 2, 4);
    press({xAt(6), videoMid}, Qt::ControlModifier);
    QCOMPARE(m_timeline->interactionMode, InteractionMode::RateStretch);
    moveTo({xAt(10), videoMid}, Qt::ControlModifier);
    release({xAt(10), videoMid}, Qt::ControlModifier);
    // The 4 s of source that played at speed 1 now fill 8 s, which gives 4 / 8 = 0.5. A plain drag
    // of the same edge would have revealed more source at the old speed.
    QCOMPARE(m_model.clips[0].duration, 8.0);
    QCOMPARE(m_model.clips[0].speed, 0.5);
    QCOMPARE(m_stack.text(0), QStringLiteral("Speed Change"));
}

void TestTimelineGestures::rippleStartTrimMovesTheFollowers() {
    // With ripple editing on, a press on a left edge starts RippleTrimStart in place of TrimStart.
    m_timeline->setRippleEdit(true);
    addClip(ClipType::Video, 2, 4, 1);
    addClip(ClipType::Audio, 2, 4, 1);
    addClip(ClipType::Video, 7, 2);
    addClip(ClipType::Audio, 6, 2);
    press({xAt(2), videoMid});
    QCOMPARE(m_timeline->interactionMode, InteractionMode::RippleTrimStart);
    moveTo({xAt(3), videoMid});
    release({xAt(3), videoMid});
    QCOMPARE(m_stack.text(0), QStringLiteral("Ripple Start Trim"));
    // The trimmed second comes off the source side: sourceIn goes from 2 to 3 and the duration
    // from 4 to 3, while the start stays at 2. Later clips close up by the same second, 7 to 6 on
    // video and 6 to 5 on audio, so the 1 s gap before clip 3 is kept.
    QCOMPARE(clipWithId(1).start, 2.0);
    QCOMPARE(clipWithId(1).duration, 3.0);
    QCOMPARE(clipWithId(1).sourceIn, 3.0);
    QCOMPARE(clipWithId(2).duration, 3.0);
    QCOMPARE(clipWithId(3).start, 6.0);
    QCOMPARE(clipWithId(4).start, 5.0);
    m_stack.undo();
    QCOMPARE(clipWithId(3).start, 7.0);
    QCOMPARE(clipWithId(4).start, 6.0);
    QCOMPARE(clipWithId(1).duration, 4.0);
}

void TestTimelineGestures::rollAfterASplit() {
    // Two unlinked pieces of one source, as a split leaves them.
    addClip(ClipType::Video, 0, 4).sourceIn = 1;
    // The first piece uses source 1..5, so an in-point of 5 continues it without a jump. A press
    // on their common edge then grabs both clips at once.
    addClip(ClipType::Video, 4, 4).sourceIn = 5;
    press({xAt(4), videoMid});
    QCOMPARE(m_timeline->interactionMode, InteractionMode::Roll);
    moveTo({xAt(5), videoMid});
    release({xAt(5), videoMid});
    QCOMPARE(m_stack.text(0), QStringLiteral("Roll Edit"));
    // The cut moves from 4 to 5 and the outer ends stay: clip 1 grows to 5 s, clip 2 starts 1 s
    // later, loses 1 s of length and reads its source from 6, so it still ends at 8.
    QCOMPARE(clipWithId(1).duration, 5.0);
    QCOMPARE(clipWithId(2).start, 5.0);
    QCOMPARE(clipWithId(2).duration, 3.0);
    QCOMPARE(clipWithId(2).sourceIn, 6.0);
}

// This table also serves the test of a release lost to another window, so a row added here runs in
// both and a changed column has to suit both.
void TestTimelineGestures::everyGestureUndoesToThePressAndRedoesToTheDrag_data() {
    QTest::addColumn<int>("setup");
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<InteractionMode>("mode");
    const Qt::KeyboardModifiers none;
    // setup 0: one clip 2..6; 1: abutting linked clips 0..4 and 4..8 with a
    // 1 s crossfade between them; 2: a linked pair 2..6 and a clip behind.
    QTest::newRow("end trim") << 0 << QPoint(xAt(6), videoMid) << QPoint(xAt(7.5), videoMid) << none
                              << InteractionMode::TrimEnd;
    QTest::newRow("start trim") << 0 << QPoint(xAt(2), videoMid) << QPoint(xAt(3), videoMid) << none
                                << InteractionMode::TrimStart;
    QTest::newRow("ripple") << 2 << QPoint(xAt(2), videoMid) << QPoint(xAt(2.5), videoMid) << none
                            << InteractionMode::RippleTrimStart;
    // Grabbed low in the row, at y 80, where a press on the cut gives a roll although a crossfade
    // lies across it.
    QTest::newRow("roll") << 1 << QPoint(xAt(4), videoTop + 50) << QPoint(xAt(5), videoTop + 50) << none
                          << InteractionMode::Roll;
    QTest::newRow("stretch") << 0 << QPoint(xAt(6), videoMid) << QPoint(xAt(8), videoMid)
                             << Qt::KeyboardModifiers(Qt::ControlModifier) << InteractionMode::RateStretch;
    // The drop point is in the audio row. The clip moves by 1.5 s in time, and as a video clip it
    // finds no other track to go to.
    QTest::newRow("move") << 0 << QPoint(xAt(4), videoMid) << QPoint(xAt(5.5), 125) << none
                          << InteractionMode::Move;
    QTest::newRow("fade in") << 0 << QPoint(xAt(2) + 2, videoTop + 5) << QPoint(xAt(3), videoTop + 5) << none
                             << InteractionMode::FadeIn;
    QTest::newRow("fade out") << 0 << QPoint(xAt(6) - 2, videoTop + 5) << QPoint(xAt(5), videoTop + 5) << none
                              << InteractionMode::FadeOut;
    QTest::newRow("transition") << 1 << QPoint(xAt(4.5) - 2, videoMid) << QPoint(xAt(5), videoMid) << none
                                << InteractionMode::TransitionResize;
    QTest::newRow("gain") << 0 << QPoint(xAt(4), videoTop + 5) << QPoint(xAt(4), videoTop + 30) << none
                          << InteractionMode::Gain;
    // x 100 and x 60 lie in the track header, left of x 120 where the time area begins, so this
    // gesture changes a track and no clip.
    QTest::newRow("track level") << 0 << QPoint(100, videoTop + 30) << QPoint(60, videoTop + 30) << none
                                 << InteractionMode::TrackLevel;
}

void TestTimelineGestures::addGestureClips(int setup) {
    if (setup == 0) {
        addClip(ClipType::Video, 2, 4);
    } else if (setup == 1) {
        // A crossfade is stored twice, as the out transition of the left clip and the in
        // transition of the right one. Setting the type is enough, since the default duration is 1
        // s.
        addClip(ClipType::Video, 0, 4, 1).outTransition.type = ClipTransition::Crossfade;
        addClip(ClipType::Video, 4, 4, 2).inTransition.type = ClipTransition::Crossfade;
    } else {
        // The third layout needs ripple editing, or the same press would give a plain start trim.
        m_timeline->setRippleEdit(true);
        addClip(ClipType::Video, 2, 4, 1);
        addClip(ClipType::Audio, 2, 4, 1);
        addClip(ClipType::Video, 7, 2);
    }
}

void TestTimelineGestures::everyGestureUndoesToThePressAndRedoesToTheDrag() {
    QFETCH(int, setup);
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    addGestureClips(setup);
    const Snapshot atPress(m_model);
    press(from, modifiers);
    QTEST(m_timeline->interactionMode, "mode");
    moveTo(to, modifiers);
    Snapshot live(m_model);
    // Guards the rest of the test: if the drag changed nothing, the comparisons after undo and
    // redo would hold without proving anything.
    QVERIFY(!(live == atPress));
    release(to, modifiers);
    QCOMPARE(m_stack.count(), 1);
    // The release records what the drag showed (selection aside: a press selects).
    for (Clip& c : live.clips)
        c.selected = clipWithId(c.id).selected;
    QVERIFY(Snapshot(m_model) == live);
    m_stack.undo();
    Snapshot undone(m_model);
    // The clips were added unselected and the press selected one, which the undo need not take
    // back. Clearing the flags leaves the edit itself to be compared.
    for (Clip& c : undone.clips)
        c.selected = false;
    QVERIFY(undone == atPress);
    m_stack.redo();
    // Here the selection does count, because live took over the flags as they stood after the
    // release.
    QVERIFY(Snapshot(m_model) == live);
}

void TestTimelineGestures::aMoveWithTheButtonUpEndsEveryGesture_data() {
    everyGestureUndoesToThePressAndRedoesToTheDrag_data();
}

// The release went to another window: the first move with the button up ends
// the gesture as that release at the last position would, in one step.
void TestTimelineGestures::aMoveWithTheButtonUpEndsEveryGesture() {
    QFETCH(int, setup);
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    addGestureClips(setup);
    press(from, modifiers);
    QTEST(m_timeline->interactionMode, "mode");
    moveTo(to, modifiers);
    Snapshot live(m_model);
    // The button goes up without a release event for the timeline, which can learn of it only from
    // the button state of the next move.
    releaseElsewhere(m_timeline.get(), Qt::LeftButton);
    // Lies 60 px right of and 40 px below the last drag position on purpose. If the gesture still
    // followed this move, the model would differ from live.
    moveTo(to + QPoint(60, 40), modifiers);
    QCOMPARE(m_timeline->interactionMode, InteractionMode::None);
    QVERIFY(!m_timeline->gestureInProgress());
    QCOMPARE(m_stack.count(), 1);
    for (Clip& c : live.clips)
        c.selected = clipWithId(c.id).selected;
    QVERIFY(Snapshot(m_model) == live);
    // A further move must find no gesture to continue or to end, so the step count stays at one.
    moveTo(to + QPoint(90, 0), modifiers);
    QVERIFY(Snapshot(m_model) == live);
    QCOMPARE(m_stack.count(), 1);
}

void TestTimelineGestures::thumbnailDeliveredMidDragSurvivesCommitAndUndo_data() {
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    // A clip 2..6 without a thumbnail yet.
    QTest::newRow("end trim") << QPoint(xAt(6), videoMid) << QPoint(xAt(7), videoMid);
    QTest::newRow("start trim") << QPoint(xAt(2), videoMid) << QPoint(xAt(3), videoMid);
    QTest::newRow("fade in") << QPoint(xAt(2) + 2, videoTop + 5) << QPoint(xAt(3), videoTop + 5);
    QTest::newRow("gain") << QPoint(xAt(4), videoTop + 5) << QPoint(xAt(4), videoTop + 30);
}

void TestTimelineGestures::thumbnailDeliveredMidDragSurvivesCommitAndUndo() {
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    // The flag is cleared so that the clip is in the state of one whose thumbnail is still being
    // made when the press comes.
    addClip(ClipType::Video, 2, 4).thumbnailReady = false;
    press(from);
    moveTo(to);
    // What the main window does when the thumbnail worker reports.
    QImage thumbnail(16, 9, QImage::Format_RGB32);
    thumbnail.fill(Qt::red);
    m_model.clips[0].thumbnail = thumbnail;
    m_model.clips[0].thumbnailReady = true;
    // More moves after the delivery matter, as a drag that rebuilt the clip from its state at the
    // press would lose the image here. The second move returns to the end point.
    moveTo(to + QPoint(1, 0));
    moveTo(to);
    release(to);
    QCOMPARE(m_stack.count(), 1);
    QCOMPARE(m_model.clips[0].thumbnail, thumbnail);
    // Undo and redo must bring back the edited fields alone. A command that put back the whole
    // clip as it was at the press would also bring back the missing thumbnail.
    m_stack.undo();
    QCOMPARE(m_model.clips[0].thumbnail, thumbnail);
    m_stack.redo();
    QCOMPARE(m_model.clips[0].thumbnail, thumbnail);
}

void TestTimelineGestures::trimmedOpticalFlowClipAsksForOneNewRender_data() {
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("requests");
    QTest::newRow("end trim") << QPoint(xAt(6), videoMid) << QPoint(xAt(7), videoMid)
                              << Qt::KeyboardModifiers() << 1;
    QTest::newRow("start trim") << QPoint(xAt(2), videoMid) << QPoint(xAt(2.5), videoMid)
                                << Qt::KeyboardModifiers() << 1;
    QTest::newRow("stretch") << QPoint(xAt(6), videoMid) << QPoint(xAt(8), videoMid)
                             << Qt::KeyboardModifiers(Qt::ControlModifier) << 1;
    // A move changes where the clip plays but not which source frames it shows or how fast, so the
    // existing render still fits.
    QTest::newRow("move keeps the render")
        << QPoint(xAt(4), videoMid) << QPoint(xAt(5), videoMid) << Qt::KeyboardModifiers() << 0;
}

void TestTimelineGestures::trimmedOpticalFlowClipAsksForOneNewRender() {
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, requests);
    Clip& c = addClip(ClipType::Video, 2, 4);
    c.interpolation = TimeInterpolation::OpticalFlow;
    // Gives the clip a finished render for its present range, so the test can see when a gesture
    // declares it stale.
    c.opticalFlowReady = true;
    c.opticalFlowPath = QStringLiteral("/tmp/flow.mp4");
    QSignalSpy asked(m_timeline.get(), &TimelineWidget::interpolationChanged);
    press(from, modifiers);
    moveTo(to, modifiers);
    // Playback during the drag must not run on past the old render.
    QCOMPARE(m_model.clips[0].opticalFlowReady, requests == 0);
    release(to, modifiers);
    // Counted after the release: a request for each mouse move would start many renders, so the
    // whole gesture may ask once at most.
    QCOMPARE(asked.count(), requests);
    if (requests) {
        QCOMPARE(asked.first().at(0).toInt(), c.id);
        QCOMPARE(asked.first().at(1).toInt(), int(TimeInterpolation::OpticalFlow));
        QVERIFY(!m_model.clips[0].opticalFlowReady);
    }
}

// A display with a fractional scale reports the pointer between pixels; the
// press, the drag and the release must agree on the pixel under it.
void TestTimelineGestures::fractionalPointerMovesByWholePixels_data() {
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<InteractionMode>("mode");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("duration");
    // A clip 2..6 from in-point 2.
    const double y = videoMid + 0.6;
    // x 420.6 is pixel 421 when rounded and 420 when cut off. If press and release differed in
    // this, a click without motion would trim the clip by 1 px, or 0.02 s.
    QTest::newRow("end trim, click at .6") << QPointF(xAt(6) + 0.6, y) << QPointF(xAt(6) + 0.6, y)
                                           << InteractionMode::TrimEnd << 2.0 << 4.0;
    // A fraction of exactly one half is where rounding rules part, so it gets a row of its own.
    QTest::newRow("end trim, click at .5") << QPointF(xAt(6) + 0.5, y) << QPointF(xAt(6) + 0.5, y)
                                           << InteractionMode::TrimEnd << 2.0 << 4.0;
    // Both ends carry the same fraction, so the travel is a whole 50 px and the duration grows by
    // exactly 1 s.
    QTest::newRow("end trim, 50 px") << QPointF(xAt(6) + 0.6, y) << QPointF(xAt(7) + 0.6, y)
                                     << InteractionMode::TrimEnd << 2.0 << 5.0;
    QTest::newRow("start trim, click at .6") << QPointF(xAt(2) + 0.6, y) << QPointF(xAt(2) + 0.6, y)
                                             << InteractionMode::TrimStart << 2.0 << 4.0;
    QTest::newRow("stretch, click at .6") << QPointF(xAt(6) + 0.6, y) << QPointF(xAt(6) + 0.6, y)
                                          << InteractionMode::RateStretch << 2.0 << 4.0;
    QTest::newRow("move, 50 px") << QPointF(xAt(4) + 0.6, y) << QPointF(xAt(5) + 0.6, y)
                                 << InteractionMode::Move << 3.0 << 4.0;
}

void TestTimelineGestures::fractionalPointerMovesByWholePixels() {
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(InteractionMode, mode);
    addClip(ClipType::Video, 2, 4);
    const Qt::KeyboardModifiers modifiers =
        mode == InteractionMode::RateStretch ? Qt::ControlModifier : Qt::NoModifier;
    TimelineWidget* timeline = m_timeline.get();
    // Calls sendMouse directly, because the fixture's own helpers take a QPoint and would lose the
    // fraction before the widget sees it.
    sendMouse(timeline, QEvent::MouseMove, from, Qt::NoButton, modifiers);
    sendMouse(timeline, QEvent::MouseButtonPress, from, Qt::LeftButton, modifiers);
    QCOMPARE(m_timeline->interactionMode, mode);
    sendMouse(timeline, QEvent::MouseMove, to, Qt::NoButton, modifiers);
    sendMouse(timeline, QEvent::MouseButtonRelease, to, Qt::LeftButton, modifiers);
    const Clip& c = m_model.clips[0];
    QTEST(c.start, "start");
    QTEST(c.duration, "duration");
    // The in-point and the speed show a stray pixel too: a start trim would shift the first, a
    // stretch would alter the second.
    QCOMPARE(c.sourceIn, 2.0);
    QCOMPARE(c.speed, 1.0);
}

// At the largest zoom a long clip reaches millions of pixels off screen; what
// the painter draws of it must still be grabbable.
void TestTimelineGestures::farScrolledLongClipKeepsItsHandles_data() {
    QTest::addColumn<double>("viewStart"); // the time at the time area's left side
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<InteractionMode>("mode");
    // A 3600 s clip from 0 at 2500 px/s; the gain line lies 5 px below the row top.
    QTest::newRow("gain line 2000 s into the clip")
        << 2000.0 << QPoint(600, videoTop + 5) << InteractionMode::Gain;
    // The remaining 0.2 s of the clip takes 500 px, so its end lies at x 620 and the press 5 px
    // inside it.
    QTest::newRow("fade-out handle at its end, 0.2 s into the view")
        << 3599.8 << QPoint(120 + 500 - 5, videoTop + 5) << InteractionMode::FadeOut;
    QTest::newRow("right edge below the handles")
        << 3599.8 << QPoint(120 + 500 - 5, videoMid) << InteractionMode::TrimEnd;
}

void TestTimelineGestures::farScrolledLongClipKeepsItsHandles() {
    QFETCH(double, viewStart);
    QFETCH(QPoint, at);
    addClip(ClipType::Video, 0, 3600);
    m_timeline->setZoom(200);
    // Makes sure of the scale before using it, since the scroll offset and the x positions in the
    // table are worked out from 2500 px/s.
    QCOMPARE(m_timeline->getPixelsPerSecond(), 2500.0);
    m_timeline->setHorizontalScroll(int(std::lround(viewStart * 2500)));
    press(at);
    QTEST(m_timeline->interactionMode, "mode");
    release(at);
    // Press and release share one pixel, so the clip may not change, whichever handle was taken.
    QCOMPARE(m_model.clips[0].duration, 3600.0);
}

// ---- Move ---------------------------------------------------------------------------

void TestTimelineGestures::moveDeadZone_data() {
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<double>("start");
    // Both axes are off by 4 px, about 5.7 px in a straight line, and still nothing moves, while 5
    // px on one axis does. The limit therefore applies to each axis on its own.
    QTest::newRow("4 px right and down") << QPoint(4, 4) << 2.0;
    QTest::newRow("5 px right") << QPoint(5, 0) << 2.1;
    QTest::newRow("5 px left") << QPoint(-5, 0) << 1.9;
}

void TestTimelineGestures::moveDeadZone() {
    QFETCH(QPoint, offset);
    addClip(ClipType::Video, 2, 4);
    const QPoint from(xAt(4), videoMid);
    // Shift turns boundary snapping off, so the expected shift of 5 px or 0.1 s comes through
    // unaltered.
    drag(from, from + offset, Qt::ShiftModifier);
    QTEST(m_model.clips[0].start, "start");
    // The expected number of steps follows from the result: a clip still at 2.0 was never moved
    // and must leave the stack empty.
    QCOMPARE(m_stack.count(), m_model.clips[0].start == 2.0 ? 0 : 1);
}

void TestTimelineGestures::moveBackIntoTheDeadZoneRestoresThePressPlaces_data() {
    QTest::addColumn<bool>("movedBack");
    QTest::newRow("moved back, then released") << true;
    QTest::newRow("released back inside") << false;
}

void TestTimelineGestures::moveBackIntoTheDeadZoneRestoresThePressPlaces() {
    QFETCH(bool, movedBack);
    addClip(ClipType::Video, 2, 4);
    const Snapshot atPress(m_model);
    const QPoint from(xAt(4), videoMid);
    press(from);
    moveTo(from + QPoint(100, 0));
    // 100 px are 2 s, so the clip really had left its place before the pointer came back.
    QCOMPARE(m_model.clips[0].start, 4.0);
    // Without this move the release itself is the first event back inside the dead zone, and it
    // has to restore the places on its own.
    if (movedBack)
        moveTo(from + QPoint(3, 0));
    release(from + QPoint(3, 0));
    QCOMPARE(m_stack.count(), 0);
    Snapshot after(m_model);
    after.clips[0].selected = false;
    QVERIFY(after == atPress);
    // Compared apart because the snapshot leaves it out. While the clip stood at 4 s the project
    // was 8 s long, so the duration has to be recomputed when the clip returns to 2..6.
    QCOMPARE(m_model.duration, 6.0);
}

void TestTimelineGestures::moveBackOntoItsStartRecordsNothing() {
    addClip(ClipType::Video, 2, 4);
    QSignalSpy edits(m_timeline.get(), &TimelineWidget::editCompleted);
    const QPoint from(xAt(4), videoMid);
    press(from);
    // 50 px down is well outside the dead zone, so a move is in progress. It comes out at the old
    // time and track, and so must leave neither an undo step nor an editCompleted signal.
    moveTo(from + QPoint(0, 50)); // onto the audio row: a video clip stays on video
    release(from + QPoint(0, 50));
    QCOMPARE(m_model.clips[0].start, 2.0);
    QCOMPARE(m_model.clips[0].track, 0);
    QCOMPARE(m_stack.count(), 0);
    QCOMPARE(edits.count(), 0);
}

void TestTimelineGestures::linkedPairDraggedDownKeepsItsAudioTrack() {
    m_model.videoTracks.append(TimelineModel::TrackState{});
    m_model.audioTracks.append(TimelineModel::TrackState{});
    // Two video rows: track 1 at y 30..89, track 0 at 90..149.
    addClip(ClipType::Video, 2, 4, 1, 1);
    addClip(ClipType::Audio, 2, 4, 1, 1);
    // The pointer goes down one row and right by 1 s. The row change applies to the video clip
    // alone, while the time change applies to both partners, so they stay in step.
    drag({xAt(4), 60}, {xAt(5), 120});
    QCOMPARE(clipWithId(1).track, 0);
    QCOMPARE(clipWithId(2).track, 1);
    QCOMPARE(clipWithId(1).start, 3.0);
    QCOMPARE(clipWithId(2).start, 3.0);
    m_stack.undo();
    QCOMPARE(clipWithId(1).track, 1);
    QCOMPARE(clipWithId(1).start, 2.0);
    // Above the top row it stays on the highest video track.
    drag({xAt(4), 60}, {xAt(4), 26});
    // y 26 is above the top row, which starts at 30. The track number is held at 1, the highest
    // there is, and does not run past the end of the track list.
    QCOMPARE(clipWithId(1).track, 1);
}

void TestTimelineGestures::moveStopsAtTimeZero() {
    addClip(ClipType::Video, 1, 4);
    // Grabbed 2 s into the clip, so a pointer at 0.5 s asks for a start of -1.5 s. Shift keeps
    // boundary snapping out of the result.
    drag({xAt(3), videoMid}, {xAt(0.5), videoMid}, Qt::ShiftModifier);
    // Qt's fuzzy comparison of doubles is relative to their size, so against 0.0 nothing but zero
    // itself passes.
    QCOMPARE(m_model.clips[0].start, 0.0);
}

void TestTimelineGestures::magnetNeverLeavesAStartBelowZero() {
    // Clamped at 0, the moved clip (2 s) ends 0.05 s after the other clip's
    // start at 1.95: butting its end there would start it at -0.05.
    addClip(ClipType::Video, 6, 2);
    addClip(ClipType::Video, 1.95, 2);
    // The drag by -7 s asks for a start of -1 s, which is held at 0 before the magnet looks for a
    // neighbour. Shift turns off the boundary snap but leaves that magnet at work.
    drag({xAt(7), videoMid}, {xAt(0), videoMid}, Qt::ShiftModifier);
    QCOMPARE(clipWithId(1).start, 0.0);
}

void TestTimelineGestures::moveSnapping_data() {
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("pointerX");
    QTest::addColumn<double>("start");
    // Clip 1 (2..4) is grabbed at 3 s; clip 2 sits at 10..12 on the same
    // track, the playhead at 20. 15 px = 0.3 s.
    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    // The pointer travels 15.8 s, which puts the clip at 17.8..19.8. Its end is 0.2 s short of the
    // playhead, within the 0.3 s reach, so the clip shifts on to 18..20.
    QTest::newRow("end onto the playhead") << none << xAt(18.8) << 18.0;
    // The travel of 10.2 s gives a start of 12.2, and the end of clip 2 at 12 draws it back by 0.2
    // s.
    QTest::newRow("start onto the other clip's end") << none << xAt(13.2) << 12.0;
    QTest::newRow("Shift: no boundary snap") << shift << xAt(18.8) << 17.8;
    // The start comes out about 0.05 s after the end of clip 2. That is within the magnet's 0.1 s,
    // whereas the 0.2 s of the row above is not.
    QTest::newRow("Shift: the 0.1 s magnet still butts") << shift << xAt(13.05) << 12.0;
    // At 15..17 the clip is 3 s away from both clip 2 and the playhead, so the raw position
    // stands.
    QTest::newRow("free") << none << xAt(16) << 15.0;
}

void TestTimelineGestures::moveSnapping() {
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, pointerX);
    m_timeline->snapByDefault = false; // the move snaps whatever the default
    addClip(ClipType::Video, 2, 2);
    addClip(ClipType::Video, 10, 2);
    // Switched off before the position is set, so that a jump to 20 s, right at the edge of the
    // view, cannot scroll the timeline and shift the pixels that xAt gives.
    m_timeline->followPlayhead = false;
    m_timeline->setPosition(20);
    drag({xAt(3), videoMid}, {pointerX, videoMid}, modifiers);
    QTEST(clipWithId(1).start, "start");
}

void TestTimelineGestures::anyEdgeOfSeveralMovedClipsSnaps() {
    // Both clips are selected beforehand, so a press on one of them drags the two together.
    addClip(ClipType::Video, 2, 2).selected = true;
    addClip(ClipType::Video, 6, 2).selected = true;
    m_timeline->followPlayhead = false;
    m_timeline->setPosition(20);
    // Grabbed at 3 s and dropped 11.8 s later: the second clip's end (19.8)
    // lies 0.2 s from the playhead, the first clip's end (15.8) and start
    // (13.8) far from every boundary.
    drag({xAt(3), videoMid}, {xAt(14.8), videoMid});
    QCOMPARE(clipWithId(2).end(), 20.0);
    // The clip under the pointer takes over the 0.2 s correction found at the other clip's end,
    // which keeps the 4 s between their starts.
    QCOMPARE(clipWithId(1).start, 14.0);
}

void TestTimelineGestures::clickOnOneOfSeveralSelectedSelectsItAlone() {
    addClip(ClipType::Video, 0, 2).selected = true;
    addClip(ClipType::Video, 4, 2).selected = true;
    // The press may not narrow the selection yet, because it can still become a drag of all
    // selected clips, as it does here.
    drag({xAt(1), videoMid}, {xAt(2), videoMid}, Qt::ShiftModifier);
    QCOMPARE(clipWithId(1).start, 1.0);
    QCOMPARE(clipWithId(2).start, 5.0);
    QVERIFY(clipWithId(1).selected && clipWithId(2).selected);
    // The same press without a drag, on clip 1 at its new place 1..3. Now the gesture ends as a
    // click and the other clip loses its selection.
    press({xAt(2), videoMid});
    release({xAt(2), videoMid});
    QVERIFY(clipWithId(1).selected);
    QVERIFY(!clipWithId(2).selected);
}

// After a redo several clips may be selected; a click anywhere on a clip,
// also on its gain line or a fade handle near the top where its name is, or
// near an edge, makes it the selection the inspector follows and edits.
void TestTimelineGestures::plainClickOnALineOrHandleSelectsItsClipAlone_data() {
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<InteractionMode>("mode");
    QTest::addColumn<bool>("alone");
    QTest::addColumn<int>("steps"); // an edge click records a step that changes nothing
    // Clips 2..6 and 8..10, both selected.
    const Qt::KeyboardModifiers none;
    // At 5 px below the row top the line stands for level 1, so a click right on it asks for the
    // level the clip already has and records nothing.
    QTest::newRow("gain line") << QPoint(xAt(4), videoTop + 5) << none << InteractionMode::Gain << true << 0;
    QTest::newRow("fade-in handle") << QPoint(xAt(2) + 2, videoTop + 5) << none << InteractionMode::FadeIn << true
                                    << 0;
    QTest::newRow("fade-out handle") << QPoint(xAt(6) - 2, videoTop + 5) << none << InteractionMode::FadeOut
                                     << true << 0;
    // Pressed 2 px inside the clip, so an edge can be grabbed without hitting its exact pixel.
    QTest::newRow("left edge") << QPoint(xAt(2) + 2, videoMid) << none << InteractionMode::TrimStart << true << 1;
    QTest::newRow("right edge") << QPoint(xAt(6) - 2, videoMid) << none << InteractionMode::TrimEnd << true << 1;
    QTest::newRow("Shift on the gain line keeps the selection")
        << QPoint(xAt(4), videoTop + 5) << Qt::KeyboardModifiers(Qt::ShiftModifier) << InteractionMode::Gain
        << false << 0;
}

void TestTimelineGestures::plainClickOnALineOrHandleSelectsItsClipAlone() {
    QFETCH(QPoint, at);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, alone);
    addClip(ClipType::Video, 2, 4).selected = true;
    addClip(ClipType::Video, 8, 2).selected = true;
    const Snapshot before(m_model);
    QSignalSpy selections(m_timeline.get(), &TimelineWidget::selectionChanged);
    press(at, modifiers);
    QTEST(m_timeline->interactionMode, "mode");
    release(at, modifiers);
    QTEST(int(m_stack.count()), "steps");
    QVERIFY(clipWithId(1).selected);
    QCOMPARE(clipWithId(2).selected, !alone);
    // The signal has to come when the click narrows the selection and must stay away when Shift
    // keeps it, or listeners would refresh for nothing.
    QCOMPARE(selections.isEmpty(), !alone);
    Snapshot after(m_model);
    // Both clips were selected at the start, so setting the flag again removes the one difference
    // that is allowed.
    for (Clip& c : after.clips)
        c.selected = true;
    QVERIFY(after == before); // nothing else changed
}

// ---- Fades, transitions, gain, levels ---------------------------------------------

void TestTimelineGestures::fadeDrag_data() {
    QTest::addColumn<bool>("fadeIn");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("fade");
    // A clip 2..6.
    QTest::newRow("in, 1 s") << true << 3.0 << 1.0;
    // The fade is held at the clip's length: a pointer at 9 s would ask for 7 s, but the clip has
    // 4.
    QTest::newRow("in, past the end") << true << 9.0 << 4.0;
    QTest::newRow("in, before the start") << true << 0.5 << 0.0;
    // A fade-out is measured back from the clip's end, so a handle at 4.5 s gives 6 - 4.5 = 1.5 s.
    QTest::newRow("out, left lengthens") << false << 4.5 << 1.5;
    QTest::newRow("out, past the start") << false << 0.0 << 4.0;
}

void TestTimelineGestures::fadeDrag() {
    QFETCH(bool, fadeIn);
    QFETCH(double, to);
    addClip(ClipType::Video, 2, 4);
    // Takes the handle 2 px inside the clip, at x 222 for the fade-in and x 418 for the fade-out.
    const QPoint from(fadeIn ? xAt(2) + 2 : xAt(6) - 2, videoTop + 5);
    press(from);
    QCOMPARE(m_timeline->interactionMode, fadeIn ? InteractionMode::FadeIn : InteractionMode::FadeOut);
    // Carries the 2 px grab offset along, so the travel equals the wanted fade: in the first row
    // from x 222 to x 272, which is 50 px or 1 s.
    moveTo({xAt(to) + (from.x() - (fadeIn ? xAt(2) : xAt(6))), videoTop + 5});
    release({xAt(to), videoTop + 5});
    QFETCH(double, fade);
    QCOMPARE(fadeIn ? m_model.clips[0].fadeIn : m_model.clips[0].fadeOut, fade);
    // Released at its press length the fade records nothing.
    QCOMPARE(m_stack.count(), fade > 0.0 ? 1 : 0);
    if (fade > 0.0)
        QCOMPARE(m_stack.text(0), QStringLiteral("Change Clip Fade"));
}

void TestTimelineGestures::fadeDraggedBackRecordsNothing() {
    addClip(ClipType::Video, 2, 4).fadeIn = 1.0;
    const Snapshot atPress(m_model);
    QSignalSpy edits(m_timeline.get(), &TimelineWidget::editCompleted);
    // The handle sits where the fade ends, not at the clip's edge: a 1 s fade on a clip from 2 s
    // puts it at 3 s.
    const QPoint from(xAt(3), videoTop + 5);
    press(from);
    QCOMPARE(m_timeline->interactionMode, InteractionMode::FadeIn);
    // 40 px would lengthen the fade by 0.8 s. The next move takes that back, so the release finds
    // the press value and leaves neither a step nor a signal.
    moveTo(from + QPoint(40, 0));
    moveTo(from);
    release(from);
    QCOMPARE(m_stack.count(), 0);
    QCOMPARE(edits.count(), 0);
    QVERIFY(Snapshot(m_model) == atPress);
}

void TestTimelineGestures::transitionSideDrag_data() {
    QTest::addColumn<double>("drag");
    QTest::addColumn<double>("duration");
    // The box stays centred on the cut, so moving one side counts twice: half the length goes from
    // 0.5 to 1.5 s, the whole from 1 to 3 s.
    QTest::newRow("1 s right gives 3 s") << 1.0 << 3.0;
    // Unlimited, this would give 2 * 10.5 = 21 s; the result is held at 5 s.
    QTest::newRow("10 s right gives 5 s") << 10.0 << 5.0;
    // The side is dragged past the cut to the left. The length stops at 0.1 s and neither vanishes
    // nor turns negative.
    QTest::newRow("far left gives 0.1 s") << -3.0 << 0.1;
}

void TestTimelineGestures::transitionSideDrag() {
    QFETCH(double, drag);
    // A 1 s crossfade centred on the cut at 4 s: its box spans x 295..344.
    addClip(ClipType::Video, 0, 4, 1).outTransition.type = ClipTransition::Crossfade;
    addClip(ClipType::Video, 4, 4, 2).inTransition.type = ClipTransition::Crossfade;
    const QPoint from(xAt(4.5) - 2, videoMid);
    press(from);
    QCOMPARE(m_timeline->interactionMode, InteractionMode::TransitionResize);
    moveTo(from + QPoint(int(drag * 50), 0));
    release(from + QPoint(int(drag * 50), 0));
    // Both clips hold a copy of the transition, and the two must agree after the drag as well as
    // after the undo.
    QTEST(clipWithId(1).outTransition.duration, "duration");
    QTEST(clipWithId(2).inTransition.duration, "duration");
    QCOMPARE(m_stack.text(0), QStringLiteral("Resize Transition"));
    m_stack.undo();
    QCOMPARE(clipWithId(1).outTransition.duration, 1.0);
    QCOMPARE(clipWithId(2).inTransition.duration, 1.0);
}

void TestTimelineGestures::gainLine_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("y");
    QTest::addColumn<double>("level");
    // The line runs from 5 px below the row's top (1) to 5 px above its bottom (0).
    QTest::newRow("video, top") << int(ClipType::Video) << videoTop << 1.0;
    QTest::newRow("video, middle") << int(ClipType::Video) << videoTop + 30 << 0.5;
    QTest::newRow("video, bottom") << int(ClipType::Video) << videoTop + 55 << 0.0;
    // The audio row starts at 95, so its line runs from y 100 to 150, and y 125 is the middle.
    QTest::newRow("audio, middle") << int(ClipType::Audio) << 95 + 30 << 0.5;
}

void TestTimelineGestures::gainLine() {
    QFETCH(int, type);
    QFETCH(int, y);
    const bool video = ClipType(type) == ClipType::Video;
    addClip(ClipType(type), 2, 4).opacity.base = 0.8;
    // Level 0.8 lies a fifth of the way down the 50 px line: 5 px margin plus 10 px, which is y 45
    // on video and y 110 on audio. The press has to hit the line there to start the gain gesture.
    const int lineY = (video ? videoTop : 95) + 5 + 10;
    QSignalSpy levels(m_timeline.get(), &TimelineWidget::trackPropertyChanged);
    press({xAt(4), lineY});
    QCOMPARE(m_timeline->interactionMode, InteractionMode::Gain);
    moveTo({xAt(4), y});
    QCOMPARE(levels.isEmpty(), video); // the audio engine takes a new volume at once
    release({xAt(4), y});
    // One field serves both kinds of clip: opacity.base is what the drag changes on an audio clip
    // too.
    QTEST(m_model.clips[0].opacity.base, "level");
    m_stack.undo();
    QCOMPARE(m_model.clips[0].opacity.base, 0.8);
}

void TestTimelineGestures::trackLevelReleasedUnchangedRecordsNothing() {
    QSignalSpy edits(m_timeline.get(), &TimelineWidget::editCompleted);
    press({70, videoTop + 30});
    QCOMPARE(m_timeline->interactionMode, InteractionMode::TrackLevel);
    // The press alone already sets the level from the pointer's x, before any move.
    QCOMPARE(m_model.videoTracks[0].opacity, 0.5);
    moveTo({105, videoTop + 30});
    release({105, videoTop + 30});
    QCOMPARE(m_stack.count(), 0); // back at the value it started at
    // The signal still comes once although no step was recorded, unlike a fade or a move that
    // returns to its start.
    QCOMPARE(edits.count(), 1);
    // The same gesture on the audio header works on the volume, and the undo text names it so.
    // From x 105 to x 70 the level really changes, so this time there is a step.
    drag({105, 95 + 30}, {70, 95 + 30});
    QCOMPARE(m_stack.count(), 1);
    QCOMPARE(m_stack.text(0), QStringLiteral("Change Track Volume"));
    m_stack.undo();
    QCOMPARE(m_model.audioTracks[0].volume, 1.0);
}

void TestTimelineGestures::withoutUndoStackTheDragStays() {
    // With no stack to push to, the release has to leave the dragged state in the model instead of
    // dropping it.
    m_timeline->setUndoStack(nullptr);
    addClip(ClipType::Video, 2, 4);
    drag({xAt(6), videoMid}, {xAt(7), videoMid});
    QCOMPARE(m_model.clips[0].duration, 5.0);
    // A second gesture right after the first shows that the first one ended properly. The clip,
    // now 2..7, moves by 2 s to 4..9, which gives the project duration of 9 checked below.
    drag({xAt(4), videoMid}, {xAt(6), videoMid}, Qt::ShiftModifier);
    QCOMPARE(m_model.clips[0].start, 4.0);
    QCOMPARE(m_model.duration, 9.0);
}

// Supplies a main function with the application object that widgets need. The moc include after it
// holds the meta-object code of the test class, needed because a class with Q_OBJECT is defined in
// a source file and not in a header.
QTEST_MAIN(TestTimelineGestures)
#include "tst_timelinegestures.moc"
