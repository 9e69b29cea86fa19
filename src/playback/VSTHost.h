#pragma once

#include "playback/Vst3Interfaces.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class VSTComponentHandler;

// The host side of one VST3 audio effect: its path, its queue of parameter
// changes, its state blob and a stereo in-place processing step at 48 kHz.
// No plug-in module is ever loaded: loadPlugin keeps the path and fails, so
// audio passes unprocessed and stored state and automation are carried
// through unchanged. Used by one thread at a time, except that
// queueParameterChange may come from any thread.
//
// The state blob is the plug-in's own state followed, when the plug-in has a
// controller, by a parameter trailer (little-endian, unaligned): magic
// 0x5E1D0000, entry count n, n pairs of (uint32 id, double value), then the
// trailer's own size 12n + 12 as the blob's last four bytes.
class VSTHost {
public:
    struct VSTPluginParam {
        std::uint32_t id = 0;
        std::string name; // at most 127 characters
        float defaultValue = 0.0f;
    };

    VSTHost();
    ~VSTHost();
    VSTHost(const VSTHost&) = delete;
    VSTHost& operator=(const VSTHost&) = delete;

    bool loadPlugin(const std::string& path, double sampleRate);
    void unloadPlugin();

    void showUI(void* parent);
    void hideUI();
    void getUIBounds(int& width, int& height);

    void setState(const std::vector<char>& blob);
    std::vector<char> getState();
    void syncStateFromUI();

    void queueParameterChange(std::uint32_t id, double value);
    void setParameterChangeCallback(std::function<void(std::uint32_t, double)> callback);

    void processAudio(float* buffer, int frames, int channels);
    std::vector<VSTPluginParam> getAutomatableParameters();

    // The path of the last loadPlugin, kept when the module does not load.
    std::string pluginPath;

private:
    friend struct VSTHostTestSeam; // attaches in-process fakes in tests only

    void queueTrailerEntries(const std::vector<char>& blob, std::size_t trailerSize);
    void restoreComponentState(std::vector<char>& state);
    void appendTrailer(std::vector<char>& blob);
    void applyOutputChanges(vst3::IParameterChanges& changes);

    std::mutex paramMutex;
    std::map<std::uint32_t, double> pendingChanges;
    VSTComponentHandler* componentHandler = nullptr;
    std::function<void(std::uint32_t, double)> parameterChangeCallback;
    vst3::IComponent* component = nullptr;
    vst3::IAudioProcessor* processor = nullptr;
    vst3::IEditController* controller = nullptr;
    vst3::IPlugView* view = nullptr;
    vst3::IConnectionPoint* componentConnection = nullptr;
    vst3::IConnectionPoint* controllerConnection = nullptr;
    std::vector<float> inputLeft, inputRight, outputLeft, outputRight;
    std::int64_t processedSamples = 0;
};
