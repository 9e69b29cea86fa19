#pragma once

#include <QList>

#include <cstdint>
#include <vector>

struct Clip;

// Finds the quiet stretches of a clip in its media's waveform envelope (one
// byte per 10 ms of source) and cuts them out of the clip and its linked clips.
class SilenceRemoval {
public:
    struct Settings {
        double thresholdPercent = 2.0;
        double minDuration = 0.5;
        double padding = 0.15;
    };
    // Source seconds of the media, the padding already taken off both ends.
    struct Region {
        double start = 0.0;
        double end = 0.0;
    };
    // A stretch of the analysed clip's source that survives the cut.
    struct KeptRegion {
        double start = 0.0;
        double end = 0.0;
    };

    // The silences inside the clip's used source, in time order. The clip plays forward.
    static std::vector<Region> detect(const QList<std::uint8_t>& envelope, const Clip& clip,
                                      const Settings& settings);

    // What remains of the clip's source once the regions are cut out; empty when nothing.
    static std::vector<KeptRegion> keptStretches(const Clip& clip, const std::vector<Region>& cut);

    // The pieces of each clip (the analysed clip and its linked clips, each
    // with its own speed) at the same source offsets as the analysed clip's
    // kept stretches, with ids from nextClipId. With ripple each clip's pieces
    // are packed from its start.
    static QList<Clip> pieces(const QList<Clip>& clips, const Clip& analysed,
                              const std::vector<KeptRegion>& kept, bool ripple, int& nextClipId);
};
