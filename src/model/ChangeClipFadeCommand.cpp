/*
 * Switches the fades of clips between two recorded lists; undo and redo differ only in which list
 * they hand to one shared writer.
 */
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
    const QHash<int, Clip*> byId = clipsById();
    for (const ClipFadeState& state : states) {
        // An id with no clip in the map yields null, and that state is skipped.
        if (Clip* clip = byId.value(state.clipId)) {
            clip->fadeIn = state.fadeIn;
            clip->fadeOut = state.fadeOut;
        }
    }
}
