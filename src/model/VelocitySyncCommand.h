#pragma once

#include "model/ReplaceClipsCommand.h"

// "Auto-Velocity Beat Sync": the target clip gives way to its re-timed slices.
class VelocitySyncCommand : public ReplaceClipsCommand {
public:
    VelocitySyncCommand(TimelineModel* model, const Clip& target, const QList<Clip>& slices);
};
