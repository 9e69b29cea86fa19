/*
 * Undo and redo pass their own list to one writer, which matches clips by id.
 */
#include "model/ChangeClipStatesCommand.h"

ChangeClipStatesCommand::ChangeClipStatesCommand(TimelineModel* model, const QString& text,
                                                 const QList<Clip>& before, const QList<Clip>& after)
    : TimelineCommandBase(model, text), before(before), after(after) {}

void ChangeClipStatesCommand::undo() {
    write(before);
}

void ChangeClipStatesCommand::redo() {
    write(after);
}

void ChangeClipStatesCommand::write(const QList<Clip>& clips) {
    // Built once per write, so each stored clip costs a hash lookup and not another walk.
    const QHash<int, Clip*> byId = clipsById();
    for (const Clip& clip : clips) {
        if (Clip* target = byId.value(clip.id))
            writeClip(*target, clip);
    }
}
