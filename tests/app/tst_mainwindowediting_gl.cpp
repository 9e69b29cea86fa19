/*
 * Drives a real main window through its editing slots and actions and checks what they leave in
 * the timeline model, the undo stack, the clipboard and the status bar. Before each test init()
 * builds a fresh window with one picture-only and one sound-only media entry. A test that needs
 * clips puts them straight into the model with addClip(), calls finish() once the list is ready,
 * and then runs the slot. Clips placed this way leave the undo stack empty, so its count measures
 * the edits under test. Some slots act on whichever widget has the focus, so their tests set the
 * focus first.
 */
#include "app/MainWindow.h"
#include "inspector/EffectControlsWidget.h"
#include "inspector/KeyframeTimelineWidget.h"
#include "model/PrivateTempDir.h"
#include "panels/MediaBinWidget.h"
#include "support/OwnLocales.h"
#include "support/TestSupport.h"
#include "timeline/TimelineWidget.h"

#include <QAction>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QStatusBar>
#include <QSettings>
#include <QToolButton>
#include <QUndoStack>
#include <QtTest>

#include <memory>

namespace {

// Leaves id and selection for addClip() to set. Two clips given the same nonzero linkId are
// partners; 0 means no link.
Clip clipOf(int mediaId, ClipType type, int track, double start, double duration, int linkId = 0) {
    Clip clip;
    clip.mediaId = mediaId;
    clip.type = type;
    clip.track = track;
    clip.start = start;
    clip.duration = duration;
    clip.linkId = linkId;
    return clip;
}

} // namespace

class TestMainWindowEditing : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void actionsReachTheirSlots_data();
    void actionsReachTheirSlots();
    void undoWhilePlayingStopsFirst();
    void editsWaitForTheTimelineGesture_data();
    void editsWaitForTheTimelineGesture();
    void deleteWithoutSelectionTakesTheClipsUnderThePlayhead();
    void rippleDeleteLeavesTheGap();
    void splitCutsAtThePlayheadAndUndoes();
    void flipButtonsMirrorTheSelectedVideo();
    void reverseTurnsTheSpeedAndRefreshesTheMix();
    void selectAllWithTheBinFocusedSelectsMediaOnly();
    void deleteWithTheBinFocusedDeletesMedia();
    void editActionsWithTheLanesFocusedActOnKeys();
    void selectionPointsTheInspectorAtTheFirstVideoClip();
    void copyPastePutsClipsAtThePlayhead();
    void cutWithoutSelectionKeepsTheClipboard();
    void pasteIntoAnotherProjectBringsTheMedia();
    void pastedPictureBecomesAStillInThePrivateFolder();
    void pictureTooLargeToPasteIsRefusedWithAMessage();
    void copiedClipsWinOverThePicture();

private:
    int addClip(Clip clip, bool selected = false);
    void finish();
    TimelineModel& model() { return window->model; }

    std::unique_ptr<MainWindow> window;
    int video = -1;
    int sound = -1;
};

// Runs once, before the first init(). The dummy driver lets SDL open audio without sound hardware,
// and it has to be chosen before SDL starts its audio. Clearing the settings keeps values stored
// by an earlier run out of the tests.
void TestMainWindowEditing::initTestCase() {
    qputenv("SDL_AUDIODRIVER", "dummy");
    QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora")).clear();
}

void TestMainWindowEditing::init() {
    TestSupport::useOwnLocalesFolder();
    window = std::make_unique<MainWindow>();
    window->resize(900, 600);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    video = model().addMedia(TestSupport::mediaPath("code.mp4"), 4.0);
    model().findMedia(video)->hasAudio = false;
    sound = model().addMedia(TestSupport::mediaPath("tone.wav"), 2.0);
    model().findMedia(sound)->hasVideo = false;
    // The entries went straight into the model, so the bin has to be told to show them.
    window->mediaBin->refresh();
}

void TestMainWindowEditing::cleanup() {
    window.reset();
    // The system clipboard outlives the window; a picture left on it could be pasted by the next
    // test.
    QGuiApplication::clipboard()->clear();
}

// Takes the clip by value, gives it the next id and appends it without an undo entry. nextLinkId
// is kept above the link ids in use: a clip with linkId 4 raises it to at least 5, so a link made
// later cannot join these clips by accident. Returns the id, since a list position can change
// after an edit.
int TestMainWindowEditing::addClip(Clip clip, bool selected) {
    clip.id = model().nextClipId++;
    clip.selected = selected;
    model().nextLinkId = std::max(model().nextLinkId, clip.linkId + 1);
    model().clips.append(clip);
    return clip.id;
}

// Call this after the last addClip() of a setup: the model settles the edit first, then the
// window's drop slot takes over the new state. Neither step pushes an undo command, which the
// tests that count entries rely on.
void TestMainWindowEditing::finish() {
    model().finishEdit();
    window->onClipsDropped();
}

// id is the key into the window's action table, undoText the text expected on the single undo
// entry. The two delete rows look swapped but match the behaviour: the Delete action closes the
// gap and is recorded as Ripple Delete, while the Ripple Delete action leaves the gap and is
// recorded as Delete.
void TestMainWindowEditing::actionsReachTheirSlots_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("undoText");
    QTest::newRow("Split Clip") << "Split Clip" << "Split Clip";
    QTest::newRow("Delete closes the gap") << "Delete" << "Ripple Delete";
    QTest::newRow("Ripple Delete leaves it") << "Ripple Delete" << "Delete";
    QTest::newRow("Flip H") << "Flip H" << "Transform Clip";
    QTest::newRow("Flip V") << "Flip V" << "Transform Clip";
    QTest::newRow("Reverse Clip") << "Reverse Clip" << "Reverse Clip";
    QTest::newRow("Cut") << "Cut" << "Ripple Delete";
    QTest::newRow("Paste") << "Paste" << "Add Clips";
}

void TestMainWindowEditing::actionsReachTheirSlots() {
    QFETCH(QString, id);
    addClip(clipOf(video, ClipType::Video, 0, 0.0, 4.0), true);
    finish();
    // The Paste row needs something on the clipboard. Copying adds no undo entry, so the count
    // below is one for every row.
    window->onCopy();
    window->onSeek(2.0, false);
    window->actions.value(id)->trigger();
    QCOMPARE(window->undoStack->count(), 1);
    QTEST(window->undoStack->text(0), "undoText");
}

// Each step starts playback again and must leave it stopped. The speed goes from -1.0 to 1.0 with
// the undo and back to -1.0 with the redo, so undo has to come first in the list.
void TestMainWindowEditing::undoWhilePlayingStopsFirst() {
    addClip(clipOf(video, ClipType::Video, 0, 0.0, 4.0), true);
    finish();
    window->onReverseClip();
    QCOMPARE(model().clips[0].speed, -1.0);
    for (auto step : {&MainWindow::onUndo, &MainWindow::onRedo}) {
        window->setPlaybackState(PlaybackState::Playing);
        QVERIFY(window->isPlaying);
        (window.get()->*step)();
        QVERIFY(!window->isPlaying);
        QCOMPARE(window->playbackState, PlaybackState::Stopped);
    }
    QCOMPARE(model().clips[0].speed, -1.0);
    window->onUndo();
    QCOMPARE(model().clips[0].speed, 1.0);
}

void TestMainWindowEditing::editsWaitForTheTimelineGesture_data() {
    actionsReachTheirSlots_data();
}

// A drag addresses clips by list position: no edit may change the list under it.
void TestMainWindowEditing::editsWaitForTheTimelineGesture() {
    QFETCH(QString, id);
    addClip(clipOf(video, ClipType::Video, 0, 0.0, 4.0), true);
    finish();
    window->onCopy();
    window->onSeek(2.0, false);
    TimelineWidget* timeline = window->timelineWidget;
    const auto send = [timeline](QEvent::Type type) {
        // The level slider of video track 0's header starts a gesture.
        const QPointF slider(70, 60);
        // buttons holds the state after the event: left is down after a press, nothing is down
        // after the release.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, slider, timeline->mapToGlobal(slider), Qt::LeftButton, buttons, {});
        QApplication::sendEvent(timeline, &event);
    };
    send(QEvent::MouseButtonPress);
    QVERIFY(timeline->gestureInProgress());
    const QList<Clip> before = model().clips;
    // During the gesture the trigger must have no effect on the list or the history; after the
    // release the same trigger must work.
    window->actions.value(id)->trigger();
    QCOMPARE(window->undoStack->count(), 0);
    QCOMPARE(model().clips, before);
    send(QEvent::MouseButtonRelease);
    QVERIFY(!timeline->gestureInProgress());
    window->actions.value(id)->trigger();
    QVERIFY(window->undoStack->count() >= 1);
}

// With nothing selected and the playhead at 2.0, the upper video clip (track 2, 1.0 to 4.0) goes
// with its linked audio, and so does the audio clip on track 0. The lower video clip stays,
// although it is under the playhead too.
void TestMainWindowEditing::deleteWithoutSelectionTakesTheClipsUnderThePlayhead() {
    model().videoTracks = QList<TimelineModel::TrackState>(3);
    model().audioTracks = QList<TimelineModel::TrackState>(2);
    const int low = addClip(clipOf(video, ClipType::Video, 0, 0.0, 4.0));
    addClip(clipOf(video, ClipType::Video, 2, 1.0, 3.0, 5));
    addClip(clipOf(sound, ClipType::Audio, 1, 1.0, 3.0, 5)); // the partner
    addClip(clipOf(sound, ClipType::Audio, 0, 0.5, 3.0));
    const int later = addClip(clipOf(video, ClipType::Video, 0, 10.0, 2.0));
    finish();
    window->onSeek(2.0, false);
    window->onDelete();
    QList<int> left;
    for (const Clip& clip : model().clips)
        left.append(clip.id);
    QCOMPARE(left, (QList<int>{low, later}));
    // The remaining clip on track 0 still covers the freed span: no gap closes.
    QCOMPARE(model().findClip(later)->start, 10.0);
    window->onUndo();
    QCOMPARE(model().clips.size(), 5);
}

// Lift leaves the second clip at 6.0. The ripple variant moves it left by the four seconds of the
// deleted clip, 6.0 - 4.0 = 2.0, so the two-second gap that was there before stays.
void TestMainWindowEditing::rippleDeleteLeavesTheGap() {
    addClip(clipOf(video, ClipType::Video, 0, 0.0, 4.0), true);
    const int later = addClip(clipOf(video, ClipType::Video, 0, 6.0, 2.0));
    finish();
    window->onLiftDelete();
    QCOMPARE(model().clips.size(), 1);
    QCOMPARE(model().findClip(later)->start, 6.0);
    window->onUndo();
    window->onDelete();
    QCOMPARE(model().findClip(later)->start, 2.0);
}

void TestMainWindowEditing::splitCutsAtThePlayheadAndUndoes() {
    addClip(clipOf(video, ClipType::Video, 0, 0.0, 4.0), true);
    finish();
    window->onSeek(1.5, false);
    window->onSplit();
    // The halves run from 0 to 1.5 and from 1.5 to 4.0, with the right one second in the list.
    QCOMPARE(model().clips.size(), 2);
    QCOMPARE(model().clips[1].start, 1.5);
    window->onUndo();
    QCOMPARE(model().clips.size(), 1);
    QCOMPARE(model().clips[0].duration, 4.0);
}

// Both clips are selected, but a flip negates the scale of the video clip alone: Flip H takes
// scaleX from 1.0 to -1.0, Flip V does the same for scaleY. Each click makes one undo entry.
void TestMainWindowEditing::flipButtonsMirrorTheSelectedVideo() {
    const int picture = addClip(clipOf(video, ClipType::Video, 0, 0.0, 4.0), true);
    const int audio = addClip(clipOf(sound, ClipType::Audio, 0, 0.0, 2.0), true);
    finish();
    window->flipHButton->click();
    QCOMPARE(model().findClip(picture)->scaleX.base, -1.0);
    QCOMPARE(model().findClip(audio)->scaleX.base, 1.0);
    window->flipVButton->click();
    QCOMPARE(model().findClip(picture)->scaleY.base, -1.0);
    QCOMPARE(window->undoStack->count(), 2);

    // With just the audio clip selected there is nothing to flip, and no empty undo entry may
    // appear.
    for (Clip& clip : model().clips)
        clip.selected = clip.id == audio;
    window->onFlipHorizontal();
    QCOMPARE(window->undoStack->count(), 2);
}

// Four seconds at speed 0.5 use two seconds of source, 2.0 to 4.0. Played backwards the clip has
// to begin at the far end, so sourceIn becomes 2.0 + 4.0 * 0.5 = 4.0; reversing again gives 4.0 -
// 2.0 = 2.0.
void TestMainWindowEditing::reverseTurnsTheSpeedAndRefreshesTheMix() {
    Clip clip = clipOf(sound, ClipType::Audio, 0, 0.0, 4.0);
    clip.sourceIn = 2.0;
    clip.speed = 0.5;
    const int id = addClip(clip, true);
    finish();
    window->actions.value(QStringLiteral("Reverse Clip"))->trigger();
    QCOMPARE(model().findClip(id)->speed, -0.5);
    QCOMPARE(model().findClip(id)->sourceIn, 4.0);
    window->onReverseClip();
    QCOMPARE(model().findClip(id)->speed, 0.5);
    QCOMPARE(model().findClip(id)->sourceIn, 2.0);

    for (Clip& c : model().clips)
        c.selected = false;
    window->onReverseClip();
    QCOMPARE(window->undoStack->count(), 2);
}

// The slot's target follows the keyboard focus, so each half sets the focus before calling it.
void TestMainWindowEditing::selectAllWithTheBinFocusedSelectsMediaOnly() {
    const int id = addClip(clipOf(video, ClipType::Video, 0, 0.0, 4.0));
    finish();
    QVERIFY(TestSupport::focusWithoutWindowManager(window->mediaBin));
    window->onSelectAll();
    QCOMPARE(window->mediaBin->selectedItems().size(), window->mediaBin->topLevelItemCount());
    // Guards the comparison above, which an empty bin would pass with 0 == 0.
    QVERIFY(window->mediaBin->topLevelItemCount() >= 2);
    QVERIFY(!model().findClip(id)->selected);
    window->onDeselectAll();
    QVERIFY(window->mediaBin->selectedItems().isEmpty());

    QVERIFY(TestSupport::focusWithoutWindowManager(window->timelineWidget));
    window->onSelectAll();
    QVERIFY(model().findClip(id)->selected);
    QVERIFY(window->mediaBin->selectedItems().isEmpty());
    window->onDeselectAll();
    QVERIFY(!model().findClip(id)->selected);
}

// The clip is selected as well, so a Delete that ignored the focus would take it. It uses the
// video entry, not tone.wav, so removing that media gives no reason for the clip to go.
void TestMainWindowEditing::deleteWithTheBinFocusedDeletesMedia() {
    const int id = addClip(clipOf(video, ClipType::Video, 0, 0.0, 4.0), true);
    finish();
    QVERIFY(TestSupport::focusWithoutWindowManager(window->mediaBin));
    window->mediaBin->clearSelection();
    for (int i = 0; i < window->mediaBin->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = window->mediaBin->topLevelItem(i);
        if (item->text(0) == QStringLiteral("tone.wav"))
            item->setSelected(true);
    }
    window->onDelete();
    QVERIFY(!model().findMedia(sound));
    QVERIFY(model().findClip(id));
}

// Copy, Paste, Delete and Cut reach the keys, never the clip.
void TestMainWindowEditing::editActionsWithTheLanesFocusedActOnKeys() {
    Clip keyed = clipOf(video, ClipType::Video, 0, 0.0, 4.0);
    keyed.opacity.keyframed = true;
    keyed.opacity.keys = {{1.0, 0.5}, {2.0, 0.8}};
    const int id = addClip(keyed, true);
    finish();
    // The selection was written into the model directly, so the window has to be told before the
    // inspector picks up the clip.
    window->onTimelineSelectionChanged();
    QCOMPARE(window->effectControls->getTargetClipId(), id);
    KeyframeTimelineWidget* lanes = window->effectControls->keyframeTimeline;
    // The opacity lane's centre is at y 264; 50 px per second. The click
    // gives the lanes the focus only in the active window.
    const auto clickKeyAt = [&](double t) {
        QApplication::setActiveWindow(window.get());
        QTest::mouseClick(lanes, Qt::LeftButton, {}, QPoint(int(t * 50), 264));
        return lanes->hasFocus();
    };
    // Looks the clip up afresh on each call, since an edit may rebuild the list. A missing clip
    // gives an empty map, so the comparison fails instead of crashing.
    const auto keys = [&] {
        const Clip* clip = model().findClip(id);
        return clip ? clip->opacity.keys : QMap<double, double>{};
    };
    QVERIFY(clickKeyAt(1.0));
    window->actions.value(QStringLiteral("Copy"))->trigger();
    window->onSeek(3.0, false);
    window->actions.value(QStringLiteral("Paste"))->trigger();
    // The copied key had the value 0.5, and the paste puts that value at the playhead, 3.0.
    QCOMPARE(keys(), (QMap<double, double>{{1.0, 0.5}, {2.0, 0.8}, {3.0, 0.5}}));

    // The pasted key is the one selected.
    window->actions.value(QStringLiteral("Delete"))->trigger();
    QCOMPARE(keys(), (QMap<double, double>{{1.0, 0.5}, {2.0, 0.8}}));
    QVERIFY(clickKeyAt(2.0));
    window->actions.value(QStringLiteral("Cut"))->trigger();
    QCOMPARE(keys(), (QMap<double, double>{{1.0, 0.5}}));
    QVERIFY(model().findClip(id));
    // Paste, Delete and Cut make one entry each; Copy makes none.
    QCOMPARE(window->undoStack->count(), 3);
    QCOMPARE(window->undoStack->text(2), QStringLiteral("Change Clip State"));

    QVERIFY(TestSupport::focusWithoutWindowManager(window->timelineWidget));
    window->actions.value(QStringLiteral("Delete"))->trigger();
    QVERIFY(!model().findClip(id));
}

// The video clip starting at 1.0 is preferred to the audio clip at 0.0 and to the video clip at
// 5.0, although it was added last. With the video clips deselected the audio clip becomes the
// target, and with nothing selected the target is -1.
void TestMainWindowEditing::selectionPointsTheInspectorAtTheFirstVideoClip() {
    const int audio = addClip(clipOf(sound, ClipType::Audio, 0, 0.0, 2.0), true);
    const int second = addClip(clipOf(video, ClipType::Video, 0, 5.0, 2.0), true);
    const int first = addClip(clipOf(video, ClipType::Video, 1, 1.0, 2.0), true);
    finish();
    // Transform editing survives a selection change while the target is still the clip being
    // edited, and ends when the target moves to the audio clip.
    window->transformEditMode = true;
    window->editClipId = first;
    window->onTimelineSelectionChanged();
    QCOMPARE(window->effectControls->getTargetClipId(), first);
    QVERIFY(window->transformEditMode);

    model().findClip(first)->selected = false;
    model().findClip(second)->selected = false;
    window->onTimelineSelectionChanged();
    QCOMPARE(window->effectControls->getTargetClipId(), audio);
    QVERIFY(!window->transformEditMode);

    model().findClip(audio)->selected = false;
    window->onTimelineSelectionChanged();
    QCOMPARE(window->effectControls->getTargetClipId(), -1);
}

// Paste moves the whole group so that its earliest start lands on the playhead: 40.0 - 12.0 gives
// a shift of 28, so 12, 12 and 15 become 40, 40 and 43, and the last clip ends at 45.
void TestMainWindowEditing::copyPastePutsClipsAtThePlayhead() {
    const int a = addClip(clipOf(video, ClipType::Video, 0, 12.0, 2.0, 4), true);
    addClip(clipOf(sound, ClipType::Audio, 0, 12.0, 2.0, 4), true);
    addClip(clipOf(video, ClipType::Video, 0, 15.0, 2.0), true);
    model().videoTracks.append(TimelineModel::TrackState{});
    addClip(clipOf(video, ClipType::Video, 1, 0.0, 50.0)); // lets the playhead reach 40
    finish();
    window->onCopy();
    QCOMPARE(window->clipboard.size(), 3);
    window->onSeek(40.0, false);
    window->onPaste();
    QCOMPARE(model().clips.size(), 7);
    QList<double> pastedStarts;
    for (const Clip& clip : model().clips) {
        if (clip.selected)
            pastedStarts.append(clip.start);
    }
    QCOMPARE(pastedStarts, (QList<double>{40.0, 40.0, 43.0}));
    // The playhead goes to the end of the pasted material.
    QCOMPARE(window->playheadTime, 45.0);
    // Points into the model's list, so it must not be used once onUndo() has changed that list.
    const Clip* pasted = nullptr;
    for (const Clip& clip : model().clips) {
        if (clip.selected && clip.isVideo() && clip.start == 40.0)
            pasted = &clip;
    }
    QVERIFY(pasted);
    QVERIFY(pasted->id != a);
    // The pasted pair needs a link id of its own: with 4 it would be tied to the originals, with 0
    // it would be unlinked.
    QVERIFY(pasted->linkId != 4 && pasted->linkId != 0);
    window->onUndo();
    QCOMPARE(model().clips.size(), 4);
}

// Cut falls back to the clip under the playhead: 6.0 lies inside 5.0 to 9.0 and past the end of
// the first clip. That clip is deleted but not copied, so the earlier clipboard content must
// survive.
void TestMainWindowEditing::cutWithoutSelectionKeepsTheClipboard() {
    addClip(clipOf(video, ClipType::Video, 0, 0.0, 4.0), true);
    const int under = addClip(clipOf(video, ClipType::Video, 1, 5.0, 4.0));
    finish();
    window->onCopy();
    const QList<ClipboardClip> copied = window->clipboard;
    for (Clip& clip : model().clips)
        clip.selected = false;
    window->onSeek(6.0, false);
    window->onCut();
    QVERIFY(!model().findClip(under));
    QCOMPARE(window->clipboard.size(), 1);
    QCOMPARE(window->clipboard[0].clip, copied[0].clip);
}

void TestMainWindowEditing::pasteIntoAnotherProjectBringsTheMedia() {
    addClip(clipOf(sound, ClipType::Audio, 0, 0.0, 2.0), true);
    finish();
    window->onCopy();
    // Another project, where id 2 is a different file and tone.wav is absent.
    model().resetForNewProject();
    const int other = model().addMedia(TestSupport::mediaPath("code.mp4"), 4.0);
    model().addMedia(TestSupport::mediaPath("clicks.wav"), 5.0);
    model().findMedia(other)->hasAudio = false;
    window->mediaBin->refresh();
    window->onSeek(0.0, false);
    window->onPaste();
    QCOMPARE(model().clips.size(), 1);
    const MediaSource* shown = model().findMedia(model().clips[0].mediaId);
    QVERIFY(shown);
    // Going by the id alone would show clicks.wav here; the pasted clip has to lead to the file it
    // was copied from.
    QCOMPARE(shown->path, TestSupport::mediaPath("tone.wav"));
    QCOMPARE(model().media.size(), 3);
    QCOMPARE(window->mediaBin->topLevelItemCount(), 3);
    // Undoing the paste keeps the entry, so the project still counts as changed.
    window->onUndo();
    QVERIFY(!window->undoStack->isClean());
    QVERIFY(window->windowTitle().endsWith(QLatin1Char('*')));
}

void TestMainWindowEditing::pastedPictureBecomesAStillInThePrivateFolder() {
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QGuiApplication::clipboard()->setImage(picture);
    QVERIFY(TestSupport::waitFor([] { return QGuiApplication::clipboard()->mimeData()->hasImage(); }));
    // Track 0 is busy over the five seconds from the playhead.
    addClip(clipOf(video, ClipType::Video, 0, 3.0, 4.0));
    finish();
    window->onSeek(1.0, false);
    window->onPaste();

    QCOMPARE(model().clips.size(), 2);
    const Clip* still = nullptr;
    for (const Clip& clip : model().clips) {
        if (clip.selected)
            still = &clip;
    }
    QVERIFY(still);
    QCOMPARE(still->start, 1.0);
    QCOMPARE(still->duration, 5.0);
    // The still would run from 1.0 to 6.0 and overlap the clip at 3.0 to 7.0, so it goes up to
    // track 1.
    QCOMPARE(still->track, 1);
    QVERIFY(still->isImage);
    QCOMPARE(window->playheadTime, 6.0);
    const MediaSource* entry = model().findMedia(still->mediaId);
    QVERIFY(entry);
    QVERIFY(entry->isImage && entry->hasVideo && !entry->hasAudio);
    QCOMPARE(entry->duration, 5.0);
    const QFileInfo file(entry->path);
    QCOMPARE(file.absolutePath(), PrivateTempDir::path());
    QVERIFY(file.fileName().startsWith(QStringLiteral("quillet_pasted_")));
    // Comparing pixels requires one common format, and equality requires that the file was saved
    // without loss.
    QCOMPARE(QImage(entry->path).convertToFormat(QImage::Format_RGB32), picture);
    // Copied out first, because entry points into the model and may not be valid after the undo.
    const QString path = entry->path;
    const int mediaId = entry->id;
    window->onUndo();
    QCOMPARE(model().clips.size(), 1);
    // Undo takes back the clip but keeps the file and the media entry, which a redo would need.
    QVERIFY(QFileInfo::exists(path));
    QVERIFY(model().findMedia(mediaId));
}

// The clipboard offers a picture, but it cannot be made (a PNG of 40000 x 40000 pixels).
void TestMainWindowEditing::pictureTooLargeToPasteIsRefusedWithAMessage() {
    static const char hugePng[] =
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x9c\x40\x00\x00\x9c\x40"
        "\x08\x06\x00\x00\x00\x51\x0c\x0e\x05\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\x60\xa0\x3d\x00"
        "\x00\x00\x64\x00\x01\x86\x64\x3c\x35\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
    auto* data = new QMimeData;
    // The explicit length keeps the zero bytes in the data and leaves out the literal's
    // terminating null. This MIME type makes hasImage() true although the value is raw bytes and
    // not a finished QImage.
    data->setData(QStringLiteral("application/x-qt-image"), QByteArray(hugePng, sizeof(hugePng) - 1));
    QGuiApplication::clipboard()->setMimeData(data);
    QVERIFY(TestSupport::waitFor([] { return QGuiApplication::clipboard()->mimeData()->hasImage(); }));
    const qsizetype mediaBefore = model().media.size();
    const qsizetype clipsBefore = model().clips.size();
    window->onPaste();
    QCOMPARE(model().media.size(), mediaBefore);
    QCOMPARE(model().clips.size(), clipsBefore);
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("The picture on the clipboard is too large to paste."));
}

// The picture reaches the system clipboard after the copy, yet the window's own copied clips are
// pasted: media stays at two entries and the new clip uses the video entry.
void TestMainWindowEditing::copiedClipsWinOverThePicture() {
    addClip(clipOf(video, ClipType::Video, 0, 0.0, 4.0), true);
    finish();
    window->onCopy();
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(picture);
    window->onPaste();
    QCOMPARE(model().media.size(), 2);
    QCOMPARE(model().clips.size(), 2);
    QCOMPARE(model().clips[1].mediaId, video);
}

// The .moc include has to follow because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestMainWindowEditing)
#include "tst_mainwindowediting_gl.moc"
