// Re-editing a generated text title from the inspector.
#include "app/TextEditorDialog.h"
#include "inspector/EffectControlsWidget.h"
#include "model/TimelineModel.h"
#include "playback/GeneratedMedia.h"

// The medium itself changes, so every clip of the title follows; it is not
// an undo step (the main window marks the document modified instead).
void EffectControlsWidget::onEditTextClicked() {
    const Clip* clip = getTargetClip();
    MediaSource* media = clip ? model->findMedia(clip->mediaId) : nullptr;
    if (!media || !media->isText)
        return;
    TextEditorDialog dialog(this);
    dialog.setProperties(media->textProps);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The dialog ran the event loop: find the medium again.
    const int mediaId = media->id;
    media = model->findMedia(mediaId);
    if (!media)
        return;
    GeneratedMedia::setTextProperties(*media, dialog.getProperties());
    emit mediaPropertiesChanged(mediaId);
    emit clipUpdated();
}
