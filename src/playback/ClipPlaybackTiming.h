#pragma once

struct Clip;
struct TimelineModel;

// How the preview addresses one video clip's pictures: the key its frames are
// cached and pooled under, the time inside the decoder's file at a timeline
// time, and the frame grid that look-ups and seeks are measured against.
class ClipPlaybackTiming {
public:
    // Keys of optical-flow renders start here, above every media id.
    static constexpr int kOpticalFlowKeyOffset = 1000000;

    // The media id, or the clip's own key while it plays its optical-flow
    // render: two re-timed clips of one media never share frames.
    static int decoderKey(const Clip& clip);
    static int opticalFlowKey(int clipId) { return clipId + kOpticalFlowKeyOffset; }

    // Seconds in the decoder's file (the render or the media) at timeline time t; 0 for stills.
    static double sourceTime(const TimelineModel& model, const Clip& clip, double t);

    // The render's rate is the project's slowed by the clip; else the media's (30 when unknown).
    static double frameRate(const TimelineModel& model, const Clip& clip);
    static double frameDuration(const TimelineModel& model, const Clip& clip) {
        return 1.0 / frameRate(model, clip);
    }

    // The rate the render tick services a clip at: tiny rates play as 1.
    struct ServiceRate {
        double rate = 1.0;
        double slack = 0.05; // how far past the target a queued frame may still be shown
    };
    static ServiceRate serviceRate(const Clip& clip);
};
