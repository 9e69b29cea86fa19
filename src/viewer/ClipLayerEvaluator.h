#pragma once

#include "viewer/LayerTransform.h"
#include "viewer/RenderEffect.h"

#include <QImage>

#include <map>
#include <memory>
#include <optional>
#include <vector>

struct Clip;
struct ClipEffect;
struct ClipMask;
struct TimelineModel;

// How a video clip looks at one timeline time, shared by the preview's layer
// building and the export's frame assembly so that both show the same thing:
// which clips are visible, their opacity after transitions, cross-fades and
// fades, their transform, tracking and corner pin, their masks on the canvas
// and the values custom shaders receive.
class ClipLayerEvaluator {
public:
    // Transform, tracking and corner pin of a clip at its local time.
    using Placement = LayerTransform::Placement;

    // One mask on the canvas: pixels from the top-left corner.
    struct CanvasMask {
        int type = 0; // 0 rectangle, 1 ellipse
        bool inverted = false;
        double centerX = 0.0;
        double centerY = 0.0;
        double width = 0.1;
        double height = 0.1;
        double rotation = 0.0; // radians, the negative of the on-screen turn
        double feather = 0.001;
    };

    struct AudioValues {
        float bands[3] = {0.0f, 0.0f, 0.0f}; // low, mid, high
        std::vector<float> spectrum = std::vector<float>(64, 0.0f);
    };

    using ImageCache = std::map<int, std::shared_ptr<QImage>>;

    // A clip visible at some time, with its neighbours in its track's order
    // (null when there are none), which its cross-fades depend on.
    struct VisibleClip {
        const Clip* clip = nullptr;
        const Clip* prev = nullptr;
        const Clip* next = nullptr;
    };

    // Everything a compositor needs of one clip at one time, except its
    // pixels, which each caller attaches from its own decoder.
    struct ResolvedLayer {
        const Clip* clip = nullptr;
        float opacity = 1.0f;
        Placement placement;
        std::vector<CanvasMask> masks;
        std::vector<RenderEffect> effects;
    };

    // The visible clips at t in drawing order: shown video tracks from the
    // lowest up, each track's clips by start.
    static std::vector<VisibleClip> visibleClips(const TimelineModel& model, double t);

    // The clip's layer at timeline time t on a canvas of canvasWidth x
    // canvasHeight pixels, or nothing when its opacity leaves it undrawn.
    static std::optional<ResolvedLayer> resolveLayer(const TimelineModel& model, const VisibleClip& visible,
                                                     double t, double canvasWidth, double canvasHeight,
                                                     ImageCache& imageCache);

    // [start, end) widened by half of each transition that meets a touching
    // neighbour, so that both clips of a transition are drawn over it.
    struct Range {
        double begin = 0.0;
        double end = 0.0;
    };
    static Range activeRange(const TimelineModel& model, const Clip& clip);

    // The video clips of a track whose active range holds t, by start.
    static std::vector<const Clip*> visibleClipsOfTrack(const TimelineModel& model, int track, double t);

    // Clip opacity times track opacity, times the in- and out-transition
    // and the fade or overlap cross-fade factors; prev and next are the
    // neighbours in visibleClipsOfTrack order (null when there are none).
    // The caller drops the layer when the result is too small.
    static float opacityAt(const TimelineModel& model, const Clip& clip, const Clip* prev, const Clip* next,
                           double local);
    // The in- and out-transition factor alone (1 without transitions).
    static double transitionFactor(const TimelineModel& model, const Clip& clip, double local);

    static Placement placementAt(const Clip& clip, double local);

    // The scale a clip's masks follow besides the clip's own: the tracker's,
    // also while tracking is off, as the masks are edited on the canvas.
    static double maskScaleAt(const Clip& clip, double local);

    // A mask of the clip resolved onto a canvas of canvasWidth x canvasHeight;
    // maskScale multiplies the clip scale (the tracker's scale).
    static CanvasMask maskOnCanvas(const ClipMask& mask, double local, const Placement& placement,
                                   double maskScale, double canvasWidth, double canvasHeight);

    // Element-wise maximum of the analysed audio clips under t.
    static AudioValues audioValuesAt(const TimelineModel& model, double t);

    // The RGBA picture of a media used as an image parameter, loaded once
    // into cache; null when the media is missing or does not load.
    static std::shared_ptr<QImage> shaderImage(const TimelineModel& model, int mediaId, ImageCache& cache);

private:
    static std::vector<RenderEffect> effectsAt(const TimelineModel& model, const Clip& clip, double t,
                                               double local, ImageCache& imageCache);
    static RenderEffect customShaderEffect(const TimelineModel& model, const ClipEffect& effect, double t,
                                           double local, const AudioValues& audio, ImageCache& imageCache);
};
