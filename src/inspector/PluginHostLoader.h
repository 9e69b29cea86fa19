#pragma once

#include <QString>

#include <functional>
#include <memory>

class VSTHost;
class VideoPluginHost;

// Where the inspector gets its plug-in hosts: one per plug-in file, loaded,
// or null when the file does not load. With the hosts of this program no
// module ever loads; tests put loaders of in-process fakes in place.
class PluginHostLoader {
public:
    using VstLoader = std::function<std::unique_ptr<VSTHost>(const QString& path)>;
    using VideoLoader = std::function<std::unique_ptr<VideoPluginHost>(const QString& path)>;

    // A VST3 plug-in at 48000 Hz.
    static std::unique_ptr<VSTHost> loadVst(const QString& path);
    static std::unique_ptr<VideoPluginHost> loadVideo(const QString& path);

    // Empty loaders restore the real hosts.
    static void setLoaders(VstLoader vst, VideoLoader video);
};
