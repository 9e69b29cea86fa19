// The audio tools that replace clips: silence removal from the waveform
// envelope and velocity beat sync onto the analysed beats, each one undo step.
#include "analysis/SilenceRemoval.h"
#include "analysis/VelocityBeatSync.h"
#include "model/TimelineModel.h"
#include "panels/AudioToolsWidget.h"
#include "support/OwnLocales.h"
#include "widgets/ScrubbingSpinBox.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QUndoStack>
#include <QtTest>

// Exercises silence removal and velocity beat sync in two ways: by direct calls to SilenceRemoval
// and VelocityBeatSync on hand-made data, and through an AudioToolsWidget whose buttons are
// clicked. A seam reaches the panel's own buttons, list and labels. In the panel tests a Project
// is filled with media and clips, a Panel is built on its model and undo stack, buttons are
// clicked, and the clips, the stack and the shown texts are read back. Project must be declared
// before Panel, since the panel works on that model and stack. A cut uses the last analysis, so
// analyze comes before remove.
struct AudioToolsWidgetTestSeam {
    explicit AudioToolsWidgetTestSeam(AudioToolsWidget& panel) : p(panel) {}
    AudioToolsWidget& p;
    QListWidget* silences() const { return p.silenceList; }
    QPushButton* analyze() const { return p.analyzeButton; }
    QPushButton* remove() const { return p.removeSilencesButton; }
    QCheckBox* ripple() const { return p.rippleCheck; }
    QLabel* cycle() const { return p.cycleLabel; }
    // Sets IN and OUT as a user would. The playhead is moved before each click because the buttons
    // take the time last given to updatePlayheadTime. The arguments are timeline seconds, which
    // the panel turns into source seconds of the target clip.
    void mark(double inTime, double outTime) const {
        p.updatePlayheadTime(inTime);
        p.setInButton->click();
        p.updatePlayheadTime(outTime);
        p.setOutButton->click();
    }
    void sync() const { p.syncButton->click(); }
    void minBeatGap(double seconds) const { p.minBeatGapSpin->setValue(seconds); }
    // Reads the texts in list order. Messages such as "Selected clip has no audio." are rows of
    // the same list, so one comparison covers both found silences and refusals.
    QStringList rows() const {
        QStringList texts;
        for (int row = 0; row < p.silenceList->count(); ++row)
            texts << p.silenceList->item(row)->text();
        return texts;
    }
};

namespace {

// Keys into the model's media. Envelopes go under soundMedia and beat markers under musicMedia, so
// a test can change one input and leave the other alone.
constexpr int soundMedia = 1;
constexpr int musicMedia = 2;

// An envelope of one byte per 10 ms: loud everywhere but the silent spans (seconds).
QList<std::uint8_t> envelope(double seconds, const QList<QPair<double, double>>& silent) {
    // Parentheses pick the size-and-fill constructor: 5.0 s gives 500 bytes of 200. Braces would
    // be read as a list of elements.
    QList<std::uint8_t> bytes(int(seconds * 100), 200);
    for (const auto& [from, to] : silent) {
        // The added 0.5 rounds to the nearest byte, so a product such as 2.79 * 100 that lands
        // just under 279 does not lose a step. The end is exclusive: 2.0 to 2.79 clears bytes 200
        // to 278, which is 79 bytes or 0.79 s. Spans must end within the envelope's length.
        for (int i = int(from * 100 + 0.5); i < int(to * 100 + 0.5); ++i)
            bytes[i] = 0;
    }
    return bytes;
}

// start and duration are timeline seconds, sourceIn is source seconds. They differ once speed is
// not 1, so a test that sets a speed must also scale the duration. The clip is not marked selected
// here; tests that analyse through the panel set that themselves.
Clip clipOf(int id, int media, ClipType type, double start, double sourceIn, double duration) {
    Clip clip;
    clip.id = id;
    clip.mediaId = media;
    clip.type = type;
    clip.start = start;
    clip.sourceIn = sourceIn;
    clip.duration = duration;
    return clip;
}

// The model is declared before the stack, so the stack and the commands on it, which may refer to
// the model, are destroyed first.
struct Project {
    TimelineModel model;
    QUndoStack stack;
    Project() {
        MediaSource sound;
        sound.id = soundMedia;
        sound.path = "/talk.wav";
        sound.duration = 60.0;
        // Silence analysis depends on this flag: the "not ready" row clears it and expects the
        // still-analyzing message. The music entry sets analysisReady instead, for its beats.
        sound.waveformReady = true;
        model.media.insert(soundMedia, sound);
        MediaSource music;
        music.id = musicMedia;
        music.path = "/music.wav";
        music.duration = 60.0;
        music.analysisReady = true;
        model.media.insert(musicMedia, music);
        // Far above the ids the tests give their clips, so pieces made by a cut are recognisable:
        // the first two get 10 and 11.
        model.nextClipId = 10;
    }
    void setEnvelope(const QList<std::uint8_t>& bytes) { model.media[soundMedia].waveform = bytes; }
    QList<Clip> clipsOnTrack(ClipType type) const {
        QList<Clip> found;
        for (const Clip& clip : model.clips)
            if (clip.type == type)
                found << clip;
        return found;
    }
};

// Sets no target clips. Tests that need a video target call setTargetClips themselves; the silence
// tests rely on the clip's selected flag.
struct Panel : AudioToolsWidget {
    Panel(Project& project) { setModel(&project.model, &project.stack); }
};

} // namespace

// Qt Test runs the slots in this order and calls a slot once per row of its _data partner. Each
// test builds its own clips and model, so the order carries no state from one to the next.
class TestAudioToolsEdits : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, so the locales folder is in place before a panel is built.
    void initTestCase() { TestSupport::useOwnLocalesFolder(); }

    void silenceLengths_data();
    void silenceLengths();
    void thresholdBytes_data();
    void thresholdBytes();
    void silenceRowsAndMessages_data();
    void silenceRowsAndMessages();
    void cutMakesPiecesInOneStep_data();
    void cutMakesPiecesInOneStep();
    void cutCoversTheLinkedClips();
    void cutAppliesOnlyToTheAnalysedClip_data();
    void cutAppliesOnlyToTheAnalysedClip();
    void silenceAtTheEndLeavesNoLastPiece();
    void untickedRowsCutNothing();

    void beatThinning_data();
    void beatThinning();
    void velocitySyncSpeeds();
    void velocityLeadInAndMediaEnd_data();
    void velocityLeadInAndMediaEnd();
    void cycleMarks();
    void reversedClipsAreRefused();
};

// --- silence removal -------------------------------------------------------

void TestAudioToolsEdits::silenceLengths_data() {
    QTest::addColumn<double>("silence");
    QTest::addColumn<int>("regions");
    // The minimum length is 0.5 s and 0.15 s is kept at both ends. 0.79 s leaves 0.49 s, just too
    // little; 0.80 s leaves exactly 0.50 s, which counts. The pair pins both the boundary and that
    // the padding comes off before the length is judged.
    QTest::newRow("0.79 s is too short") << 0.79 << 0;
    QTest::newRow("0.80 s is listed") << 0.80 << 1;
}

void TestAudioToolsEdits::silenceLengths() {
    QFETCH(double, silence);
    const Clip clip = clipOf(1, soundMedia, ClipType::Audio, 0.0, 0.0, 10.0);
    // The three options are the threshold in percent, the shortest region and the padding per
    // side, both in seconds. The envelope's silence starts at 2.0 s, so the padded region has to
    // start at 2.15 s.
    const auto regions = SilenceRemoval::detect(envelope(10.0, {{2.0, 2.0 + silence}}), clip, {2.0, 0.5, 0.15});
    QTEST(int(regions.size()), "regions");
    if (!regions.empty()) {
        QCOMPARE(regions[0].start, 2.15);
        QVERIFY(qAbs(regions[0].end - regions[0].start - 0.5) < 1e-9);
    }
}

void TestAudioToolsEdits::thresholdBytes_data() {
    QTest::addColumn<double>("percent");
    QTest::addColumn<int>("level"); // the byte of the quiet stretch
    QTest::addColumn<bool>("silent");
    QTest::newRow("0 % takes zero") << 0.0 << 0 << true;
    QTest::newRow("0 % leaves one") << 0.0 << 1 << false;
    // The percentage is taken of the full byte range: 2 % of 255 is 5.1, so 5 is silent and 6 is
    // not. At 0 % only a byte of exactly 0 counts.
    QTest::newRow("2 % takes five") << 2.0 << 5 << true;
    QTest::newRow("2 % leaves six") << 2.0 << 6 << false;
}

void TestAudioToolsEdits::thresholdBytes() {
    QFETCH(double, percent);
    QFETCH(int, level);
    QList<std::uint8_t> bytes = envelope(5.0, {});
    // Bytes 100 to 299 are the stretch from 1.0 to 3.0 s. Two seconds stay far above the minimum
    // length after padding, so the level alone decides the outcome.
    for (int i = 100; i < 300; ++i)
        bytes[i] = std::uint8_t(level);
    const Clip clip = clipOf(1, soundMedia, ClipType::Audio, 0.0, 0.0, 5.0);
    QTEST(!SilenceRemoval::detect(bytes, clip, {percent, 0.5, 0.15}).empty(), "silent");
}

void TestAudioToolsEdits::silenceRowsAndMessages_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("removable");
    // The default settings trim 0.15 s from both ends of the silence at 2.0 to 3.0 s. The second
    // silence, at 12 s, lies past this 5 s clip and must not be listed.
    QTest::newRow("tone, silence, tone")
        << "found" << QStringList{"Silence 1: 2.15s - 2.85s (0.70s)"} << true;
    // Rows show timeline seconds. The clip starts at 5 s with in-point 10 s, so the padded silence
    // from source 12.15 s appears at 5 + 2.15 = 7.15 s. The silence at source 2 s is before the
    // in-point and gives no row.
    QTest::newRow("in-point and start") << "offset" << QStringList{"Silence 1: 7.15s - 7.85s (0.70s)"} << true;
    QTest::newRow("no audio") << "no audio" << QStringList{"Selected clip has no audio."} << false;
    QTest::newRow("waveform not ready")
        << "not ready" << QStringList{"Audio is still analyzing. Please wait a moment and try again."} << false;
    QTest::newRow("nothing quiet") << "loud" << QStringList{"No silences found matching the criteria."} << false;
    QTest::newRow("nothing selected") << "unselected" << QStringList{} << false;
}

void TestAudioToolsEdits::silenceRowsAndMessages() {
    QFETCH(QString, setup);
    QFETCH(QStringList, rows);
    Project project;
    project.setEnvelope(envelope(40.0, {{2.0, 3.0}, {12.0, 13.0}}));
    Clip clip = clipOf(1, soundMedia, ClipType::Audio, 0.0, 0.0, 5.0);
    if (setup == "offset") {
        clip.sourceIn = 10.0;
        clip.start = 5.0;
        clip.duration = 20.0;
    }
    // The selected flag is the one difference between the "unselected" and "found" rows: without
    // it the analysis lists nothing, not even a message.
    clip.selected = setup != "unselected";
    if (setup == "no audio")
        project.model.media[soundMedia].hasAudio = false;
    if (setup == "not ready")
        project.model.media[soundMedia].waveformReady = false;
    if (setup == "loud")
        project.setEnvelope(envelope(40.0, {}));
    project.model.clips = {clip};
    Panel panel(project);
    AudioToolsWidgetTestSeam seam(panel);
    seam.analyze()->click();
    QCOMPARE(seam.rows(), rows);
    QTEST(seam.remove()->isEnabled(), "removable");
    if (setup == "found")
        QCOMPARE(seam.silences()->item(0)->checkState(), Qt::Checked);
}

void TestAudioToolsEdits::cutMakesPiecesInOneStep_data() {
    QTest::addColumn<bool>("ripple");
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("secondStart");
    // The kept source stretches are 0 to 2.15 s and 2.85 to 5.0 s. With ripple the second piece
    // starts where the first ends; without it, it stays where it was heard, at 2.85 s.
    QTest::newRow("ripple closes the gap") << true << 1.0 << 2.15;
    QTest::newRow("without ripple the gap stays") << false << 1.0 << 2.85;
    // Source seconds become timeline seconds through the clip's rate, with ripple or without.
    QTest::newRow("ripple at double speed") << true << 2.0 << 1.075;
    QTest::newRow("without ripple at double speed") << false << 2.0 << 1.425;
}

void TestAudioToolsEdits::cutMakesPiecesInOneStep() {
    QFETCH(bool, ripple);
    QFETCH(double, speed);
    QFETCH(double, secondStart);
    Project project;
    project.setEnvelope(envelope(5.0, {{2.0, 3.0}}));
    // The clip covers 5 s of source at either speed, so at double speed it lasts 2.5 s on the
    // timeline and the same silence falls inside it.
    Clip clip = clipOf(1, soundMedia, ClipType::Audio, 0.0, 0.0, 5.0 / speed);
    clip.speed = speed;
    clip.selected = true;
    clip.inTransition.type = ClipTransition::Crossfade;
    clip.outTransition.type = ClipTransition::DipToBlack;
    project.model.clips = {clip};
    Panel panel(project);
    AudioToolsWidgetTestSeam seam(panel);
    seam.ripple()->setChecked(ripple);
    seam.analyze()->click();
    // Created after the analysis, so only the cut can be counted here.
    QSignalSpy edits(&panel, &AudioToolsWidget::editCompleted);
    seam.remove()->click();
    QCOMPARE(project.stack.count(), 1);
    QCOMPARE(project.stack.text(0), QString("Remove Silences"));
    QCOMPARE(edits.count(), 1);
    QVERIFY(seam.rows().isEmpty());
    QVERIFY(!seam.remove()->isEnabled());
    const QList<Clip> pieces = project.model.clips;
    QCOMPARE(pieces.size(), 2);
    // The pieces take new ids from nextClipId, and the original id 1 is gone until the undo.
    QCOMPARE(pieces[0].id, 10);
    QCOMPARE(pieces[1].id, 11);
    QCOMPARE(pieces[0].start, 0.0);
    QVERIFY(qAbs(pieces[0].duration - 2.15 / speed) < 1e-9);
    QVERIFY2(qAbs(pieces[1].start - secondStart) < 1e-9, qPrintable(QString::number(pieces[1].start)));
    QVERIFY(qAbs(pieces[1].sourceIn - 2.85) < 1e-9);
    QVERIFY(qAbs(pieces[1].duration - 2.15 / speed) < 1e-9);
    // Transitions stay at the outer ends of the old clip. The edges made by the cut get none, or
    // the crossfade and the dip to black would appear again in the middle.
    QCOMPARE(pieces[0].inTransition.type, int(ClipTransition::Crossfade));
    QCOMPARE(pieces[0].outTransition.type, int(ClipTransition::None));
    QCOMPARE(pieces[1].inTransition.type, int(ClipTransition::None));
    QCOMPARE(pieces[1].outTransition.type, int(ClipTransition::DipToBlack));
    QVERIFY(pieces[0].selected && pieces[1].selected);
    // The model's total length follows the cut: 2.15 + 2.15 = 4.30 s with ripple at normal speed,
    // but 2.85 + 2.15 = 5.0 s without.
    QVERIFY(qAbs(project.model.duration - (secondStart + 2.15 / speed)) < 1e-9);

    project.stack.undo();
    // Whole clips are compared, so undo has to bring back the id, the transitions and the
    // selection, and redo has to give the pieces the same ids as the first time.
    QCOMPARE(project.model.clips, QList<Clip>{clip});
    project.stack.redo();
    QCOMPARE(project.model.clips, pieces);
}

void TestAudioToolsEdits::cutCoversTheLinkedClips() {
    Project project;
    project.setEnvelope(envelope(30.0, {{12.0, 13.0}}));
    Clip sound = clipOf(1, soundMedia, ClipType::Audio, 5.0, 10.0, 20.0);
    sound.linkId = 3;
    sound.selected = true;
    // Not selected, but it shares link 3 with the sound clip. It must be cut at the same places,
    // or picture and sound would drift apart.
    Clip picture = clipOf(2, soundMedia, ClipType::Video, 5.0, 10.0, 20.0);
    picture.linkId = 3;
    picture.inTransition.type = ClipTransition::Crossfade;
    // Same media but no link to the analysed clip, so it has to survive whole and under its own id
    // 4.
    Clip other = clipOf(4, soundMedia, ClipType::Audio, 30.0, 0.0, 5.0);
    project.model.clips = {picture, sound, other};
    Panel panel(project);
    AudioToolsWidgetTestSeam seam(panel);
    seam.ripple()->setChecked(false);
    seam.analyze()->click();
    QCOMPARE(seam.rows(), QStringList{"Silence 1: 7.15s - 7.85s (0.70s)"});
    seam.remove()->click();
    QCOMPARE(project.model.clips.size(), 5);
    for (ClipType type : {ClipType::Video, ClipType::Audio}) {
        QList<Clip> pieces;
        for (const Clip& clip : project.model.clips)
            if (clip.type == type && clip.id != 4)
                pieces << clip;
        QCOMPARE(pieces.size(), 2);
        QCOMPARE(pieces[0].start, 5.0);
        QVERIFY(qAbs(pieces[0].duration - 2.15) < 1e-9);
        // The second piece starts 2.85 s into the old clip: 5 + 2.85 = 7.85 s on the timeline,
        // source 10 + 2.85 = 12.85 s. What remains is 20 - 2.85 = 17.15 s.
        QVERIFY(qAbs(pieces[1].start - 7.85) < 1e-9);
        QVERIFY(qAbs(pieces[1].sourceIn - 12.85) < 1e-9);
        QVERIFY(qAbs(pieces[1].duration - 17.15) < 1e-9);
        QCOMPARE(pieces[0].linkId, 3);
        if (type == ClipType::Video) {
            QCOMPARE(pieces[0].inTransition.type, int(ClipTransition::Crossfade));
            QCOMPARE(pieces[1].inTransition.type, int(ClipTransition::None));
        }
    }
    QVERIFY(project.model.findClip(4));
    project.stack.undo();
    QCOMPARE(project.model.clips.size(), 3);
    QVERIFY(*project.model.findClip(2) == picture);
}

// The found silences belong to the clip as analysed: another selection, or
// a change of that clip, empties the list and the cut does nothing.
void TestAudioToolsEdits::cutAppliesOnlyToTheAnalysedClip_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("another clip selected") << "select";
    QTest::newRow("clip trimmed by an edit") << "trim";
    QTest::newRow("in-point changed") << "in-point";
}

void TestAudioToolsEdits::cutAppliesOnlyToTheAnalysedClip() {
    QFETCH(QString, change);
    Project project;
    project.setEnvelope(envelope(20.0, {{2.0, 3.0}}));
    Clip first = clipOf(1, soundMedia, ClipType::Audio, 0.0, 0.0, 5.0);
    first.selected = true;
    Clip second = clipOf(2, soundMedia, ClipType::Audio, 10.0, 8.0, 5.0);
    project.model.clips = {first, second};
    Panel panel(project);
    AudioToolsWidgetTestSeam seam(panel);
    seam.analyze()->click();
    QVERIFY(seam.remove()->isEnabled());
    if (change == "select") {
        project.model.clips[0].selected = false;
        project.model.clips[1].selected = true;
        // Writing the flags in the model tells the panel nothing, so the new selection is
        // announced here. The other two rows reach the panel through the undo stack instead.
        panel.setTargetClips(-1, 2);
    } else {
        Clip after = project.model.clips[0];
        if (change == "trim")
            after.duration = 4.0;
        else
            after.sourceIn = 1.0;
        // push() calls redo() at once, so the old clip is copied in the constructor, before the
        // change. Clips are looked up by id on each call, since pointers into the clip list do not
        // last.
        class Edit : public QUndoCommand {
        public:
            Edit(TimelineModel& m, Clip c) : model(m), after(c), before(*m.findClip(c.id)) {}
            void redo() override { *model.findClip(after.id) = after; }
            void undo() override { *model.findClip(after.id) = before; }
            TimelineModel& model;
            Clip after, before;
        };
        project.stack.push(new Edit(project.model, after));
    }
    QVERIFY(seam.rows().isEmpty());
    QVERIFY(!seam.remove()->isEnabled());
    const QList<Clip> before = project.model.clips;
    const int steps = project.stack.count();
    // The slot is called by name because click() on a disabled button does nothing. This way the
    // slot's own check is tested and not just the button's state.
    QVERIFY(QMetaObject::invokeMethod(&panel, "onStripSilence"));
    QCOMPARE(project.model.clips, before);
    QCOMPARE(project.stack.count(), steps);
}

void TestAudioToolsEdits::silenceAtTheEndLeavesNoLastPiece() {
    Project project;
    project.setEnvelope(envelope(10.0, {{3.0, 6.0}}));
    // The clip ends in the middle of a 10 ms envelope step, while the silence runs on to 6.0 s. No
    // sliver may be kept after the region: the one kept stretch is 0 to 3.0 s.
    Clip clip = clipOf(1, soundMedia, ClipType::Audio, 0.0, 0.0, 5.995);
    clip.selected = true;
    project.model.clips = {clip};
    const auto regions =
        SilenceRemoval::detect(project.model.media[soundMedia].waveform, clip, {2.0, 0.5, 0.0});
    QCOMPARE(int(regions.size()), 1);
    const auto kept = SilenceRemoval::keptStretches(clip, regions);
    QCOMPARE(int(kept.size()), 1);
    QCOMPARE(kept[0].end, 3.0);
}

void TestAudioToolsEdits::untickedRowsCutNothing() {
    Project project;
    project.setEnvelope(envelope(10.0, {{2.0, 3.0}, {5.0, 6.0}}));
    Clip clip = clipOf(1, soundMedia, ClipType::Audio, 0.0, 0.0, 10.0);
    clip.selected = true;
    project.model.clips = {clip};
    Panel panel(project);
    AudioToolsWidgetTestSeam seam(panel);
    seam.analyze()->click();
    QCOMPARE(seam.silences()->count(), 2);
    for (int row = 0; row < 2; ++row)
        seam.silences()->item(row)->setCheckState(Qt::Unchecked);
    // With nothing ticked, neither a step nor a change of the list may result; the rows are used
    // again just below.
    seam.remove()->click();
    QCOMPARE(project.stack.count(), 0);
    // One ticked row cuts only that one.
    seam.silences()->item(1)->setCheckState(Qt::Checked);
    seam.remove()->click();
    QCOMPARE(project.model.clips.size(), 2);
}

// --- velocity beat sync ------------------------------------------------------

void TestAudioToolsEdits::beatThinning_data() {
    using Beats = QList<QPair<double, float>>;
    // The alias keeps the comma of the pair type out of QFETCH, which would otherwise read it as a
    // separator between macro arguments.
    QTest::addColumn<Beats>("beats");
    QTest::addColumn<QList<double>>("kept");
    // With a gap of 0.35 s, 1.3 joins the group begun at 1.0, while 1.6 is 0.6 s from that start
    // and opens a new one. Measured from the previous beat, 1.6 would be merged as well.
    QTest::newRow("a group is measured from its first beat")
        << Beats{{1.0, 0.5}, {1.3, 0.5}, {1.6, 0.5}} << QList<double>{1.0, 1.6};
    QTest::newRow("the stronger beat wins") << Beats{{1.0, 0.2}, {1.2, 0.9}} << QList<double>{1.2};
    // 1.4 is within the gap of the chosen 1.2 but not of the group's start at 1.0.
    QTest::newRow("the gap counts from the group's start, not the chosen beat")
        << Beats{{1.0, 0.2}, {1.2, 0.9}, {1.4, 0.5}} << QList<double>{1.2, 1.4};
    QTest::newRow("a tie keeps the earlier") << Beats{{1.0, 0.5}, {1.2, 0.5}} << QList<double>{1.0};
    QTest::newRow("unsorted input") << Beats{{2.0, 0.1}, {1.0, 0.1}} << QList<double>{1.0, 2.0};
}

void TestAudioToolsEdits::beatThinning() {
    using Beats = QList<QPair<double, float>>;
    QFETCH(Beats, beats);
    QFETCH(QList<double>, kept);
    std::vector<VelocityBeatSync::BeatInfo> input;
    for (const auto& [t, strength] : beats)
        input.push_back({t, strength});
    // The result has to be in ascending time whatever the input order, as the unsorted row checks.
    const std::vector<double> result = VelocityBeatSync::thinned(input, 0.35);
    QCOMPARE(QList<double>(result.begin(), result.end()), kept);
}

// Music with beats at 0.5, 1.0, 1.25 and 1.35 s under a video clip 0.5-5 s;
// the cycle is 0.5 s of source from 2.0 s.
void TestAudioToolsEdits::velocitySyncSpeeds() {
    Project project;
    // The beat at 9.0 s lies past the end of the video clip at 5.0 s and must give no slice.
    project.model.media[musicMedia].beatMarkers = {0.5, 1.0, 1.25, 1.35, 9.0};
    project.model.media[musicMedia].energyLow = QList<float>(600, 1.0f);
    // Timeline 0.5 s is source 1.5 s, so the marks set below at 1.0 and 1.5 s become source 2.0
    // and 2.5 s.
    Clip video = clipOf(1, soundMedia, ClipType::Video, 0.5, 1.5, 4.5);
    video.fadeIn = 0.5;
    video.inTransition.type = ClipTransition::Crossfade;
    project.model.clips = {video, clipOf(2, musicMedia, ClipType::Audio, 0.0, 0.0, 20.0)};
    Panel panel(project);
    panel.setTargetClips(1, -1);
    AudioToolsWidgetTestSeam seam(panel);
    seam.mark(1.0, 1.5); // source 2.0 and 2.5
    QCOMPARE(seam.cycle()->text(), QString("Cycle: 0.50s"));
    // The default gap of 0.35 s would merge the last two beats.
    seam.minBeatGap(0.1);
    seam.sync();
    QCOMPARE(seam.cycle()->text(), QString("Velocity Sync Applied!"));
    QCOMPARE(project.stack.count(), 1);
    QCOMPARE(project.stack.text(0), QString("Auto-Velocity Beat Sync"));
    const QList<Clip> slices = project.clipsOnTrack(ClipType::Video);
    QCOMPARE(slices.size(), 3);
    const QList<double> speeds{slices[0].speed, slices[1].speed, slices[2].speed};
    // A slice plays the 0.5 s cycle in the time between two beats: 0.5 / 0.5 = 1 and 0.5 / 0.25 =
    // 2. The last interval of 0.1 s would need 5, and 1.0 is expected there.
    QCOMPARE(speeds, (QList<double>{1.0, 2.0, 1.0}));
    // The source moves on by one whole cycle of 0.5 s per slice, whatever the slice's speed.
    QCOMPARE(slices[0].sourceIn, 2.0);
    QCOMPARE(slices[1].sourceIn, 2.5);
    QCOMPARE(slices[2].sourceIn, 3.0);
    QVERIFY(qAbs(slices[2].duration - 0.1) < 1e-9);
    QCOMPARE(slices[0].start, 0.5);
    // The fade and the transition of the old clip are not carried over to the first slice.
    QCOMPARE(slices[0].fadeIn, 0.0);
    QCOMPARE(slices[0].inTransition.type, int(ClipTransition::None));
    project.stack.undo();
    QCOMPARE(project.clipsOnTrack(ClipType::Video), QList<Clip>{video});
}

void TestAudioToolsEdits::velocityLeadInAndMediaEnd_data() {
    QTest::addColumn<double>("firstBeat"); // after the clip's start at 1 s
    QTest::addColumn<double>("mediaDuration");
    QTest::addColumn<bool>("leadIn");
    QTest::addColumn<int>("cycles");
    // Four beats half a second apart give three intervals and so three cycles. Before the first
    // beat there is 0.05 s, too little for a slice of its own.
    QTest::newRow("first beat 0.05 s in: no lead-in") << 0.05 << 60.0 << false << 3;
    QTest::newRow("first beat 0.5 s in: a lead-in") << 0.5 << 60.0 << true << 3;
    // The cycles use source 2.0 to 2.5 s and 2.5 to 3.0 s. A third would start at 3.0 s, where the
    // media ends.
    QTest::newRow("the media ends after two cycles") << 0.05 << 3.0 << false << 2;
}

void TestAudioToolsEdits::velocityLeadInAndMediaEnd() {
    QFETCH(double, firstBeat);
    QFETCH(double, mediaDuration);
    QFETCH(bool, leadIn);
    QFETCH(int, cycles);
    Project project;
    project.model.media[soundMedia].duration = mediaDuration;
    const double b = 1.0 + firstBeat;
    const QList<double> beats{b, b + 0.5, b + 1.0, b + 1.5};
    project.model.media[musicMedia].beatMarkers = beats;
    Clip video = clipOf(1, soundMedia, ClipType::Video, 1.0, 1.0, 5.0);
    project.model.clips = {video, clipOf(2, musicMedia, ClipType::Audio, 0.0, 0.0, 20.0)};
    int nextId = 20;
    // The same two steps in order: beats under the clip are collected first, then thinned. The
    // beats are 0.5 s apart, so the 0.35 s gap removes none.
    const std::vector<double> kept =
        VelocityBeatSync::thinned(VelocityBeatSync::candidateBeats(project.model, video), 0.35);
    const QList<Clip> slices = VelocityBeatSync::slices(project.model, video, kept, 2.0, 2.5, nextId);
    QCOMPARE(slices.size(), cycles + (leadIn ? 1 : 0));
    if (leadIn) {
        // The lead-in covers the time from the clip's start to the first beat at normal speed, and
        // it is left unselected.
        QCOMPARE(slices[0].start, 1.0);
        QCOMPARE(slices[0].duration, firstBeat);
        QCOMPARE(slices[0].speed, 1.0);
        QVERIFY(!slices[0].selected);
    }
    // Ids are counted up from 20 without gaps, the lead-in included: with four slices the last one
    // is 23.
    QCOMPARE(slices.last().id, 20 + int(slices.size()) - 1);
}

void TestAudioToolsEdits::cycleMarks() {
    Project project;
    Clip video = clipOf(1, soundMedia, ClipType::Video, 2.0, 1.0, 4.0);
    video.speed = 2.0;
    project.model.clips = {video};
    Panel panel(project);
    panel.setTargetClips(1, -1);
    AudioToolsWidgetTestSeam seam(panel);
    // At double speed, timeline 3.0 s is source 1 + (3.0 - 2.0) * 2 = 3.0 s and 2.5 s is source
    // 2.0 s.
    seam.mark(3.0, 2.5); // IN at source 3.0, OUT at source 2.0
    QCOMPARE(seam.cycle()->text(), QString("Error: OUT must be after IN"));
    const int steps = project.stack.count();
    seam.sync();
    QCOMPARE(project.stack.count(), steps);
    // Outside the clip the marks and the label stay.
    panel.updatePlayheadTime(9.0);
    // The clip ends at 6 s, so both marks fall outside it. The error text from before must still
    // be there.
    seam.mark(9.0, 9.5);
    QCOMPARE(seam.cycle()->text(), QString("Error: OUT must be after IN"));
    // Source 2.0 to 3.0 s: the label shows source seconds, twice the half second marked on the
    // timeline.
    seam.mark(2.5, 3.0);
    QCOMPARE(seam.cycle()->text(), QString("Cycle: 1.00s"));
    // No beats under the clip.
    seam.sync();
    QCOMPARE(seam.cycle()->text(), QString("Error: Not enough distinct beats under clip."));
}

// A reversed clip runs backwards from its in-point: both tools refuse it.
void TestAudioToolsEdits::reversedClipsAreRefused() {
    Project project;
    project.setEnvelope(envelope(10.0, {{2.0, 3.0}}));
    project.model.media[musicMedia].beatMarkers = {1.0, 1.5, 2.0};
    Clip clip = clipOf(1, soundMedia, ClipType::Video, 0.0, 5.0, 5.0);
    // The envelope, the beats and the marks would all be good enough for a forward clip, so the
    // refusal can come from the speed alone.
    clip.speed = -1.0;
    clip.selected = true;
    project.model.clips = {clip, clipOf(2, musicMedia, ClipType::Audio, 0.0, 0.0, 20.0)};
    Panel panel(project);
    panel.setTargetClips(1, -1);
    AudioToolsWidgetTestSeam seam(panel);
    seam.analyze()->click();
    QCOMPARE(seam.rows(), QStringList{"Reversed clips are not supported."});
    QVERIFY(!seam.remove()->isEnabled());
    seam.mark(0.5, 1.0);
    QCOMPARE(seam.cycle()->text(), QString("Reversed clips are not supported."));
    seam.sync();
    QCOMPARE(project.stack.count(), 0);
    QCOMPARE(project.model.clips.size(), 2);
}

// Supplies main() with an application object, which the widgets need. The moc file is included
// after it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestAudioToolsEdits)
#include "tst_audiotoolsedits.moc"
