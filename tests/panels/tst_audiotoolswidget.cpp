// The audio tools panel on a model built in the test, with beat markers
// written into its media entries: the target list and its enabling rules,
// beat keyframes, visualizers and VST3 effects, each as the undo stack
// records them.
#include "analysis/BeatAnimation.h"
#include "model/ContentFolders.h"
#include "model/TimelineModel.h"
#include "panels/AudioToolsWidget.h"
#include "panels/NoScrollComboAudio.h"
#include "panels/Vst3PluginDialog.h"
#include "playback/AudioClipMix.h"
#include "playback/AudioPluginChain.h"
#include "playback/AudioTestModels.h"
#include "playback/VSTHost.h"
#include "support/OwnLocales.h"
#include "support/TestSupport.h"
#include "widgets/ScrubbingSpinBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QUndoStack>
#include <QWheelEvent>
#include <QtTest>

using KeyList = QList<QPair<double, double>>;
// Lets a KeyList travel in a QVariant, as addColumn and QFETCH need. The alias is used since the
// macro takes one argument and the pair type contains a comma.
Q_DECLARE_METATYPE(KeyList)
using Bases = QMap<QString, double>;

// Gives the tests the panel's own widgets. It holds a reference and owns nothing, so it can be
// made as a temporary, but the panel must outlive it.
struct AudioToolsWidgetTestSeam {
    explicit AudioToolsWidgetTestSeam(AudioToolsWidget& panel) : p(panel) {}
    AudioToolsWidget& p;

    QComboBox* targets() const { return p.beatTargetCombo; }
    NoScrollComboAudio* visualizers() const { return p.visualizerCombo; }
    ScrubbingSpinBox* everyNth() const { return p.beatEverySpin; }
    ScrubbingSpinBox* peak() const { return p.peakSpin; }
    ScrubbingSpinBox* attack() const { return p.attackSpin; }
    ScrubbingSpinBox* decay() const { return p.decaySpin; }
    QPushButton* apply() const { return p.applyBeatButton; }
    // The names are those used in the rows of enablingRules. An unknown name gives a null pointer,
    // so a new button has to be added to this map before a test asks for it.
    QPushButton* button(const QString& name) const {
        const QMap<QString, QPushButton*> buttons{
            {"apply", p.applyBeatButton}, {"sync", p.syncButton},       {"setIn", p.setInButton},
            {"setOut", p.setOutButton},   {"analyze", p.analyzeButton}, {"loadVst", p.loadVstButton},
            {"subtitle", p.autoSubtitleButton}};
        return buttons.value(name);
    }
    QLabel* info() const { return p.infoLabel; }

    // Makes the row with this target text current, as a user choosing it.
    bool chooseTarget(const QString& target) const {
        // Searches the stored target text and not the label, which changes with the language.
        // False means that the list does not offer this target.
        const int row = p.beatTargetCombo->findData(target);
        if (row < 0)
            return false;
        // A combo box reports an index change only when the row really changes. Choosing the
        // current row again therefore leaves a peak that a test has set by hand.
        p.beatTargetCombo->setCurrentIndex(row);
        return true;
    }
    // Searches by the shown name. Moving to another row counts as the user's choice, and the panel
    // records it as an undo step.
    bool chooseVisualizer(const QString& name) const {
        const int row = p.visualizerCombo->findText(name);
        if (row < 0)
            return false;
        p.visualizerCombo->setCurrentIndex(row);
        return true;
    }
    // Joins label and stored target, so one comparison checks both and their order. Headers carry
    // no target and end in " = ".
    QStringList targetRows() const {
        QStringList rows;
        for (int row = 0; row < p.beatTargetCombo->count(); ++row)
            rows << p.beatTargetCombo->itemText(row) + " = " + p.beatTargetCombo->itemData(row).toString();
        return rows;
    }
};

namespace {

constexpr int videoId = 1;
constexpr int audioId = 2;
constexpr int musicMedia = 10;
constexpr int pictureMedia = 11;

// The parent folders are made first because QFile does not create them. The file is closed when
// the function returns, before a panel reads it.
void writeText(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Selected from the start, because beat keyframes are written to selected video clips; a test for
// the opposite clears the flag.
Clip videoClip(int id, double start, double duration) {
    Clip clip;
    clip.id = id;
    clip.mediaId = pictureMedia;
    clip.type = ClipType::Video;
    clip.start = start;
    clip.duration = duration;
    clip.selected = true;
    return clip;
}

// Plays the media that holds the beat markers. sourceIn and speed decide where those beats fall on
// the timeline, which is why a test can set both.
Clip audioClip(int id, double start, double sourceIn, double duration, double speed = 1.0) {
    Clip clip = AudioTestModels::audioClip(id, musicMedia, 0, start, duration);
    clip.sourceIn = sourceIn;
    clip.speed = speed;
    return clip;
}

// A project with one still on V1 and music with beats at the given media
// times on A1, both from 0 for 20 s unless changed by the test.
struct Project {
    // Declared before the stack, so the commands on the stack are destroyed while the model they
    // work on still exists.
    TimelineModel model;
    QUndoStack stack;

    explicit Project(const QList<double>& beats) {
        MediaSource music;
        music.id = musicMedia;
        music.path = "/music.wav";
        music.duration = 60.0;
        music.hasVideo = false;
        music.beatMarkers = beats;
        music.analysisReady = true;
        model.media.insert(musicMedia, music);
        MediaSource picture;
        picture.id = pictureMedia;
        picture.path = "/still.png";
        picture.isImage = true;
        picture.hasAudio = false;
        model.media.insert(pictureMedia, picture);
        model.clips = {videoClip(videoId, 0.0, 20.0), audioClip(audioId, 0.0, 0.0, 20.0)};
        // The next free number after the video and audio clips 1 and 2.
        model.nextClipId = 3;
    }
    // Looks the clip up anew on each call. Edits, sorting and appending can move clips in the
    // list, so a reference from before such a change must not be used after it.
    Clip& video() { return *model.findClip(videoId); }
    Clip& audio() { return *model.findClip(audioId); }
};

// The panel on the project's model and undo stack, with its targets set.
struct Panel : AudioToolsWidget {
    // The model comes first: the target list is filled from the effects of the clip with the given
    // id. An id of -1 means no target of that kind.
    Panel(Project& project, int video, int audio) {
        setModel(&project.model, &project.stack);
        setTargetClips(video, audio);
    }
};

// Turns the key map into time and value pairs, in the map's order, so that it can be compared with
// an expected list position by position.
KeyList keysOf(const AnimatableProperty& property) {
    KeyList keys;
    for (auto it = property.keys.cbegin(); it != property.keys.cend(); ++it)
        keys.append({it.key(), it.value()});
    return keys;
}

// Times such as 2 - 0.05 are not exact in binary, so values may differ by up to 1e-9. Sizes are
// compared first, which keeps the index valid in both lists and makes an extra key a failure.
bool sameKeys(const KeyList& actual, const KeyList& expected) {
    if (actual.size() != expected.size())
        return false;
    for (int i = 0; i < actual.size(); ++i) {
        if (std::abs(actual[i].first - expected[i].first) > 1e-9 ||
            std::abs(actual[i].second - expected[i].second) > 1e-9)
            return false;
    }
    return true;
}

QString describe(const KeyList& keys) {
    QStringList parts;
    for (const auto& [t, v] : keys)
        parts << QString("%1 -> %2").arg(t).arg(v);
    return parts.join(", ");
}

// A macro and not a function, so that a failure is reported at the calling line and ends the test
// there. The message prints both key lists in full.
#define COMPARE_KEYS(actual, expected)                                                                         \
    QVERIFY2(sameKeys(actual, expected), qPrintable(describe(actual) + "  expected  " + describe(expected)))

// The panel fills its visualizer list from this folder beside the executable, so the files must be
// there before a panel is built.
QString visualizersFolder() {
    return QCoreApplication::applicationDirPath() + "/visualizers";
}

// The visualizers this program puts beside the test programs; every test
// program shares that folder, so the names are this program's own.
const QString pulseVisualizer = "tst_audiotools_pulse";
const QString barsVisualizer = "tst_audiotools_bars";
const QString ringsPackage = "tst_audiotools_rings";

// One visualizer ends in .frag and the other in .glsl, so both endings are covered by the list
// tests.
QString pulsePath() {
    return visualizersFolder() + "/" + pulseVisualizer + ".frag";
}
QString barsPath() {
    return visualizersFolder() + "/" + barsVisualizer + ".glsl";
}
// A package is a folder with a manifest.json in it. The manifest's path, not the folder's, is what
// the list stores.
QString ringsPath() {
    return visualizersFolder() + "/" + ringsPackage + "/manifest.json";
}

// Types the path into the file name field and presses Open.
void chooseByName(Vst3PluginDialog* dialog, const QString& path) {
    // fileNameEdit is the object name of the name field in Qt's own, non-native file dialog, so
    // the dialog must be of that kind here.
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText(path);
    dialog->accept();
}

// Answers the next file dialog with the callback, from inside its event loop.
class DialogAnswer {
public:
    // Must be created before the click that opens the dialog, because that click does not return
    // until the dialog is closed. The callback captures this object, so it has to stay where it
    // was built. Other modal windows are left unanswered.
    explicit DialogAnswer(std::function<void(Vst3PluginDialog*)> answer)
        : answerer([this, answer](QWidget* modal) {
              auto* dialog = qobject_cast<Vst3PluginDialog*>(modal);
              if (!dialog)
                  return;
              // Folder, title and filters are read before the answer runs, since the answer closes
              // the dialog and may change its folder.
              startFolder = dialog->directory().absolutePath();
              title = dialog->windowTitle();
              filters = dialog->nameFilters();
              answer(dialog);
              // A dialog the answer did not close fails the test instead of hanging it.
              QTimer::singleShot(3000, dialog, [dialog] { dialog->reject(); });
          }) {}
    bool answered() const { return answerer.answered(); }
    QString startFolder;
    QString title;
    QStringList filters;

private:
    // Declared last, so it is built after and destroyed before the strings its callback writes to.
    TestSupport::ModalAnswerer answerer;
};

} // namespace

// init() runs before each test and each data row, so no test sees effect files or settings left by
// an earlier one. The visualizer files are the exception: they are written once and shared by the
// whole run.
class TestAudioToolsWidget : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void enablingRules_data();
    void enablingRules();
    void autoSubtitleAsksForTheTarget_data();
    void autoSubtitleAsksForTheTarget();
    void targetListShowsTheClipsEffectsAndTheLibrary();
    void targetListWithoutEffectsOrClip_data();
    void targetListWithoutEffectsOrClip();
    void refilledListStartsOnItsFirstTarget();
    void applyKeepsTheChosenTargetAndPeak();
    void choosingATargetPresetsThePeak_data();
    void choosingATargetPresetsThePeak();
    void wheelLeavesTheVisualizerButTurnsTheTargets();
    void retranslationRetitlesGroupsShownInGeorgian();
    void disabledRemoveButtonLooksDisabled();

    void beatKeys_data();
    void beatKeys();
    void baseTransformsPulseAroundTheirOwnValue_data();
    void baseTransformsPulseAroundTheirOwnValue();
    void everyNthBeatCountsAcrossAudioClips();
    void mediaBeatsMapThroughTheClipTiming_data();
    void mediaBeatsMapThroughTheClipTiming();
    void effectParameterTargets_data();
    void effectParameterTargets();
    void addedEffectOnEverySelectedClipIsOneStep();
    void addedShaderStartsAtItsMinimums_data();
    void addedShaderStartsAtItsMinimums();
    void nothingToAnimateMakesNoEdit_data();
    void nothingToAnimateMakesNoEdit();

    void visualizerListIsTheProgramsFolder();
    void visualizerIsAppendedReplacedAndRemoved();
    void visualizerRecognisedByItsFolderOnly();
    void visualizerNoneWithoutOneIsAnEmptyStep();
    void selectingAnotherClipShowsItsVisualizerWithoutAnEdit();

    void vst3EffectIsAppendedAndItsFolderRemembered();
    void vst3BundleIsChosenNotEntered_data();
    void vst3BundleIsChosenNotEntered();
    void vst3CancelChangesNothing();

private:
    // Chooses the target, sets the timing and clicks Apply. The peak is left alone: a fresh choice
    // brings the target's preset, while a target already current keeps the value the test set
    // before.
    static void apply(AudioToolsWidget& panel, const QString& target, double attack = 0.05, double decay = 0.2,
                      int everyNth = 1) {
        AudioToolsWidgetTestSeam seam(panel);
        QVERIFY2(seam.chooseTarget(target), qPrintable(target));
        seam.attack()->setValue(attack);
        seam.decay()->setValue(decay);
        seam.everyNth()->setValue(everyNth);
        // click() on a disabled button does nothing, so without this check a test that expects no
        // edit could pass for the wrong reason.
        QVERIFY(seam.apply()->isEnabled());
        seam.apply()->click();
    }
};

void TestAudioToolsWidget::initTestCase() {
    TestSupport::useOwnLocalesFolder();
    // The numbers after the name are minimum, maximum and default. Visualizers start at the
    // default, so intensity has to arrive as 0.75 and hue as 0.25.
    writeText(pulsePath(), "// @param float intensity 0 2 0.75\n// @param float hue 0 1 0.25\nvoid main(){}\n");
    writeText(barsPath(), "// @param float bars 4 64 16\nvoid main(){}\n");
    // The same three values in manifest form: rings starts at 3.
    writeText(ringsPath(), R"({"parameters": [{"name": "rings", "min": 1, "max": 9, "default": 3}]})");
}

void TestAudioToolsWidget::cleanupTestCase() {
    QFile::remove(pulsePath());
    // Removes this program's own files only; the folder itself stays for the other test programs.
    QFile::remove(barsPath());
    QDir(visualizersFolder() + "/" + ringsPackage).removeRecursively();
}

void TestAudioToolsWidget::init() {
    // An environment variable left over from the calling shell must not influence the run, so it
    // is cleared each time.
    qunsetenv("APPIMAGE");
    // Empties the user's content folder, so the effects library offers just what the test itself
    // writes. The target list tests depend on that.
    QDir(ContentFolders::userBase()).removeRecursively();
    // Forgets the remembered plug-in folder as well, so the first dialog of a test opens at its
    // default place.
    QSettings("Velmora", "Velmora").clear();
}

// --- the panel ---------------------------------------------------------

void TestAudioToolsWidget::enablingRules_data() {
    QTest::addColumn<int>("video");
    QTest::addColumn<int>("audio");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<bool>("targetsListed");
    QTest::newRow("no target") << -1 << -1 << QStringList{} << false;
    // Loading a plug-in needs an audio target; applying, syncing, marking and the visualizer need
    // a video target. Analysing and subtitles work with either.
    QTest::newRow("audio only") << -1 << audioId << QStringList{"analyze", "loadVst", "subtitle"} << false;
    QTest::newRow("video only") << videoId << -1
                                << QStringList{"apply", "sync", "setIn", "setOut", "analyze", "subtitle",
                                               "visualizer"}
                                << true;
    QTest::newRow("both") << videoId << audioId
                          << QStringList{"apply", "sync", "setIn", "setOut", "analyze", "loadVst", "subtitle",
                                         "visualizer"}
                          << true;
}

void TestAudioToolsWidget::enablingRules() {
    QFETCH(int, video);
    QFETCH(int, audio);
    QFETCH(QStringList, enabled);
    Project project({1.0});
    AudioToolsWidget panel;
    panel.setModel(&project.model, &project.stack);
    AudioToolsWidgetTestSeam seam(panel);
    // Enabled first, so that every rule has to switch something off.
    panel.setTargetClips(videoId, audioId);
    panel.setTargetClips(video, audio);
    // Both directions are checked: a button missing from the row's list must be disabled, not just
    // the listed ones enabled.
    for (const char* name : {"apply", "sync", "setIn", "setOut", "analyze", "loadVst", "subtitle"})
        QVERIFY2(seam.button(name)->isEnabled() == enabled.contains(name), name);
    // The visualizer is a combo box and not in the button map, so it is compared on its own.
    QCOMPARE(seam.visualizers()->isEnabled(), enabled.contains("visualizer"));
    QTEST(seam.targets()->count() > 0, "targetsListed");
}

// "Remove Selected Silences" stays disabled until silences are listed, and
// the user must see that it is.
void TestAudioToolsWidget::disabledRemoveButtonLooksDisabled() {
    AudioToolsWidget panel;
    QPushButton* remove = nullptr;
    for (QPushButton* button : panel.findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("Remove Selected Silences"))
            remove = button;
    }
    QVERIFY(remove);
    QVERIFY(!remove->isEnabled());
    // Renders the button into an image and reads one pixel near the left edge at half height,
    // where the background shows and not the caption. grab() works without showing the window.
    const auto backgroundOf = [remove] { return remove->grab().toImage().pixelColor(3, remove->height() / 2); };
    const QColor disabled = backgroundOf();
    // Switched on by hand: only the two looks are compared here, so no silences have to be found
    // first.
    remove->setEnabled(true);
    const QColor enabled = backgroundOf();
    QVERIFY2(enabled.red() > enabled.green() + 60, qPrintable(enabled.name())); // the red of the Part
    QVERIFY2(disabled != enabled, qPrintable(disabled.name()));
}

void TestAudioToolsWidget::autoSubtitleAsksForTheTarget_data() {
    QTest::addColumn<int>("video");
    QTest::addColumn<int>("audio");
    QTest::addColumn<int>("asked");
    QTest::newRow("audio only") << -1 << audioId << audioId;
    QTest::newRow("video only") << videoId << -1 << videoId;
    // With both targets present the audio clip wins, as it is the one being heard.
    QTest::newRow("both: the audio clip") << videoId << audioId << audioId;
    QTest::newRow("none") << -1 << -1 << -1;
}

void TestAudioToolsWidget::autoSubtitleAsksForTheTarget() {
    QFETCH(int, video);
    QFETCH(int, audio);
    QFETCH(int, asked);
    Project project({});
    Panel panel(project, video, audio);
    QSignalSpy requests(&panel, &AudioToolsWidget::autoSubtitleRequested);
    // Calls the slot directly, because the button is disabled without a target and its click would
    // not reach the slot. With neither clip, the slot itself must send nothing.
    QVERIFY(QMetaObject::invokeMethod(&panel, "onAutoSubtitle"));
    if (asked == -1) {
        QCOMPARE(requests.count(), 0);
        return;
    }
    QCOMPARE(requests.count(), 1);
    QCOMPARE(requests.first().first().toInt(), asked);
}

void TestAudioToolsWidget::targetListShowsTheClipsEffectsAndTheLibrary() {
    const QString effects = ContentFolders::userBase() + "/effects";
    writeText(effects + "/Soft_Glow.frag", "void main(){}\n");
    writeText(effects + "/glitch.glsl", "void main(){}\n");
    writeText(effects + "/neon_lines/manifest.json", "{}");
    // A folder without a manifest is no package and must not appear in the library rows.
    QDir().mkpath(effects + "/no_package");
    Project project({});
    ClipEffect blur;
    blur.type = EffectType::Blur;
    ClipEffect disabledPixelate;
    disabledPixelate.type = EffectType::Pixelate;
    // Gives no row, yet it keeps its place: the shader after it is still fx_2. Counting only
    // enabled effects would make a target point at the wrong one.
    disabledPixelate.enabled = false;
    ClipEffect shader;
    shader.type = EffectType::CustomShader;
    // The label is the file name up to its first dot with blanks for underscores: "glitch wave".
    // Parameters are listed in name order, amount before speed, although speed is inserted first.
    shader.shaderPath = "/fx/glitch_wave.v2.frag";
    shader.customParams.insert("speed", AnimatableProperty(1.0));
    shader.customParams.insert("amount", AnimatableProperty(0.5));
    ClipEffect native;
    native.type = EffectType::NativeVideoPlugin;
    native.nativePath = "/plugins/colour_boost.so";
    native.customParams.insert("Gain", AnimatableProperty(1.0));
    // A shader without a path has no name to show, so its label falls back to its position counted
    // from one: "Effect 5" for index 4.
    ClipEffect unnamed;
    unnamed.type = EffectType::CustomShader;
    unnamed.customParams.insert("mix", AnimatableProperty(1.0));
    ClipEffect pixelate;
    pixelate.type = EffectType::Pixelate;
    ClipEffect chroma; // gives no row
    project.video().effects = {blur, disabledPixelate, shader, native, unnamed, pixelate, chroma};

    Panel panel(project, videoId, -1);
    // Library targets hold absolute paths. Files come before packages and are sorted without
    // regard to case, which puts glitch ahead of Soft Glow.
    const QString shaders = QDir(effects).absolutePath();
    QCOMPARE(AudioToolsWidgetTestSeam(panel).targetRows(),
             (QStringList{"--- Base Transforms --- = ",
                          "Scale (Bounce) = scale",
                          "Opacity (Flash) = opacity",
                          "Rotation (Shake) = rotation",
                          "Position Y (Jump) = pos_y",
                          "--- Currently Applied Effects --- = ",
                          "Effect 1 (Blur Radius) = fx_0_radius",
                          "glitch wave: amount = fx_2_cp_amount",
                          "glitch wave: speed = fx_2_cp_speed",
                          "colour boost: Gain = fx_3_cp_Gain",
                          "Effect 5: mix = fx_4_cp_mix",
                          "Effect 6 (Pixel Size) = fx_5_pixelSize",
                          "--- Add New Effect From Library --- = ",
                          "Add: Blur = add_blur",
                          "Add: Pixelate = add_pixelate",
                          "Add: glitch = add_shader:" + shaders + "/glitch.glsl",
                          "Add: Soft Glow = add_shader:" + shaders + "/Soft_Glow.frag",
                          "Add: neon lines = add_shader:" + shaders + "/neon_lines/manifest.json"}));
}

void TestAudioToolsWidget::targetListWithoutEffectsOrClip_data() {
    QTest::addColumn<bool>("clipKnown");
    QTest::addColumn<bool>("disabledEffect");
    // The header follows the presence of effects, not of rows: one disabled blur shows the header
    // with nothing below it.
    QTest::addColumn<bool>("appliedHeader");
    QTest::newRow("no effects") << true << false << false;
    QTest::newRow("all effects disabled") << true << true << true;
    QTest::newRow("id not in the model") << false << false << false;
}

void TestAudioToolsWidget::targetListWithoutEffectsOrClip() {
    QFETCH(bool, clipKnown);
    QFETCH(bool, disabledEffect);
    Project project({});
    if (disabledEffect) {
        ClipEffect blur;
        blur.type = EffectType::Blur;
        blur.enabled = false;
        project.video().effects = {blur};
    }
    // No clip has the id 99. The list is filled all the same, with the base transforms and the
    // library.
    Panel panel(project, clipKnown ? videoId : 99, -1);
    const QStringList rows = AudioToolsWidgetTestSeam(panel).targetRows();
    QStringList expected{"--- Base Transforms --- = ", "Scale (Bounce) = scale",    "Opacity (Flash) = opacity",
                         "Rotation (Shake) = rotation", "Position Y (Jump) = pos_y"};
    QFETCH(bool, appliedHeader);
    if (appliedHeader)
        expected << "--- Currently Applied Effects --- = ";
    expected << "--- Add New Effect From Library --- = "
             << "Add: Blur = add_blur"
             << "Add: Pixelate = add_pixelate";
    QCOMPARE(rows, expected);
}

// A refilled list starts on its first real target, not on the header above
// it, so that the enabled button animates what the list shows.
void TestAudioToolsWidget::refilledListStartsOnItsFirstTarget() {
    Project project({12.0});
    AudioToolsWidget panel;
    panel.setModel(&project.model, &project.stack);
    AudioToolsWidgetTestSeam seam(panel);
    // A stale value from an earlier use. The refill has to replace it with the 1.15 that belongs
    // to scale, or the button would animate with a peak that does not fit.
    seam.peak()->setValue(3.0);
    panel.setTargetClips(videoId, audioId);
    QCOMPARE(seam.targets()->currentData().toString(), QString("scale"));
    QCOMPARE(seam.peak()->value(), 1.15);
    QVERIFY(seam.apply()->isEnabled());
    seam.apply()->click();
    QCOMPARE(project.stack.count(), 1);
    QVERIFY(project.video().scaleX.isAnimated());
}

// An apply refills the list (the main window answers its selectionChanged
// with new targets); a second click must animate what the user chose, with
// the peak the user set.
void TestAudioToolsWidget::applyKeepsTheChosenTargetAndPeak() {
    Project project({2.0, 6.0});
    Panel panel(project, videoId, audioId);
    // Plays the part of the main window. The apply sends this signal, so the list is refilled
    // while the click is still being handled.
    connect(&panel, &AudioToolsWidget::selectionChanged, &panel, [&] { panel.setTargetClips(videoId, audioId); });
    AudioToolsWidgetTestSeam seam(panel);
    QVERIFY(seam.chooseTarget("rotation"));
    seam.peak()->setValue(30.0);
    seam.apply()->click();
    QCOMPARE(project.stack.count(), 1);
    QCOMPARE(seam.targets()->currentData().toString(), QString("rotation"));
    QCOMPARE(seam.peak()->value(), 30.0);
    QVERIFY(seam.apply()->isEnabled());
    // Clicked again without touching the list. If the refill had fallen back to the first row,
    // scale would now be animated.
    seam.apply()->click();
    QCOMPARE(project.stack.count(), 2);
    QVERIFY(!project.video().scaleX.isAnimated());
    // 30 and not 60: the second apply again rests at the value at the clip's start, which the
    // first apply left at 0.
    QCOMPARE(project.video().rotation.keys.value(2.0), 30.0);

    // An added effect's row stays chosen too, and a target the list no longer
    // offers gives way to the first one.
    QVERIFY(seam.chooseTarget("add_blur"));
    seam.apply()->click();
    QCOMPARE(seam.targets()->currentData().toString(), QString("add_blur"));
    QVERIFY(seam.chooseTarget("fx_0_radius"));
    // The chosen fx_0_radius loses its effect, so the next refill cannot find it and has to start
    // on scale.
    project.video().effects.clear();
    panel.setTargetClips(videoId, audioId);
    QCOMPARE(seam.targets()->currentData().toString(), QString("scale"));
}

void TestAudioToolsWidget::choosingATargetPresetsThePeak_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<double>("peak");
    QTest::addColumn<double>("step");
    QTest::addColumn<bool>("applies");
    QTest::newRow("scale") << "scale" << 1.15 << 0.05 << true;
    // Opacity presets a peak of 0, a flash to nothing, and position y a negative one, a jump
    // upwards.
    QTest::newRow("opacity") << "opacity" << 0.0 << 0.1 << true;
    QTest::newRow("rotation") << "rotation" << 15.0 << 1.0 << true;
    QTest::newRow("position y") << "pos_y" << -50.0 << 10.0 << true;
    QTest::newRow("add blur") << "add_blur" << 1.0 << 0.05 << true;
    QTest::newRow("add pixelate") << "add_pixelate" << 50.0 << 1.0 << true;
    QTest::newRow("effect parameter") << "fx_0_radius" << 1.0 << 0.1 << true;
    // A header is no target: the values are the general ones, as for an effect parameter, and
    // Apply is switched off.
    QTest::newRow("header") << "" << 1.0 << 0.1 << false;
}

void TestAudioToolsWidget::choosingATargetPresetsThePeak() {
    QFETCH(QString, target);
    Project project({});
    ClipEffect blur;
    blur.type = EffectType::Blur;
    project.video().effects = {blur};
    Panel panel(project, videoId, -1);
    AudioToolsWidgetTestSeam seam(panel);
    // The preset is written when the row changes, so the test has to start on a different row. The
    // 7.0 set next is no target's preset and shows whether it was replaced.
    QVERIFY(seam.chooseTarget(target == "pos_y" ? "scale" : "pos_y")); // some other preset first
    seam.peak()->setValue(7.0);
    if (target.isEmpty())
        seam.targets()->setCurrentIndex(0);
    else
        QVERIFY(seam.chooseTarget(target));
    QTEST(seam.peak()->value(), "peak");
    QTEST(seam.peak()->singleStep(), "step");
    QTEST(seam.apply()->isEnabled(), "applies");
}

void TestAudioToolsWidget::wheelLeavesTheVisualizerButTurnsTheTargets() {
    Project project({});
    Panel panel(project, videoId, -1);
    AudioToolsWidgetTestSeam seam(panel);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const auto turnWheel = [](QWidget* widget) {
        const QPointF centre = QPointF(widget->rect().center());
        // An angle delta of -120 is one notch of an ordinary wheel, turned towards the user.
        QWheelEvent wheel(centre, widget->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(widget, &wheel);
        return wheel.isAccepted();
    };
    // Without a second row the index could not move in any case, and the check below would prove
    // nothing.
    QVERIFY(seam.visualizers()->count() > 1);
    QCOMPARE(seam.visualizers()->currentIndex(), 0);
    // The event must stay unaccepted, so that scrolling over the panel goes on. A changed row
    // would also put an effect on the clip, which is why the stack is checked too.
    QVERIFY(!turnWheel(seam.visualizers()));
    QCOMPARE(seam.visualizers()->currentIndex(), 0);
    QCOMPARE(project.stack.count(), 0);

    const int before = seam.targets()->currentIndex();
    turnWheel(seam.targets());
    QVERIFY(seam.targets()->currentIndex() != before);
}

void TestAudioToolsWidget::retranslationRetitlesGroupsShownInGeorgian() {
    Project project({});
    Panel panel(project, videoId, -1);
    // The groups are kept by the titles they have now. The pointers stay good after renaming,
    // while a later search by title would fail.
    QMap<QString, QGroupBox*> groups;
    for (QGroupBox* group : panel.findChildren<QGroupBox*>())
        groups.insert(group->title(), group);
    QCOMPARE(groups.size(), 5);
    groups.value("🏃 Action Beat Sync")->setTitle("🏃 მოქმედების სინქრონიზაცია რიტმთან");
    groups.value("✨ Auto-Animate: Sync to Beats")->setTitle("✨ ავტო-ანიმაცია: რიტმზე");
    // No known translation of the title, so the retranslation must leave it as it is.
    groups.value("🎹 VST3 Audio Plugins")->setTitle("something else entirely");
    // Row 3 is rotation, after the header, scale and opacity.
    AudioToolsWidgetTestSeam(panel).targets()->setCurrentIndex(3);
    panel.retranslateUI();
    QCOMPARE(groups.value("🏃 Action Beat Sync")->title(), QString("🏃 Action Beat Sync"));
    QCOMPARE(groups.value("✨ Auto-Animate: Sync to Beats")->title(), QString("✨ Auto-Animate: Sync to Beats"));
    QCOMPARE(groups.value("🎹 VST3 Audio Plugins")->title(), QString("something else entirely"));
    // The target list is rebuilt in the new language, on the chosen target still.
    QCOMPARE(AudioToolsWidgetTestSeam(panel).targets()->currentData().toString(), QString("rotation"));
}

// --- beat keyframes ----------------------------------------------------

void TestAudioToolsWidget::beatKeys_data() {
    QTest::addColumn<QList<double>>("beats"); // media = timeline seconds
    QTest::addColumn<double>("attack");
    QTest::addColumn<double>("decay");
    QTest::addColumn<KeyList>("keys");
    // The clip runs from 10 s to 14 s.
    QTest::newRow("one beat") << QList<double>{12.0} << 0.05 << 0.2
                              << KeyList{{0, 1}, {1.95, 1}, {2, 1.15}, {2.2, 1}, {4, 1}};
    // With an attack of 0 the rest key and the peak would share the time 2.0, where only one value
    // can stand. The peak has to win.
    QTest::newRow("no attack: the rest key would sit on the peak")
        << QList<double>{12.0} << 0.0 << 0.2 << KeyList{{0, 1}, {2, 1.15}, {2.2, 1}, {4, 1}};
    QTest::newRow("no decay") << QList<double>{12.0} << 0.05 << 0.0
                              << KeyList{{0, 1}, {1.95, 1}, {2, 1.15}, {4, 1}};
    // The second beat's attack would begin at 2.05 - 0.05 = 2.0, on the first beat's peak. It is
    // dropped so that the peak is not overwritten; both decay keys, 2.2 and 2.25, stay.
    QTest::newRow("an attack on the previous peak is left out")
        << QList<double>{12.0, 12.05} << 0.05 << 0.2
        << KeyList{{0, 1}, {1.95, 1}, {2, 1.15}, {2.05, 1.15}, {2.2, 1}, {2.25, 1}, {4, 1}};
    // The decay would end at 3.9 + 0.2 = 4.1, past the 4 s clip, so the rest key sits at 4.
    QTest::newRow("a decay past the end stops at the end")
        << QList<double>{13.9} << 0.05 << 0.2 << KeyList{{0, 1}, {3.85, 1}, {3.9, 1.15}, {4, 1}};
    // The beat is 0.005 s early and is moved to 0, where it replaces the rest key. The decay
    // counts from the moved beat and ends at 0.2, not at 0.195.
    QTest::newRow("a beat just before the start peaks at 0")
        << QList<double>{9.995} << 0.05 << 0.2 << KeyList{{0, 1.15}, {0.2, 1}, {4, 1}};
    QTest::newRow("beats outside the clip are not used")
        << QList<double>{5.0, 12.0, 14.5} << 0.05 << 0.2
        << KeyList{{0, 1}, {1.95, 1}, {2, 1.15}, {2.2, 1}, {4, 1}};
}

void TestAudioToolsWidget::beatKeys() {
    QFETCH(QList<double>, beats);
    QFETCH(double, attack);
    QFETCH(double, decay);
    QFETCH(KeyList, keys);
    Project project(beats);
    project.video().start = 10.0;
    project.video().duration = 4.0;
    Panel panel(project, videoId, audioId);
    // Created after the panel, so signals sent while the targets are set are not counted.
    QSignalSpy selection(&panel, &AudioToolsWidget::selectionChanged);
    QSignalSpy edits(&panel, &AudioToolsWidget::editCompleted);
    apply(panel, "scale", attack, decay);
    QCOMPARE(project.stack.count(), 1);
    QCOMPARE(project.stack.text(0), QString("Auto-Animate to Beats"));
    QCOMPARE(selection.count(), 1);
    QCOMPARE(edits.count(), 1);
    QVERIFY(project.video().scaleX.keyframed && project.video().scaleY.keyframed);
    COMPARE_KEYS(keysOf(project.video().scaleX), keys);
    COMPARE_KEYS(keysOf(project.video().scaleY), keys);
    // The animation lives in the keys; the unanimated value stays as it was.
    QCOMPARE(project.video().scaleX.base, 1.0);

    project.stack.undo();
    // Undo has to take back the flag as well as the keys, or the property would still count as
    // keyframed with nothing to play.
    QVERIFY(!project.video().scaleX.keyframed && project.video().scaleX.keys.isEmpty());
}

// The base transforms rest at the value the clip has at its start: a small
// picture-in-picture stays small between the beats.
void TestAudioToolsWidget::baseTransformsPulseAroundTheirOwnValue_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<double>("value"); // the clip's value before
    QTest::addColumn<double>("peak");
    QTest::addColumn<double>("rest");
    QTest::addColumn<double>("onBeat");
    // For scale and opacity the peak is a factor: 0.5 * 1.15 = 0.575, and opacity 0.8 * 0.5 = 0.4.
    QTest::newRow("scale 0.5") << "scale" << 0.5 << 1.15 << 0.5 << 0.575;
    QTest::newRow("opacity 0.8 flashes to 0") << "opacity" << 0.8 << 0.0 << 0.8 << 0.0;
    QTest::newRow("opacity 0.8 at half") << "opacity" << 0.8 << 0.5 << 0.8 << 0.4;
    // For rotation and position the peak is added: 10 + 15 = 25 and 300 - 50 = 250. A factor would
    // do nothing for a clip at the centre, where the value is 0.
    QTest::newRow("rotation 10") << "rotation" << 10.0 << 15.0 << 10.0 << 25.0;
    QTest::newRow("position y 300") << "pos_y" << 300.0 << -50.0 << 300.0 << 250.0;
    QTest::newRow("position y at the centre") << "pos_y" << 0.0 << -50.0 << 0.0 << -50.0;
}

void TestAudioToolsWidget::baseTransformsPulseAroundTheirOwnValue() {
    QFETCH(QString, target);
    QFETCH(double, value);
    QFETCH(double, peak);
    QFETCH(double, rest);
    QFETCH(double, onBeat);
    Project project({2.0});
    Clip& clip = project.video();
    AnimatableProperty* property = target == "scale"     ? &clip.scaleX
                                   : target == "opacity" ? &clip.opacity
                                   : target == "rotation" ? &clip.rotation
                                                          : &clip.posY;
    property->base = value;
    if (target == "scale")
        clip.scaleY.base = value;
    Panel panel(project, videoId, audioId);
    AudioToolsWidgetTestSeam seam(panel);
    QVERIFY(seam.chooseTarget(target));
    // Set after the choice, which brings its own preset. apply() then chooses the same row again,
    // and that changes no index and keeps this value.
    seam.peak()->setValue(peak);
    apply(panel, target);
    QCOMPARE(project.stack.count(), 1);
    // Fetched again after the edit instead of using the reference taken before it.
    const Clip& after = project.video();
    const AnimatableProperty& animated = target == "scale"     ? after.scaleX
                                         : target == "opacity" ? after.opacity
                                         : target == "rotation" ? after.rotation
                                                                : after.posY;
    // The clip runs from 0 to 20 s, so the timeline beat at 2.0 keeps its number and the last rest
    // key stands at 20.
    COMPARE_KEYS(keysOf(animated), (KeyList{{0, rest}, {1.95, rest}, {2, onBeat}, {2.2, rest}, {20, rest}}));
    if (target == "scale")
        COMPARE_KEYS(keysOf(after.scaleY), keysOf(after.scaleX));
}

void TestAudioToolsWidget::everyNthBeatCountsAcrossAudioClips() {
    // Clip A plays media 0-2 s at 0-2 s, clip B media 0-2 s at 2.25-4.25 s;
    // clip C is a copy of A at the same place: its beats count but add no time.
    Project project({1.0, 1.5});
    project.audio().duration = 2.0;
    Clip second = audioClip(3, 2.25, 0.0, 2.0);
    Clip copy = audioClip(4, 0.0, 0.0, 2.0);
    copy.track = 1;
    project.model.clips << second << copy;
    // The new clips were appended without regard to order, so the list is sorted before the panel
    // and the beat count use it.
    project.model.sortClips();
    // Timeline beats: 1.0, 1.0, 1.5, 1.5, 3.25, 3.75: every second one is 1.0, 1.5, 3.25.
    Panel panel(project, videoId, audioId);
    // Every second beat of the list above means positions 0, 2 and 4. The doubled beats take up
    // places in the count, although two beats at one time can give only one peak.
    apply(panel, "rotation", 0.05, 0.1, 2);
    QList<double> peaks;
    const AnimatableProperty& rotation = project.video().rotation;
    for (auto it = rotation.keys.cbegin(); it != rotation.keys.cend(); ++it) {
        // 15 is rotation's preset added to a base of 0, so this value picks out the peaks; the
        // rest keys are 0.
        if (it.value() == 15.0)
            peaks << it.key();
    }
    QCOMPARE(peaks, (QList<double>{1.0, 1.5, 3.25}));

    // The keys of the first run are taken back before the copy is removed, so the second result
    // shows the new count only.
    project.stack.undo();
    project.model.clips.removeIf([](const Clip& c) { return c.id == 4; });
    // Without the copy: 1.0, 1.5, 3.25, 3.75, every second: 1.0, 3.25.
    apply(panel, "rotation", 0.05, 0.1, 2);
    peaks.clear();
    for (auto it = project.video().rotation.keys.cbegin(); it != project.video().rotation.keys.cend(); ++it) {
        if (it.value() == 15.0)
            peaks << it.key();
    }
    QCOMPARE(peaks, (QList<double>{1.0, 3.25}));
}

// A media beat lands on the timeline where it is heard: through the clip's
// start, in-point and speed, backwards for a reversed clip.
void TestAudioToolsWidget::mediaBeatsMapThroughTheClipTiming_data() {
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("sourceIn");
    QTest::addColumn<double>("beat");
    QTest::addColumn<QList<double>>("timeline");
    // start 5, duration 3
    QTest::newRow("double speed") << 2.0 << 8.0 << 10.0 << QList<double>{6.0};
    // It would land at 5 + 2 / 0.5 = 9, after the clip's end at 8.
    QTest::newRow("half speed: after the used source") << 0.5 << 8.0 << 10.0 << QList<double>{};
    QTest::newRow("at the in-point") << 1.0 << 8.0 << 8.0 << QList<double>{5.0};
    // The clip's range includes its start but not its end: 5 + 3 = 8 is already outside, while the
    // in-point in the row above counts.
    QTest::newRow("at the out-point: not heard") << 1.0 << 8.0 << 11.0 << QList<double>{};
    // The negative speed turns the direction: 5 + (7 - 8) / -2 = 5.5. A beat after the in-point
    // would land before the clip's start.
    QTest::newRow("reversed: heard half a second in") << -2.0 << 8.0 << 7.0 << QList<double>{5.5};
    QTest::newRow("reversed: after its in-point is never heard") << -2.0 << 8.0 << 10.0 << QList<double>{};
    QTest::newRow("reversed: the earliest source is heard last") << -2.0 << 8.0 << 2.5 << QList<double>{7.75};
    // Dividing by 0.00005 would throw the beat far off the timeline. Taken as speed 1, it lands at
    // 5 + 1 = 6.0.
    QTest::newRow("tiny speed counts as 1") << 0.00005 << 8.0 << 9.0 << QList<double>{6.0};
}

void TestAudioToolsWidget::mediaBeatsMapThroughTheClipTiming() {
    QFETCH(double, speed);
    QFETCH(double, sourceIn);
    QFETCH(double, beat);
    QFETCH(QList<double>, timeline);
    Project project({beat});
    project.audio() = audioClip(audioId, 5.0, sourceIn, 3.0, speed);
    QList<double> mapped;
    for (double t : BeatAnimation::timelineBeats(project.model))
        mapped << t;
    QCOMPARE(mapped.size(), timeline.size());
    // A relative comparison is good enough because no expected time is 0. The sizes were compared
    // before, so the index is valid in both lists.
    for (int i = 0; i < mapped.size(); ++i)
        QVERIFY2(qFuzzyCompare(mapped[i], timeline[i]), qPrintable(QString::number(mapped[i])));

    // The panel keys the video clip at the same place.
    Panel panel(project, videoId, audioId);
    apply(panel, "scale", 0.05, 0.2);
    // A beat that is not heard makes no edit at all, not even an empty step. The video clip covers
    // 0 to 20 s from time 0, so timeline and key times agree.
    QCOMPARE(project.stack.count(), timeline.isEmpty() ? 0 : 1);
    if (!timeline.isEmpty())
        QCOMPARE(project.video().scaleX.getValue(timeline.first()), 1.15);
}

void TestAudioToolsWidget::effectParameterTargets_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("effect");    // -1: nothing is animated
    QTest::addColumn<QString>("value"); // "radius", "pixelSize" or a custom parameter
    QTest::addColumn<double>("rest");
    // Effect values rest at fixed numbers, 0 for a radius and 1 for a pixel size, not at the
    // clip's own value: this blur has a base of 4.0 and still rests at 0.
    QTest::newRow("blur radius") << "fx_0_radius" << 0 << "radius" << 0.0;
    QTest::newRow("pixel size") << "fx_1_pixelSize" << 1 << "pixelSize" << 1.0;
    // The property name decides what is animated, not the effect's type: a pixelate effect takes
    // keys on its radius too.
    QTest::newRow("radius of any type") << "fx_1_radius" << 1 << "radius" << 0.0;
    QTest::newRow("shader parameter") << "fx_2_cp_amount" << 2 << "amount" << 0.0;
    // Only the first parts are split off; everything after cp_ is the parameter's name, with its
    // underscores.
    QTest::newRow("parameter name with underscores") << "fx_2_cp_wave_speed" << 2 << "wave_speed" << 0.0;
    // QString::toInt gives 0 for text that is no number, so the first effect is animated.
    QTest::newRow("index not a number reads as 0") << "fx_x_radius" << 0 << "radius" << 0.0;
    QTest::newRow("index past the effects") << "fx_3_radius" << -1 << "" << 0.0;
    QTest::newRow("negative index") << "fx_-1_radius" << -1 << "" << 0.0;
    QTest::newRow("missing parameter") << "fx_2_cp_nothing" << -1 << "" << 0.0;
    QTest::newRow("unknown property") << "fx_0_colour" << -1 << "" << 0.0;
    QTest::newRow("too short") << "fx_0" << -1 << "" << 0.0;
    QTest::newRow("unknown target") << "zoom" << -1 << "" << 0.0;
}

void TestAudioToolsWidget::effectParameterTargets() {
    QFETCH(QString, target);
    QFETCH(int, effect);
    QFETCH(QString, value);
    QFETCH(double, rest);
    Project project({2.0});
    ClipEffect blur;
    blur.type = EffectType::Blur;
    blur.blurRadius.base = 4.0;
    ClipEffect pixelate;
    pixelate.type = EffectType::Pixelate;
    ClipEffect shader;
    shader.type = EffectType::CustomShader;
    shader.shaderPath = "/fx/wave.frag";
    shader.customParams.insert("amount", AnimatableProperty(0.7));
    shader.customParams.insert("wave_speed", AnimatableProperty(2.0));
    project.video().effects = {blur, pixelate, shader};
    const Clip before = project.video();

    // Goes past the panel, because its list never offers most of these targets and chooseTarget
    // would fail on them.
    BeatAnimation::Settings settings;
    settings.target = target;
    settings.peak = 9.0;
    settings.attack = 0.05;
    settings.decay = 0.2;
    // A null command means that there is nothing to animate. Callers have to check for it before
    // pushing.
    std::unique_ptr<QUndoCommand> edit = BeatAnimation::makeCommand(project.model, settings);
    if (effect < 0) {
        QVERIFY(!edit);
        return;
    }
    QVERIFY(edit);
    // The stack takes ownership with release(), and push() applies the command at once.
    project.stack.push(edit.release());
    const ClipEffect& animated = project.video().effects[effect];
    const AnimatableProperty& property = value == "radius"      ? animated.blurRadius
                                         : value == "pixelSize" ? animated.pixelSize
                                                                : animated.customParams[value];
    COMPARE_KEYS(keysOf(property), (KeyList{{0, rest}, {1.95, rest}, {2, 9}, {2.2, rest}, {20, rest}}));
    // A custom parameter's base is set to 0 by the edit, while radius and pixel size keep theirs:
    // the blur's 4.0 is still there under its keys.
    if (value == "amount" || value == "wave_speed")
        QCOMPARE(property.base, 0.0);
    else
        QCOMPARE(property.base, (value == "radius" ? before.effects[effect].blurRadius.base
                                                   : before.effects[effect].pixelSize.base));
    project.stack.undo();
    QVERIFY(project.video() == before);
}

void TestAudioToolsWidget::addedEffectOnEverySelectedClipIsOneStep() {
    Project project({2.0, 6.0});
    // Shortened so that each of the two selected clips has one beat: clip 1 covers 0 to 5 s with
    // the beat at 2, clip 5 covers 5 to 10 s with the beat at 6.
    project.video().duration = 5.0;
    ClipEffect existing;
    existing.type = EffectType::Pixelate;
    project.video().effects = {existing};
    Clip second = videoClip(5, 5.0, 5.0);
    second.track = 1;
    Clip unselected = videoClip(6, 0.0, 10.0);
    unselected.track = 2;
    // Both beats fall on this clip as well, so only the missing selection can keep the effect
    // away.
    unselected.selected = false;
    project.model.clips << second << unselected;
    project.model.sortClips();

    Panel panel(project, videoId, audioId);
    AudioToolsWidgetTestSeam seam(panel);
    QVERIFY(seam.chooseTarget("add_blur"));
    seam.peak()->setValue(12.0);
    apply(panel, "add_blur");
    QCOMPARE(project.stack.count(), 1);
    for (int id : {videoId, 5}) {
        const Clip& clip = *project.model.findClip(id);
        // New effects go to the end of the list, behind the pixelate that the first clip already
        // has.
        const ClipEffect& blur = clip.effects.last();
        QCOMPARE(blur.type, int(EffectType::Blur));
        QVERIFY(blur.enabled && blur.blurRadius.keyframed);
        QCOMPARE(blur.blurRadius.base, 0.0);
        // Key times count from each clip's own start: the beat at 6 is 6 - 5 = 1.0 in clip 5.
        QCOMPARE(blur.blurRadius.getValue(id == videoId ? 2.0 : 1.0), 12.0);
    }
    QCOMPARE(project.model.findClip(videoId)->effects.size(), 2);
    QCOMPARE(project.model.findClip(5)->effects.size(), 1);
    QVERIFY(project.model.findClip(6)->effects.isEmpty());

    // One undo takes the effect from both clips and leaves the pixelate that was there before.
    project.stack.undo();
    QCOMPARE(project.model.findClip(videoId)->effects.size(), 1);
    QVERIFY(project.model.findClip(5)->effects.isEmpty());

    // Pixelate rests at 1 with a new effect that starts there.
    project.stack.redo();
    QVERIFY(seam.chooseTarget("add_pixelate"));
    apply(panel, "add_pixelate");
    // Clip 5 now has blur and pixelate. The beat is at 1.0 and the decay is over long before 3.0,
    // where the size is back at 1.
    const ClipEffect& pixelate = project.model.findClip(5)->effects.last();
    QCOMPARE(pixelate.type, int(EffectType::Pixelate));
    QCOMPARE(pixelate.pixelSize.base, 1.0);
    QCOMPARE(pixelate.pixelSize.getValue(1.0), 50.0);
    QCOMPARE(pixelate.pixelSize.getValue(3.0), 1.0);
}

void TestAudioToolsWidget::addedShaderStartsAtItsMinimums_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("animated"); // empty: nothing is added
    QTest::addColumn<Bases>("bases");
    // Parameters start at their minimum, the first number, not at the default: strength at 0.2.
    // The first one in the file is animated, although speed comes first by name. The line for
    // "short" has too few numbers and gives no parameter.
    QTest::newRow("shader lines") << "ripple.frag"
                                  << QByteArray("// @param float strength 0.2 1 0.5\n"
                                                "  // @param float speed 1 4 2\n"
                                                "// @param float short 1\n"
                                                "void main(){}\n")
                                  << "strength" << QMap<QString, double>{{"strength", 0.2}, {"speed", 1.0}};
    // The order in the manifest decides here too, so glow is animated. A parameter without a
    // minimum starts at 0.
    QTest::newRow("manifest") << "pack/manifest.json"
                              << QByteArray(R"({"parameters": [{"name": "glow", "min": 0.5, "default": 2},)"
                                            R"( {"name": "size", "min": 3}, {"name": "zero"}]})")
                              << "glow" << QMap<QString, double>{{"glow", 0.5}, {"size", 3.0}, {"zero", 0.0}};
    // With no parameter there is nothing to put keys on, so the effect is not added either. A
    // manifest that cannot be parsed ends the same way.
    QTest::newRow("manifest without parameters")
        << "empty/manifest.json" << QByteArray(R"({"parameters": []})") << "" << QMap<QString, double>{};
    QTest::newRow("unreadable manifest") << "broken/manifest.json" << QByteArray("{not json") << ""
                                         << QMap<QString, double>{};
}

void TestAudioToolsWidget::addedShaderStartsAtItsMinimums() {
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, animated);
    QFETCH(Bases, bases);
    const QString path = ContentFolders::userBase() + "/effects/" + file;
    // Written before the panel is built, because the library rows are read when the list is
    // filled.
    writeText(path, content);
    Project project({2.0});
    Panel panel(project, videoId, audioId);
    AudioToolsWidgetTestSeam seam(panel);
    const QString target = "add_shader:" + QFileInfo(path).absoluteFilePath();
    QVERIFY(seam.chooseTarget(target));
    seam.peak()->setValue(0.9);
    seam.apply()->click();
    if (animated.isEmpty()) {
        QCOMPARE(project.stack.count(), 0);
        QVERIFY(project.video().effects.isEmpty());
        return;
    }
    QCOMPARE(project.stack.count(), 1);
    QCOMPARE(project.video().effects.size(), 1);
    const ClipEffect& shader = project.video().effects.first();
    QCOMPARE(shader.type, int(EffectType::CustomShader));
    QCOMPARE(shader.shaderPath, QFileInfo(path).absoluteFilePath());
    // Comparing all the names makes an extra parameter fail as well, such as one read from the
    // incomplete line.
    QCOMPARE(shader.customParams.keys(), bases.keys());
    for (auto it = bases.cbegin(); it != bases.cend(); ++it) {
        QVERIFY2(std::abs(shader.customParams[it.key()].base - it.value()) < 1e-6, qPrintable(it.key()));
        QCOMPARE(shader.customParams[it.key()].keyframed, it.key() == animated);
    }
    QCOMPARE(shader.customParams[animated].getValue(2.0), 0.9);
    // Between beats the keys rest at 0, not at the minimum of 0.2 that the base holds.
    QCOMPARE(shader.customParams[animated].getValue(5.0), 0.0);
}

void TestAudioToolsWidget::nothingToAnimateMakesNoEdit_data() {
    QTest::addColumn<QString>("why");
    QTest::newRow("analysis not ready") << "not analysed";
    QTest::newRow("media missing") << "no media";
    QTest::newRow("no selected video clip") << "unselected";
    // The clip is moved to start at 3.0 s, a full second after the only beat, too far for that
    // beat to be moved to the clip's start.
    QTest::newRow("no beat on the clip") << "elsewhere";
    QTest::newRow("no undo stack") << "no stack";
}

void TestAudioToolsWidget::nothingToAnimateMakesNoEdit() {
    QFETCH(QString, why);
    Project project({2.0});
    if (why == "not analysed")
        project.model.media[musicMedia].analysisReady = false;
    if (why == "no media")
        project.model.media.remove(musicMedia);
    if (why == "unselected")
        project.video().selected = false;
    if (why == "elsewhere")
        project.video().start = 3.0;
    const Clip before = project.video();
    AudioToolsWidget panel;
    // Without a stack an edit could not be undone, so none may be made. The stack's count would
    // stay at 0 in any case; the comparison of the whole clip at the end is what tests this row.
    panel.setModel(&project.model, why == "no stack" ? nullptr : &project.stack);
    panel.setTargetClips(videoId, audioId);
    QSignalSpy edits(&panel, &AudioToolsWidget::editCompleted);
    // Apply is expected to be enabled in all these rows: the button depends on the target, and it
    // is the click that must come to nothing.
    apply(panel, "scale");
    QCOMPARE(project.stack.count(), 0);
    QCOMPARE(edits.count(), 0);
    QVERIFY(project.video() == before);
}

// --- visualizers ---------------------------------------------------------

void TestAudioToolsWidget::visualizerListIsTheProgramsFolder() {
    AudioToolsWidget panel;
    NoScrollComboAudio* list = AudioToolsWidgetTestSeam(panel).visualizers();
    // Row 0 is "None" with an empty path, which stands for no visualizer.
    QCOMPARE(list->itemText(0), QString("None"));
    QCOMPARE(list->itemData(0).toString(), QString());
    const int pulse = list->findText(pulseVisualizer);
    const int bars = list->findText(barsVisualizer);
    const int rings = list->findText("tst audiotools rings");
    QVERIFY(pulse > 0 && bars > 0 && rings > 0);
    // Files first, by name, then packages (named with blanks for "_").
    QVERIFY(bars < pulse && pulse < rings);
    // The stored value is the absolute path. It ends up in the effect's shaderPath, so the two
    // have to be written alike.
    QCOMPARE(list->itemData(pulse).toString(), QFileInfo(pulsePath()).absoluteFilePath());
    QCOMPARE(list->itemData(rings).toString(), QFileInfo(ringsPath()).absoluteFilePath());
}

void TestAudioToolsWidget::visualizerIsAppendedReplacedAndRemoved() {
    Project project({});
    ClipEffect blur;
    blur.type = EffectType::Blur;
    project.video().effects = {blur};
    Panel panel(project, videoId, -1);
    AudioToolsWidgetTestSeam seam(panel);
    QSignalSpy edits(&panel, &AudioToolsWidget::editCompleted);

    QVERIFY(seam.chooseVisualizer(pulseVisualizer));
    QCOMPARE(project.stack.count(), 1);
    QCOMPARE(project.stack.text(0), QString("Change Audio Visualizer"));
    QCOMPARE(edits.count(), 1);
    QCOMPARE(project.video().effects.size(), 2);
    ClipEffect visualizer = project.video().effects[1];
    QCOMPARE(visualizer.type, int(EffectType::CustomShader));
    QCOMPARE(visualizer.shaderPath, QFileInfo(pulsePath()).absoluteFilePath());
    QCOMPARE(visualizer.customParams.keys(), (QList<QString>{"hue", "intensity"}));
    // A visualizer starts at the defaults from its file, 0.75 and 0.25, unlike a shader added from
    // the effects library, which starts at its minimums.
    QCOMPARE(visualizer.customParams["intensity"].base, 0.75);
    QCOMPARE(visualizer.customParams["hue"].base, 0.25);

    // Another one takes its place, enabled again, with only its own parameters.
    Clip& clip = project.video();
    // Another blur behind the visualizer puts it in the middle, so the replacement has to keep
    // position 1 and not go to the end. These changes are made straight in the model and are not
    // on the stack.
    clip.effects.append(blur);
    clip.effects[1].enabled = false;
    clip.effects[1].customParams["intensity"].keyframed = true;
    clip.effects[1].customParams["intensity"].keys.insert(1.0, 2.0);
    // Copied with the disabled flag and the key, for the comparison after the undo. The reference
    // is not used past this point, as the next edit may replace the clip.
    const ClipEffect edited = clip.effects[1];
    QVERIFY(seam.chooseVisualizer("tst audiotools rings"));
    QCOMPARE(project.stack.count(), 2);
    QCOMPARE(project.video().effects.size(), 3);
    visualizer = project.video().effects[1];
    QVERIFY(visualizer.enabled);
    QCOMPARE(visualizer.shaderPath, QFileInfo(ringsPath()).absoluteFilePath());
    QCOMPARE(visualizer.customParams.keys(), (QList<QString>{"rings"}));
    QCOMPARE(visualizer.customParams["rings"].base, 3.0);
    QCOMPARE(project.video().effects[2].type, int(EffectType::Blur));

    QVERIFY(seam.chooseVisualizer("None"));
    QCOMPARE(project.stack.count(), 3);
    // Only the visualizer goes; the two blurs around it close up in their old order.
    QCOMPARE(project.video().effects.size(), 2);
    QCOMPARE(project.video().effects[0].type, int(EffectType::Blur));
    QCOMPARE(project.video().effects[1].type, int(EffectType::Blur));

    project.stack.undo();
    QCOMPARE(project.video().effects[1].shaderPath, QFileInfo(ringsPath()).absoluteFilePath());
    project.stack.undo();
    // Replacing discarded the key and the disabled flag, and undo has to bring both back.
    QVERIFY(project.video().effects[1] == edited);
    // Three choices, three signals: the two undos have sent none.
    QCOMPARE(edits.count(), 3);
}

// Any custom shader in a folder named "visualizers" is the clip's
// visualizer; a shader from the effects library elsewhere is never touched.
void TestAudioToolsWidget::visualizerRecognisedByItsFolderOnly() {
    Project project({});
    ClipEffect library;
    library.type = EffectType::CustomShader;
    library.shaderPath = "/home/user/effects/glow.frag";
    ClipEffect unlisted;
    unlisted.type = EffectType::CustomShader;
    // Not one of the files the panel lists, but its folder has the right name, so it counts as the
    // clip's visualizer and is replaced instead of joined by a second one.
    unlisted.shaderPath = "/opt/old/visualizers/waves.frag";
    project.video().effects = {library, unlisted};
    Panel panel(project, videoId, -1);
    AudioToolsWidgetTestSeam seam(panel);
    QCOMPARE(seam.visualizers()->currentIndex(), 0); // not in the list: "None" shows

    QVERIFY(seam.chooseVisualizer(barsVisualizer));
    QCOMPARE(project.video().effects.size(), 2);
    // The whole effect is compared: the library shader keeps both its place and its content.
    QCOMPARE(project.video().effects[0], library);
    QCOMPARE(project.video().effects[1].shaderPath, QFileInfo(barsPath()).absoluteFilePath());
    QCOMPARE(project.video().effects[1].customParams["bars"].base, 16.0);

    QVERIFY(seam.chooseVisualizer("None"));
    QCOMPARE(project.video().effects, (QList<ClipEffect>{library}));
    // After the removal there is nothing to replace, so the visualizer is appended behind the
    // library shader.
    QVERIFY(seam.chooseVisualizer(barsVisualizer));
    QCOMPARE(project.video().effects.size(), 2);
}

void TestAudioToolsWidget::visualizerNoneWithoutOneIsAnEmptyStep() {
    Project project({});
    Panel panel(project, videoId, -1);
    AudioToolsWidgetTestSeam seam(panel);
    const Clip before = project.video();
    // Choosing "None" again needs a change of row: go through another one without an edit.
    {
        // The blocker lasts to the end of the braces and keeps this change of row from becoming an
        // edit. The next choice then reaches the panel as usual.
        const QSignalBlocker blocker(seam.visualizers());
        seam.visualizers()->setCurrentIndex(1);
    }
    QVERIFY(seam.chooseVisualizer("None"));
    // A step is recorded although the clip stays as it was, so one undo here changes nothing that
    // can be seen.
    QCOMPARE(project.stack.count(), 1);
    QVERIFY(project.video() == before);
}

void TestAudioToolsWidget::selectingAnotherClipShowsItsVisualizerWithoutAnEdit() {
    Project project({});
    Clip other = videoClip(7, 0.0, 5.0);
    other.track = 1;
    project.model.clips << other;
    Panel panel(project, videoId, -1);
    AudioToolsWidgetTestSeam seam(panel);
    QVERIFY(seam.chooseVisualizer(pulseVisualizer));
    QCOMPARE(project.stack.count(), 1);
    const QList<ClipEffect> withVisualizer = project.video().effects;

    // The panel moves the combo box itself to show the other clip's state. That must not count as
    // a choice, or selecting a clip would strip or copy a visualizer.
    panel.setTargetClips(7, -1);
    QCOMPARE(seam.visualizers()->currentIndex(), 0);
    panel.setTargetClips(videoId, -1);
    QCOMPARE(seam.visualizers()->currentText(), pulseVisualizer);
    panel.setTargetClips(-1, -1);
    QCOMPARE(seam.visualizers()->currentIndex(), 0);
    QCOMPARE(project.stack.count(), 1);
    QCOMPARE(project.video().effects, withVisualizer);
    QVERIFY(project.model.findClip(7)->effects.isEmpty());
}

// --- VST3 effects --------------------------------------------------------

void TestAudioToolsWidget::vst3EffectIsAppendedAndItsFolderRemembered() {
    const QString home = QDir::homePath();
    // Exists before the dialog opens, since with no remembered folder the dialog is expected to
    // start here.
    QDir().mkpath(home + "/.vst3");
    const QString plugin = home + "/plugins/Delay.vst3";
    // Plain text is enough: the panel stores the path, and the host loader below is replaced, so
    // nothing has to load.
    writeText(plugin, "not a real module");
    Project project({});
    ClipEffect reverb;
    reverb.type = EffectType::Vst3Plugin;
    reverb.vst3Path = "/plugins/Reverb.vst3";
    // Stays in the list but switched off. It still counts for the index, so the new plug-in is
    // number 2.
    ClipEffect disabled = reverb;
    disabled.enabled = false;
    project.audio().effects = {reverb, disabled};
    Panel panel(project, -1, audioId);
    QSignalSpy edits(&panel, &AudioToolsWidget::editCompleted);
    QSignalSpy loaded(&panel, &AudioToolsWidget::vstPluginLoaded);
    // Records the order of the two signals. The edit has to be complete before vstPluginLoaded
    // names the effect's index, so a receiver finds the effect in the model.
    QStringList order;
    connect(&panel, &AudioToolsWidget::editCompleted, [&] { order << "edit"; });
    connect(&panel, &AudioToolsWidget::vstPluginLoaded, [&] { order << "loaded"; });

    DialogAnswer first([&](Vst3PluginDialog* dialog) {
        chooseByName(dialog, plugin);
    });
    AudioToolsWidgetTestSeam(panel).button("loadVst")->click();
    QVERIFY(first.answered());
    QCOMPARE(first.startFolder, home + "/.vst3");
    QCOMPARE(first.title, QString("Select VST3 Plugin"));
    QCOMPARE(first.filters, QStringList{"VST3 Plugins (*.vst3)"});
    QCOMPARE(project.stack.count(), 1);
    QCOMPARE(project.stack.text(0), QString("Change Audio Visualizer"));
    QCOMPARE(project.audio().effects.size(), 3);
    const ClipEffect& added = project.audio().effects[2];
    QCOMPARE(added.type, int(EffectType::Vst3Plugin));
    QVERIFY(added.enabled && added.vst3State.isEmpty());
    QCOMPARE(added.vst3Path, plugin);
    QCOMPARE(loaded.count(), 1);
    // The arguments are the clip's id and the index of the new effect in that clip's list.
    QCOMPARE(loaded.first(), (QList<QVariant>{audioId, 2}));
    QCOMPARE(edits.count(), 1);
    QCOMPARE(order, (QStringList{"edit", "loaded"}));
    QCOMPARE(QSettings("Velmora", "Velmora").value("Paths/LastVst3Dir").toString(), home + "/plugins");

    // The playback chain now holds the new plug-in after the enabled one.
    std::vector<std::string> hosted;
    // Notes the paths in the order they are asked for and returns no host, so the chain's choice
    // of plug-ins can be read without loading a module. The disabled reverb must not be asked for.
    AudioPluginChain::setHostLoader([&](const std::string& path, const QByteArray&) {
        hosted.push_back(path);
        return std::unique_ptr<VSTHost>();
    });
    const std::vector<AudioRenderClip> mix = AudioClipMix::mixingList(project.model);
    QCOMPARE(mix.size(), std::size_t(1));
    const AudioPluginChain chain(mix.front());
    // The loader is shared by the whole program, and this one writes to a local list, so it is
    // taken out again.
    AudioPluginChain::setHostLoader(nullptr);
    QCOMPARE(hosted, (std::vector<std::string>{"/plugins/Reverb.vst3", plugin.toStdString()}));

    // The same plug-in again is a second effect; the dialog opens where the last one was.
    DialogAnswer second([&](Vst3PluginDialog* dialog) {
        chooseByName(dialog, plugin);
    });
    AudioToolsWidgetTestSeam(panel).button("loadVst")->click();
    QVERIFY(second.answered());
    // The folder of the last chosen plug-in now takes the place of the default.
    QCOMPARE(second.startFolder, home + "/plugins");
    QCOMPARE(project.audio().effects.size(), 4);
    QCOMPARE(loaded.last(), (QList<QVariant>{audioId, 3}));

    // Loading twice made two steps, so two undos lead back to the effects from the start.
    project.stack.undo();
    project.stack.undo();
    QCOMPARE(project.audio().effects, (QList<ClipEffect>{reverb, disabled}));
}

// Plug-ins are installed as bundles on Linux: a folder "<name>.vst3" is
// chosen when it is opened, by double-click or by its name.
void TestAudioToolsWidget::vst3BundleIsChosenNotEntered_data() {
    QTest::addColumn<bool>("byName");
    QTest::newRow("opened by double-click") << false;
    QTest::newRow("opened by its name") << true;
}

void TestAudioToolsWidget::vst3BundleIsChosenNotEntered() {
    QFETCH(bool, byName);
    const QString folder = QDir::homePath() + "/.vst3";
    const QString bundle = folder + "/Chorus.vst3";
    // A bundle is a folder, which a file dialog would normally open. Here it must close the dialog
    // with the folder itself as the result.
    QDir().mkpath(bundle + "/Contents/x86_64-linux");
    writeText(bundle + "/Contents/x86_64-linux/Chorus.so", "module");
    Project project({});
    Panel panel(project, -1, audioId);
    DialogAnswer answer([&](Vst3PluginDialog* dialog) {
        if (byName) {
            chooseByName(dialog, bundle);
        } else {
            // What a double-click on the folder in the list does.
            auto* view = dialog->findChild<QListView*>("listView");
            auto* files = qobject_cast<QFileSystemModel*>(view->model());
            QVERIFY(view && files);
            // Sends the signal that the view gives on activation, with the model index of the
            // bundle's folder.
            emit view->activated(files->index(bundle));
        }
    });
    AudioToolsWidgetTestSeam(panel).button("loadVst")->click();
    QVERIFY(answer.answered());
    QCOMPARE(project.audio().effects.size(), 1);
    QCOMPARE(project.audio().effects[0].vst3Path, bundle);
    // The folder around the bundle is remembered, not the bundle, so the next dialog shows the
    // plug-ins side by side.
    QCOMPARE(QSettings("Velmora", "Velmora").value("Paths/LastVst3Dir").toString(), folder);
    // The plug-in folder itself is no bundle.
    QVERIFY(!Vst3PluginDialog::isBundle(folder));
    // The suffix alone is not enough: ".vst3" has no name before it and must stay a folder that
    // can be entered.
    QVERIFY(Vst3PluginDialog::isBundle(bundle));
}

void TestAudioToolsWidget::vst3CancelChangesNothing() {
    // A value that no default would produce, so any write during the cancelled dialog would show
    // up at the end.
    QSettings("Velmora", "Velmora").setValue("Paths/LastVst3Dir", "/somewhere");
    Project project({});
    Panel panel(project, -1, audioId);
    QSignalSpy loaded(&panel, &AudioToolsWidget::vstPluginLoaded);
    DialogAnswer answer([](Vst3PluginDialog* dialog) { dialog->reject(); });
    AudioToolsWidgetTestSeam(panel).button("loadVst")->click();
    // Makes sure that the dialog did open and was rejected; without it, a button that does nothing
    // would pass all the checks below.
    QVERIFY(answer.answered());
    QCOMPARE(project.stack.count(), 0);
    QVERIFY(project.audio().effects.isEmpty());
    QCOMPARE(loaded.count(), 0);
    QCOMPARE(QSettings("Velmora", "Velmora").value("Paths/LastVst3Dir").toString(), QString("/somewhere"));
}

// The generated main() creates the application object that widgets, dialogs and the program's
// folder path depend on.
QTEST_MAIN(TestAudioToolsWidget)
#include "tst_audiotoolswidget.moc"
