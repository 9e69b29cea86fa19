/*
 * Checks the timeline widget's right-click menu: which entries it offers at a given place, what
 * the press does to the selection, and what a chosen entry does to the model, the undo stack and
 * the widget's signals. The tests put clips straight into a model that the widget reaches by
 * pointer, arm a chooser for the popup, send a right press at fixed pixel coordinates and then
 * read back the model, the signal spies and the written files. Where an entry opens dialogs, their
 * answerers are queued before the press, because they must be in place when the dialog appears.
 */
#include "model/TextPreset.h"
#include "support/ClipFixtures.h"
#include "model/TimelineModel.h"
#include "support/PopupMenuChooser.h"
#include "support/TestSupport.h"
#include "timeline/TimelineWidget.h"

#include <QtTest>

#include <QApplication>
#include <QDir>
#include <QInputDialog>
#include <QJsonDocument>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QUndoStack>

#include <cmath>
#include <memory>

// Opens the selected transition and gap to the checks.
class MenuTimeline : public TimelineWidget {
public:
    using TimelineWidget::gapEnd;
    using TimelineWidget::gapStart;
    using TimelineWidget::gapTrack;
    using TimelineWidget::selectedTransitionClipId;
    using TimelineWidget::selectedTransitionIsIn;
};

namespace {

// At 50 px/s with one track of each kind: video track 0 at y 30..89, audio
// track 0 at y 95..154; time t at x 120 + 50 t.
constexpr int videoMid = 60;
constexpr int audioMid = 125;
// Rounds to the nearest whole pixel: xAt(1) is 120 + 50 = 170 and xAt(6) is 120 + 300 = 420.
int xAt(double t) {
    return 120 + int(std::lround(t * 50));
}

} // namespace

// Qt Test runs init before and cleanup after every test function, and again for each row of a data
// function, so clips, undo steps and queued answerers do not carry over from one run to the next.
class TestTimelineContextMenu : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void entriesByPlace_data();
    void entriesByPlace();
    void pressOnAnUnselectedClipSelectsItAndItsPartner();
    void pressOnASelectedClipKeepsTheSelection();
    void clipCommandsGoToTheMainWindow_data();
    void clipCommandsGoToTheMainWindow();
    void menuOnAClipDropsTheSelectedTransitionAndGap();

    void interpolationTicks_data();
    void interpolationTicks();
    void interpolationChoiceIsOneUndoStep_data();
    void interpolationChoiceIsOneUndoStep();

    void addTrackMarksTheProjectWithoutAnUndoStep_data();
    void addTrackMarksTheProjectWithoutAnUndoStep();

    void savePresetWritesTheClipsTitle();
    void blankPresetNameWritesNothing();
    void existingPresetIsReplacedOnlyWhenTheUserAgrees_data();
    void existingPresetIsReplacedOnlyWhenTheUserAgrees();
    void presetThatCannotBeWrittenIsReported();

private:
    Clip& addClip(ClipType type, double start, double duration, int linkId = 0);
    Clip& addTextClip(const QString& text);
    // Right-presses at pos, records the menu and chooses the entry (none:
    // the menu is closed).
    PopupMenuChooser* rightPress(QPoint pos, const QString& choose = {});
    void answerPresetName(const QString& name);
    QString presetPath(const QString& fileName) const {
        return QDir(TextPreset::userFolder()).filePath(fileName);
    }

    // The widget is given the addresses of the model and the stack, so both are declared before it
    // and destroyed after it.
    TimelineModel m_model;
    QUndoStack m_stack;
    std::unique_ptr<MenuTimeline> m_timeline;
    // Answerers stay here until cleanup because they act after the function that queued them has
    // moved on. Holding them by pointer also keeps a running answerer in place when its own lambda
    // queues another and the vector grows.
    std::vector<std::unique_ptr<TestSupport::ModalAnswerer>> m_answerers;
    std::unique_ptr<PopupMenuChooser> m_menu;
};

// A new widget for each run brings back the default zoom, on which the fixed pixel coordinates
// depend.
void TestTimelineContextMenu::init() {
    m_model = TimelineModel();
    m_stack.clear();
    m_timeline = std::make_unique<MenuTimeline>();
    m_timeline->resize(1120, 300);
    m_timeline->setModel(&m_model);
    m_timeline->setUndoStack(&m_stack);
    // Two calls are needed: removeRecursively clears a folder, while QFile::remove takes away a
    // plain file at the same path, which is what the last test leaves behind. Whatever the presets
    // folder holds is deleted.
    QDir(TextPreset::userFolder()).removeRecursively();
    QFile::remove(TextPreset::userFolder());
}

// The widget goes first, while the model and the stack it points to still exist.
void TestTimelineContextMenu::cleanup() {
    m_timeline.reset();
    m_stack.clear();
    m_answerers.clear();
    m_menu.reset();
}

// Puts the clip on track 0 of its kind. The returned reference is good only until the next clip is
// added, since the clip list may move its elements when it grows; tests that need a clip later
// keep its id.
Clip& TestTimelineContextMenu::addClip(ClipType type, double start, double duration, int linkId) {
    return ClipFixtures::appendClip(m_model, type, start, duration, 0, linkId);
}

// Makes a clip from 0 to 4 s whose media is marked as text. The media id is fixed at 9, so a
// second call in the same test would replace the first text.
Clip& TestTimelineContextMenu::addTextClip(const QString& text) {
    MediaSource media;
    media.id = 9;
    media.isText = true;
    media.textProps.text = text;
    media.path = QStringLiteral("quillet://text/e30=");
    m_model.media.insert(media.id, media);
    Clip& clip = addClip(ClipType::Video, 0, 4);
    clip.mediaId = media.id;
    return clip;
}

// The chooser has to exist before the event goes out, because its result is read as soon as
// sendEvent returns. The returned pointer belongs to the fixture and ends with the next right
// press or with cleanup.
PopupMenuChooser* TestTimelineContextMenu::rightPress(QPoint pos, const QString& choose) {
    m_menu = std::make_unique<PopupMenuChooser>(choose);
    // A press names its button twice: as the one that changed and among those now held.
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(pos), m_timeline->mapToGlobal(QPointF(pos)),
                      Qt::RightButton, Qt::RightButton, {});
    QApplication::sendEvent(m_timeline.get(), &event);
    // A missing entry only warns here; the warning then explains why the caller's own comparisons
    // fail.
    if (!choose.isEmpty() && !m_menu->chosen)
        qWarning("the menu had no entry %s", qPrintable(choose));
    return m_menu.get();
}

// Queues the answer to the name dialog and must be called before the press. The name is captured
// by value because the lambda runs after this function has returned, and a failed check inside it
// leaves the lambda, not the test.
void TestTimelineContextMenu::answerPresetName(const QString& name) {
    m_answerers.push_back(std::make_unique<TestSupport::ModalAnswerer>([name](QWidget* w) {
        auto* dialog = qobject_cast<QInputDialog*>(w);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Save Preset"));
        QCOMPARE(dialog->labelText(), QStringLiteral("Preset Name:"));
        QCOMPARE(dialog->textValue(), QString());
        dialog->setTextValue(name);
        dialog->accept();
    }));
}

// ---- Entries and selection --------------------------------------------------

void TestTimelineContextMenu::entriesByPlace_data() {
    // Clips fill 0 to 4 s and 5 to 9 s, so 1 s and 6 s hit one and 10 s (x 620) hits none. y 10
    // lies above the first row, and y 92 lies between the video row ending at 89 and the audio row
    // starting at 95.
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<QStringList>("entries");
    const QStringList tracks{"Add Video Track", "Add Audio Track"};
    const QStringList clip{"Split Clip", "Reverse Clip", "Delete", "-", "Time Interpolation", "-"};
    QTest::newRow("empty spot") << xAt(10) << videoMid << tracks;
    QTest::newRow("ruler over a clip") << xAt(1) << 10 << tracks;
    QTest::newRow("between the blocks") << xAt(1) << 92 << tracks;
    QTest::newRow("video clip") << xAt(1) << videoMid << clip + tracks;
    QTest::newRow("audio clip") << xAt(1) << audioMid << clip + tracks;
    QTest::newRow("title clip") << xAt(6) << videoMid
                                << clip + QStringList{"Save as Text Preset", "-"} + tracks;
}

void TestTimelineContextMenu::entriesByPlace() {
    QFETCH(int, x);
    QFETCH(int, y);
    // Built at 0 s and moved to 5 s, which leaves 0 to 4 s free for the plain video clip on the
    // same track.
    addTextClip(QStringLiteral("Hello")).start = 5;
    addClip(ClipType::Video, 0, 4);
    addClip(ClipType::Audio, 0, 4);
    const PopupMenuChooser* shown = rightPress({x, y});
    // The whole list is compared, so an extra, missing or reordered entry fails too.
    QTEST(shown->entries, "entries");
    if (shown->entries.contains(QStringLiteral("Time Interpolation")))
        QCOMPARE(shown->submenu, (QStringList{"Nearest Frame", "Optical Flow (Slow-Mo)"}));
}

void TestTimelineContextMenu::pressOnAnUnselectedClipSelectsItAndItsPartner() {
    // Three selected clips away from the click, from 10 to 24 s, must lose their selection.
    for (double start : {10.0, 15.0, 20.0})
        addClip(ClipType::Video, start, 4).selected = true;
    // Link id 3 on both clips makes the audio clip the partner of the video clip.
    const int clicked = addClip(ClipType::Video, 0, 4, 3).id;
    const int partner = addClip(ClipType::Audio, 0, 4, 3).id;
    QSignalSpy selection(m_timeline.get(), &TimelineWidget::selectionChanged);
    rightPress({xAt(1), videoMid});
    // Five clips exist; exactly the clicked one and its partner may remain selected.
    QCOMPARE(m_model.getSelectedIndices().size(), 2);
    QVERIFY(m_model.findClip(clicked)->selected);
    QVERIFY(m_model.findClip(partner)->selected);
    // At least one signal is required, which leaves the widget free to announce the change more
    // than once.
    QVERIFY(selection.count() >= 1);
}

void TestTimelineContextMenu::pressOnASelectedClipKeepsTheSelection() {
    for (double start : {0.0, 5.0, 10.0})
        addClip(ClipType::Video, start, 4).selected = true;
    // 6 s is inside the second clip, 5 to 9 s. The press must not narrow the selection to that
    // clip.
    rightPress({xAt(6), videoMid});
    QCOMPARE(m_model.getSelectedIndices().size(), 3);
}

void TestTimelineContextMenu::clipCommandsGoToTheMainWindow_data() {
    QTest::addColumn<QString>("entry");
    QTest::newRow("split") << "Split Clip";
    QTest::newRow("reverse") << "Reverse Clip";
    QTest::newRow("delete") << "Delete";
}

void TestTimelineContextMenu::clipCommandsGoToTheMainWindow() {
    QFETCH(QString, entry);
    addClip(ClipType::Video, 0, 4);
    // All three signals are watched in every row, so a row also proves that its entry does not
    // trigger the other two commands.
    QSignalSpy split(m_timeline.get(), &TimelineWidget::splitRequested);
    QSignalSpy reverse(m_timeline.get(), &TimelineWidget::reverseRequested);
    QSignalSpy remove(m_timeline.get(), &TimelineWidget::deleteRequested);
    rightPress({xAt(1), videoMid}, entry);
    QCOMPARE(split.count(), entry == QLatin1String("Split Clip") ? 1 : 0);
    QCOMPARE(reverse.count(), entry == QLatin1String("Reverse Clip") ? 1 : 0);
    QCOMPARE(remove.count(), entry == QLatin1String("Delete") ? 1 : 0);
    // The widget only asks for the edit; it pushes no undo step of its own.
    QCOMPARE(m_stack.count(), 0);
}

// The window's Delete goes to a selected transition or gap before clips: the
// menu's Delete must not remove something the user did not click.
void TestTimelineContextMenu::menuOnAClipDropsTheSelectedTransitionAndGap() {
    Clip& a = addClip(ClipType::Video, 0, 4);
    a.outTransition.type = ClipTransition::Crossfade;
    a.selected = true;
    // The id is copied before the next clip is added, after which the reference may no longer be
    // valid.
    const int aId = a.id;
    Clip& b = addClip(ClipType::Video, 4, 4);
    b.inTransition.type = ClipTransition::Crossfade;
    // Audio clips at 0 to 2 s and 6 to 8 s leave the gap from 2 to 6 s that is marked as selected
    // below.
    addClip(ClipType::Audio, 0, 2);
    addClip(ClipType::Audio, 6, 2);
    // The selected transition and gap are set directly, so the test does not depend on the clicks
    // that would normally select them.
    m_timeline->selectedTransitionClipId = aId;
    m_timeline->selectedTransitionIsIn = false;
    m_timeline->gapStart = 2.0;
    m_timeline->gapEnd = 6.0;
    m_timeline->gapTrack = {ClipType::Audio, 0};

    rightPress({xAt(1), videoMid});

    QCOMPARE(m_timeline->selectedTransitionClipId, -1);
    QVERIFY(m_timeline->gapStart < 0);
    // Both calls report whether they deleted something. False shows that nothing is left selected
    // for them, although the crossfade and the gap still exist in the model.
    QVERIFY(!m_timeline->deleteSelectedTransition());
    QVERIFY(!m_timeline->deleteSelectedGap());
    QCOMPARE(m_stack.count(), 0);
    QVERIFY(m_model.clips[0].selected);
}

// ---- Time interpolation -----------------------------------------------------

void TestTimelineContextMenu::interpolationTicks_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("ticked");
    QTest::newRow("nearest frame") << 0 << QStringList{"Nearest Frame"};
    QTest::newRow("optical flow") << 2 << QStringList{"Optical Flow (Slow-Mo)"};
    // Mode 1 belongs to neither entry, so the menu must show no tick instead of ticking a
    // neighbour.
    QTest::newRow("1 from a project file") << 1 << QStringList{};
}

void TestTimelineContextMenu::interpolationTicks() {
    QFETCH(int, mode);
    addClip(ClipType::Video, 0, 4).interpolation = TimeInterpolation(mode);
    QTEST(rightPress({xAt(1), videoMid})->ticked, "ticked");
}

void TestTimelineContextMenu::interpolationChoiceIsOneUndoStep_data() {
    QTest::addColumn<int>("before");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("mode");
    QTest::newRow("to optical flow") << 0 << "Optical Flow (Slow-Mo)" << 2;
    QTest::newRow("to nearest frame") << 2 << "Nearest Frame" << 0;
    // Choosing the mode that is already set still emits the signals and pushes one step; undo then
    // leads from 0 back to 0.
    QTest::newRow("the ticked one again") << 0 << "Nearest Frame" << 0;
}

void TestTimelineContextMenu::interpolationChoiceIsOneUndoStep() {
    QFETCH(int, before);
    QFETCH(QString, entry);
    QFETCH(int, mode);
    const int id = addClip(ClipType::Video, 0, 4).id;
    m_model.clips[0].interpolation = TimeInterpolation(before);
    QSignalSpy changed(m_timeline.get(), &TimelineWidget::interpolationChanged);
    QSignalSpy edits(m_timeline.get(), &TimelineWidget::editCompleted);

    rightPress({xAt(1), videoMid}, entry);

    QCOMPARE(changed.count(), 1);
    // The signal carries the clip id first and the new mode second.
    QCOMPARE(changed[0][0].toInt(), id);
    QCOMPARE(changed[0][1].toInt(), mode);
    QCOMPARE(edits.count(), 1);
    QCOMPARE(m_stack.count(), 1);
    QCOMPARE(int(m_model.findClip(id)->interpolation), mode);
    m_stack.undo();
    QCOMPARE(int(m_model.findClip(id)->interpolation), before);
}

// ---- Tracks -----------------------------------------------------------------

void TestTimelineContextMenu::addTrackMarksTheProjectWithoutAnUndoStep_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("video");
    QTest::newRow("video") << "Add Video Track" << true;
    QTest::newRow("audio") << "Add Audio Track" << false;
}

void TestTimelineContextMenu::addTrackMarksTheProjectWithoutAnUndoStep() {
    QFETCH(QString, entry);
    QFETCH(bool, video);
    addClip(ClipType::Video, 0, 4);
    QSignalSpy modified(m_timeline.get(), &TimelineWidget::documentModified);

    rightPress({xAt(10), videoMid}, entry);

    QCOMPARE(modified.count(), 1);
    // Adding a track cannot be undone, so documentModified is the one sign that the project
    // changed.
    QCOMPARE(m_stack.count(), 0);
    QCOMPARE(m_model.videoTracks.size(), video ? 2 : 1);
    QCOMPARE(m_model.audioTracks.size(), video ? 1 : 2);
    const QList<TimelineModel::TrackState>& tracks = video ? m_model.videoTracks : m_model.audioTracks;
    // The new track is appended at the end of its list with default state.
    QCOMPARE(tracks.last(), TimelineModel::TrackState());
    if (video) {
        // The new track is the new top row; the clip's row moved down.
        QCOMPARE(m_timeline->getTrackFromY(videoMid).index, 1);
        // With two video tracks, index 0 is drawn one 60 px row lower, with its middle at y 120.
        QCOMPARE(m_timeline->getTrackFromY(videoMid + 60).index, 0);
    }
}

// ---- Text presets -----------------------------------------------------------

void TestTimelineContextMenu::savePresetWritesTheClipsTitle() {
    Clip& clip = addTextClip(QStringLiteral("Hello"));
    clip.duration = 3.5;
    clip.posX.keyframed = true;
    clip.posX.keys = {{0.0, -50.0}, {2.0, 50.0}};
    clip.opacity.base = 0.75;
    // Set to a value other than the default although it is not saved: the key list at the end has
    // no entry for it.
    clip.autoScale.base = 2.0;
    // A copy taken before the press, to compare with what the file gives back.
    const AnimatableProperty posX = clip.posX;
    QSignalSpy saved(m_timeline.get(), &TimelineWidget::presetSaved);
    answerPresetName(QStringLiteral("My Title!"));

    rightPress({xAt(1), videoMid}, QStringLiteral("Save as Text Preset"));

    QVERIFY(m_answerers.back()->answered());
    QCOMPARE(saved.count(), 1);
    // In the file name the blank and the exclamation mark become underscores; the name inside the
    // file keeps them.
    QFile file(presetPath(QStringLiteral("My_Title_.vltext")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(written.value("type").toString(), QStringLiteral("TextPreset"));
    QCOMPARE(written.value("name").toString(), QStringLiteral("My Title!"));
    const TextPreset preset = TextPreset::fromJson(written);
    QCOMPARE(preset.textProps.text, QStringLiteral("Hello"));
    QCOMPARE(preset.duration, 3.5);
    QCOMPARE(preset.posX, posX);
    QCOMPARE(preset.opacity.base, 0.75);
    const QJsonObject transforms = written.value("transforms").toObject();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical and also rules out
    // further keys.
    QCOMPARE(transforms.keys(), (QStringList{"opac", "posX", "posY", "rot", "scX", "scY"}));
}

void TestTimelineContextMenu::blankPresetNameWritesNothing() {
    addTextClip(QStringLiteral("Hello"));
    QSignalSpy saved(m_timeline.get(), &TimelineWidget::presetSaved);
    // Blanks alone count as no name, even though the dialog is accepted.
    answerPresetName(QStringLiteral("   "));
    rightPress({xAt(1), videoMid}, QStringLiteral("Save as Text Preset"));
    QVERIFY(m_answerers.back()->answered());
    QCOMPARE(saved.count(), 0);
    // The list is also empty when the folder does not exist, so this holds whether or not the
    // folder was created.
    QVERIFY(QDir(TextPreset::userFolder()).entryList(QDir::Files).isEmpty());
}

void TestTimelineContextMenu::existingPresetIsReplacedOnlyWhenTheUserAgrees_data() {
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<QString>("text");
    QTest::newRow("replace") << QMessageBox::Yes << "Second";
    QTest::newRow("keep") << QMessageBox::No << "First";
}

void TestTimelineContextMenu::existingPresetIsReplacedOnlyWhenTheUserAgrees() {
    QFETCH(QMessageBox::StandardButton, answer);
    TextPreset first;
    first.textProps.text = QStringLiteral("First");
    QVERIFY(QDir().mkpath(TextPreset::userFolder()));
    QVERIFY(first.writeFile(presetPath(QStringLiteral("Lower_third.vltext"))));
    addTextClip(QStringLiteral("Second"));
    QSignalSpy saved(m_timeline.get(), &TimelineWidget::presetSaved);
    bool asked = false;
    // Starts at the failing value, so the check below can pass only after the question box has
    // been inspected.
    bool hadDefault = true;
    m_answerers.push_back(std::make_unique<TestSupport::ModalAnswerer>([&](QWidget* w) {
        auto* dialog = qobject_cast<QInputDialog*>(w);
        QVERIFY(dialog);
        // The same file name from another typed name.
        dialog->setTextValue(QStringLiteral("Lower third"));
        // Queued before the name dialog is accepted, because the question follows from that
        // accept.
        m_answerers.push_back(std::make_unique<TestSupport::ModalAnswerer>([&](QWidget* box) {
            auto* question = qobject_cast<QMessageBox*>(box);
            QVERIFY(question);
            asked = true;
            hadDefault = question->defaultButton() != nullptr;
            question->button(answer)->click();
        }));
        dialog->accept();
    }));

    rightPress({xAt(1), videoMid}, QStringLiteral("Save as Text Preset"));

    QVERIFY(TestSupport::waitFor([&] { return asked; }));
    QVERIFY(!hadDefault);
    QCOMPARE(saved.count(), answer == QMessageBox::Yes ? 1 : 0);
    QFile file(presetPath(QStringLiteral("Lower_third.vltext")));
    // The file is read in both rows: after No it must still hold the first text.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QTEST(TextPreset::fromJson(QJsonDocument::fromJson(file.readAll()).object()).textProps.text, "text");
}

void TestTimelineContextMenu::presetThatCannotBeWrittenIsReported() {
    addTextClip(QStringLiteral("Hello"));
    // A file where the presets folder belongs: the folder cannot be made.
    QVERIFY(QDir().mkpath(QFileInfo(TextPreset::userFolder()).path()));
    // Opening for writing is enough to create the empty file.
    QFile blocker(TextPreset::userFolder());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QSignalSpy saved(m_timeline.get(), &TimelineWidget::presetSaved);
    QString reported;
    m_answerers.push_back(std::make_unique<TestSupport::ModalAnswerer>([&](QWidget* w) {
        auto* dialog = qobject_cast<QInputDialog*>(w);
        QVERIFY(dialog);
        dialog->setTextValue(QStringLiteral("Title"));
        m_answerers.push_back(std::make_unique<TestSupport::ModalAnswerer>([&](QWidget* box) {
            auto* message = qobject_cast<QMessageBox*>(box);
            QVERIFY(message);
            reported = message->text();
            message->accept();
        }));
        dialog->accept();
    }));

    rightPress({xAt(1), videoMid}, QStringLiteral("Save as Text Preset"));

    QVERIFY(TestSupport::waitFor([&] { return !reported.isEmpty(); }));
    // The message has to name the file that could not be written.
    QVERIFY(reported.contains(QStringLiteral("Title.vltext")));
    QCOMPARE(saved.count(), 0);
    // The failed save must leave the blocking file as it was; init removes it before the next run.
    QVERIFY(QFileInfo(TextPreset::userFolder()).isFile());
}

// The class with Q_OBJECT is defined in this source file, so its moc output is included here,
// after the definition.
QTEST_MAIN(TestTimelineContextMenu)
#include "tst_timelinecontextmenu.moc"
