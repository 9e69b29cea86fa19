#pragma once

#include "model/Clip.h"
#include "model/TimelineCommandBase.h"

#include <QList>

// Writes whole clips (selection and thumbnail included) before or after one
// edit of many clips, each over the clip with its id, found in one walk of
// the list. Each written clip keeps the worker results its clip holds. Neither
// sorts nor recomputes the duration.
class ChangeClipStatesCommand : public TimelineCommandBase {
public:
    ChangeClipStatesCommand(TimelineModel* model, const QString& text, const QList<Clip>& before,
                            const QList<Clip>& after);

    void undo() override;
    void redo() override;

private:
    void write(const QList<Clip>& clips);

    QList<Clip> before;
    QList<Clip> after;
};
