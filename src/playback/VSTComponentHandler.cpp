/*
 * Passes a plug-in controller's edit to the host's parameter queue first, then to onEdit.
 */
#include "playback/VSTComponentHandler.h"

#include "playback/VSTHost.h"

vst3::tresult VSTComponentHandler::performEdit(vst3::ParamID id, vst3::ParamValue value) {
    if (host)
        host->queueParameterChange(id, value);
    if (onEdit)
        onEdit(id, value);
    return vst3::kResultOk;
}
