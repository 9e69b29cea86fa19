#pragma once

#include "playback/VstObject.h"

#include <functional>

class VSTHost;

// Given to a plug-in's controller: edits made in the plug-in's own editor
// reach the processor with the next block and are reported to the host's user.
class VSTComponentHandler : public VstObject<vst3::IComponentHandler> {
public:
    VSTComponentHandler(VSTHost* host, std::function<void(vst3::uint32, double)> onEdit)
        : host(host), onEdit(std::move(onEdit)) {}

    vst3::tresult beginEdit(vst3::ParamID) override { return vst3::kResultOk; }
    vst3::tresult performEdit(vst3::ParamID id, vst3::ParamValue value) override;
    vst3::tresult endEdit(vst3::ParamID) override { return vst3::kResultOk; }
    vst3::tresult restartComponent(vst3::int32) override { return vst3::kResultOk; }

private:
    VSTHost* host;
    std::function<void(vst3::uint32, double)> onEdit;
};
