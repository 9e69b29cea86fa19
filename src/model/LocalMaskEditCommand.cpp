/*
 * Passes both clip states to the whole-clip command, then sets the text naming the undo step.
 */
#include "model/LocalMaskEditCommand.h"

LocalMaskEditCommand::LocalMaskEditCommand(TimelineModel* model, int clipId, const Clip& before,
                                           const Clip& after, QUndoCommand* parent)
    : ChangeClipStateCommand(model, clipId, before, after, parent) {
    setText(QStringLiteral("Transform Mask"));
}
