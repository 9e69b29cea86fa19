/*
 * Keeps the model, the undo stack and the target clip ids for the panel; the pointers are stored
 * without taking ownership.
 */
#include "analysis/AudioToolsWidget.h"

AudioToolsWidget::AudioToolsWidget(QWidget* parent) : QWidget(parent) {}

AudioToolsWidget::~AudioToolsWidget() = default;

void AudioToolsWidget::setModel(TimelineModel* m, QUndoStack* stack) {
    model = m;
    undoStack = stack;
}

void AudioToolsWidget::setTargetClips(int videoClipId, int audioClipId) {
    targetVideoClipId = videoClipId;
    targetAudioClipId = audioClipId;
}

void AudioToolsWidget::retranslateUI() {}
