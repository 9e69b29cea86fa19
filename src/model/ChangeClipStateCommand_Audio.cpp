/*
 * Writes one of two stored clip copies over the clip with the stored id, looked up anew each time.
 */
#include "model/ChangeClipStateCommand_Audio.h"

#include "model/TimelineModel.h"

ChangeClipStateCommand_Audio::ChangeClipStateCommand_Audio(TimelineModel* model, int clipId, const Clip& before,
                                                           const Clip& after)
    : model(model), clipId(clipId), before(before), after(after) {
    setText(QStringLiteral("Change Audio Visualizer"));
}

void ChangeClipStateCommand_Audio::undo() {
    write(before);
}

void ChangeClipStateCommand_Audio::redo() {
    write(after);
}

// A clip deleted since the push is simply not there to write.
void ChangeClipStateCommand_Audio::write(const Clip& state) {
    if (Clip* clip = model->findClip(clipId)) {
        Clip written = state;
        // The stored copy may predate a finished thumbnail or optical-flow render, so the live
        // results must be taken over before the clip is overwritten.
        written.keepWorkerResultsOf(*clip);
        *clip = std::move(written);
    }
}
