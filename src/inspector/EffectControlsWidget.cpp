#include "inspector/EffectControlsWidget.h"

EffectControlsWidget::EffectControlsWidget(QWidget* parent) : QWidget(parent) {}

EffectControlsWidget::~EffectControlsWidget() = default;

void EffectControlsWidget::setModel(TimelineModel* m, QUndoStack* stack) {
    model = m;
    undoStack = stack;
}

void EffectControlsWidget::setTargetClip(int clipId) {
    targetClipId = clipId;
    refresh();
}

// The property rows are not built yet, so there is nothing to reload.
void EffectControlsWidget::refresh() {}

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

// Recording is switched on per plug-in row; no rows are built yet.
bool EffectControlsWidget::isRecordingAutomation(int, int) const {
    return false;
}

void EffectControlsWidget::updatePlayheadTime(double time) {
    playheadTime = time;
}
