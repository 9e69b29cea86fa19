/*
 * Runs an audio clip's plug-ins over blocks of interleaved stereo sound, each loaded host working
 * on what the one before it left in the buffer. A caller gets the clip's chain from current, which
 * looks it up by clip id and rebuilds it when the stored paths or states differ, then passes each
 * block to process. Hosts come from one loader shared by the whole process, which setHostLoader
 * can swap.
 */
#include "playback/AudioPluginChain.h"

#include "playback/AudioRenderClip.h"
#include "playback/VSTHost.h"

#include <QStringView>

namespace {

constexpr double pluginSampleRate = 48000.0;

std::unique_ptr<VSTHost> loadHost(const std::string& path, const QByteArray& state) {
    auto host = std::make_unique<VSTHost>();
    if (!host->loadPlugin(path, pluginSampleRate))
        return nullptr;
    if (!state.isEmpty())
        host->setState(std::vector<char>(state.begin(), state.end()));
    return host;
}

AudioPluginChain::HostLoader& hostLoader() {
    static AudioPluginChain::HostLoader loader = &loadHost;
    return loader;
}

// An automation lane's key is "VST_<id>_<name>": the id is its second part,
// 0 when that is no unsigned 32-bit number. Read without allocating, as this
// runs on the mixing thread.
bool automationId(const QString& key, std::uint32_t& id) {
    if (!key.startsWith(QLatin1String("VST_")))
        return false;
    // "VST_12_Gain" leaves "12_Gain" and yields 12. "VST_7" has no second underscore, so the whole
    // rest is read and yields 7. "VST_x_Gain" yields 0 and still counts as automation.
    const QStringView rest = QStringView(key).mid(4);
    const qsizetype end = rest.indexOf(QLatin1Char('_'));
    bool ok = false;
    const uint value = rest.left(end < 0 ? rest.size() : end).toUInt(&ok, 10);
    id = ok ? std::uint32_t(value) : 0;
    return true;
}

} // namespace

// Defaulted here and not in the header, where VSTHost is only declared: unique_ptr needs the
// complete type to delete a host.
AudioPluginChain::AudioPluginChain() = default;
AudioPluginChain::~AudioPluginChain() = default;
AudioPluginChain::AudioPluginChain(AudioPluginChain&&) noexcept = default;
AudioPluginChain& AudioPluginChain::operator=(AudioPluginChain&&) noexcept = default;

AudioPluginChain::AudioPluginChain(const AudioRenderClip& clip) : paths(clip.vstPaths), states(clip.vstStates) {
    // Gives every path a state to index: with three paths and one state, the last two slots get
    // empty states.
    states.resize(paths.size());
    for (std::size_t k = 0; k < paths.size(); ++k)
        hosts.push_back(hostLoader()(paths[k], states[k]));
}

AudioPluginChain& AudioPluginChain::current(std::map<int, AudioPluginChain>& chains,
                                            const AudioRenderClip& clip) {
    auto found = chains.find(clip.clipId);
    if (found == chains.end())
        return chains.emplace(clip.clipId, AudioPluginChain(clip)).first->second;
    // The new chain is fully built before it replaces the old one in the same map node, so
    // references to the chain stay valid but pointers from host do not.
    if (!found->second.isBuiltFor(clip))
        found->second = AudioPluginChain(clip);
    return found->second;
}

// A state the clip lacks compares as empty, matching the constructor's padding; otherwise such a
// clip would be rebuilt on every call. Automation lanes are not compared, so editing them keeps
// the hosts.
bool AudioPluginChain::isBuiltFor(const AudioRenderClip& clip) const {
    if (clip.vstPaths != paths)
        return false;
    for (std::size_t k = 0; k < states.size(); ++k) {
        const QByteArray& stored = k < clip.vstStates.size() ? clip.vstStates[k] : QByteArray();
        if (stored != states[k])
            return false;
    }
    return true;
}

VSTHost* AudioPluginChain::host(std::size_t slot) const {
    return slot < hosts.size() ? hosts[slot].get() : nullptr;
}

void AudioPluginChain::process(const AudioRenderClip& clip, double clipTime, float* block, int frames) {
    for (std::size_t k = 0; k < hosts.size(); ++k) {
        VSTHost* slot = hosts[k].get();
        if (!slot)
            continue; // an empty slot neither takes automation nor processes
        if (k < clip.vstParams.size()) {
            const QMap<QString, AnimatableProperty>& lanes = clip.vstParams[k];
            for (auto lane = lanes.cbegin(); lane != lanes.cend(); ++lane) {
                std::uint32_t id = 0;
                if (automationId(lane.key(), id))
                    slot->queueParameterChange(id, lane.value().getValue(clipTime));
            }
        }
        slot->processAudio(block, frames, 2);
    }
}

void AudioPluginChain::setHostLoader(HostLoader loader) {
    // An empty loader restores the default. Chains already built keep their hosts.
    hostLoader() = loader ? std::move(loader) : HostLoader(&loadHost);
}
