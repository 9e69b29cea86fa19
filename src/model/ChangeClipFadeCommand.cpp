#include "model/ChangeClipFadeCommand.h"

#include "model/TimelineModel.h"

ChangeClipFadeCommand::ChangeClipFadeCommand(TimelineModel* model, const QList<ClipFadeState>& oldStates,
                                             const QList<ClipFadeState>& newStates)
    : TimelineCommandBase(model, QStringLiteral("Change Clip Fade")), oldStates(oldStates),
      newStates(newStates) {}

void ChangeClipFadeCommand::undo() {
    apply(oldStates);
}

void ChangeClipFadeCommand::redo() {
    apply(newStates);
}

void ChangeClipFadeCommand::apply(const QList<ClipFadeState>& states) {
    for (const ClipFadeState& state : states) {
        if (Clip* clip = model->findClip(state.clipId)) {
            clip->fadeIn = state.fadeIn;
            clip->fadeOut = state.fadeOut;
        }
    }
}
