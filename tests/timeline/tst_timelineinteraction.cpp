/*
 * Drives a timeline widget with mouse events at fixed pixel positions and reads back the mode,
 * hover, selection and model state that result. Each test puts clips straight into the model,
 * sends a move, press or release through the small helpers, then compares; some go on to undo the
 * edit and look again. The widget works on the fixture's own model and undo stack, which are reset
 * around every test run. A press acts on what the preceding move found under the pointer, so the
 * order of move and press is part of what is tested.
 */
#include "model/MoveClipsCommand.h"
#include "model/TimelineModel.h"
#include "timeline/TimelineWidget.h"

#include "MouseEvents.h"

#include <QtTest>

#include <QApplication>
#include <QSignalSpy>
#include <QUndoStack>

#include <algorithm>
#include <cmath>

// Opens the gesture and selection state to the checks.
class ProbeTimeline : public TimelineWidget {
public:
    using TimelineWidget::clipsAtPress;
    using TimelineWidget::gapEnd;
    using TimelineWidget::gapStart;
    using TimelineWidget::gapTrack;
    using TimelineWidget::hoverClip;
    using TimelineWidget::hoverFadeClip;
    using TimelineWidget::hoverFadeIsIn;
    using TimelineWidget::hoverGainClip;
    using TimelineWidget::hoverLeftEdge;
    using TimelineWidget::hoverRightEdge;
    using TimelineWidget::hoverRoll;
    using TimelineWidget::hoverTransitionClipId;
    using TimelineWidget::hoverTransitionIsIn;
    using TimelineWidget::hoverTransitionResizeLeft;
    using TimelineWidget::hoverTransitionResizeRight;
    using TimelineWidget::interactionMode;
    using TimelineWidget::linkedPartners;
    using TimelineWidget::moveOrigins;
    using TimelineWidget::rollLeftClip;
    using TimelineWidget::rollPartners;
    using TimelineWidget::rollRightClip;
    using TimelineWidget::selectedTransitionClipId;
    using TimelineWidget::selectedTransitionIsIn;
    using TimelineWidget::selectionAnchorId;
    using TimelineWidget::shiftedIndices;
    using TimelineWidget::trimParticipants;
};

// The data tables store their cells by meta type, so the mode has to be known to it before
// addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(InteractionMode)

namespace {

// At the constructor's 50 px/s with one track of each kind: video track 0
// occupies y 30..89, audio track 0 y 95..154; time t lies at x 120 + 50 t.
constexpr int videoTop = 30;
// A row is 60 px high, so the video row ends at 89 and 5 px belonging to no track follow it. The
// middle of a row, 30 px down, is clear of the gain line and fade handles near the top, so presses
// there reach bodies and side edges.
constexpr int audioTop = 95;
constexpr int videoMid = videoTop + 30;
constexpr int audioMid = audioTop + 30;
int xAt(double t) {
    return 120 + int(std::trunc(t * 50));
}

} // namespace

class TestTimelineInteraction : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each data row as well as around each plain test, so no
    // row sees clips, undo steps or hover state from the row before.
    void init();
    void cleanup();

    void pressOutsideTheTracksScrubs_data();
    void pressOutsideTheTracksScrubs();
    void edgeToleranceIsStrict_data();
    void edgeToleranceIsStrict();
    void rollPointNeedsLinkedOrContinuousClips_data();
    void rollPointNeedsLinkedOrContinuousClips();
    void rollPressTakesTheAlignedPartners();
    void ctrlOnARollPointActsOnTheBody();
    void higherClipIsHitFirst_data();
    void higherClipIsHitFirst();
    void fadeHandleHiddenByAnOverlap_data();
    void fadeHandleHiddenByAnOverlap();
    void leftEdgePressMode_data();
    void leftEdgePressMode();
    void transitionBoxSides_data();
    void transitionBoxSides();
    void transitionPressSelectsOnlyTheTransition();
    void staleHoverIndexIsNoHit();

    void clickSelection();
    void ctrlClickTogglesTheLinkGroup();
    void shiftRangeOnAnotherTrackThenStartsOver();
    void shiftCtrlRangeLeavesThePartners();
    void pressOnASelectedClipDefersTheSelection();
    void ctrlPressOnASelectedClipStartsNoDrag();

    void emptySpotSelectsTheGapBetweenClips_data();
    void emptySpotSelectsTheGapBetweenClips();
    void closingAGapMovesLaterClipsOfAllTracks();
    void gapFilledByAnUndoIsNotDeleted();
    void deletingATransitionTakesTheNeighboursHalf();
    void toggleLinkWithOneClip();

    void headerEyeAndSpeakerBoxes_data();
    void headerEyeAndSpeakerBoxes();
    void removeMarkSparesTheLastTrackOfItsKind_data();
    void removeMarkSparesTheLastTrackOfItsKind();
    void levelSliderStartsATrackLevelDrag();
    void middleButtonPansVertically();
    void releaseEndsEveryGesture();
    void nothingWithoutAModel();

private:
    // The defaults give an unlinked clip on the first track of its kind; link id 0 means no group.
    Clip& addClip(ClipType type, double start, double duration, int linkId = 0, int track = 0);
    void send(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {});
    void hover(QPoint pos) { send(QEvent::MouseMove, pos, Qt::NoButton); }
    // A real press is always preceded by the pointer arriving there.
    void press(QPoint pos, Qt::KeyboardModifiers modifiers = {}, Qt::MouseButton button = Qt::LeftButton) {
        // The move fills in the hover state that the press then works from. It carries no
        // modifiers, so Ctrl and Shift reach the widget with the press event alone. Code that must
        // press on outdated hover state has to call send directly.
        hover(pos);
        send(QEvent::MouseButtonPress, pos, button, modifiers);
    }
    void release(QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
        send(QEvent::MouseButtonRelease, pos, button);
    }
    void click(QPoint pos, Qt::KeyboardModifiers modifiers = {}) {
        press(pos, modifiers);
        release(pos);
    }
    QList<int> selectedIds() const;

    // The widget holds pointers to the model and the stack, and commands point at the model too.
    // Members are destroyed in reverse order, so with this order the widget goes first and the
    // model last.
    TimelineModel m_model;
    QUndoStack m_stack;
    std::unique_ptr<ProbeTimeline> m_timeline;
};

// The model is replaced by value, so its address stays the same for anything that points at it.
// Ripple editing is switched off here, and a test that wants it turns it on itself.
void TestTimelineInteraction::init() {
    m_model = TimelineModel();
    m_stack.clear();
    m_timeline = std::make_unique<ProbeTimeline>();
    m_timeline->resize(1120, 300);
    m_timeline->setModel(&m_model);
    m_timeline->setUndoStack(&m_stack);
    m_timeline->setRippleEdit(false);
}

void TestTimelineInteraction::cleanup() {
    // The widget goes before the stack is cleared, so it is no longer there to react to the
    // change.
    m_timeline.reset();
    m_stack.clear();
}

// Ids count up from 1 in a fresh model while list positions count from 0, so the first clip added
// is id 1 at index 0. Keep the two apart in the tests: hoverClip, rollLeftClip and the participant
// lists hold indices, while the selection anchor and the transition fields hold ids. The returned
// reference points into the model's list, and a later append may move the clip elsewhere.
Clip& TestTimelineInteraction::addClip(ClipType type, double start, double duration, int linkId, int track) {
    Clip c;
    c.id = m_model.nextClipId++;
    c.type = type;
    c.track = track;
    c.start = start;
    c.duration = duration;
    c.linkId = linkId;
    c.mediaId = 1;
    // Source time equals timeline time and the media is shared, so two clips that touch are by
    // default continuous pieces of one source. A clip at 0..4 followed by one at 4 therefore forms
    // a roll point even without links, unless a test changes mediaId or sourceIn.
    c.sourceIn = start;
    m_model.clips.append(c);
    return m_model.clips.last();
}

void TestTimelineInteraction::send(QEvent::Type type, QPoint pos, Qt::MouseButton button,
                                   Qt::KeyboardModifiers modifiers) {
    sendMouse(m_timeline.get(), type, pos, button, modifiers);
}

QList<int> TestTimelineInteraction::selectedIds() const {
    QList<int> ids;
    for (const Clip& c : m_model.clips)
        if (c.selected)
            ids.append(c.id);
    // Sorting by id makes the comparisons independent of the order of clips in the model.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// ---- Press dispatch and hover -----------------------------------------------

void TestTimelineInteraction::pressOutsideTheTracksScrubs_data() {
    // The audio row ends at y 154, so 165 is below every track, and 92 falls in the 5 px between
    // the rows. A plain press in either place clears the selection, while the ruler, Shift and
    // Ctrl leave it alone.
    QTest::addColumn<int>("y");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("keepsSelection");
    QTest::newRow("ruler") << 10 << Qt::KeyboardModifiers() << true;
    QTest::newRow("gap between video and audio") << 92 << Qt::KeyboardModifiers() << false;
    QTest::newRow("below the last row") << 165 << Qt::KeyboardModifiers() << false;
    QTest::newRow("below, Shift") << 165 << Qt::KeyboardModifiers(Qt::ShiftModifier) << true;
    QTest::newRow("below, Ctrl") << 165 << Qt::KeyboardModifiers(Qt::ControlModifier) << true;
}

void TestTimelineInteraction::pressOutsideTheTracksScrubs() {
    QFETCH(int, y);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, keepsSelection);
    addClip(ClipType::Video, 0, 4).selected = true;
    QSignalSpy seeks(m_timeline.get(), &TimelineWidget::seekRequested);

    // 6 s is x 420, well right of the clip that ends at x 320, so no edge tolerance plays a part.
    // The press alone moves the playhead, without any drag.
    press({xAt(6), y}, modifiers);
    QCOMPARE(m_timeline->interactionMode, InteractionMode::Scrub);
    QCOMPARE(m_timeline->getPlayhead(), 6.0);
    QCOMPARE(m_model.clips[0].selected, keepsSelection);
    // The throttled fast seek carries the press time.
    QVERIFY(seeks.wait(2000));
    QCOMPARE(seeks.first().at(0).toDouble(), 6.0);
    QCOMPARE(seeks.first().at(1).toBool(), true);
}

// The tolerance is less than 8 px on both sides of an edge: 213 and 227 are 7 px from the start at
// 220 and count, 212 and 228 are 8 px away and do not. Outside the clip a miss becomes a scrub,
// inside it a move.
void TestTimelineInteraction::edgeToleranceIsStrict_data() {
    QTest::addColumn<int>("x");
    QTest::addColumn<bool>("leftEdge");
    QTest::addColumn<bool>("rightEdge");
    QTest::addColumn<InteractionMode>("mode");
    // The clip spans x 220..420.
    QTest::newRow("8 px left of the start") << 212 << false << false << InteractionMode::Scrub;
    QTest::newRow("7 px left of the start") << 213 << true << false << InteractionMode::TrimStart;
    QTest::newRow("7 px inside the start") << 227 << true << false << InteractionMode::TrimStart;
    QTest::newRow("8 px inside the start") << 228 << false << false << InteractionMode::Move;
    QTest::newRow("7 px inside the end") << 413 << false << true << InteractionMode::TrimEnd;
    QTest::newRow("7 px past the end") << 427 << false << true << InteractionMode::TrimEnd;
}

void TestTimelineInteraction::edgeToleranceIsStrict() {
    QFETCH(int, x);
    QFETCH(bool, leftEdge);
    QFETCH(bool, rightEdge);
    QFETCH(InteractionMode, mode);
    addClip(ClipType::Video, 2, 4);

    hover({x, videoMid});
    QCOMPARE(m_timeline->hoverLeftEdge, leftEdge);
    QCOMPARE(m_timeline->hoverRightEdge, rightEdge);
    // Hover alone already sets the cursor; the mode follows only with the press below.
    QCOMPARE(m_timeline->cursor().shape(), leftEdge || rightEdge ? Qt::SizeHorCursor : Qt::ArrowCursor);
    press({x, videoMid});
    QCOMPARE(m_timeline->interactionMode, mode);
}

// A cut rolls when both clips are linked, whatever their groups or source positions, or when
// neither is and the right one goes on where the left one's source stops. The left clip uses
// source 0..4, so a right source start of 4.0 continues it and 4.5 leaves half a second out. One
// linked and one unlinked clip do not qualify even when the source is continuous.
void TestTimelineInteraction::rollPointNeedsLinkedOrContinuousClips_data() {
    QTest::addColumn<int>("leftLink");
    QTest::addColumn<int>("rightLink");
    QTest::addColumn<int>("rightMedia");
    QTest::addColumn<double>("rightSourceIn");
    QTest::addColumn<bool>("roll");
    QTest::newRow("both linked, other groups") << 1 << 2 << 1 << 9.0 << true;
    QTest::newRow("unlinked pieces of one source") << 0 << 0 << 1 << 4.0 << true;
    QTest::newRow("unlinked, source jumps") << 0 << 0 << 1 << 4.5 << false;
    QTest::newRow("unlinked, other media") << 0 << 0 << 2 << 4.0 << false;
    QTest::newRow("only one linked") << 1 << 0 << 1 << 4.0 << false;
}

void TestTimelineInteraction::rollPointNeedsLinkedOrContinuousClips() {
    QFETCH(int, leftLink);
    QFETCH(int, rightLink);
    QFETCH(int, rightMedia);
    QFETCH(double, rightSourceIn);
    QFETCH(bool, roll);
    addClip(ClipType::Video, 0, 4, leftLink).sourceIn = 0;
    Clip& right = addClip(ClipType::Video, 4, 4, rightLink);
    right.mediaId = rightMedia;
    right.sourceIn = rightSourceIn;

    // 5 px right of the cut: within both clips' edge tolerance.
    press({xAt(4) + 5, videoMid});
    QCOMPARE(m_timeline->hoverRoll, roll);
    if (roll) {
        QCOMPARE(m_timeline->rollLeftClip, 0);
        QCOMPARE(m_timeline->rollRightClip, 1);
        QCOMPARE(m_timeline->cursor().shape(), Qt::SplitHCursor);
        QCOMPARE(m_timeline->interactionMode, InteractionMode::Roll);
    } else {
        // The right clip is later in the list, so its left edge is found first.
        QVERIFY(m_timeline->hoverLeftEdge);
        QCOMPARE(m_timeline->hoverClip, 1);
        QCOMPARE(m_timeline->interactionMode, InteractionMode::TrimStart);
    }
}

// The pressed video clips bring in the linked audio clips whose edges lie on the same cut at 4 s.
// The left side of the cut ends up in trimParticipants and the right side in rollPartners, and the
// snapshot taken at the press has just these four clips, without the fifth.
void TestTimelineInteraction::rollPressTakesTheAlignedPartners() {
    addClip(ClipType::Video, 0, 4, 1);
    addClip(ClipType::Audio, 0, 4, 1);
    addClip(ClipType::Video, 4, 4, 2);
    addClip(ClipType::Audio, 4, 4, 2);
    addClip(ClipType::Audio, 0, 3, 1, 1); // linked, but ends elsewhere: takes no part
    m_model.audioTracks.append(TimelineModel::TrackState{});

    press({xAt(4), videoMid});
    QCOMPARE(m_timeline->interactionMode, InteractionMode::Roll);
    QCOMPARE(m_timeline->trimParticipants, (std::vector<int>{0, 1}));
    QCOMPARE(m_timeline->rollPartners, (std::vector<int>{2, 3}));
    QCOMPARE(int(m_timeline->clipsAtPress.size()), 4);
    QCOMPARE(m_timeline->clipsAtPress.at(3).start, 4.0);
}

// x 322 is 2 px right of the cut, so the roll point is still recognised on hover, but Ctrl makes
// the press ignore it. The pointer is over the second clip, whose selection pulls in its linked
// audio clip: ids 2 and 3, with hoverClip giving index 1 for id 2.
void TestTimelineInteraction::ctrlOnARollPointActsOnTheBody() {
    addClip(ClipType::Video, 0, 4, 1);
    addClip(ClipType::Video, 4, 4, 2);
    addClip(ClipType::Audio, 4, 4, 2);

    press({xAt(4) + 2, videoMid}, Qt::ControlModifier);
    QVERIFY(m_timeline->hoverRoll);
    // A Ctrl click on the clip under the pointer, then a move.
    QCOMPARE(m_timeline->interactionMode, InteractionMode::Move);
    QCOMPARE(selectedIds(), (QList<int>{2, 3}));
    QCOMPARE(m_timeline->hoverClip, 1);
}

// Each position is one that both clips could claim. At x 223 the upper clip's left edge, at 220,
// competes with the lower clip's body; at x 320 both clips have a fade handle, 4 s into the lower
// one and at the end of the upper one.
void TestTimelineInteraction::higherClipIsHitFirst_data() {
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<QString>("test");
    QTest::newRow("body") << QPoint(xAt(3), videoMid) << "body";
    QTest::newRow("edge") << QPoint(xAt(2) + 3, videoMid) << "left edge";
    QTest::newRow("gain line") << QPoint(xAt(3), videoTop + 5) << "gain";
    QTest::newRow("fade handle") << QPoint(xAt(4), videoTop + 5) << "fade";
}

void TestTimelineInteraction::higherClipIsHitFirst() {
    QFETCH(QPoint, pos);
    QFETCH(QString, test);
    // The lower clip spans 0..6 with a fade-in handle at 4 s; the upper one,
    // later in the list, spans 2..4 with its fade-out handle there too.
    addClip(ClipType::Video, 0, 6).fadeIn = 4;
    addClip(ClipType::Video, 2, 2);

    hover(pos);
    if (test == "body")
        QCOMPARE(m_timeline->hoverClip, 1);
    else if (test == "left edge")
        QVERIFY(m_timeline->hoverLeftEdge && m_timeline->hoverClip == 1);
    else if (test == "gain")
        QCOMPARE(m_timeline->hoverGainClip, 1);
    else {
        QCOMPARE(m_timeline->hoverFadeClip, 1);
        // The fade-in handle belongs to the lower clip and the fade-out handle to the upper one,
        // so false confirms that the upper clip was hit.
        QCOMPARE(m_timeline->hoverFadeIsIn, false);
    }
}

// The handle sits 1 s into the second clip. When the clips touch, that is 5 s, or x 370, with
// nothing else there. With the second clip starting at 3 s they overlap from 3 to 4 s, and the
// handle lands on the end of that overlap, x 320.
void TestTimelineInteraction::fadeHandleHiddenByAnOverlap_data() {
    QTest::addColumn<double>("secondStart");
    QTest::addColumn<bool>("handle");
    QTest::newRow("abutting") << 4.0 << true;
    QTest::newRow("starting inside the first") << 3.0 << false;
}

void TestTimelineInteraction::fadeHandleHiddenByAnOverlap() {
    QFETCH(double, secondStart);
    QFETCH(bool, handle);
    addClip(ClipType::Video, 0, 4);
    addClip(ClipType::Video, secondStart, 4).fadeIn = 1;

    press({xAt(secondStart + 1), videoTop + 5});
    if (handle) {
        QCOMPARE(m_timeline->hoverFadeClip, 1);
        QVERIFY(m_timeline->hoverFadeIsIn);
        QCOMPARE(m_timeline->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(m_timeline->interactionMode, InteractionMode::FadeIn);
    } else {
        // Falls through to the gain line at the top of the row.
        QCOMPARE(m_timeline->hoverFadeClip, -1);
        QCOMPARE(m_timeline->hoverGainClip, 1);
        QCOMPARE(m_timeline->cursor().shape(), Qt::SizeVerCursor);
        QCOMPARE(m_timeline->interactionMode, InteractionMode::Gain);
        // A press on the gain line selects its clip as well as starting the drag.
        QVERIFY(m_model.clips[1].selected);
    }
}

// Ripple trimming needs both the setting and a linked partner that starts at the same time. With
// the partner at 2.5 s the press falls back to a plain trim although ripple is on. Ctrl is decided
// ahead of ripple and gives a rate stretch.
void TestTimelineInteraction::leftEdgePressMode_data() {
    QTest::addColumn<bool>("ripple");
    QTest::addColumn<double>("audioStart");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<InteractionMode>("mode");
    QTest::newRow("ripple, aligned partner") << true << 2.0 << Qt::KeyboardModifiers() << InteractionMode::RippleTrimStart;
    QTest::newRow("ripple, unaligned partner") << true << 2.5 << Qt::KeyboardModifiers() << InteractionMode::TrimStart;
    QTest::newRow("no ripple") << false << 2.0 << Qt::KeyboardModifiers() << InteractionMode::TrimStart;
    QTest::newRow("Ctrl stretches") << true << 2.0 << Qt::KeyboardModifiers(Qt::ControlModifier)
                                    << InteractionMode::RateStretch;
}

void TestTimelineInteraction::leftEdgePressMode() {
    QFETCH(bool, ripple);
    QFETCH(double, audioStart);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(InteractionMode, mode);
    addClip(ClipType::Video, 2, 4, 1);
    addClip(ClipType::Audio, audioStart, 4, 1);
    addClip(ClipType::Video, 7, 2);
    addClip(ClipType::Audio, 8, 2);
    addClip(ClipType::Video, 0, 1); // before the trimmed clip: no follower
    m_timeline->setRippleEdit(ripple);

    press({xAt(2) + 1, videoMid}, modifiers);
    QCOMPARE(m_timeline->interactionMode, mode);
    // The clip under the pointer comes first in the list, with its linked partner behind it.
    QCOMPARE(m_timeline->trimParticipants.front(), 0);
    if (mode == InteractionMode::RippleTrimStart) {
        QCOMPARE(m_timeline->trimParticipants, (std::vector<int>{0, 1}));
        // The trimmed clip ends at 6 s, so the clips at 7 s and 8 s follow it, on the audio track
        // as well as the video track.
        QCOMPARE(m_timeline->shiftedIndices, (std::vector<int>{2, 3}));
    }
}

// With the cut at x 320 the 1 s box covers 295..344. Its left zone is 5 px wide: -21 gives x 299,
// the last pixel in it, and -20 gives x 300, the first outside. At 0.16 s the box is 8 px,
// 316..323, so the cut is within reach of both sides and the left is taken.
void TestTimelineInteraction::transitionBoxSides_data() {
    QTest::addColumn<double>("length");
    QTest::addColumn<int>("dx");
    QTest::addColumn<bool>("left");
    QTest::addColumn<bool>("right");
    // A 1 s box is 50 px wide, from the cut x − 25 to x + 24.
    QTest::newRow("left side") << 1.0 << -21 << true << false;
    QTest::newRow("just inside the left zone") << 1.0 << -20 << false << false;
    QTest::newRow("middle") << 1.0 << 0 << false << false;
    QTest::newRow("right side") << 1.0 << 21 << false << true;
    QTest::newRow("narrow box: left wins") << 0.16 << 0 << true << false;
}

void TestTimelineInteraction::transitionBoxSides() {
    QFETCH(double, length);
    QFETCH(int, dx);
    QFETCH(bool, left);
    QFETCH(bool, right);
    addClip(ClipType::Video, 0, 4);
    Clip& second = addClip(ClipType::Video, 4, 4);
    second.inTransition.type = ClipTransition::Crossfade;
    second.inTransition.duration = length;

    press({xAt(4) + dx, videoMid});
    QCOMPARE(m_timeline->hoverTransitionClipId, second.id);
    QVERIFY(m_timeline->hoverTransitionIsIn);
    QCOMPARE(m_timeline->hoverTransitionResizeLeft, left);
    QCOMPARE(m_timeline->hoverTransitionResizeRight, right);
    // The middle of the box starts no gesture; the press just selects the transition. The same
    // spot is also a roll point, since the clips are continuous, so the box takes precedence over
    // rolling and edge trimming.
    QCOMPARE(m_timeline->interactionMode,
             left || right ? InteractionMode::TransitionResize : InteractionMode::None);
    QCOMPARE(m_timeline->selectedTransitionClipId, second.id);
}

void TestTimelineInteraction::transitionPressSelectsOnlyTheTransition() {
    addClip(ClipType::Video, 0, 4).selected = true;
    Clip& second = addClip(ClipType::Video, 4, 4);
    second.inTransition.type = ClipTransition::Crossfade;
    Clip& lone = addClip(ClipType::Video, 10, 4); // no neighbour: no box
    lone.inTransition.type = ClipTransition::Crossfade;

    // 15 px right of the start clears the 8 px edge zone, yet would lie inside a transition box if
    // one were offered. The press thus lands on the clip body and selects that clip, which gives
    // the next press a selection to clear.
    press({xAt(10) + 15, videoMid});
    QCOMPARE(m_timeline->hoverTransitionClipId, -1);
    release({xAt(10) + 15, videoMid});

    press({xAt(4), videoMid});
    QCOMPARE(m_timeline->selectedTransitionClipId, second.id);
    QCOMPARE(m_timeline->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(selectedIds(), QList<int>());
    release({xAt(4), videoMid});
    // Any other press in the time area drops it.
    click({xAt(1), videoMid});
    QCOMPARE(m_timeline->selectedTransitionClipId, -1);
}

void TestTimelineInteraction::staleHoverIndexIsNoHit() {
    addClip(ClipType::Video, 0, 4);
    addClip(ClipType::Video, 5, 4);
    hover({xAt(6), videoMid});
    QCOMPARE(m_timeline->hoverClip, 1);
    m_model.clips.removeLast(); // as an undo from the keyboard would
    // Sent without the usual move, because press() would hover first and refresh the index.
    // hoverClip is still 1 while the list has one clip left, so the widget has to treat the index
    // as a miss and scrub.
    send(QEvent::MouseButtonPress, {xAt(6), videoMid}, Qt::LeftButton);
    QCOMPARE(m_timeline->interactionMode, InteractionMode::Scrub);
}

// ---- Selection --------------------------------------------------------------

void TestTimelineInteraction::clickSelection() {
    addClip(ClipType::Video, 0, 4, 1);
    addClip(ClipType::Audio, 0, 4, 1);
    addClip(ClipType::Video, 5, 4).selected = true;
    QSignalSpy changed(m_timeline.get(), &TimelineWidget::selectionChanged);

    // The click replaces the old selection of id 3 with the clicked clip and its link partner. The
    // anchor is the clicked clip itself, and the release brings the mode back to none.
    click({xAt(2), videoMid});
    QCOMPARE(selectedIds(), (QList<int>{1, 2}));
    QCOMPARE(m_timeline->selectionAnchorId, 1);
    QVERIFY(!changed.isEmpty());
    QCOMPARE(m_timeline->interactionMode, InteractionMode::None);
}

// Either member of the group can be clicked: Ctrl on the audio clip adds both, Ctrl on the video
// clip then removes both and adds them again. Id 3 stays selected throughout, as Ctrl leaves other
// clips alone.
void TestTimelineInteraction::ctrlClickTogglesTheLinkGroup() {
    addClip(ClipType::Video, 0, 4, 1);
    addClip(ClipType::Audio, 0, 4, 1);
    addClip(ClipType::Video, 5, 4);
    click({xAt(6), videoMid});

    click({xAt(2), audioMid}, Qt::ControlModifier);
    QCOMPARE(selectedIds(), (QList<int>{1, 2, 3}));
    click({xAt(2), videoMid}, Qt::ControlModifier);
    QCOMPARE(selectedIds(), (QList<int>{3}));
    click({xAt(2), videoMid}, Qt::ControlModifier);
    QCOMPARE(selectedIds(), (QList<int>{1, 2, 3}));
    QCOMPARE(m_timeline->selectionAnchorId, 1);
}

void TestTimelineInteraction::shiftRangeOnAnotherTrackThenStartsOver() {
    m_model.videoTracks.append(TimelineModel::TrackState{});
    addClip(ClipType::Video, 1, 1, 0, 0);  // id 1, the anchor on V1
    addClip(ClipType::Video, 0, 1, 0, 1);  // id 2, before the range
    addClip(ClipType::Video, 1.0005, 1, 0, 1); // id 3, within 0.001 s of the anchor's start
    addClip(ClipType::Video, 3, 1, 5, 1);  // id 4, linked to id 6
    addClip(ClipType::Video, 5, 1, 0, 1);  // id 5, the Shift-clicked clip
    addClip(ClipType::Audio, 3, 1, 5, 0);  // id 6
    addClip(ClipType::Video, 7, 1, 0, 1);  // id 7, after the range
    m_model.finishEdit();
    // With two video tracks, V2 (index 1) is the top row at y 30..89 and
    // V1 at y 90..149.
    click({xAt(1.5), 120});
    QCOMPARE(selectedIds(), (QList<int>{1}));

    // The range reaches from the anchor's start at 1 s to the clicked clip at 5 s, but on the
    // clicked clip's track. The anchor is on V1 and so drops out of the selection itself, while id
    // 6 joins through its link to id 4. Afterwards the anchor is gone.
    click({xAt(5.5), 60}, Qt::ShiftModifier);
    QCOMPARE(selectedIds(), (QList<int>{3, 4, 5, 6}));
    QCOMPARE(m_timeline->selectionAnchorId, -1);

    // With no anchor left, a Shift click has no range to extend and selects its clip alone.
    click({xAt(7.5), 60}, Qt::ShiftModifier);
    QCOMPARE(selectedIds(), (QList<int>{7}));
}

// The range 0..4 s on the video track takes ids 1, 2 and 4. Shift alone would add id 3 through its
// link to id 2; Ctrl held with it keeps the range to the clips themselves.
void TestTimelineInteraction::shiftCtrlRangeLeavesThePartners() {
    addClip(ClipType::Video, 0, 1, 0);
    addClip(ClipType::Video, 2, 1, 3);
    addClip(ClipType::Audio, 2, 1, 3);
    addClip(ClipType::Video, 4, 1, 0);
    m_model.finishEdit();
    click({xAt(0.5), videoMid});
    click({xAt(4.5), videoMid}, Qt::ShiftModifier | Qt::ControlModifier);
    QCOMPARE(selectedIds().size(), 3);
    QVERIFY(!m_model.findClip(3)->selected);
}

void TestTimelineInteraction::pressOnASelectedClipDefersTheSelection() {
    addClip(ClipType::Video, 0, 4);
    addClip(ClipType::Video, 5, 4);
    for (Clip& c : m_model.clips)
        c.selected = true;
    press({xAt(6), videoMid});
    QCOMPARE(m_timeline->interactionMode, InteractionMode::Move);
    // A press on a selected clip must leave the others selected, or dragging several clips
    // together would be impossible.
    QCOMPARE(selectedIds(), (QList<int>{1, 2}));
    QCOMPARE(m_timeline->moveOrigins.size(), size_t(2));
    QCOMPARE(m_timeline->moveOrigins[1].start, 5.0);
    // During a move shiftedIndices holds the clips being dragged; during a ripple trim the same
    // list holds the clips that follow.
    QCOMPARE(m_timeline->shiftedIndices, (std::vector<int>{0, 1}));
}

// Ctrl takes the clip out of the selection, so nothing is left to drag and no move begins.
void TestTimelineInteraction::ctrlPressOnASelectedClipStartsNoDrag() {
    addClip(ClipType::Video, 0, 4).selected = true;
    press({xAt(2), videoMid}, Qt::ControlModifier);
    QCOMPARE(m_timeline->interactionMode, InteractionMode::None);
    QCOMPARE(selectedIds(), QList<int>());
}

// ---- Gaps, transitions, links -----------------------------------------------

void TestTimelineInteraction::emptySpotSelectsTheGapBetweenClips_data() {
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("expectedStart");
    QTest::addColumn<double>("expectedEnd");
    QTest::newRow("between two clips") << 5.0 << 4.0 << 6.0;
    QTest::newRow("before the first clip") << 0.5 << 0.0 << 1.0;
    QTest::newRow("after the last clip") << 12.0 << -1.0 << -1.0;
}

void TestTimelineInteraction::emptySpotSelectsTheGapBetweenClips() {
    QFETCH(double, t);
    QFETCH(double, expectedStart);
    QFETCH(double, expectedEnd);
    addClip(ClipType::Video, 1, 3).selected = true;
    addClip(ClipType::Video, 6, 2);
    addClip(ClipType::Audio, 4.5, 1); // another track: no part of the gap

    click({xAt(t), videoMid});
    QCOMPARE(m_timeline->gapStart, expectedStart);
    if (expectedStart >= 0) {
        QCOMPARE(m_timeline->gapEnd, expectedEnd);
        QCOMPARE(m_timeline->gapTrack.type, ClipType::Video);
    }
    QCOMPARE(selectedIds(), QList<int>());
    // Selecting a gap does not replace scrubbing: the same click also puts the playhead under the
    // pointer.
    QCOMPARE(m_timeline->getPlayhead(), t);
    // A press on a clip body drops the gap.
    click({xAt(7), videoMid});
    QCOMPARE(m_timeline->gapStart, -1.0);
}

// The gap is 2..4 s, so closing it shifts by 2 s each clip that starts at its end or later,
// whatever the track: id 2 goes from 4 to 2 and id 5 from 6 to 4. The whole shift is one undo step
// and one completed edit.
void TestTimelineInteraction::closingAGapMovesLaterClipsOfAllTracks() {
    addClip(ClipType::Video, 0, 2);
    addClip(ClipType::Video, 4, 2);
    addClip(ClipType::Audio, 0, 2);
    addClip(ClipType::Audio, 3, 2); // starts 1 s inside the gap: stays
    addClip(ClipType::Audio, 6, 2);
    m_model.finishEdit();
    click({xAt(3), videoMid});
    QCOMPARE(m_timeline->gapStart, 2.0);
    QSignalSpy edits(m_timeline.get(), &TimelineWidget::editCompleted);

    QVERIFY(m_timeline->deleteSelectedGap());
    QCOMPARE(m_stack.count(), 1);
    QCOMPARE(edits.count(), 1);
    QCOMPARE(m_timeline->gapStart, -1.0);
    QCOMPARE(m_model.findClip(2)->start, 2.0);
    QCOMPARE(m_model.findClip(4)->start, 3.0);
    QCOMPARE(m_model.findClip(5)->start, 4.0);
    m_stack.undo();
    QCOMPARE(m_model.findClip(2)->start, 4.0);
    QCOMPARE(m_model.findClip(5)->start, 6.0);
    // Undo puts the clips back but does not select the gap again, so there is nothing to delete.
    QVERIFY(!m_timeline->deleteSelectedGap());
}

void TestTimelineInteraction::gapFilledByAnUndoIsNotDeleted() {
    addClip(ClipType::Video, 0, 2);
    addClip(ClipType::Video, 2.5, 1);
    addClip(ClipType::Video, 5, 1);
    // Pushing onto a QUndoStack runs the command at once, so id 2 moves from 2.5 s to 10 s here
    // and leaves a gap at 2..5 s for the click to find.
    m_stack.push(new MoveClipsCommand(&m_model, {{2, 2.5, 0}}, {{2, 10, 0}}));
    click({xAt(3), videoMid});
    QCOMPARE(m_timeline->gapEnd, 5.0);

    m_stack.undo(); // the moved clip is back inside the gap
    QVERIFY(!m_timeline->deleteSelectedGap());
    QCOMPARE(m_timeline->gapStart, -1.0);
    // The refused deletion clears the remembered gap and pushes nothing, so the stack stays at its
    // start and the clip at 5 s is not pulled over the one that came back.
    QCOMPARE(m_stack.index(), 0);
    QCOMPARE(m_model.findClip(3)->start, 5.0);
}

// The two clips keep separate transitions for the same cut, and deleting one has to clear the
// other half too. Only the type is set to none: the neighbour's duration and shader path remain as
// they were. Both halves change in one undo step, so a single undo brings both back.
void TestTimelineInteraction::deletingATransitionTakesTheNeighboursHalf() {
    Clip& first = addClip(ClipType::Video, 0, 4);
    first.outTransition.type = ClipTransition::Crossfade;
    Clip& second = addClip(ClipType::Video, 4, 4);
    // A narrow box of its own (315..324), so that x 300 lies only in the first's.
    second.inTransition = {ClipTransition::DipToBlack, QStringLiteral("/x.frag"), 0.2};
    QSignalSpy edits(m_timeline.get(), &TimelineWidget::editCompleted);

    press({300, videoMid});
    QCOMPARE(m_timeline->selectedTransitionClipId, 1);
    QVERIFY(!m_timeline->selectedTransitionIsIn);
    release({300, videoMid});

    QVERIFY(m_timeline->deleteSelectedTransition());
    QCOMPARE(m_stack.count(), 1);
    QCOMPARE(m_stack.text(0), QStringLiteral("Delete Transition"));
    QCOMPARE(edits.count(), 1);
    QCOMPARE(m_timeline->selectedTransitionClipId, -1);
    QCOMPARE(m_model.findClip(1)->outTransition.type, int(ClipTransition::None));
    QCOMPARE(m_model.findClip(2)->inTransition.type, int(ClipTransition::None));
    QCOMPARE(m_model.findClip(2)->inTransition.duration, 0.2);
    QCOMPARE(m_model.findClip(2)->inTransition.shaderPath, QStringLiteral("/x.frag"));
    m_stack.undo();
    QCOMPARE(m_model.findClip(1)->outTransition.type, int(ClipTransition::Crossfade));
    QCOMPARE(m_model.findClip(2)->inTransition.type, int(ClipTransition::DipToBlack));
    QVERIFY(!m_timeline->deleteSelectedTransition());
}

void TestTimelineInteraction::toggleLinkWithOneClip() {
    addClip(ClipType::Video, 0, 4);
    addClip(ClipType::Audio, 0, 4);
    m_model.clips[0].selected = true;

    // A single clip can be given a link group of its own, which here makes it count as linked
    // although it has no partner. The toggle also clears the selection, so the clip has to be
    // selected again before it can be unlinked.
    m_timeline->toggleLinkSelection();
    const int group = m_model.clips[0].linkId;
    QVERIFY(group != 0);
    QCOMPARE(m_model.clips[1].linkId, 0);
    QCOMPARE(selectedIds(), QList<int>());

    m_model.clips[0].selected = true;
    m_timeline->toggleLinkSelection();
    QCOMPARE(m_model.clips[0].linkId, 0);
    QCOMPARE(m_stack.count(), 2);
    m_timeline->toggleLinkSelection(); // nothing selected: nothing pushed
    QCOMPARE(m_stack.count(), 2);
}

// ---- Headers, pan, release --------------------------------------------------

void TestTimelineInteraction::headerEyeAndSpeakerBoxes_data() {
    QTest::addColumn<int>("rowTop");
    QTest::addColumn<bool>("video");
    QTest::newRow("eye") << videoTop << true;
    QTest::newRow("speaker") << audioTop << false;
}

void TestTimelineInteraction::headerEyeAndSpeakerBoxes() {
    QFETCH(int, rowTop);
    QFETCH(bool, video);
    // Reads the model afresh at each call, since the click and the undo both change the track
    // state between the checks.
    auto flag = [&] { return video ? m_model.videoTracks[0].hidden : m_model.audioTracks[0].muted; };

    click({15, rowTop + 30});
    QVERIFY(flag());
    QCOMPARE(m_stack.count(), 1);
    m_stack.undo();
    QVERIFY(!flag());
    // x 31 is still in the header, so a click there must neither toggle the flag nor push a
    // command. The count of 1 is the undone command, which stays on the stack.
    click({31, rowTop + 30}); // just right of the box
    QCOMPARE(m_stack.count(), 1);
    QVERIFY(!flag());
}

void TestTimelineInteraction::removeMarkSparesTheLastTrackOfItsKind_data() {
    QTest::addColumn<int>("videoTracks");
    QTest::addColumn<int>("remaining");
    QTest::newRow("the only video track") << 1 << 1;
    QTest::newRow("one of two") << 2 << 1;
}

void TestTimelineInteraction::removeMarkSparesTheLastTrackOfItsKind() {
    QFETCH(int, videoTracks);
    QFETCH(int, remaining);
    m_model.videoTracks = QList<TimelineModel::TrackState>(videoTracks);
    addClip(ClipType::Video, 0, 4);

    // The expected number of commands is the number of tracks removed: 2 - 1 gives one undo step,
    // and 1 - 1 gives none, so the refusal leaves no empty step behind.
    click({100, videoTop + 10});
    QCOMPARE(int(m_model.videoTracks.size()), remaining);
    QCOMPARE(m_stack.count(), videoTracks - remaining);
}

void TestTimelineInteraction::levelSliderStartsATrackLevelDrag() {
    QSignalSpy live(m_timeline.get(), &TimelineWidget::trackPropertyChanged);
    // The press itself already sets the level from the pointer's x, giving 0.5 at x 70, and
    // reports it once before the mouse has moved.
    press({70, audioTop + 30});
    QCOMPARE(m_timeline->interactionMode, InteractionMode::TrackLevel);
    QCOMPARE(m_model.audioTracks[0].volume, 0.5);
    QCOMPARE(live.count(), 1);
    QVERIFY(m_timeline->gestureInProgress());
}

void TestTimelineInteraction::middleButtonPansVertically() {
    // Six video rows of 60 px are taller than the 300 px widget, which gives the view room to
    // scroll.
    m_model.videoTracks = QList<TimelineModel::TrackState>(6);
    send(QEvent::MouseButtonPress, {500, 200}, Qt::MiddleButton);
    // Dragging up by 50 px scrolls down by 50 px. The move to y 250 would lead to -50 and is held
    // at 0. The pan is kept apart from the interaction modes, so the mode stays none meanwhile.
    send(QEvent::MouseMove, {500, 150}, Qt::NoButton);
    QCOMPARE(m_timeline->getScrollY(), 50.0);
    send(QEvent::MouseMove, {500, 250}, Qt::NoButton);
    QCOMPARE(m_timeline->getScrollY(), 0.0);
    QCOMPARE(m_timeline->interactionMode, InteractionMode::None);
    release({500, 250}, Qt::MiddleButton);
    // An upward move is used because it would scroll if the pan were still active; a downward one
    // would be held at 0 in any case.
    send(QEvent::MouseMove, {500, 150}, Qt::NoButton);
    QCOMPARE(m_timeline->getScrollY(), 0.0);
    // A release that went to another window stops the pan just as well.
    send(QEvent::MouseButtonPress, {500, 250}, Qt::MiddleButton);
    releaseElsewhere(m_timeline.get(), Qt::MiddleButton);
    send(QEvent::MouseMove, {500, 150}, Qt::NoButton);
    send(QEvent::MouseMove, {500, 100}, Qt::NoButton);
    QCOMPARE(m_timeline->getScrollY(), 0.0);
}

void TestTimelineInteraction::releaseEndsEveryGesture() {
    addClip(ClipType::Video, 2, 4);
    press({xAt(2), videoMid});
    QVERIFY(m_timeline->gestureInProgress());
    // The follow rule holds the view still during a gesture.
    m_timeline->setPosition(500);
    QCOMPARE(m_timeline->getScrollX(), 0.0);
    release({xAt(2), videoMid});
    QVERIFY(!m_timeline->gestureInProgress());
    // The pointer is still on the clip's left edge, yet the release resets the cursor; the resize
    // shape needs another move to appear.
    QCOMPARE(m_timeline->cursor().shape(), Qt::ArrowCursor);
    m_timeline->setPosition(500);
    QVERIFY(m_timeline->getScrollX() > 0.0);
}

void TestTimelineInteraction::nothingWithoutAModel() {
    m_timeline->setModel(nullptr);
    press({xAt(2), videoMid});
    QCOMPARE(m_timeline->interactionMode, InteractionMode::None);
    QCOMPARE(m_timeline->getPlayhead(), 0.0);
}

// The macro supplies main with a QApplication, which widgets require, and runs the private slots.
// The moc output has to be included because the Q_OBJECT class is defined in a source file and not
// in a header.
QTEST_MAIN(TestTimelineInteraction)
#include "tst_timelineinteraction.moc"
