#pragma once

#include "timeline/InteractionMode.h"
#include "timeline/TrimResult.h"

#include <QList>
#include <Qt>

#include <map>
#include <span>

struct TimelineModel;

// The edge gestures of the timeline (end and start trim, ripple start trim,
// roll, rate stretch) as a pure computation: from the clips as the press
// found them and the pointer's x, the new state of every clip the gesture
// edits. The model is only read (media lengths, other clips' boundaries), so
// the drag may run it on every movement and the release once more.
class TrimEngine {
public:
    // The gesture state taken at the press. The spans and the map must
    // outlive the engine.
    struct Gesture {
        InteractionMode mode = InteractionMode::None;
        int dragClipIndex = -1;
        double dragStartTime = 0.0;
        std::span<const int> participants; // the grabbed clip first, then its aligned partners
        std::span<const int> rollPartners; // mode Roll: the clip starting where each participant ends
        std::span<const int> rippleFollowers;
        const std::map<int, Clip>* clipsAtPress = nullptr;
        bool leftStretch = false; // a rate stretch that moves the clip's start
    };
    // Where the timeline shows time and whether it snaps.
    struct View {
        int headerWidth = 0;
        double pixelsPerSecond = 1.0;
        double scrollX = 0.0;
        double playhead = 0.0;
        bool snapByDefault = true;
    };

    TrimEngine(const TimelineModel& model, const Gesture& gesture, const View& view);

    TrimResult compute(double x, Qt::KeyboardModifiers modifiers) const;

    // The nearest candidate closer than thresholdPx to t (the first of equally
    // near ones), else t.
    static double snappedTime(double t, double thresholdPx, double pixelsPerSecond,
                              const QList<double>& candidates);
    // The same rule for t, the time under the pointer, with the distances
    // measured in pixels from the pointer (pointerPx, content pixels from
    // time 0), as the press tolerances are: a candidate exactly thresholdPx
    // away never snaps, whatever rounding its seconds carry.
    static double snappedPointerTime(double t, double pointerPx, double thresholdPx, double pixelsPerSecond,
                                     const QList<double>& candidates);

    // Writes the fields an edge gesture edits (timing, keyframe times and the
    // flags that mark a thumbnail or a re-timed render as out of date) from
    // edited into target; everything else of target, such as a thumbnail that
    // arrived meanwhile, stays.
    static void applyEdgeEdit(Clip& target, const Clip& edited);

    // Whether the two states of a clip play different source material.
    static bool sourceRangeChanged(const Clip& a, const Clip& b);

    // Snapping is within this many pixels, for every gesture.
    static constexpr double snapThresholdPx = 15.0;

private:
    const Clip* pressClip(int index) const;
    bool isStill(const Clip& clip) const;
    // Media seconds after the clip's in-point; missing when the media is unknown.
    double sourceAfterIn(const Clip& clip, double missing) const;
    void markStaleOpticalFlow(TrimResult& result) const;
    double proposedEdge(double x, Qt::KeyboardModifiers modifiers) const;
    double snapToSpeedRatios(double raw, double snapped) const;
    double baseEdge() const;

    TrimResult endTrim(double delta) const;
    TrimResult startTrim(double delta) const;
    TrimResult rippleTrim(double delta) const;
    TrimResult roll(double edge, double delta) const;
    TrimResult rateStretch(double edge, double delta) const;

    const TimelineModel& model;
    Gesture gesture;
    View view;
};
