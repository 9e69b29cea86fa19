// Tracking and auto-framing controls of the inspector.
#include "inspector/EffectControlsWidget.h"
#include "model/ChangeClipStateCommand.h"
#include "model/TimelineModel.h"
#include "viewer/AutoFillZoom.h"

#include <QCheckBox>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QUndoStack>

// Changes the tracking and auto-framing state of the target clip and starts tracking runs. Edits
// pass through this method, which copies the clip, lets the caller's function change the copy and
// pushes both states as one undo step. Manual tracking builds its own step, since it also has to
// announce the mode by signal. A run is only requested here; its progress comes back through
// setTrackingProgress, which frees the start button again.
void EffectControlsWidget::commitTrackingEdit(const std::function<void(Clip&)>& change) {
    const Clip* clip = getTargetClip();
    if (!clip)
        return;
    Clip after = *clip;
    change(after);
    if (undoStack)
        undoStack->push(new ChangeClipStateCommand(model, clip->id, *clip, after));
    refresh();
    emit clipUpdated();
}

void EffectControlsWidget::onShowTrackingBoxToggled(bool on) {
    commitTrackingEdit([on](Clip& c) { c.tracker.debug = on; });
}

void EffectControlsWidget::onTrackingActionChanged(int index) {
    commitTrackingEdit([index](Clip& c) { c.tracker.active = index; });
}

void EffectControlsWidget::onManualTrackingToggled(bool on) {
    const Clip* clip = getTargetClip();
    if (!clip) {
        // Without a clip the mode cannot be on, so listeners are told it is off whatever the
        // button says.
        emit manualTrackToggled(false);
        return;
    }
    // The signal below goes out even when the clip already has this state; only the undo step is
    // skipped.
    if (clip->tracker.enabled != on && undoStack) {
        Clip after = *clip;
        after.tracker.enabled = on;
        // The anchor drag writes keys from here on.
        if (on) {
            after.tracker.offsetX.keyframed = true;
            after.tracker.offsetY.keyframed = true;
        }
        undoStack->push(new ChangeClipStateCommand(model, clip->id, *clip, after));
    }
    emit manualTrackToggled(on);
    refresh();
    emit clipUpdated();
}

void EffectControlsWidget::setManualTrackMode(bool enabled) {
    if (manualTrackButton->isChecked() != enabled)
        manualTrackButton->setChecked(enabled);
}

void EffectControlsWidget::onTrackBtnClicked() {
    const Clip* clip = getTargetClip();
    if (!clip)
        return;
    // The button is locked before the request goes out, so a listener that reports the end at once
    // does not have its reset overwritten.
    startTrackingButton->setEnabled(false);
    startTrackingButton->setText(QString::fromUtf8(kAwaitingLineText));
    trackingProgress->setValue(0);
    trackingProgress->show();
    emit startTrackingRequested(clip->id, trackPosCheck->isChecked(), trackRotCheck->isChecked(),
                                trackScaleCheck->isChecked());
}

void EffectControlsWidget::setTrackingProgress(int percent) {
    trackingProgress->setValue(std::clamp(percent, 0, 100));
    // From 0 to 99 the run goes on. 100 or more ends it, and so does a negative value, for which
    // the bar is first clamped to 0.
    if (percent >= 0 && percent <= 99)
        return;
    // The run is over, finished or not.
    startTrackingButton->setEnabled(true);
    startTrackingButton->setText(QString::fromUtf8(kStartTrackingText));
    trackingProgress->hide();
}

void EffectControlsWidget::onAutoScaleFill() {
    const Clip* clip = getTargetClip();
    if (!clip)
        return;
    QSize picture;
    // Without a medium the size stays invalid, as a default QSize is -1 by -1.
    if (const MediaSource* media = model->findMedia(clip->mediaId))
        picture = QSize(media->width, media->height);
    const ProjectSettings& project = model->projectSettings;
    const QMap<double, double> keys = AutoFillZoom::keysFor(*clip, picture, QSize(project.width, project.height),
                                                            project.fps);
    // Capturing the keys by reference is fine because commitTrackingEdit calls the function before
    // it returns.
    commitTrackingEdit([&keys](Clip& c) {
        c.autoScale.keyframed = true;
        c.autoScale.keys = keys;
    });
}

void EffectControlsWidget::onClearAutoScale() {
    commitTrackingEdit([](Clip& c) {
        // Filling writes only the keys and the flag; clearing also puts the base back to 1.
        c.autoScale.base = 1.0;
        c.autoScale.keyframed = false;
        c.autoScale.keys.clear();
    });
}
