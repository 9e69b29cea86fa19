/*
 * Hands one target and its slices to ReplaceClipsCommand, which does the work.
 */
#include "model/VelocitySyncCommand.h"

VelocitySyncCommand::VelocitySyncCommand(TimelineModel* model, const Clip& target, const QList<Clip>& slices)
    : ReplaceClipsCommand(model, QStringLiteral("Auto-Velocity Beat Sync"), {target}, slices) {}
