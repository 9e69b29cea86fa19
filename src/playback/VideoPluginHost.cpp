/*
 * Forwards names, parameter queries and frames to a set of function pointers, each tested for null
 * before its call. With none set, the host returns an empty parameter list and a fallback name and
 * leaves the frame as it was.
 */
#include "playback/VideoPluginHost.h"

#include <cstdio>

VideoPluginHost::~VideoPluginHost() {
    if (unloadEntry)
        unloadEntry();
}

bool VideoPluginHost::loadPlugin(const std::string& path) {
    (void)path;
    unloadPlugin();
    std::fputs("[VideoPluginHost] Valid ProcessVideoFrame export not found in DLL.\n", stderr);
    return false; // no plug-in module is ever loaded
}

// Every entry point goes: after the plug-in released itself none may be called.
void VideoPluginHost::unloadPlugin() {
    // The release call comes before the pointers are cleared; once they are null, a repeated
    // unload or the destructor cannot release the plug-in twice.
    if (unloadEntry)
        unloadEntry();
    getNameEntry = nullptr;
    getParameterCountEntry = nullptr;
    getParameterInfoEntry = nullptr;
    processFrameEntry = nullptr;
    unloadEntry = nullptr;
}

std::vector<VideoPluginHost::PluginParam> VideoPluginHost::getParameters() const {
    std::vector<PluginParam> params;
    if (!getParameterCountEntry || !getParameterInfoEntry)
        return params;
    const int count = getParameterCountEntry();
    for (int i = 0; i < count; ++i) {
        // A fresh info for each index keeps one parameter's values from showing up in the next
        // when the entry point fills only some fields.
        PluginParamInfo info;
        getParameterInfoEntry(i, &info);
        params.push_back({info.name ? std::string(info.name) : std::string("Param"), info.minValue,
                          info.maxValue, info.defaultValue});
    }
    return params;
}

void VideoPluginHost::processFrame(unsigned char* data, int width, int height, float time,
                                   const std::vector<float>& params) {
    if (processFrameEntry && data)
        processFrameEntry(data, width, height, params.empty() ? nullptr : params.data(), time);
}

std::string VideoPluginHost::getPluginName() const {
    if (getNameEntry) {
        if (const char* name = getNameEntry())
            return name;
    }
    return "Native Video Plugin";
}
