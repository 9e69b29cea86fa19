// Plug-in rows of the inspector, the VST3 editor window's opening, and the
// effects the panel adds itself.
#include "inspector/EffectControlsWidget.h"
#include "inspector/PluginHostLoader.h"
#include "inspector/VSTUIWindow.h"
#include "model/TimelineModel.h"
#include "playback/VideoPluginHost.h"
#include "widgets/EditorSettings.h"
#include "widgets/ScrubbingSpinBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>

namespace {

const char* const kListStyle = "QComboBox { background-color: #333333; color: white; border: 1px solid #555; "
                               "border-radius: 3px; padding: 2px; }";
const char* const kAutomateButtonStyle =
    "background-color: #333333; color: white; border: 1px solid #555; padding: 4px; border-radius: 3px;";
// laneKey spells this prefix out again in its own format string, so the two have to change
// together or addVstRows stops recognising the lanes.
const char* const kLanePrefix = "VST_";
// Used when the chosen key matches no listed parameter; it is the middle of the 0 to 1 range the
// lane fields have.
constexpr double kUnmatchedLaneStart = 0.5;

// The automation lane of a VST3 parameter: its id in decimal, then its title.
QString laneKey(const VSTHost::VSTPluginParam& param) {
    // Id 7 titled "Mix" gives "VST_7_Mix". The title is filled in last, so a percent sign followed
    // by a digit inside it is not taken for a place marker.
    return QStringLiteral("VST_%1_%2").arg(param.id).arg(QString::fromStdString(param.name));
}

} // namespace

// Builds one keyed field for each lane the effect already stores, then a list of the parameters
// that have no lane yet with a button to add one. A parameter is therefore either a row or a list
// entry, and onAutomateParameter moves it from one to the other.
void EffectControlsWidget::addVstRows(QFormLayout* form, EffectUIElements& row, int effectIndex,
                                      const ClipEffect& effect) {
    const Clip* clip = effectTarget(effectIndex);
    // Lanes are read in clip-local time: with the playhead at 12 and the clip starting at 10, t is
    // 2.
    const double t = clip ? playheadTime - clip->start : 0.0;
    // Lanes in key order: as strings, so VST_10_x comes before VST_2_y.
    for (auto lane = effect.customParams.cbegin(); lane != effect.customParams.cend(); ++lane) {
        if (!lane.key().startsWith(QLatin1String(kLanePrefix)))
            continue;
        const QStringList pieces = lane.key().split(QLatin1Char('_'));
        // The title may hold underscores itself: "VST_7_Low_Cut" splits into four pieces, and
        // those from the third on are joined again as "Low_Cut:". A key such as "VST_7" has no
        // title piece and gets no row.
        if (pieces.size() < 3)
            continue;
        ScrubbingSpinBox* field = makeValueBox(0.0, 1.0, 0.01, 3);
        {
            // setValue would otherwise emit valueChanged while the row is still being built.
            const QSignalBlocker blocker(field);
            field->setValue(lane->getValue(t));
        }
        QToolButton* button = makeParamKeyButton(effectIndex, lane.key(), lane->keyframed);
        form->addRow(pieces.mid(2).join(QLatin1Char('_')) + QStringLiteral(":"), makeKeyedRow(button, field));
        // fieldEditFor finds the lane of an edited field through this entry.
        row.paramRows.push_back({lane.key(), field, button, 0.0});
    }

    // Listed once per path while the panel lives, failures included.
    auto listed = vstParamCache.find(effect.vst3Path);
    if (listed == vstParamCache.end()) {
        std::vector<VSTHost::VSTPluginParam> params;
        // The host lives only inside this statement; what stays is the copied parameter list,
        // which is empty when loading failed.
        if (std::unique_ptr<VSTHost> host = PluginHostLoader::loadVst(effect.vst3Path))
            params = host->getAutomatableParameters();
        listed = vstParamCache.insert(effect.vst3Path, params);
    }
    row.combo = new QComboBox(this);
    row.combo->setStyleSheet(QString::fromLatin1(kListStyle));
    for (const VSTHost::VSTPluginParam& param : *listed) {
        const QString key = laneKey(param);
        // The full key travels as item data, so two parameters with the same title stay distinct
        // by their id.
        if (!effect.customParams.contains(key))
            row.combo->addItem(QString::fromStdString(param.name), key);
    }
    row.colorButton = new QPushButton(QStringLiteral("+ Automate Parameter"), this);
    row.colorButton->setStyleSheet(QString::fromLatin1(kAutomateButtonStyle));
    auto* line = new QHBoxLayout;
    line->addWidget(row.combo);
    line->addWidget(row.colorButton);
    form->addRow(QString(), line);
    // The path is captured by value because the click comes long after the effect reference has
    // gone.
    connect(row.colorButton, &QPushButton::clicked, this,
            [this, effectIndex, path = effect.vst3Path, combo = row.combo] {
                onAutomateParameter(effectIndex, path, combo);
            });
}

// Adds a lane for the listed parameter as one clip change. The lane starts at the plug-in's
// default, so a parameter with default 0.7 begins at 0.7. An empty list, as after a failed load,
// does nothing.
void EffectControlsWidget::onAutomateParameter(int effectIndex, const QString& vst3Path, QComboBox* combo) {
    const Clip* clip = effectTarget(effectIndex);
    if (!clip || combo->count() == 0)
        return;
    const QString key = combo->currentData().toString();
    double start = kUnmatchedLaneStart;
    for (const VSTHost::VSTPluginParam& param : vstParamCache.value(vst3Path)) {
        if (laneKey(param) == key) {
            start = param.defaultValue;
            break;
        }
    }
    // The edit is made on a copy, so the untouched clip can serve as the state before it.
    Clip after = *clip;
    after.effects[effectIndex].customParams.insert(key, AnimatableProperty(start));
    pushClipChange(*clip, after);
    // The new lane gets its row and leaves the list.
    rebuildEffectUI();
    refresh();
    emit clipUpdated();
}

// Loaded again at every rebuild; shows the plug-in's defaults or what the
// effect stores under a parameter's name.
void EffectControlsWidget::addNativeParamRows(QFormLayout* form, EffectUIElements& row, int effectIndex,
                                              const ClipEffect& effect) {
    if (effect.nativePath.isEmpty())
        return;
    const std::unique_ptr<VideoPluginHost> host = PluginHostLoader::loadVideo(effect.nativePath);
    if (!host)
        return;
    for (const VideoPluginHost::PluginParam& param : host->getParameters())
        addParamRow(form, row, effectIndex, QString::fromStdString(param.name), param.minValue, param.maxValue,
                    param.defaultValue);
}

void EffectControlsWidget::openVstUI(int clipId, int pluginIdx) {
    if (!model)
        return;
    const Clip* clip = model->findClip(clipId);
    // The cast folds both range checks into one: -1 becomes a huge unsigned number and fails the
    // comparison.
    if (!clip || unsigned(pluginIdx) >= unsigned(clip->effects.size()))
        return;
    const ClipEffect& effect = clip->effects[pluginIdx];
    std::unique_ptr<VSTHost> host = PluginHostLoader::loadVst(effect.vst3Path);
    if (!host)
        return;
    // The stored state goes in before the window opens; with none stored, the plug-in keeps the
    // state it loaded with.
    if (!effect.vst3State.isEmpty())
        host->setState(std::vector<char>(effect.vst3State.cbegin(), effect.vst3State.cend()));
    // Starting size, which stands unless the host writes other bounds.
    int width = 800, height = 600;
    host->getUIBounds(width, height);
    // release gives up ownership, so the host outlives this function together with the window.
    auto* window = new VSTUIWindow(host.release(), clipId, pluginIdx, this, model, undoStack, width, height);
    window->show();
}

// Looks only in the cache and loads nothing, so the name is empty until addVstRows has listed that
// path.
QString EffectControlsWidget::getVstParamName(const QString& vst3Path, unsigned paramId) const {
    const auto list = vstParamCache.constFind(vst3Path);
    if (list == vstParamCache.cend())
        return {};
    for (const VSTHost::VSTPluginParam& param : *list) {
        if (param.id == paramId)
            return QString::fromStdString(param.name);
    }
    return {};
}

// Rows exist just for the clip the panel shows, so for another clip, or an index without a row,
// the answer is false.
bool EffectControlsWidget::isRecordingAutomation(int clipId, int pluginIndex) const {
    if (clipId != targetClipId || pluginIndex < 0 || size_t(pluginIndex) >= effectRows.size())
        return false;
    const QCheckBox* automate = effectRows[size_t(pluginIndex)].automateCheck;
    return automate && automate->isChecked();
}

// Shared end of the add actions: the effect goes to the end of the target's list as one clip
// change.
void EffectControlsWidget::appendEffect(const ClipEffect& effect) {
    const Clip* clip = getTargetClip();
    if (!clip || !undoStack)
        return;
    Clip after = *clip;
    after.effects.append(effect);
    pushClipChange(*clip, after);
    refresh();
    emit clipUpdated();
}

void EffectControlsWidget::onAddNativeVideoPlugin() {
    const Clip* clip = getTargetClip();
    // Native plug-ins are video effects.
    if (!clip || clip->type == ClipType::Audio)
        return;
    const auto settings = EditorSettings::open();
    const QString folderKey = QStringLiteral("Paths/LastNativePluginDir");
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Select Native Video Plugin"),
                                                      settings->value(folderKey).toString(),
                                                      QStringLiteral("Native Video Plugins (*.dll *.so)"));
    // A cancelled dialog leaves the remembered folder as it was.
    if (path.isEmpty())
        return;
    // Stored before loading is tried, so the folder is remembered even for a file that does not
    // load.
    settings->setValue(folderKey, QFileInfo(path).absolutePath());

    ClipEffect effect;
    effect.type = EffectType::NativeVideoPlugin;
    effect.nativePath = path;
    // A file that does not load still gives the effect, without parameters.
    if (const std::unique_ptr<VideoPluginHost> host = PluginHostLoader::loadVideo(path)) {
        // Stored under the plain name, which is also what addNativeParamRows passes on for its
        // rows.
        for (const VideoPluginHost::PluginParam& param : host->getParameters())
            effect.customParams.insert(QString::fromStdString(param.name), AnimatableProperty(param.defaultValue));
    }
    appendEffect(effect);
}

void EffectControlsWidget::onAddChromaKey() {
    // No type is set here, so this relies on the type a default-constructed ClipEffect has.
    appendEffect(ClipEffect());
}

void EffectControlsWidget::onAddCustomShader() {
    ClipEffect effect;
    effect.type = EffectType::CustomShader;
    appendEffect(effect);
}
