#pragma once

#include "playback/VideoFrame.h"
#include "viewer/ClipLayerEvaluator.h"
#include "viewer/RenderLayer.h"

#include <map>
#include <set>
#include <vector>

struct Clip;
struct TimelineModel;

// Turns the project at the playhead into the preview's layer list: every
// visible clip with a frame becomes one RenderLayer, bottom track first and,
// within a track, by start. How a clip looks comes from ClipLayerEvaluator,
// the same evaluation the export uses.
class RenderLayerBuilder {
public:
    // The frame held for the clip edited on the preview while a handle is dragged.
    struct HeldFrame {
        bool gestureUnderWay = false;
        int clipId = -1;
        VideoFramePtr frame;
    };

    // Video clips on shown tracks whose active range holds t: track by track, model order within one.
    static std::vector<const Clip*> activeClips(const TimelineModel& model, double t);
    static std::set<int> activeClipIds(const TimelineModel& model, double t);
    // Whether a video clip on a shown track covers t with its own span.
    static bool somethingVisible(const TimelineModel& model, double t);

    static std::vector<RenderLayer> build(const TimelineModel& model, double playhead,
                                          const std::map<int, VideoFramePtr>& lastFrames,
                                          const HeldFrame& held, ClipLayerEvaluator::ImageCache& imageCache);

private:
    static RenderLayer layerOf(ClipLayerEvaluator::ResolvedLayer& resolved, const VideoFramePtr& frame);
};
