// Plug-in rows of the inspector and the VST3 editor window.
#include "inspector/EffectControlsWidget.h"

#include <QCheckBox>

void EffectControlsWidget::onAddNativeVideoPlugin() {}

// No plug-in module is ever loaded, so there is never an editor to show.
void EffectControlsWidget::openVstUI(int, int) {}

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

bool EffectControlsWidget::isRecordingAutomation(int clipId, int pluginIndex) const {
    if (clipId != targetClipId || pluginIndex < 0 || size_t(pluginIndex) >= effectRows.size())
        return false;
    const QCheckBox* automate = effectRows[size_t(pluginIndex)].automateCheck;
    return automate && automate->isChecked();
}
