// Re-editing a generated text title from the inspector.
#include "inspector/EffectControlsWidget.h"
#include "model/TimelineModel.h"
#include "playback/GeneratedMedia.h"
#include "widgets/TextEditorDialog.h"

// The medium itself changes, so every clip of the title follows; it is not
// an undo step (the main window marks the document modified instead).
void EffectControlsWidget::onEditTextClicked() {
    const Clip* clip = getTargetClip();
    const MediaSource* shown = clip ? model->findMedia(clip->mediaId) : nullptr;
    if (!shown || !shown->isText)
        return;
    // The dialog runs the event loop, which may remove or move the medium:
    // nothing read before it is used after it but the id.
    const int mediaId = shown->id;
    TextEditorDialog dialog(this);
    dialog.setProperties(shown->textProps);
    if (dialog.exec() != QDialog::Accepted)
        return;
    MediaSource* media = model->findMedia(mediaId);
    if (!media || !media->isText)
        return;
    GeneratedMedia::setTextProperties(*media, dialog.getProperties());
    emit mediaPropertiesChanged(mediaId);
    emit clipUpdated();
}
