#pragma once

#include <QByteArray>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class VSTHost;
struct AudioRenderClip;

// The live VST3 hosts of one audio clip: one slot per stored effect of its
// chain, in stack order, so that slot k always belongs to the clip's k-th
// effect, its state and its automation lanes. A slot whose module does not
// load stays empty and passes the sound. Built once per change of the clip's
// effects, never per block.
class AudioPluginChain {
public:
    // Makes the host of one slot from its path and stored state; null when it does not load.
    using HostLoader = std::function<std::unique_ptr<VSTHost>(const std::string& path, const QByteArray& state)>;

    AudioPluginChain();
    explicit AudioPluginChain(const AudioRenderClip& clip);
    ~AudioPluginChain();
    AudioPluginChain(AudioPluginChain&&) noexcept;
    AudioPluginChain& operator=(AudioPluginChain&&) noexcept;

    // The clip's chain in chains, built (or rebuilt when the clip's effects changed) when needed.
    static AudioPluginChain& current(std::map<int, AudioPluginChain>& chains, const AudioRenderClip& clip);

    bool isBuiltFor(const AudioRenderClip& clip) const;
    std::size_t slotCount() const { return hosts.size(); }
    VSTHost* host(std::size_t slot) const;

    // Queues each slot's automation at clip time clipTime, then runs the
    // loaded slots in order over the interleaved stereo block, in place.
    void process(const AudioRenderClip& clip, double clipTime, float* block, int frames);

    // Stands in for plug-in modules, which are never loaded: tests attach fakes here.
    static void setHostLoader(HostLoader loader);

private:
    std::vector<std::string> paths;
    std::vector<QByteArray> states;
    std::vector<std::unique_ptr<VSTHost>> hosts;
};
