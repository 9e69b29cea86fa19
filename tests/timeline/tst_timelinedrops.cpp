/*
 * Checks what the timeline widget does with drags and drops: media ids, files, transitions,
 * effects, shaders and text presets. A test fills a model with media and clips, wraps the dragged
 * text or URLs in mime data, and hands enter, move or drop events directly to the widget. The
 * result of each event tells whether the widget accepted it; the model, the undo stack, the
 * signals and the widget's preview state tell what it did. Acceptance and change are separate
 * matters: several drops are accepted and still leave the model untouched. Pixel positions come
 * from time and track, so tracks must be added before a row position is computed.
 */
#include "model/TextPreset.h"
#include "support/ClipFixtures.h"
#include "model/TimelineModel.h"
#include "panels/DragText.h"
#include "playback/GeneratedMedia.h"
#include "timeline/TimelineWidget.h"

#include <QtTest>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QJsonDocument>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QUrl>

#include <cmath>

// Opens the drop preview to the checks. Drag events go straight to the
// widget's event handler: outside a running drag the application's own
// dispatch of drag moves has no drag to consult.
class DropTimeline : public TimelineWidget {
public:
    using TimelineWidget::event;
    using TimelineWidget::dropGhosts;
    using TimelineWidget::hoverTransitionClipId;
    using TimelineWidget::transitionDropTime;
};

namespace {

// At the constructor's 50 px/s time t lies at x 120 + 50 t.
int xAt(double t) {
    // For example xAt(4) is 120 + 200 = 320. Tests add pixel offsets to this value, 10 px being
    // 0.2 s.
    return 120 + int(std::lround(t * 50));
}

// Returns an object without an owner. It is meant to go straight into enter, move or drop, which
// take it over.
QMimeData* textData(const QString& text) {
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

} // namespace

// Each test gets a new widget, a fresh model and an empty undo stack. The helpers send one event
// each and keep nothing of the drag between calls, so a test that wants a preview before the drop
// sends the move itself.
class TestTimelineDrops : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void enterAcceptsUrlsAndTheSixPrefixes_data();
    void enterAcceptsUrlsAndTheSixPrefixes();
    void leaveClearsTheGhostsAndTheMarker();

    void mediaIdsBecomeLinkedClipsInOneStep();
    void mediaIdsSnapToClipEdges_data();
    void mediaIdsSnapToClipEdges();
    void mediaIdsOffTheRowsAreRefused_data();
    void mediaIdsOffTheRowsAreRefused();
    void ghostsShowWhatTheDropWillMake();
    void unknownMediaIdsAreAcceptedAndChangeNothing();
    void mediaIdsWithoutAnUndoStackAddNothing();

    void filesGoToTheMainWindow_data();
    void filesGoToTheMainWindow();

    void transitionMarkerFindsTheNearestCut_data();
    void transitionMarkerFindsTheNearestCut();
    void crossfadeNearACutSetsBothSidesInOneStep();
    void transitionAtAFreeEndSetsOnlyThatSide();
    void transitionFarFromEveryCutIsRefused();
    void transitionWithASelectedNeighbourCoversEverySelectedCut();
    void selectedClipWithoutNeighboursStillGivesAnEmptyStep();
    void unknownTransitionNameIsRefused();
    void transitionShaderCarriesItsPath();

    void builtInEffectIsAppendedAndSelectsTheClip_data();
    void builtInEffectIsAppendedAndSelectsTheClip();
    void effectOnASelectedClipGoesToEverySelectedVideoClip();
    void unknownEffectNameIsRefused();
    void effectOffAClipChangesNothing();
    void shaderParametersComeFromTheDeclarations_data();
    void shaderParametersComeFromTheDeclarations();

    void presetBecomesATitleClip();
    void presetDroppedTwiceSharesOneMedia();
    void presetTransformsAndDurationAreRead();
    void presetSelectionFollowsTheNewClip();
    void unreadablePresetChangesNothing_data();
    void unreadablePresetChangesNothing();
    void malformedPresetGivesADefaultTitle();

private:
    Clip& addClip(ClipType type, double start, double duration, int track = 0);
    MediaSource& addMedia(int id, double duration, bool video, bool audio, bool image = false);
    int rowMid(ClipType type, int index) const;
    bool enter(QMimeData* data);
    bool move(QMimeData* data, QPoint pos, Qt::KeyboardModifiers modifiers = {});
    bool drop(QMimeData* data, QPoint pos, Qt::KeyboardModifiers modifiers = {});
    bool dropText(const QString& text, QPoint pos, Qt::KeyboardModifiers modifiers = {}) {
        return drop(textData(text), pos, modifiers);
    }
    QString writeFile(const QString& name, const QByteArray& contents);
    // The file name is fixed, so a second preset written in the same test replaces the first.
    QString writePreset(const QJsonObject& preset) {
        return writeFile(QStringLiteral("title.vltext"), QJsonDocument(preset).toJson());
    }

    // Declared before the widget, which is given the addresses of the model and the stack and so
    // must be destroyed first.
    TimelineModel m_model;
    QUndoStack m_stack;
    std::unique_ptr<DropTimeline> m_timeline;
    std::unique_ptr<QTemporaryDir> m_dir;
    // Owns the mime data of every event sent in the current test. A drag event only points to its
    // data, so the data is kept until the widget is gone.
    std::vector<std::unique_ptr<QMimeData>> m_data;
};

void TestTimelineDrops::init() {
    m_model = TimelineModel();
    m_stack.clear();
    m_timeline = std::make_unique<DropTimeline>();
    // At 50 px/s the width of 1120 px shows 20 s to the right of the 120 px before time zero.
    m_timeline->resize(1120, 400);
    m_timeline->setModel(&m_model);
    m_timeline->setUndoStack(&m_stack);
    // A new folder for each test; replacing the old QTemporaryDir deletes its folder with the
    // files in it.
    m_dir = std::make_unique<QTemporaryDir>();
}

// The widget goes before the undo stack and the mime data, so nothing it may still refer to
// disappears under it.
void TestTimelineDrops::cleanup() {
    m_timeline.reset();
    m_stack.clear();
    m_data.clear();
}

// The returned reference is good until the next clip is added. Tests therefore finish setting up a
// clip, or copy its id, before they add another.
Clip& TestTimelineDrops::addClip(ClipType type, double start, double duration, int track) {
    return ClipFixtures::appendClip(m_model, type, start, duration, track);
}

// The path only needs to be distinct for each id; no such file is created. The reference returned
// is to the entry in the model, not to the local copy.
MediaSource& TestTimelineDrops::addMedia(int id, double duration, bool video, bool audio, bool image) {
    MediaSource m;
    m.id = id;
    m.path = QStringLiteral("/media/%1.mp4").arg(id);
    m.duration = duration;
    m.hasVideo = video;
    m.hasAudio = audio;
    m.isImage = image;
    m_model.media.insert(id, m);
    // Keeps the model's counter above the ids chosen by hand, so media made later cannot take one
    // of them: id 3 raises it to at least 4.
    m_model.nextMediaId = std::max(m_model.nextMediaId, id + 1);
    return m_model.media[id];
}

// Middle of a row in pixels, for the present number of tracks. Video tracks are stacked with the
// highest index on top, audio tracks follow 5 px below with index 0 first. One video track puts
// video 0 at y 60 and audio 0 at y 125; with two, video 1 is at 60, video 0 at 120 and audio 0 at
// 185.
int TestTimelineDrops::rowMid(ClipType type, int index) const {
    const int nV = int(m_model.videoTracks.size());
    if (type == ClipType::Video)
        return 30 + (nV - 1 - index) * 60 + 30;
    return 30 + nV * 60 + 5 + index * 60 + 30;
}

// Takes over the data. The position is fixed, on the upper video row at 7.6 s, because the enter
// test looks only at the content.
bool TestTimelineDrops::enter(QMimeData* data) {
    m_data.emplace_back(data);
    QDragEnterEvent event(QPoint(500, 60), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, {});
    m_timeline->event(&event);
    return event.isAccepted();
}

// Takes over the data, so each call needs a new object. Qt creates drag and drop events as
// ignored, so true means that the widget accepted this one.
bool TestTimelineDrops::move(QMimeData* data, QPoint pos, Qt::KeyboardModifiers modifiers) {
    m_data.emplace_back(data);
    QDragMoveEvent event(pos, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, modifiers);
    m_timeline->event(&event);
    return event.isAccepted();
}

// Sends the drop alone, without an enter or move before it; the widget must work out the target
// from this event.
bool TestTimelineDrops::drop(QMimeData* data, QPoint pos, Qt::KeyboardModifiers modifiers) {
    m_data.emplace_back(data);
    QDropEvent event(QPointF(pos), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, modifiers);
    m_timeline->event(&event);
    return event.isAccepted();
}

QString TestTimelineDrops::writeFile(const QString& name, const QByteArray& contents) {
    const QString path = m_dir->filePath(name);
    QFile file(path);
    // The written size is compared as well, so a file cut short by a full disk is not taken for a
    // good fixture. The helper returns a value, which rules out QVERIFY, so a failure ends the
    // program.
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        qFatal("cannot write the fixture %s", qPrintable(path));
    return path;
}

// ---- Enter and leave --------------------------------------------------------

void TestTimelineDrops::enterAcceptsUrlsAndTheSixPrefixes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("urls");
    QTest::addColumn<bool>("accepted");
    // Here the text is empty and the URLs alone decide.
    QTest::newRow("file URLs") << QString() << true << true;
    // No media with id 3 exists in the model, and the shader and preset files below are not
    // created: on enter the prefix is enough.
    QTest::newRow("media ids") << "quillet/mediaids:3" << false << true;
    QTest::newRow("effect") << "quillet/effect:Blur" << false << true;
    QTest::newRow("shader") << "quillet/shader:/a.frag" << false << true;
    QTest::newRow("transition") << "quillet/transition:Crossfade" << false << true;
    QTest::newRow("transition shader") << "quillet/transitionShader:/t.frag" << false << true;
    QTest::newRow("preset") << "quillet/preset:/p.vltext" << false << true;
    QTest::newRow("foreign text") << "hello" << false << false;
    // The prefix must match exactly, including case and with nothing before it.
    QTest::newRow("prefix in another case") << "Quillet/effect:Blur" << false << false;
    QTest::newRow("leading blank") << " quillet/effect:Blur" << false << false;
    QTest::newRow("nothing") << QString() << false << false;
}

void TestTimelineDrops::enterAcceptsUrlsAndTheSixPrefixes() {
    QFETCH(QString, text);
    QFETCH(bool, urls);
    auto* data = new QMimeData;
    if (urls)
        data->setUrls({QUrl::fromLocalFile(QStringLiteral("/m/a.mp4"))});
    // Without this condition the last row would offer an empty text instead of no text at all.
    if (!text.isEmpty())
        data->setText(text);
    QTEST(enter(data), "accepted");
    // Entering makes no preview, not even for media ids; that begins with the first move.
    QVERIFY(m_timeline->dropGhosts.isEmpty());
}

void TestTimelineDrops::leaveClearsTheGhostsAndTheMarker() {
    addMedia(3, 2.0, true, false);
    addClip(ClipType::Video, 0, 4);
    QVERIFY(move(textData("quillet/mediaids:3"), {xAt(6), rowMid(ClipType::Video, 0)}));
    QCOMPARE(m_timeline->dropGhosts.size(), 1);
    // Set by hand because a drag of media ids shows ghosts and no transition marker. One leave
    // event must clear both.
    m_timeline->transitionDropTime = 4.0;
    QDragLeaveEvent leave;
    m_timeline->event(&leave);
    QVERIFY(m_timeline->dropGhosts.isEmpty());
    QCOMPARE(m_timeline->transitionDropTime, -1.0);
}

// ---- Media ids --------------------------------------------------------------

void TestTimelineDrops::mediaIdsBecomeLinkedClipsInOneStep() {
    // Media 3 has picture and sound and becomes two linked clips. Media 4 is an image and becomes
    // one.
    addMedia(3, 2.0, true, true);
    addMedia(4, 5.0, true, false, true);
    addClip(ClipType::Audio, 30, 2).selected = true;
    const int earlierId = m_model.clips.last().id;
    // Both signals write into one list, since separate spies could not show which came first.
    QStringList order;
    connect(m_timeline.get(), &TimelineWidget::clipsDropped, this, [&] { order << "clipsDropped"; });
    connect(m_timeline.get(), &TimelineWidget::selectionChanged, this, [&] { order << "selectionChanged"; });

    QVERIFY(dropText("quillet/mediaids:3,4", {xAt(10), rowMid(ClipType::Video, 0)}));

    QCOMPARE(order, (QStringList{"clipsDropped", "selectionChanged"}));
    QCOMPARE(m_stack.count(), 1);
    QCOMPARE(m_model.clips.size(), 4);
    // These pointers lead into the model's clip list and are used only up to the undo below, which
    // changes that list.
    const Clip* video = nullptr;
    const Clip* audio = nullptr;
    const Clip* still = nullptr;
    for (const Clip& c : m_model.clips) {
        if (c.mediaId == 3)
            (c.isVideo() ? video : audio) = &c;
        if (c.mediaId == 4)
            still = &c;
    }
    QVERIFY(video && audio && still);
    QCOMPARE(video->start, 10.0);
    QCOMPARE(video->duration, 2.0);
    QCOMPARE(audio->start, 10.0);
    // The drop was on the video row; the sound goes to audio track 0.
    QCOMPARE(audio->track, 0);
    QVERIFY(video->linkId != 0);
    QCOMPARE(audio->linkId, video->linkId);
    // Media are laid end to end: 10 s plus the 2 s of media 3.
    QCOMPARE(still->start, 12.0);
    QCOMPARE(still->duration, 5.0);
    QCOMPARE(still->linkId, 0);
    QVERIFY(still->isImage);
    QVERIFY(video->selected && audio->selected && still->selected);
    QVERIFY(m_model.findClip(earlierId)->selected); // the new clips join the selection
    // One link id was used, for the pair. The single image clip takes none.
    QCOMPARE(m_model.nextLinkId, video->linkId + 1);

    m_stack.undo();
    // One undo removes all three new clips and leaves the audio clip that was there before.
    QCOMPARE(m_model.clips.size(), 1);
}

// A clip ends at 4 s on video track 0; 10 px are 0.2 s.
void TestTimelineDrops::mediaIdsSnapToClipEdges_data() {
    QTest::addColumn<bool>("snapByDefault");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("offsetPx");
    QTest::addColumn<double>("start");
    QTest::newRow("10 px snaps") << true << Qt::KeyboardModifiers() << 10 << 4.0;
    QTest::newRow("10 px with Shift lands under the mouse")
        << true << Qt::KeyboardModifiers(Qt::ShiftModifier) << 10 << 4.2;
    // The threshold is strict, measured in pixels from the pointer.
    QTest::newRow("14 px snaps") << true << Qt::KeyboardModifiers() << 14 << 4.0;
    QTest::newRow("15 px does not snap") << true << Qt::KeyboardModifiers() << 15 << 4.3;
    QTest::newRow("16 px does not snap") << true << Qt::KeyboardModifiers() << 16 << 4.32;
    // The distance counts on both sides: 14 px left is pulled forward to 4.0, while 15 px left
    // stays at 4 - 0.3 = 3.7.
    QTest::newRow("14 px left snaps") << true << Qt::KeyboardModifiers() << -14 << 4.0;
    QTest::newRow("15 px left does not snap") << true << Qt::KeyboardModifiers() << -15 << 3.7;
    QTest::newRow("snapping off") << false << Qt::KeyboardModifiers() << 10 << 4.2;
    // Shift reverses the default: it turns snapping off where it is on, and on where it is off.
    QTest::newRow("snapping off, Shift snaps") << false << Qt::KeyboardModifiers(Qt::ShiftModifier) << 10 << 4.0;
}

void TestTimelineDrops::mediaIdsSnapToClipEdges() {
    QFETCH(bool, snapByDefault);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, offsetPx);
    QFETCH(double, start);
    m_timeline->snapByDefault = snapByDefault;
    addMedia(3, 2.0, true, false);
    // Occupies 1 to 4 s. Its end is the edge under test; its start is 150 px away and out of
    // reach.
    addClip(ClipType::Video, 1, 3);
    const QPoint at(xAt(4) + offsetPx, rowMid(ClipType::Video, 0));

    // The preview and the drop are checked with the same position and keys, because the clip must
    // land where its ghost was shown.
    QVERIFY(move(textData("quillet/mediaids:3"), at, modifiers));
    QCOMPARE(m_timeline->dropGhosts.size(), 1);
    QCOMPARE(m_timeline->dropGhosts[0].start, start);

    QVERIFY(dropText("quillet/mediaids:3", at, modifiers));
    QCOMPARE(m_model.clips.size(), 2);
    for (const Clip& c : m_model.clips)
        if (c.mediaId == 3)
            QCOMPARE(c.start, start);
}

void TestTimelineDrops::mediaIdsOffTheRowsAreRefused_data() {
    // The video row covers y 30 to 89 and the audio row 95 to 154, so these three positions lie
    // above, between and below them.
    QTest::addColumn<int>("y");
    QTest::newRow("ruler") << 10;
    QTest::newRow("gap between video and audio") << 92;
    QTest::newRow("below the rows") << 200;
}

void TestTimelineDrops::mediaIdsOffTheRowsAreRefused() {
    QFETCH(int, y);
    addMedia(3, 2.0, true, true);
    // A move over a valid row comes first and leaves two ghosts, so the empty list afterwards
    // proves that the refused move cleared them.
    QVERIFY(move(textData("quillet/mediaids:3"), {xAt(2), rowMid(ClipType::Video, 0)}));
    QCOMPARE(m_timeline->dropGhosts.size(), 2);

    QVERIFY(!move(textData("quillet/mediaids:3"), {xAt(2), y}));
    QVERIFY(m_timeline->dropGhosts.isEmpty());
    QVERIFY(!dropText("quillet/mediaids:3", {xAt(2), y}));
    QVERIFY(m_model.clips.isEmpty());
    // A refused drop must not even use up a clip id.
    QCOMPARE(m_model.nextClipId, 1);
    QCOMPARE(m_stack.count(), 0);
}

void TestTimelineDrops::ghostsShowWhatTheDropWillMake() {
    // A second video track lets the pointer rest on video track 1 while the model has audio track
    // 0 alone.
    m_model.videoTracks.append(TimelineModel::TrackState());
    addMedia(3, 2.0, true, true);
    addMedia(5, 1.5, false, true);
    const int nextClip = m_model.nextClipId;
    const int nextLink = m_model.nextLinkId;

    // Media 3 gives a video and an audio ghost at 6 s, id 99 is unknown and skipped, and media 5
    // has sound only and gives one audio ghost at 6 + 2 = 8 s.
    QVERIFY(move(textData("quillet/mediaids:3,99,5"), {xAt(6), rowMid(ClipType::Video, 1)}));

    const QList<Clip>& ghosts = m_timeline->dropGhosts;
    QCOMPARE(ghosts.size(), 3);
    QCOMPARE(ghosts[0].type, ClipType::Video);
    QCOMPARE(ghosts[0].track, 1);
    QCOMPARE(ghosts[1].type, ClipType::Audio);
    QCOMPARE(ghosts[1].track, 0);
    QCOMPARE(ghosts[2].start, 8.0); // the unknown id took no room
    for (const Clip& ghost : ghosts) {
        // Ghosts are not part of the model: they carry the id -1 and no link, so the counters
        // below stay where they were.
        QCOMPARE(ghost.id, -1);
        QCOMPARE(ghost.linkId, 0);
        QVERIFY(!ghost.selected);
    }
    QCOMPARE(m_model.nextClipId, nextClip);
    QCOMPARE(m_model.nextLinkId, nextLink);
    QVERIFY(m_model.clips.isEmpty());

    // A drop clears the preview before it acts.
    QVERIFY(dropText("quillet/mediaids:3,99,5", {xAt(6), rowMid(ClipType::Video, 1)}));
    QVERIFY(m_timeline->dropGhosts.isEmpty());
    QCOMPARE(m_model.clips.size(), 3);
}

void TestTimelineDrops::unknownMediaIdsAreAcceptedAndChangeNothing() {
    addMedia(3, 2.0, true, true);
    QSignalSpy dropped(m_timeline.get(), &TimelineWidget::clipsDropped);
    // An unknown id, an empty item, a word and a negative number are each skipped. The drop counts
    // as accepted because it is over a row, but pushes no step and announces nothing.
    QVERIFY(dropText("quillet/mediaids:7,,x,-2", {xAt(2), rowMid(ClipType::Audio, 0)}));
    QVERIFY(m_model.clips.isEmpty());
    QCOMPARE(m_stack.count(), 0);
    QCOMPARE(dropped.count(), 0);
}

void TestTimelineDrops::mediaIdsWithoutAnUndoStackAddNothing() {
    addMedia(3, 2.0, true, false);
    // Clips are added through an undo step. Without a stack the drop is still accepted, but the
    // model stays as it is and no signal claims otherwise.
    m_timeline->setUndoStack(nullptr);
    QSignalSpy dropped(m_timeline.get(), &TimelineWidget::clipsDropped);
    QVERIFY(dropText("quillet/mediaids:3", {xAt(2), rowMid(ClipType::Video, 0)}));
    QVERIFY(m_model.clips.isEmpty());
    QCOMPARE(dropped.count(), 0);
}

// ---- Files ------------------------------------------------------------------

void TestTimelineDrops::filesGoToTheMainWindow_data() {
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("emitted");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<int>("trackType");
    QTest::addColumn<int>("trackIndex");
    const QUrl a = QUrl::fromLocalFile(QStringLiteral("/m/a.mp4"));
    const QUrl b = QUrl::fromLocalFile(QStringLiteral("/m/b c.wav"));
    const QUrl web(QStringLiteral("https://example.org/c.mp4"));
    // y 185 is the middle of the second audio row: 30 + 60 + 5 + 60 + 30. The web address is left
    // out of the paths, and the blank in the second file name arrives as a plain blank.
    QTest::newRow("on audio track 1") << QList<QUrl>{a, web, b} << 185 << true
                                      << QStringList{"/m/a.mp4", "/m/b c.wav"} << 1 << 1;
    QTest::newRow("on video track 0") << QList<QUrl>{a} << 60 << true << QStringList{"/m/a.mp4"} << 0 << 0;
    // Unlike media ids, files dropped on the ruler are passed on, with video track 0 as the
    // target.
    QTest::newRow("on no track") << QList<QUrl>{b} << 10 << true << QStringList{"/m/b c.wav"} << 0 << 0;
    // With no local file left there is nothing to announce, yet the drop itself counts as
    // accepted.
    QTest::newRow("only a web address") << QList<QUrl>{web} << 60 << false << QStringList{} << 0 << 0;
}

void TestTimelineDrops::filesGoToTheMainWindow() {
    QFETCH(QList<QUrl>, urls);
    QFETCH(int, y);
    QFETCH(bool, emitted);
    // Without this second audio track there would be no row at y 185.
    m_model.audioTracks.append(TimelineModel::TrackState());
    // Ends at 4 s, which gives the pointer at 4.2 s an edge to snap to.
    addClip(ClipType::Video, 1, 3);
    QSignalSpy files(m_timeline.get(), &TimelineWidget::externalFilesDropped);
    auto* data = new QMimeData;
    data->setUrls(urls);
    data->setText(QStringLiteral("quillet/effect:Blur")); // URLs go first

    QVERIFY(drop(data, {xAt(4) + 10, y}));

    QCOMPARE(files.count(), emitted ? 1 : 0);
    QCOMPARE(m_model.clips.first().effects.size(), 0);
    // No signal was emitted, so there are no arguments to read.
    if (!emitted)
        return;
    QTEST(files[0][0].toStringList(), "paths");
    QCOMPARE(files[0][1].toDouble(), 4.0); // snapped like media ids
    QTEST(files[0][2].toInt(), "trackType");
    QTEST(files[0][3].toInt(), "trackIndex");
}

// ---- Transitions ------------------------------------------------------------

// Clips are given as start and duration pairs on video track 0.
void TestTimelineDrops::transitionMarkerFindsTheNearestCut_data() {
    QTest::addColumn<QList<double>>("clips");
    QTest::addColumn<double>("pointer");
    QTest::addColumn<bool>("audioRow");
    QTest::addColumn<double>("cut");
    // The pointer at 4.5 s is 0.5 s or 25 px from the end at 4.0 and 0.4 s or 20 px from the start
    // at 4.9.
    QTest::newRow("nearer of 25 px and 20 px")
        << QList<double>{2, 2, 4.9, 2} << 4.5 << false << 4.9;
    // The clip runs from 4 to 5 s, so its start and its end are both 25 px from the pointer; the
    // end is taken.
    QTest::newRow("a start wins only when strictly nearer")
        << QList<double>{4, 1} << 4.5 << false << 5.0;
    // The end of the first clip at 4.0 and the start of the second at 5.0 are both 25 px away.
    QTest::newRow("earlier clip wins at equal distance")
        << QList<double>{2, 2, 5, 2} << 4.5 << false << 4.0;
    // 4.58 s is x 349, 29 px from the cut at x 320; 4.62 s in the next row is x 351, 31 px away.
    QTest::newRow("29 px is within reach") << QList<double>{0, 4} << 4.58 << false << 4.0;
    QTest::newRow("31 px is not") << QList<double>{0, 4} << 4.62 << false << -1.0;
    QTest::newRow("40 px from every cut") << QList<double>{0, 4, 4, 4} << 8.8 << false << -1.0;
    // The pointer is only 5 px from the cut in time, but an audio row never shows a marker.
    QTest::newRow("over an audio row") << QList<double>{0, 4, 4, 4} << 4.1 << true << -1.0;
    QTest::newRow("no clips") << QList<double>{} << 4.0 << false << -1.0;
}

void TestTimelineDrops::transitionMarkerFindsTheNearestCut() {
    QFETCH(QList<double>, clips);
    QFETCH(double, pointer);
    QFETCH(bool, audioRow);
    QFETCH(double, cut);
    // Reads the list in pairs; a single number left at the end would be skipped.
    for (int i = 0; i + 1 < clips.size(); i += 2)
        addClip(ClipType::Video, clips[i], clips[i + 1]);
    addClip(ClipType::Audio, 4.5, 1); // audio edges never count
    const QPoint at(xAt(pointer), rowMid(audioRow ? ClipType::Audio : ClipType::Video, 0));

    // The move is accepted exactly when there is a cut to mark, so over an audio row it is refused
    // although the drop there is accepted.
    QCOMPARE(move(textData("quillet/transition:DipToBlack"), at), cut >= 0);
    QCOMPARE(m_timeline->transitionDropTime, cut);
    const QList<Clip> before = m_model.clips;
    const bool accepted = dropText("quillet/transition:DipToBlack", at);
    // The drop takes the marker away whether or not it applied anything.
    QCOMPARE(m_timeline->transitionDropTime, -1.0);
    if (cut < 0) {
        QCOMPARE(accepted, audioRow); // an audio row accepts and does nothing; no cut refuses
        QCOMPARE(m_model.clips, before);
        QCOMPARE(m_stack.count(), 0);
    } else {
        QVERIFY(accepted);
        QCOMPARE(m_stack.count(), 1);
    }
}

void TestTimelineDrops::crossfadeNearACutSetsBothSidesInOneStep() {
    const int a = addClip(ClipType::Video, 0, 4).id;
    const int b = addClip(ClipType::Video, 4, 4).id;
    QSignalSpy edits(m_timeline.get(), &TimelineWidget::editCompleted);

    // 10 px past the cut, the pointer is over the second clip. The first clip must get its side
    // all the same.
    QVERIFY(dropText("quillet/transition:Crossfade", {xAt(4) + 10, rowMid(ClipType::Video, 0)}));

    QCOMPARE(edits.count(), 1);
    QCOMPARE(m_stack.count(), 1);
    QCOMPARE(m_stack.text(0), QStringLiteral("Apply Transition"));
    const ClipTransition out = m_model.findClip(a)->outTransition;
    const ClipTransition in = m_model.findClip(b)->inTransition;
    QCOMPARE(out.type, int(ClipTransition::Crossfade));
    QCOMPARE(out.duration, 1.0);
    // Both sides of a cut hold the same transition, including its duration.
    QCOMPARE(in, out);
    QCOMPARE(m_model.findClip(a)->inTransition.type, int(ClipTransition::None));
    QCOMPARE(m_model.findClip(b)->outTransition.type, int(ClipTransition::None));

    // Drawn on the cut: the hover hit test grabs the box that was painted there.
    QMouseEvent hover(QEvent::MouseMove, QPointF(xAt(4), rowMid(ClipType::Video, 0)),
                      m_timeline->mapToGlobal(QPointF(xAt(4), rowMid(ClipType::Video, 0))), Qt::NoButton,
                      Qt::NoButton, {});
    QApplication::sendEvent(m_timeline.get(), &hover);
    QVERIFY(m_timeline->hoverTransitionClipId != -1);

    // One undo clears both sides, since they were set in one step.
    m_stack.undo();
    QCOMPARE(m_model.findClip(a)->outTransition.type, int(ClipTransition::None));
    QCOMPARE(m_model.findClip(b)->inTransition.type, int(ClipTransition::None));
}

void TestTimelineDrops::transitionAtAFreeEndSetsOnlyThatSide() {
    const int a = addClip(ClipType::Video, 0, 4).id;
    const int b = addClip(ClipType::Video, 4, 4).id;
    // 10 px beyond the end of the last clip, over no clip at all. The free end is within reach and
    // has no partner to set.
    QVERIFY(dropText("quillet/transition:Crossfade", {xAt(8) + 10, rowMid(ClipType::Video, 0)}));
    QCOMPARE(m_model.findClip(b)->outTransition.type, int(ClipTransition::Crossfade));
    QCOMPARE(m_model.findClip(b)->inTransition.type, int(ClipTransition::None));
    QCOMPARE(m_model.findClip(a)->outTransition.type, int(ClipTransition::None));
}

void TestTimelineDrops::transitionFarFromEveryCutIsRefused() {
    addClip(ClipType::Video, 0, 4);
    addClip(ClipType::Video, 4, 4);
    // 40 px is 0.8 s. The pointer is well inside the second clip, but being over a clip is not
    // enough: a cut has to be near.
    const QPoint at(xAt(4) + 40, rowMid(ClipType::Video, 0));
    QVERIFY(!move(textData("quillet/transition:DipToBlack"), at));
    QCOMPARE(m_timeline->transitionDropTime, -1.0);
    QVERIFY(!dropText("quillet/transition:DipToBlack", at));
    QCOMPARE(m_stack.count(), 0);
    for (const Clip& c : m_model.clips)
        QCOMPARE(c.inTransition.type + c.outTransition.type, 0);
}

void TestTimelineDrops::transitionWithASelectedNeighbourCoversEverySelectedCut() {
    const int a = addClip(ClipType::Video, 0, 4).id;
    Clip& middle = addClip(ClipType::Video, 4, 4);
    middle.selected = true;
    const int b = middle.id;
    const int c = addClip(ClipType::Video, 8, 4).id;
    // Selected as well, but it touches no other clip, so it must come out unchanged.
    Clip& lone = addClip(ClipType::Video, 20, 2, 0);
    lone.selected = true;
    const int loneId = lone.id;

    // The pointer is at 3.8 s, over the unselected first clip. The cut at 4 s also belongs to the
    // selected middle clip, and that extends the drop to the whole selection.
    QVERIFY(dropText("quillet/transition:Crossfade", {xAt(4) - 10, rowMid(ClipType::Video, 0)}));

    QCOMPARE(m_stack.count(), 1);
    // Looks the clip up anew on each call, so it can be used again after the undo.
    const auto type = [this](int id, bool in) {
        const Clip* clip = m_model.findClip(id);
        return in ? clip->inTransition.type : clip->outTransition.type;
    };
    // The middle clip has cuts at 4 and 8 s, which makes four sides. The outer sides of its
    // neighbours are not on a selected cut and stay free.
    QCOMPARE(type(a, false), int(ClipTransition::Crossfade));
    QCOMPARE(type(b, true), int(ClipTransition::Crossfade));
    QCOMPARE(type(b, false), int(ClipTransition::Crossfade));
    QCOMPARE(type(c, true), int(ClipTransition::Crossfade));
    QCOMPARE(type(a, true), int(ClipTransition::None));
    QCOMPARE(type(c, false), int(ClipTransition::None));
    QCOMPARE(type(loneId, true) + type(loneId, false), 0);
    m_stack.undo();
    QCOMPARE(type(b, true) + type(b, false) + type(a, false) + type(c, true), 0);
}

void TestTimelineDrops::selectedClipWithoutNeighboursStillGivesAnEmptyStep() {
    Clip& lone = addClip(ClipType::Video, 2, 2);
    lone.selected = true;
    const QList<Clip> before = m_model.clips;
    // The same drop on an unselected clip would set its free end. For a selected clip only cuts
    // shared with a neighbour count; there is none, so the step changes nothing but is still
    // pushed.
    QVERIFY(dropText("quillet/transition:Crossfade", {xAt(4) + 5, rowMid(ClipType::Video, 0)}));
    QCOMPARE(m_stack.count(), 1);
    QCOMPARE(m_model.clips, before);
}

// A name from a newer or foreign library must not turn into "no transition"
// and wipe the ones already on the cut.
void TestTimelineDrops::unknownTransitionNameIsRefused() {
    Clip& a = addClip(ClipType::Video, 0, 4);
    a.outTransition.type = ClipTransition::Crossfade;
    Clip& b = addClip(ClipType::Video, 4, 4);
    b.inTransition.type = ClipTransition::Crossfade;
    const QList<Clip> before = m_model.clips;
    const QPoint at(xAt(4) + 5, rowMid(ClipType::Video, 0));

    // The pointer is 5 px from a cut, so it is the name that causes the refusal, and it does so
    // during the move already.
    QVERIFY(!move(textData("quillet/transition:Wipe"), at));
    QCOMPARE(m_timeline->transitionDropTime, -1.0);
    QVERIFY(!dropText("quillet/transition:Wipe", at));
    QCOMPARE(m_model.clips, before);
    QCOMPARE(m_stack.count(), 0);
}

void TestTimelineDrops::transitionShaderCarriesItsPath() {
    const int a = addClip(ClipType::Video, 0, 4).id;
    // The blank and the comma must survive: the text after the prefix is one path and is not split
    // like media ids. Nothing creates the file, and the drop still succeeds.
    const QString path = QStringLiteral("/shaders/my wipe, v2.frag");
    QVERIFY(dropText(DragText::transitionShaderPrefix + path, {xAt(4), rowMid(ClipType::Video, 0)}));
    const ClipTransition out = m_model.findClip(a)->outTransition;
    QCOMPARE(out.type, int(ClipTransition::CustomShader));
    QCOMPARE(out.shaderPath, path);
    QCOMPARE(out.duration, 1.0);
}

// ---- Effects ----------------------------------------------------------------

void TestTimelineDrops::builtInEffectIsAppendedAndSelectsTheClip_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::newRow("chroma key") << "ChromaKey" << int(EffectType::ChromaKey);
    QTest::newRow("blur") << "Blur" << int(EffectType::Blur);
    QTest::newRow("pixelate") << "Pixelate" << int(EffectType::Pixelate);
    QTest::newRow("warp") << "Warp" << int(EffectType::Warp);
}

void TestTimelineDrops::builtInEffectIsAppendedAndSelectsTheClip() {
    QFETCH(QString, name);
    QFETCH(int, type);
    // Selected and away from the pointer, so it shows whether the drop replaces the selection.
    addClip(ClipType::Video, 10, 2).selected = true;
    const int otherId = m_model.clips.last().id;
    Clip& clip = addClip(ClipType::Video, 0, 4);
    clip.linkId = 7;
    // An effect that is already there shows that the new one goes behind it and does not replace
    // it.
    ClipEffect existing;
    existing.type = EffectType::CornerPin;
    clip.effects.append(existing);
    const int id = clip.id;
    // The linked audio clip must become selected with the video clip but receive no effect.
    Clip& partner = addClip(ClipType::Audio, 0, 4);
    partner.linkId = 7;
    const int partnerId = partner.id;
    QSignalSpy selection(m_timeline.get(), &TimelineWidget::selectionChanged);
    QSignalSpy edits(m_timeline.get(), &TimelineWidget::editCompleted);

    QVERIFY(move(textData(DragText::effectPrefix + name), {xAt(2), rowMid(ClipType::Video, 0)}));
    QVERIFY(dropText(DragText::effectPrefix + name, {xAt(2), rowMid(ClipType::Video, 0)}));

    const Clip* after = m_model.findClip(id);
    QCOMPARE(after->effects.size(), 2);
    QCOMPARE(after->effects[0].type, int(EffectType::CornerPin));
    QCOMPARE(after->effects[1].type, type);
    // Compares the whole effect with a default one in which only the type is set, so any other
    // changed value fails as well.
    QCOMPARE(after->effects[1], [type] {
        ClipEffect expected;
        expected.type = type;
        return expected;
    }());
    QCOMPARE(m_stack.text(0), QStringLiteral("Apply Effect"));
    QCOMPARE(edits.count(), 1);
    QVERIFY(selection.count() >= 1);
    QVERIFY(after->selected);
    QVERIFY(m_model.findClip(partnerId)->selected);
    QVERIFY(!m_model.findClip(otherId)->selected);
    QVERIFY(m_model.findClip(partnerId)->effects.isEmpty());
}

void TestTimelineDrops::effectOnASelectedClipGoesToEverySelectedVideoClip() {
    m_model.videoTracks.append(TimelineModel::TrackState());
    QList<int> videoIds;
    // The comma expression first selects the new clip, then yields its id from the end of the
    // list. That works because new clips are appended.
    for (double start : {0.0, 5.0})
        videoIds << (addClip(ClipType::Video, start, 4).selected = true, m_model.clips.last().id);
    // On the other video track: the effect must reach selected clips on every video track, not
    // just on the row under the pointer.
    videoIds << (addClip(ClipType::Video, 2, 4, 1).selected = true, m_model.clips.last().id);
    Clip& audio = addClip(ClipType::Audio, 0, 4);
    // Selected too, but audio clips get no effect.
    audio.selected = true;
    const int audioId = audio.id;
    const int unselected = addClip(ClipType::Video, 10, 4).id;
    QSignalSpy selection(m_timeline.get(), &TimelineWidget::selectionChanged);

    QVERIFY(dropText("quillet/effect:Blur", {xAt(1), rowMid(ClipType::Video, 0)}));

    QCOMPARE(m_stack.count(), 1);
    for (int id : videoIds) {
        QCOMPARE(m_model.findClip(id)->effects.size(), 1);
        QVERIFY(m_model.findClip(id)->selected);
    }
    QVERIFY(m_model.findClip(audioId)->effects.isEmpty());
    QVERIFY(m_model.findClip(unselected)->effects.isEmpty());
    // The clip under the pointer was already selected, yet the selection is announced once.
    QCOMPARE(selection.count(), 1);
    m_stack.undo();
    for (int id : videoIds)
        QVERIFY(m_model.findClip(id)->effects.isEmpty());
}

void TestTimelineDrops::unknownEffectNameIsRefused() {
    const int id = addClip(ClipType::Video, 0, 4).id;
    const QPoint at(xAt(2), rowMid(ClipType::Video, 0));
    QVERIFY(!move(textData("quillet/effect:Sharpen"), at));
    QVERIFY(!dropText("quillet/effect:Sharpen", at));
    QVERIFY(m_model.findClip(id)->effects.isEmpty());
    // A refused drop must not select the clip under the pointer either.
    QVERIFY(!m_model.findClip(id)->selected);
    QCOMPARE(m_stack.count(), 0);
}

void TestTimelineDrops::effectOffAClipChangesNothing() {
    addClip(ClipType::Video, 0, 4);
    addClip(ClipType::Audio, 0, 4);
    const QList<Clip> before = m_model.clips;
    // Four targets without a video clip: free space, the exact end of a clip, an audio clip and
    // the ruler. Each is accepted and does nothing, whereas media ids off the rows are refused.
    QVERIFY(dropText("quillet/effect:Blur", {xAt(6), rowMid(ClipType::Video, 0)}));
    QVERIFY(dropText("quillet/effect:Blur", {xAt(4), rowMid(ClipType::Video, 0)})); // the end is outside
    QVERIFY(dropText("quillet/effect:Blur", {xAt(2), rowMid(ClipType::Audio, 0)}));
    QVERIFY(dropText("quillet/effect:Blur", {xAt(2), 10}));
    QCOMPARE(m_model.clips, before);
    QCOMPARE(m_stack.count(), 0);
}

void TestTimelineDrops::shaderParametersComeFromTheDeclarations_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<double>>("defaults");
    // Of the three numbers the last one, 0.25, becomes the default.
    QTest::newRow("float line") << "glow.frag"
                                << QByteArray("uniform float amount;\n  // @param float amount 0 1 0.25\n")
                                << QStringList{"amount"} << QList<double>{0.25};
    // The line ends after the two limits, so there is no default, and the whole declaration is
    // dropped instead of falling back to zero.
    QTest::newRow("six pieces declare nothing") << "glow.frag" << QByteArray("// @param float amount 0 1\n")
                                                << QStringList{} << QList<double>{};
    QTest::newRow("image lines are not read") << "glow.glsl" << QByteArray("// @param image mask\n")
                                              << QStringList{} << QList<double>{};
    // In a manifest, by contrast, a parameter without a default is kept and starts at 0.0.
    QTest::newRow("manifest with only a name")
        << "manifest.json" << QByteArray(R"({"parameters":[{"name":"k"},{"name":"r","default":2.5}]})")
        << QStringList{"k", "r"} << QList<double>{0.0, 2.5};
    QTest::newRow("no file") << QString() << QByteArray() << QStringList{} << QList<double>{};
}

void TestTimelineDrops::shaderParametersComeFromTheDeclarations() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, names);
    QFETCH(QList<double>, defaults);
    // A path that was never written. The effect must still be added with this path, only without
    // parameters.
    const QString path = fileName.isEmpty() ? m_dir->filePath(QStringLiteral("missing.frag"))
                                            : writeFile(fileName, contents);
    const int id = addClip(ClipType::Video, 0, 4).id;

    QVERIFY(dropText(DragText::shaderPrefix + path, {xAt(2), rowMid(ClipType::Video, 0)}));

    QCOMPARE(m_stack.text(0), QStringLiteral("Apply Custom Shader"));
    const Clip* clip = m_model.findClip(id);
    QCOMPARE(clip->effects.size(), 1);
    const ClipEffect& effect = clip->effects[0];
    QCOMPARE(effect.type, int(EffectType::CustomShader));
    QVERIFY(effect.enabled);
    QCOMPARE(effect.shaderPath, path);
    QCOMPARE(effect.customParams.keys(), names);
    // The key list was compared just before, so each name here is known to exist in the effect.
    for (int i = 0; i < names.size(); ++i) {
        const AnimatableProperty& value = effect.customParams.value(names[i]);
        QCOMPARE(value.base, defaults[i]);
        QVERIFY(!value.keyframed);
        QVERIFY(value.keys.isEmpty());
    }
}

// ---- Text presets -----------------------------------------------------------

void TestTimelineDrops::presetBecomesATitleClip() {
    m_model.audioTracks.append(TimelineModel::TrackState());
    addClip(ClipType::Video, 0, 3.1);
    QJsonObject props;
    props.insert("text", "Hello\nWorld");
    // The preset has no duration and no transforms, so the values checked below are the defaults.
    const QString path = writePreset({{"type", "TextPreset"}, {"name", "Hello"}, {"textProps", props}});

    // 5 px from the clip's end: presets do not snap.
    QVERIFY(dropText(DragText::presetPrefix + path, {xAt(3.1) + 5, rowMid(ClipType::Audio, 1)}));

    QCOMPARE(m_model.clips.size(), 2);
    const Clip& clip = m_model.clips.last();
    QCOMPARE(clip.type, ClipType::Video);
    QCOMPARE(clip.track, 0);
    QCOMPARE(clip.start, 3.2);
    QCOMPARE(clip.duration, 5.0);
    QCOMPARE(clip.posX.base, 0.0);
    QCOMPARE(clip.scaleX.base, 1.0);
    QCOMPARE(clip.opacity.base, 1.0);
    const MediaSource* media = m_model.findMedia(clip.mediaId);
    QVERIFY(media);
    QVERIFY(media->isText);
    QVERIFY(!media->hasAudio);
    QVERIFY(!media->isImage);
    // The line break of the text becomes a blank in the media name; the text itself keeps it.
    QCOMPARE(media->name, QStringLiteral("Text: Hello World"));
    QCOMPARE(media->textProps.text, QStringLiteral("Hello\nWorld"));
    // The path is derived from the text properties and does not name the preset file.
    QCOMPARE(media->path, GeneratedMedia::textAddress(media->textProps));
    QCOMPARE(media->duration, 5.0);
}

void TestTimelineDrops::presetDroppedTwiceSharesOneMedia() {
    QJsonObject props;
    props.insert("text", "Twice");
    const QString text = DragText::presetPrefix + writePreset({{"textProps", props}});
    QVERIFY(dropText(text, {xAt(1), rowMid(ClipType::Video, 0)}));
    QVERIFY(dropText(text, {xAt(8), rowMid(ClipType::Video, 0)}));
    // Equal text properties lead to the same media entry. The clips stay separate, each with its
    // own id and its own undo step.
    QCOMPARE(m_model.media.size(), 1);
    QCOMPARE(m_model.clips.size(), 2);
    QCOMPARE(m_model.clips[0].mediaId, m_model.clips[1].mediaId);
    QVERIFY(m_model.clips[0].id != m_model.clips[1].id);
    QCOMPARE(m_stack.count(), 2);
}

void TestTimelineDrops::presetTransformsAndDurationAreRead() {
    m_model.videoTracks.append(TimelineModel::TrackState());
    QJsonObject keyframedX{{"base", 0.0}, {"kf", true}, {"keys", QJsonObject{{"0", -100.0}, {"2", 100.0}}}};
    AnimatableProperty expectedX(0.0);
    // The expected value is read by the same function from the same object. This checks that the
    // drop hands the whole property on, not how its keys are read.
    expectedX.fromJson(keyframedX, 0.0);
    QJsonObject transforms{{"posX", keyframedX},
                           {"posY", QJsonObject{{"base", 40.0}}},
                           {"scX", QJsonObject{{"base", 2.0}}},
                           {"rot", QJsonObject{{"base", 15.0}}},
                           {"opac", QJsonObject{{"base", 0.5}}}};
    const QString path = writePreset({{"duration", 3.0}, {"transforms", transforms}});

    // With two video tracks, row 1 is the upper one; a title dropped on a video row stays on that
    // track.
    QVERIFY(dropText(DragText::presetPrefix + path, {xAt(2), rowMid(ClipType::Video, 1)}));

    const Clip& clip = m_model.clips.last();
    QCOMPARE(clip.track, 1);
    QCOMPARE(clip.duration, 3.0);
    QCOMPARE(clip.posX, expectedX);
    QVERIFY(clip.posX.keyframed);
    QCOMPARE(clip.posY.base, 40.0);
    QCOMPARE(clip.scaleX.base, 2.0);
    QCOMPARE(clip.scaleY.base, 1.0); // absent: the default
    QCOMPARE(clip.rotation.base, 15.0);
    QCOMPARE(clip.opacity.base, 0.5);
    QCOMPARE(clip.autoScale.base, 1.0);
}

// The inspector follows selectionChanged: it must come after the clip exists
// and show it as the one selected clip.
void TestTimelineDrops::presetSelectionFollowsTheNewClip() {
    Clip& earlier = addClip(ClipType::Video, 10, 2);
    earlier.selected = true;
    const int earlierId = earlier.id;
    // An empty object is a usable preset and gives a clip with default values.
    const QString path = writePreset({});
    QStringList order;
    // -1 tells a signal that never came from one that came with nothing selected.
    int selectedWhenAnnounced = -1;
    connect(m_timeline.get(), &TimelineWidget::clipsDropped, this, [&] { order << "clipsDropped"; });
    connect(m_timeline.get(), &TimelineWidget::selectionChanged, this, [&] {
        order << "selectionChanged";
        // Read inside the handler, because a listener sees the model as it is at the moment of the
        // signal.
        selectedWhenAnnounced = int(m_model.getSelectedIndices().size());
    });

    QVERIFY(dropText(DragText::presetPrefix + path, {xAt(1), rowMid(ClipType::Video, 0)}));

    QCOMPARE(order.last(), QStringLiteral("selectionChanged"));
    QVERIFY(order.contains(QStringLiteral("clipsDropped")));
    QCOMPARE(selectedWhenAnnounced, 1);
    QVERIFY(!m_model.findClip(earlierId)->selected);
    const int mediaCount = int(m_model.media.size());

    m_stack.undo();
    QCOMPARE(m_model.clips.size(), 1);
    QVERIFY(!m_model.findClip(earlierId)->selected); // the old selection does not come back
    // Undo takes the clip back, but the media entry made for it stays in the model.
    QCOMPARE(int(m_model.media.size()), mediaCount);
}

void TestTimelineDrops::unreadablePresetChangesNothing_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing file") << "missing";
    QTest::newRow("a folder") << "folder";
    // /dev/zero can be opened but has no end, so a reader that tried to load it whole would never
    // finish.
    QTest::newRow("a device") << "device";
}

void TestTimelineDrops::unreadablePresetChangesNothing() {
    QFETCH(QString, kind);
    QString path = m_dir->filePath(QStringLiteral("nothing.vltext"));
    if (kind == QLatin1String("folder"))
        path = m_dir->path();
    if (kind == QLatin1String("device"))
        path = QStringLiteral("/dev/zero");
    // Such a path is noticed only on reading: the drop is accepted, and no clip, media or undo
    // step comes of it.
    QVERIFY(dropText(DragText::presetPrefix + path, {xAt(1), rowMid(ClipType::Video, 0)}));
    QVERIFY(m_model.clips.isEmpty());
    QVERIFY(m_model.media.isEmpty());
    QCOMPARE(m_stack.count(), 0);
}

void TestTimelineDrops::malformedPresetGivesADefaultTitle() {
    // The JSON breaks off in the middle of an array, so it does not parse. Unlike an unreadable
    // file this still makes a clip, with default text and the default 5 s.
    const QString path = writeFile(QStringLiteral("broken.vltext"), QByteArray("{\"textProps\": [1, 2"));
    QVERIFY(dropText(DragText::presetPrefix + path, {xAt(1), rowMid(ClipType::Video, 0)}));
    QCOMPARE(m_model.clips.size(), 1);
    QCOMPARE(m_model.clips[0].duration, 5.0);
    const MediaSource* media = m_model.findMedia(m_model.clips[0].mediaId);
    // Compared with a default object instead of a fixed string, so the default text can change
    // without breaking this test.
    QCOMPARE(media->textProps.text, TextProperties().text);
}

QTEST_MAIN(TestTimelineDrops)
#include "tst_timelinedrops.moc"
