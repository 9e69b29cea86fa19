/*
 * Builds a panel of audio-driven editing tools and turns their controls into undoable edits of the
 * timeline. setModel and setTargetClips supply the model, the undo stack and the clip ids; without
 * them the editing slots return early. Such a slot reads its fields, builds a command, pushes it
 * on the undo stack and then emits signals to the rest of the editor. The found silences are kept
 * together with a copy of the analysed clip and dropped once its timing changes. The cycle marks
 * are kept in source seconds, not timeline seconds.
 */
#include "panels/AudioToolsWidget.h"

#include "analysis/AudioVisualizer.h"
#include "analysis/BeatAnimation.h"
#include "analysis/VelocityBeatSync.h"
#include "model/ChangeClipStateCommand_Audio.h"
#include "model/ContentFolders.h"
#include "model/StripSilenceCommand.h"
#include "model/TimeMapping.h"
#include "model/TimelineModel.h"
#include "model/VelocitySyncCommand.h"
#include "panels/NoScrollComboAudio.h"
#include "panels/Vst3PluginDialog.h"
#include "widgets/EditorSettings.h"
#include "widgets/ScrubbingSpinBox.h"
#include "widgets/Translator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include <cmath>

namespace {

const char* const accentButtonStyle =
    "QPushButton { background-color: #2a82da; color: white; font-weight: bold; }";
// Disabled until an analysis has found silences, and it must look so.
const char* const removeButtonStyle =
    "QPushButton { background-color: #cc4444; color: white; font-weight: bold; }"
    " QPushButton:disabled { background-color: #4a3333; color: #8a7a7a; }";
const char* const plainButtonStyle = "QPushButton { background-color: #333; border: 1px solid #555; }";
const char* const numberFieldStyle =
    "QDoubleSpinBox { background-color: #333333; color: white; border: 1px solid #555555; border-radius: 3px;"
    " padding-left: 24px; padding-right: 24px; min-height: 24px; max-height: 24px; }"
    " QDoubleSpinBox:focus { border: 1px solid #2a82da; }";
// Set on the panel itself, so it reaches the groups, combo boxes and lists inside. A child's own
// style sheet wins over it, as with the silence list.
const char* const panelStyle =
    "QGroupBox { border: 1px solid #444; border-radius: 4px; margin-top: 10px; }"
    " QGroupBox::title { subcontrol-origin: margin; left: 10px; font-weight: bold; color: #2a82da; }"
    " QComboBox, QListWidget { background-color: #333; color: white; border: 1px solid #555;"
    " border-radius: 3px; padding: 4px; }";

// A group title is recognised by a part of its English or of its Georgian
// text, so that it can be retitled whichever language it shows now.
struct GroupTitle {
    // Searched for anywhere in the shown title, so the icon and the other words do not matter. The
    // first rule that matches wins.
    const char* englishKey;
    const char* georgianKey; // null: no Georgian key
    // Full English title, handed to the translator. Keep it equal to the text given to makeGroup.
    const char* title;
};
const GroupTitle groupTitles[] = {
    {"Auto-Animate", "ავტო-ანიმაცია", "✨ Auto-Animate: Sync to Beats"},
    {"Audio Visualizer", "აუდიო ვიზუალიზატორი", "🎵 Audio Visualizer"},
    {"Auto-Silence", "ავტო-სიჩუმე", "✂️ Auto-Silence Remover (Jump Cuts)"},
    {"Action Beat Sync", "რიტმთან", "🏃 Action Beat Sync"},
    {"VST3", nullptr, "🎹 VST3 Audio Plugins"},
};

// The peak and its step each target starts with.
struct PeakPreset {
    // Compared with the data of the target rows, so it must equal an id that fillBeatTargets
    // stores.
    const char* target;
    double peak;
    double step;
};
const PeakPreset peakPresets[] = {
    {"scale", 1.15, 0.05},  {"opacity", 0.0, 0.1},    {"rotation", 15.0, 1.0},
    {"pos_y", -50.0, 10.0}, {"add_blur", 1.0, 0.05}, {"add_pixelate", 50.0, 1.0},
};
// For targets with no row above, such as the parameters of applied effects and the add_shader:
// entries.
constexpr PeakPreset otherTargetPreset{"", 1.0, 0.1};

// Ties a list row to its place in silences. Message rows do not carry it, which tells them from
// real results.
constexpr int silenceIndexRole = Qt::UserRole;

// Timeline seconds times this factor give source seconds; dividing goes back. The sign is lost
// here, so callers turn reversed clips away first.
double speedFactor(const Clip& clip) {
    return std::abs(TimeMapping::effectiveRate(clip));
}

// The timing the found silences depend on.
bool sameTiming(const Clip& a, const Clip& b) {
    // Exact comparison of the doubles is enough, because one side is a copy of the clip: untouched
    // values match and the smallest move counts as a change. Fields left out, such as the effects,
    // may change without costing the user the analysis.
    return a.id == b.id && a.mediaId == b.mediaId && a.start == b.start && a.sourceIn == b.sourceIn &&
           a.duration == b.duration && a.speed == b.speed;
}

QString twoDecimals(double value) {
    return QString::number(value, 'f', 2);
}

QString translated(const char* english) {
    return Translator::tr(english);
}

QPushButton* makeButton(const char* text, const char* style, QWidget* parent) {
    auto* button = new QPushButton(translated(text), parent);
    // A click leaves the keyboard focus with the widget that had it.
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QString::fromLatin1(style));
    return button;
}

QGroupBox* makeGroup(const char* title, QWidget* parent) {
    return new QGroupBox(translated(title), parent);
}

// Beside the program file, so the result does not depend on the working directory.
QString visualizersFolder() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/visualizers");
}

QString withBlanks(QString name) {
    return name.replace(QLatin1Char('_'), QLatin1Char(' '));
}

// The name an applied shader or native plug-in shows in the target list.
QString appliedEffectName(const ClipEffect& effect, int position) {
    // The shader path wins if both are set.
    const QString& path = !effect.shaderPath.isEmpty() ? effect.shaderPath : effect.nativePath;
    // With no file to name it, the effect at index 1 shows as "Effect 2", since the caller counts
    // positions from 1.
    if (path.isEmpty())
        return QStringLiteral("Effect %1").arg(position);
    return ContentFolders::nameOfFile(path);
}

} // namespace

AudioToolsWidget::AudioToolsWidget(QWidget* parent) : QWidget(parent) {
    setStyleSheet(QString::fromLatin1(panelStyle));
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignTop);

    infoLabel = new QLabel(translated("Select an Audio clip to apply VSTs, or a Video clip for visualizers."), this);
    infoLabel->setWordWrap(true);
    infoLabel->setStyleSheet(QStringLiteral("color: #888; font-style: italic; padding: 5px;"));
    layout->addWidget(infoLabel);

    buildBeatGroup(layout);
    buildVisualizerGroup(layout);
    buildSilenceGroup(layout);
    buildBeatSyncGroup(layout);
    buildPluginGroup(layout);

    autoSubtitleButton = makeButton("📝 Auto-Subtitle with AI (Whisper)", accentButtonStyle, this);
    // Replaces the whole style makeButton has set, so the shared colours are repeated here.
    autoSubtitleButton->setStyleSheet(
        QStringLiteral("QPushButton { background-color: #2a82da; color: white; font-weight: bold; padding: 8px;"
                       " margin-top: 15px; border: 1px solid #1c63a6; }"));
    layout->addWidget(autoSubtitleButton);

    // Comes after the build methods, which create the controls it connects.
    connectControls();
}

AudioToolsWidget::~AudioToolsWidget() = default;

ScrubbingSpinBox* AudioToolsWidget::makeNumberField(double minimum, double maximum, double step, double value) {
    auto* field = new ScrubbingSpinBox(this);
    // The range has to come before the value: setValue clamps to the range in force, and Qt starts
    // with 0 to 99.99.
    field->setRange(minimum, maximum);
    field->setSingleStep(step);
    field->setValue(value);
    field->setDecimals(2);
    field->setStyleSheet(QString::fromLatin1(numberFieldStyle));
    return field;
}

void AudioToolsWidget::buildBeatGroup(QVBoxLayout* layout) {
    QGroupBox* group = makeGroup("✨ Auto-Animate: Sync to Beats", this);
    auto* form = new QFormLayout(group);
    beatTargetCombo = new QComboBox(this);
    beatEverySpin = makeNumberField(1, 32, 1, 1);
    // Whole beats only, as onApplyBeatAnim cuts the value to an int.
    beatEverySpin->setDecimals(0);
    // One field serves all targets, so its range has to hold small factors and large offsets. The
    // start value and step are those of the scale preset.
    peakSpin = makeNumberField(-10000, 10000, 0.05, 1.15);
    attackSpin = makeNumberField(0, 1, 0.01, 0.05);
    decaySpin = makeNumberField(0, 2, 0.05, 0.2);
    applyBeatButton = makeButton("Apply Beat Keyframes", accentButtonStyle, this);
    form->addRow(translated("Target Property:"), beatTargetCombo);
    form->addRow(translated("Trigger Every X Beats:"), beatEverySpin);
    form->addRow(translated("Peak Value:"), peakSpin);
    form->addRow(translated("Attack (sec):"), attackSpin);
    form->addRow(translated("Decay Time (sec):"), decaySpin);
    form->addRow(QString(), applyBeatButton);
    layout->addWidget(group);
}

void AudioToolsWidget::buildVisualizerGroup(QVBoxLayout* layout) {
    QGroupBox* group = makeGroup("🎵 Audio Visualizer", this);
    auto* form = new QFormLayout(group);
    visualizerCombo = new NoScrollComboAudio(this);
    // Runs before connectControls, so the first row becoming current does not reach
    // onVisualizerChanged and cause an edit.
    fillVisualizerList();
    auto* hint = new QLabel(translated("Parameters can be tweaked in the Effect Controls tab."), this);
    hint->setStyleSheet(QStringLiteral("color: #777; font-size: 11px; font-style: italic;"));
    form->addRow(translated("Style:"), visualizerCombo);
    form->addRow(QString(), hint);
    layout->addWidget(group);
}

void AudioToolsWidget::buildSilenceGroup(QVBoxLayout* layout) {
    silenceGroup = makeGroup("✂️ Auto-Silence Remover (Jump Cuts)", this);
    auto* box = new QVBoxLayout(silenceGroup);
    auto* form = new QFormLayout;
    // A percentage that onAnalyzeSilence passes on unscaled: 2% arrives in the settings as 2.0.
    thresholdSpin = makeNumberField(0, 50, 1, 2);
    thresholdSpin->setSuffix(QStringLiteral("%"));
    minDurationSpin = makeNumberField(0.1, 10, 0.1, 0.5);
    minDurationSpin->setSuffix(QStringLiteral("s"));
    paddingSpin = makeNumberField(0, 2, 0.05, 0.15);
    paddingSpin->setSuffix(QStringLiteral("s"));
    form->addRow(translated("Volume Threshold:"), thresholdSpin);
    form->addRow(translated("Min Duration:"), minDurationSpin);
    form->addRow(translated("Padding (Margin):"), paddingSpin);
    box->addLayout(form);

    analyzeButton = makeButton("Analyze Selected Clip", plainButtonStyle, this);
    box->addWidget(analyzeButton);
    silenceList = new QListWidget(this);
    silenceList->setFixedHeight(120);
    silenceList->setStyleSheet(QStringLiteral("QListWidget { background-color: #222; border: 1px solid #444; }"));
    box->addWidget(silenceList);
    rippleCheck = new QCheckBox(translated("Ripple (Collapse Gaps)"), this);
    rippleCheck->setChecked(true);
    rippleCheck->setStyleSheet(QStringLiteral("color: #aaa;"));
    box->addWidget(rippleCheck);
    removeSilencesButton = makeButton("Remove Selected Silences", removeButtonStyle, this);
    // Only an analysis with results turns this on; clearSilences turns it off again.
    removeSilencesButton->setEnabled(false);
    box->addWidget(removeSilencesButton);
    layout->addWidget(silenceGroup);
}

void AudioToolsWidget::buildBeatSyncGroup(QVBoxLayout* layout) {
    QGroupBox* group = makeGroup("🏃 Action Beat Sync", this);
    auto* box = new QVBoxLayout(group);
    auto* instructions = new QLabel(translated("1. Move playhead to action start, click Set IN.\n"
                                               "2. Move to action end, click Set OUT.\n"
                                               "3. Apply to map action pace to audio beats."),
                                    this);
    instructions->setWordWrap(true);
    instructions->setStyleSheet(QStringLiteral("color: #aaa; font-size: 11px;"));
    box->addWidget(instructions);
    cycleLabel = new QLabel(translated("Cycle: Not Set"), this);
    cycleLabel->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    box->addWidget(cycleLabel);

    auto* marks = new QHBoxLayout;
    setInButton = makeButton("Set IN", plainButtonStyle, this);
    setOutButton = makeButton("Set OUT", plainButtonStyle, this);
    marks->addWidget(setInButton);
    marks->addWidget(setOutButton);
    box->addLayout(marks);

    auto* gap = new QHBoxLayout;
    gap->addWidget(new QLabel(translated("Min Beat Gap (sec):"), this));
    minBeatGapSpin = makeNumberField(0.1, 2, 0.05, 0.35);
    gap->addWidget(minBeatGapSpin);
    box->addLayout(gap);

    syncButton = makeButton("Slice & Sync to Beats", accentButtonStyle, this);
    // Qt takes a single & in a button text as the mark of a shortcut key and hides it, so the text
    // must be treated before it is set. retranslateUI has to do the same.
    syncButton->setText(Translator::shownLiterally(syncButton->text()));
    box->addWidget(syncButton);
    layout->addWidget(group);
}

void AudioToolsWidget::buildPluginGroup(QVBoxLayout* layout) {
    QGroupBox* group = makeGroup("🎹 VST3 Audio Plugins", this);
    auto* box = new QVBoxLayout(group);
    loadVstButton = makeButton("Load VST3 Plugin...", accentButtonStyle, this);
    box->addWidget(loadVstButton);
    layout->addWidget(group);
}

void AudioToolsWidget::connectControls() {
    // A combo box sends currentIndexChanged for changes made by code too. Refills of this list
    // therefore block its signals, and selectVisualizerOfTarget raises a flag for the other one.
    connect(beatTargetCombo, &QComboBox::currentIndexChanged, this, &AudioToolsWidget::onBeatTargetChanged);
    connect(applyBeatButton, &QPushButton::clicked, this, &AudioToolsWidget::onApplyBeatAnim);
    connect(visualizerCombo, &QComboBox::currentIndexChanged, this, &AudioToolsWidget::onVisualizerChanged);
    connect(analyzeButton, &QPushButton::clicked, this, &AudioToolsWidget::onAnalyzeSilence);
    connect(removeSilencesButton, &QPushButton::clicked, this, &AudioToolsWidget::onStripSilence);
    connect(setInButton, &QPushButton::clicked, this, &AudioToolsWidget::onSetCycleIn);
    connect(setOutButton, &QPushButton::clicked, this, &AudioToolsWidget::onSetCycleOut);
    connect(syncButton, &QPushButton::clicked, this, &AudioToolsWidget::onApplyVelocitySync);
    connect(loadVstButton, &QPushButton::clicked, this, &AudioToolsWidget::onAddVstPlugin);
    connect(autoSubtitleButton, &QPushButton::clicked, this, &AudioToolsWidget::onAutoSubtitle);
}

// Scanned once: visualizers added while the program runs appear after a restart.
void AudioToolsWidget::fillVisualizerList() {
    const QDir folder(visualizersFolder());
    // Creates the folder if it is absent and leaves an existing one as it is.
    QDir().mkpath(folder.path());
    // "None" has to stay row 0: visualizerPaths starts behind it, retranslateUI renames that row,
    // and selectVisualizerOfTarget falls back to it.
    visualizerCombo->addItem(translated("None"), QString());
    for (const QString& file : ContentFolders::shaderFilesIn(folder))
        visualizerCombo->addItem(QFileInfo(file).baseName(), folder.absoluteFilePath(file));
    // A package is listed by its folder name but stored as the path of its manifest, so its data
    // is a file path like that of a single shader.
    for (const QString& package : ContentFolders::shaderPackagesIn(folder))
        visualizerCombo->addItem(withBlanks(package),
                                 folder.absoluteFilePath(package + QStringLiteral("/manifest.json")));
}

QStringList AudioToolsWidget::visualizerPaths() const {
    QStringList paths;
    // Skips "None", which has no path: with three visualizers the loop reads rows 1 to 3.
    for (int row = 1; row < visualizerCombo->count(); ++row)
        paths << visualizerCombo->itemData(row).toString();
    return paths;
}

// Either pointer may be null; the slots test them before an edit. The stack sends indexChanged on
// push, undo and redo alike, so all three lead to a check of the analysis.
void AudioToolsWidget::setModel(TimelineModel* m, QUndoStack* stack) {
    model = m;
    undoStack = stack;
    // Any edit may have moved or trimmed the analysed clip.
    if (undoStack)
        connect(undoStack, &QUndoStack::indexChanged, this, &AudioToolsWidget::dropAnalysisOfChangedClip);
}

// In timeline seconds. The two cycle slots read the last value given here when their button is
// pressed.
void AudioToolsWidget::updatePlayheadTime(double time) {
    playheadTime = time;
}

// An id of -1 means no clip of that kind and switches off the controls that need one. Calls with
// unchanged ids are normal: retranslateUI makes one to rebuild the target list.
void AudioToolsWidget::setTargetClips(int newVideoClipId, int newAudioClipId) {
    videoClipId = newVideoClipId;
    audioClipId = newAudioClipId;
    const bool hasVideo = videoClipId != -1;
    const bool hasAudio = audioClipId != -1;
    // Stays right if the old target is kept, because a kept target is never a heading. Otherwise
    // selectFirstBeatTarget leads to a new setting by way of onBeatTargetChanged.
    applyBeatButton->setEnabled(hasVideo);
    syncButton->setEnabled(hasVideo);

    // The refill follows every edit (an apply among them): the user's target
    // and peak stay while the list still offers that target.
    const QString keptTarget = beatTargetCombo->currentData().toString();
    {
        // Clearing the list and adding its first row both change the current index. Without the
        // block, onBeatTargetChanged would write a preset over the user's peak.
        const QSignalBlocker blocker(beatTargetCombo);
        beatTargetCombo->clear();
        // addAppliedEffectTargets uses the model without a test, so the test is made here.
        if (hasVideo && model)
            fillBeatTargets();
    }
    // Headings have empty data, so searching for an empty target could find a heading; it counts
    // as not found instead.
    const int keptRow = keptTarget.isEmpty() ? -1 : beatTargetCombo->findData(keptTarget);
    if (keptRow >= 0) {
        // Blocked for the same reason as the refill: the preset must not replace the kept peak.
        const QSignalBlocker blocker(beatTargetCombo);
        beatTargetCombo->setCurrentIndex(keptRow);
    } else {
        selectFirstBeatTarget();
    }

    setInButton->setEnabled(hasVideo);
    setOutButton->setEnabled(hasVideo);
    visualizerCombo->setEnabled(hasVideo);
    analyzeButton->setEnabled(hasVideo || hasAudio);
    loadVstButton->setEnabled(hasAudio);
    autoSubtitleButton->setEnabled(hasVideo || hasAudio);

    selectVisualizerOfTarget();
    // A new selection need not touch the undo stack, so the analysis is checked here as well.
    dropAnalysisOfChangedClip();
}

// Rows with empty data are headings, for which onBeatTargetChanged disables the apply button. The
// data of the other rows is the id handed to BeatAnimation; it stays the same in every language
// while the shown text may change.
void AudioToolsWidget::fillBeatTargets() {
    beatTargetCombo->addItem(translated("--- Base Transforms ---"), QString());
    beatTargetCombo->addItem(translated("Scale (Bounce)"), QStringLiteral("scale"));
    beatTargetCombo->addItem(translated("Opacity (Flash)"), QStringLiteral("opacity"));
    beatTargetCombo->addItem(translated("Rotation (Shake)"), QStringLiteral("rotation"));
    beatTargetCombo->addItem(translated("Position Y (Jump)"), QStringLiteral("pos_y"));
    addAppliedEffectTargets(videoClipId);
    beatTargetCombo->addItem(translated("--- Add New Effect From Library ---"), QString());
    beatTargetCombo->addItem(translated("Add: Blur"), QStringLiteral("add_blur"));
    beatTargetCombo->addItem(translated("Add: Pixelate"), QStringLiteral("add_pixelate"));
    addLibraryShaderTargets();
}

void AudioToolsWidget::addAppliedEffectTargets(int clipId) {
    const Clip* clip = model->findClip(clipId);
    // Returns before the heading is added, so a clip without effects gets no such section.
    if (!clip || clip->effects.isEmpty())
        return;
    beatTargetCombo->addItem(translated("--- Currently Applied Effects ---"), QString());
    for (int i = 0; i < clip->effects.size(); ++i) {
        const ClipEffect& effect = clip->effects[i];
        if (!effect.enabled)
            continue;
        const int position = i + 1;
        // Ids count from 0 and shown names from 1, and a disabled effect still uses up its number.
        // A blur in third place gives fx_2_radius and "Effect 3" even if the second effect is off.
        const QString prefix = QStringLiteral("fx_%1_").arg(i);
        if (effect.type == EffectType::Blur) {
            beatTargetCombo->addItem(QStringLiteral("Effect %1 (Blur Radius)").arg(position), prefix + QLatin1String("radius"));
        } else if (effect.type == EffectType::Pixelate) {
            beatTargetCombo->addItem(QStringLiteral("Effect %1 (Pixel Size)").arg(position), prefix + QLatin1String("pixelSize"));
        } else if (effect.type == EffectType::CustomShader || effect.type == EffectType::NativeVideoPlugin) {
            const QString name = appliedEffectName(effect, position);
            // One row for each parameter: a parameter named speed of the first effect gets the id
            // fx_0_cp_speed.
            for (auto it = effect.customParams.cbegin(); it != effect.customParams.cend(); ++it)
                beatTargetCombo->addItem(name + QStringLiteral(": ") + it.key(), prefix + QLatin1String("cp_") + it.key());
        }
    }
}

// Scanned on every call, so shaders added to the folders appear at once.
void AudioToolsWidget::addLibraryShaderTargets() {
    for (const QString& base : ContentFolders::searchBases()) {
        const QDir folder(QDir(base).filePath(QStringLiteral("effects")));
        // A search base need not have an effects folder. Unlike the visualizers folder, it is not
        // created.
        if (!folder.exists())
            continue;
        // The id joins the add_shader: prefix and the absolute path, so one string tells both what
        // to do and which file to use.
        for (const QString& file : ContentFolders::shaderFilesIn(folder))
            beatTargetCombo->addItem(QStringLiteral("Add: ") + ContentFolders::nameOfFile(file),
                                     QStringLiteral("add_shader:") + folder.absoluteFilePath(file));
        for (const QString& package : ContentFolders::shaderPackagesIn(folder))
            beatTargetCombo->addItem(QStringLiteral("Add: ") + withBlanks(package),
                                     QStringLiteral("add_shader:") +
                                         folder.absoluteFilePath(package + QStringLiteral("/manifest.json")));
    }
}

// The first row that animates something is current, with its peak preset,
// so that an enabled "Apply Beat Keyframes" does what the list shows.
void AudioToolsWidget::selectFirstBeatTarget() {
    // An empty list falls through the loop, leaving the peak and its step as they were.
    for (int row = 0; row < beatTargetCombo->count(); ++row) {
        // Passes over headings. The filled list starts with one, so the search settles on row 1,
        // the scale.
        if (beatTargetCombo->itemData(row).toString().isEmpty())
            continue;
        {
            const QSignalBlocker blocker(beatTargetCombo);
            beatTargetCombo->setCurrentIndex(row);
        }
        // Called directly, because the signal is blocked and Qt would send none anyway if the row
        // were already current. Either way the preset and the button are set.
        onBeatTargetChanged(row);
        return;
    }
}

// Follows the target without an edit: the choice only shows what the clip has.
void AudioToolsWidget::selectVisualizerOfTarget() {
    // While this is set, onVisualizerChanged returns at once. Otherwise merely selecting another
    // clip would push an undo command.
    refilling = true;
    // Shown if the clip is missing or has no shader from the list.
    visualizerCombo->setCurrentIndex(0);
    if (const Clip* clip = model && videoClipId != -1 ? model->findClip(videoClipId) : nullptr) {
        for (const ClipEffect& effect : clip->effects) {
            if (effect.type != EffectType::CustomShader)
                continue;
            const int row = visualizerCombo->findData(effect.shaderPath);
            // Row 0 is "None" and -1 means not found. A custom shader that is not in this list is
            // passed over and the search goes on; the first listed one wins.
            if (row > 0) {
                visualizerCombo->setCurrentIndex(row);
                break;
            }
        }
    }
    refilling = false;
}

void AudioToolsWidget::onBeatTargetChanged(int idx) {
    // A combo box reports -1 when it has no current row.
    if (idx < 0)
        return;
    const QString target = beatTargetCombo->itemData(idx).toString();
    applyBeatButton->setEnabled(!target.isEmpty());
    PeakPreset preset = otherTargetPreset;
    // The ids in the table differ, so at most one matches: rotation gets 15.0 with step 1.0, while
    // a library shader keeps 1.0 with step 0.1.
    for (const PeakPreset& candidate : peakPresets) {
        if (target == QLatin1String(candidate.target))
            preset = candidate;
    }
    const QSignalBlocker blocker(peakSpin);
    peakSpin->setValue(preset.peak);
    peakSpin->setSingleStep(preset.step);
}

void AudioToolsWidget::onApplyBeatAnim() {
    if (!model)
        return;
    BeatAnimation::Settings settings;
    settings.target = beatTargetCombo->currentData().toString();
    settings.everyNth = int(beatEverySpin->value());
    settings.peak = peakSpin->value();
    settings.attack = attackSpin->value();
    settings.decay = decaySpin->value();
    // The settings hold no clip id, so makeCommand has to find what to animate through the model.
    std::unique_ptr<QUndoCommand> edit = BeatAnimation::makeCommand(*model, settings);
    // Without a command nothing is pushed or signalled. If only the stack is absent, the
    // unique_ptr deletes the command.
    if (!edit || !undoStack)
        return;
    // The stack takes ownership and runs redo inside push, so the edit is made here. The signals
    // follow it so that listeners find the changed clip.
    undoStack->push(edit.release());
    emit selectionChanged();
    emit editCompleted();
}

void AudioToolsWidget::onVisualizerChanged(int idx) {
    if (refilling || !model || videoClipId == -1)
        return;
    const Clip* clip = model->findClip(videoClipId);
    if (!clip)
        return;
    // Changed as a copy: the command needs both states, and the live clip must change only through
    // it.
    Clip after = *clip;
    // "None" passes an empty path. The last argument holds the path of every visualizer in the
    // list, not just the chosen one.
    AudioVisualizer::apply(after, visualizerCombo->itemData(idx).toString(), visualizerPaths());
    if (!undoStack)
        return;
    undoStack->push(new ChangeClipStateCommand_Audio(model, clip->id, *clip, after));
    emit editCompleted();
}

// The first selected clip in list order wins, or null if there is none. The pointer leads into
// model->clips and is good only until that list changes. Callers must have tested model.
const Clip* AudioToolsWidget::firstSelectedClip() const {
    for (const Clip& clip : model->clips) {
        if (clip.selected)
            return &clip;
    }
    return nullptr;
}

// List rows hold indices into silences, so both are emptied together. Resetting analysedClip is
// what marks the analysis as gone for the other methods.
void AudioToolsWidget::clearSilences() {
    silenceList->clear();
    silences.clear();
    analysedClip.reset();
    removeSilencesButton->setEnabled(false);
}

// The found silences belong to the clip as it was analysed: once another clip
// leads the selection, or that clip changed, they are gone.
void AudioToolsWidget::dropAnalysisOfChangedClip() {
    // Messages such as "No silences found" come without an analysed clip, so they stay on show
    // here.
    if (!analysedClip)
        return;
    const Clip* clip = model ? firstSelectedClip() : nullptr;
    if (!clip || !sameTiming(*clip, *analysedClip))
        clearSilences();
}

// The row gets no silence index and no check state, so onStripSilence passes over it.
void AudioToolsWidget::showSilenceMessage(const QString& text) {
    silenceList->addItem(text);
}

void AudioToolsWidget::onAnalyzeSilence() {
    // Cleared first, so each early return below leaves an empty list or a single message, with the
    // remove button off.
    clearSilences();
    if (!model)
        return;
    const Clip* clip = firstSelectedClip();
    if (!clip)
        return;
    const MediaSource* media = model->findMedia(clip->mediaId);
    // A clip whose media cannot be found gets the same message as one without sound.
    if (!media || !media->hasAudio) {
        showSilenceMessage(QStringLiteral("Selected clip has no audio."));
        return;
    }
    if (!media->waveformReady || media->waveform.isEmpty()) {
        showSilenceMessage(QStringLiteral("Audio is still analyzing. Please wait a moment and try again."));
        return;
    }
    // The envelope is read forwards from the in-point; a reversed clip plays the other way.
    if (TimeMapping::isReversed(*clip)) {
        showSilenceMessage(QString::fromLatin1(kReversedClipMessage));
        return;
    }
    const SilenceRemoval::Settings settings{thresholdSpin->value(), minDurationSpin->value(), paddingSpin->value()};
    silences = SilenceRemoval::detect(media->waveform, *clip, settings);
    const double s = speedFactor(*clip);
    for (std::size_t k = 0; k < silences.size(); ++k) {
        const SilenceRegion& region = silences[k];
        // Regions are in source seconds, the list shows timeline seconds: take off the in-point,
        // divide by the speed, add the clip's start. With sourceIn 10, start 4 and speed 2, a
        // silence from 14 to 17 shows as 6.00s to 7.50s, 1.50s long.
        const double start = (region.start - clip->sourceIn) / s + clip->start;
        const double length = (region.end - region.start) / s;
        // Giving silenceList as the parent also appends the row and makes the list its owner.
        auto* row = new QListWidgetItem(QStringLiteral("Silence %1: %2s - %3s (%4s)")
                                            .arg(k + 1)
                                            .arg(twoDecimals(start), twoDecimals(start + length), twoDecimals(length)),
                                        silenceList);
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(Qt::Checked);
        // The shown number counts from 1, the stored index from 0, so "Silence 1" holds 0.
        row->setData(silenceIndexRole, int(k));
    }
    if (silences.empty()) {
        showSilenceMessage(QStringLiteral("No silences found matching the criteria."));
        return;
    }
    // Set only when there are results, so its presence means there is something to remove. It is a
    // copy because later checks compare it with the live clip.
    analysedClip = *clip;
    removeSilencesButton->setEnabled(true);
}

void AudioToolsWidget::onStripSilence() {
    if (!model)
        return;
    // Checked again right before the cut, so that old silences are not applied to a clip that has
    // changed or no longer leads the selection.
    dropAnalysisOfChangedClip();
    if (!analysedClip)
        return;
    std::vector<SilenceRegion> ticked;
    for (int row = 0; row < silenceList->count(); ++row) {
        const QListWidgetItem* item = silenceList->item(row);
        // A message row gives an invalid value here, which toInt would turn into 0, the first
        // silence; hence the isValid test below.
        const QVariant index = item->data(silenceIndexRole);
        if (item->checkState() == Qt::Checked && index.isValid() && index.toInt() >= 0 &&
            std::size_t(index.toInt()) < silences.size())
            ticked.push_back(silences[std::size_t(index.toInt())]);
    }
    if (ticked.empty())
        return;
    const Clip selected = *analysedClip;
    QList<Clip> oldClips;
    for (const Clip& clip : model->clips) {
        // A linked clip takes all clips with its link id along, so they are cut alike. 0 means not
        // linked: without that case, one unlinked clip would draw in every other unlinked clip.
        if (selected.linkId != 0 ? clip.linkId == selected.linkId : clip.id == selected.id)
            oldClips.append(clip);
    }
    const std::vector<SilenceRemoval::KeptRegion> kept = SilenceRemoval::keptStretches(selected, ticked);
    // If no stretch would be left, the clip stays as it is instead of vanishing.
    if (kept.empty() || !undoStack)
        return;
    const QList<Clip> pieces =
        SilenceRemoval::pieces(oldClips, selected, kept, rippleCheck->isChecked(), model->nextClipId);
    // Everything the command needs is already copied. Clearing before the push means that the
    // indexChanged it sends finds no analysis left to check.
    clearSilences();
    undoStack->push(new StripSilenceCommand(model, oldClips, pieces));
    emit editCompleted();
    emit selectionChanged();
}

// Looks the id up afresh on every call instead of keeping a pointer across edits of the clip list.
// Callers must test for null.
const Clip* AudioToolsWidget::cycleTarget() const {
    if (!model || videoClipId == -1)
        return nullptr;
    return model->findClip(videoClipId);
}

// The cycle is measured forwards from the in-point; a reversed clip plays the other way.
bool AudioToolsWidget::refuseReversedCycleTarget(const Clip& clip) {
    // True means refused, with the message already on the label, so the caller just returns. The
    // stored marks are not touched.
    if (!TimeMapping::isReversed(clip))
        return false;
    cycleLabel->setText(QString::fromLatin1(kReversedClipMessage));
    return true;
}

void AudioToolsWidget::onSetCycleIn() {
    const Clip* clip = cycleTarget();
    if (!clip || refuseReversedCycleTarget(*clip))
        return;
    // Both edges count as inside. With the playhead elsewhere the press does nothing and the
    // earlier mark stays.
    if (playheadTime < clip->start || playheadTime > clip->end())
        return;
    // Turns timeline seconds into source seconds, so the mark keeps its place in the footage when
    // the clip is moved. With start 4, speed 2 and sourceIn 10, a playhead at 6 gives (6 - 4) * 2
    // + 10 = 14.
    cycleIn = (playheadTime - clip->start) * speedFactor(*clip) + clip->sourceIn;
    cycleLabel->setText(QStringLiteral("Cycle IN: %1s").arg(twoDecimals(cycleIn)));
}

void AudioToolsWidget::onSetCycleOut() {
    const Clip* clip = cycleTarget();
    if (!clip || refuseReversedCycleTarget(*clip))
        return;
    if (playheadTime < clip->start || playheadTime > clip->end())
        return;
    cycleOut = (playheadTime - clip->start) * speedFactor(*clip) + clip->sourceIn;
    // A negative IN counts as not set. The length shown is in source seconds: IN 14 and OUT 15.5
    // give 1.50s. OUT is stored even if this fails, so onApplyVelocitySync tests the pair again.
    if (cycleIn >= 0.0 && cycleIn < cycleOut)
        cycleLabel->setText(QStringLiteral("Cycle: %1s").arg(twoDecimals(cycleOut - cycleIn)));
    else
        cycleLabel->setText(QStringLiteral("Error: OUT must be after IN"));
}

void AudioToolsWidget::onApplyVelocitySync() {
    const Clip* found = cycleTarget();
    // Equal marks are refused too, so the cycle passed on is longer than zero.
    if (!found || !(cycleIn >= 0.0 && cycleIn < cycleOut))
        return;
    if (refuseReversedCycleTarget(*found))
        return;
    // A copy, because the push replaces this clip in the model and the pointer must not be used
    // after that.
    const Clip target = *found;
    const std::vector<double> beats =
        VelocityBeatSync::thinned(VelocityBeatSync::candidateBeats(*model, target), minBeatGapSpin->value());
    // Counted after the thinning, so a fast rhythm can still leave too few beats if the gap is
    // wide. Two beats are the least that enclose a stretch of time.
    if (beats.size() < 2) {
        cycleLabel->setText(QStringLiteral("Error: Not enough distinct beats under clip."));
        return;
    }
    if (!undoStack)
        return;
    // Ids are drawn from a local counter that goes back to the model only when there are slices,
    // so an empty result leaves the model's counter alone.
    int nextClipId = model->nextClipId;
    const QList<Clip> slices = VelocityBeatSync::slices(*model, target, beats, cycleIn, cycleOut, nextClipId);
    if (slices.isEmpty())
        return;
    // Stored before the push, so code that runs during it cannot hand out the ids of the slices
    // again.
    model->nextClipId = nextClipId;
    undoStack->push(new VelocitySyncCommand(model, target, slices));
    cycleLabel->setText(QStringLiteral("Velocity Sync Applied!"));
    emit selectionChanged();
    emit editCompleted();
}

void AudioToolsWidget::onAddVstPlugin() {
    // Tested before the dialog opens, so the user is not asked for a file that no clip can take.
    if (!model || audioClipId == -1 || !model->findClip(audioClipId))
        return;
    const auto settings = EditorSettings::open();
    // Starts in the folder used last. The fallback is the usual place for a user's own VST3
    // plug-ins on Linux.
    const QString folder =
        settings->value(QStringLiteral("Paths/LastVst3Dir"), QDir::homePath() + QStringLiteral("/.vst3")).toString();
    Vst3PluginDialog dialog(this, translated("Select VST3 Plugin"), folder, translated("VST3 Plugins (*.vst3)"));
    if (dialog.exec() != QDialog::Accepted || dialog.chosenPath().isEmpty())
        return;
    const QString plugin = dialog.chosenPath();
    // Saved before the clip is looked up again, so the folder is remembered even if this load
    // comes to nothing.
    settings->setValue(QStringLiteral("Paths/LastVst3Dir"), QFileInfo(plugin).absolutePath());

    // The dialog ran an event loop: the clip may have gone meanwhile.
    const Clip* clip = model->findClip(audioClipId);
    if (!clip || !undoStack)
        return;
    Clip after = *clip;
    ClipEffect effect;
    effect.type = EffectType::Vst3Plugin;
    effect.enabled = true;
    effect.vst3Path = plugin;
    after.effects.append(effect);
    // Taken before the push, as the edit it runs may leave the clip pointer stale, and the last
    // signal needs the id.
    const int clipId = clip->id;
    // The plug-in was appended, so its index is the new size less one: 0 on a clip that had no
    // effects.
    const int pluginIdx = int(after.effects.size()) - 1;
    undoStack->push(new ChangeClipStateCommand_Audio(model, clipId, *clip, after));
    // Sent first, so that listeners can take in the new effect before vstPluginLoaded refers to it
    // by clip id and index.
    emit editCompleted();
    emit vstPluginLoaded(clipId, pluginIdx);
}

// Sends one request at most. The audio clip goes first when both kinds are set; with neither,
// nothing is sent.
void AudioToolsWidget::onAutoSubtitle() {
    if (audioClipId != -1)
        emit autoSubtitleRequested(audioClipId);
    else if (videoClipId != -1)
        emit autoSubtitleRequested(videoClipId);
}

void AudioToolsWidget::retranslateUI() {
    infoLabel->setText(translated("Select an Audio clip to apply VSTs, or a Video clip for visualizers."));
    // Finds the groups by type at any depth, so most of them need no member of their own.
    for (QGroupBox* group : findChildren<QGroupBox*>()) {
        const QString current = group->title();
        for (const GroupTitle& rule : groupTitles) {
            // Tests the title now shown, which may be in either language. The keys are read as
            // UTF-8 because Georgian letters do not exist in Latin-1.
            const bool matches = current.contains(QString::fromUtf8(rule.englishKey)) ||
                                 (rule.georgianKey && current.contains(QString::fromUtf8(rule.georgianKey)));
            if (matches) {
                // Translates from the full English title, never from the shown text, so repeated
                // switching of the language loses nothing.
                group->setTitle(translated(rule.title));
                break;
            }
        }
    }
    applyBeatButton->setText(translated("Apply Beat Keyframes"));
    // Only "None" is a text of the program; the other rows are named after files and folders.
    visualizerCombo->setItemText(0, translated("None"));
    analyzeButton->setText(translated("Analyze Selected Clip"));
    rippleCheck->setText(translated("Ripple (Collapse Gaps)"));
    removeSilencesButton->setText(translated("Remove Selected Silences"));
    setInButton->setText(translated("Set IN"));
    setOutButton->setText(translated("Set OUT"));
    syncButton->setText(Translator::shownLiterally(translated("Slice & Sync to Beats")));
    loadVstButton->setText(translated("Load VST3 Plugin..."));
    autoSubtitleButton->setText(translated("📝 Auto-Subtitle with AI (Whisper)"));
    // Rebuilds the target list for the same clips, which gives its headings and entries their new
    // texts. The user's target and peak survive, since the row is found again by its id and not by
    // its text.
    setTargetClips(videoClipId, audioClipId);
}
