#pragma once

#include "model/ReplaceClipsCommand.h"

// "Remove Silences": the cut clips give way to their pieces.
class StripSilenceCommand : public ReplaceClipsCommand {
public:
    StripSilenceCommand(TimelineModel* model, const QList<Clip>& oldClips, const QList<Clip>& pieces);
};
