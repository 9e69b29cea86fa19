/*
 * Hands the clips and their pieces to the replace command, which does the exchange.
 */
#include "model/StripSilenceCommand.h"

StripSilenceCommand::StripSilenceCommand(TimelineModel* model, const QList<Clip>& oldClips,
                                         const QList<Clip>& pieces)
    : ReplaceClipsCommand(model, QStringLiteral("Remove Silences"), oldClips, pieces) {}
