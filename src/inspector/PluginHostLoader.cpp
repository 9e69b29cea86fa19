/*
 * Hands out plug-in hosts through a replaceable loader for either kind: a loader that is set
 * decides the result alone, otherwise a new host is built and returned only if its plug-in loads.
 */
#include "inspector/PluginHostLoader.h"

#include "playback/VSTHost.h"
#include "playback/VideoPluginHost.h"

namespace {

constexpr double kSampleRate = 48000.0;

// Built on first use, so it does not depend on the order in which static objects are initialised.
PluginHostLoader::VstLoader& vstLoader() {
    static PluginHostLoader::VstLoader loader;
    return loader;
}

PluginHostLoader::VideoLoader& videoLoader() {
    static PluginHostLoader::VideoLoader loader;
    return loader;
}

} // namespace

std::unique_ptr<VSTHost> PluginHostLoader::loadVst(const QString& path) {
    if (vstLoader())
        return vstLoader()(path);
    auto host = std::make_unique<VSTHost>();
    if (!host->loadPlugin(path.toStdString(), kSampleRate))
        return nullptr;
    return host;
}

std::unique_ptr<VideoPluginHost> PluginHostLoader::loadVideo(const QString& path) {
    if (videoLoader())
        return videoLoader()(path);
    auto host = std::make_unique<VideoPluginHost>();
    if (!host->loadPlugin(path.toStdString()))
        return nullptr;
    return host;
}

void PluginHostLoader::setLoaders(VstLoader vst, VideoLoader video) {
    vstLoader() = std::move(vst);
    videoLoader() = std::move(video);
}
