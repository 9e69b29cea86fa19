#pragma once

#include <string>
#include <vector>

// What a native video plug-in's parameter entry point fills in.
struct PluginParamInfo {
    const char* name = nullptr; // may be null
    float minValue = 0.0f;
    float maxValue = 0.0f;
    float defaultValue = 0.0f;
};

// The host side of one native video effect plug-in: plain entry points
// through which a plug-in names itself, describes its parameters, processes
// an RGBA frame in place and releases itself. No plug-in module is ever
// loaded: loadPlugin reports failure, every entry point stays empty and
// frames pass untouched.
class VideoPluginHost {
public:
    struct PluginParam {
        std::string name;
        float minValue = 0.0f;
        float maxValue = 0.0f;
        float defaultValue = 0.0f;
    };

    using GetNameEntry = const char* (*)();
    using GetParameterCountEntry = int (*)();
    using GetParameterInfoEntry = void (*)(int index, PluginParamInfo* info);
    // The plug-in's "ProcessVideoFrame" export.
    using ProcessFrameEntry = void (*)(unsigned char* rgba, int width, int height, const float* params,
                                       float time);
    using UnloadEntry = void (*)();

    VideoPluginHost() = default;
    ~VideoPluginHost();
    VideoPluginHost(const VideoPluginHost&) = delete;
    VideoPluginHost& operator=(const VideoPluginHost&) = delete;

    bool loadPlugin(const std::string& path);
    void unloadPlugin();

    // Whether a frame function is there; callers do no work for the plug-in without one.
    bool hasFrameFunction() const { return processFrameEntry != nullptr; }
    std::vector<PluginParam> getParameters() const;
    void processFrame(unsigned char* data, int width, int height, float time,
                      const std::vector<float>& params);
    std::string getPluginName() const;

private:
    friend struct VideoPluginHostTestSeam; // sets in-process entry points in tests only

    GetNameEntry getNameEntry = nullptr;
    GetParameterCountEntry getParameterCountEntry = nullptr;
    GetParameterInfoEntry getParameterInfoEntry = nullptr;
    ProcessFrameEntry processFrameEntry = nullptr;
    UnloadEntry unloadEntry = nullptr;
};
