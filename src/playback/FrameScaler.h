#pragma once

#include "playback/FFmpegHandles.h"

#include <cstdint>

// A picture scaler built from each decoded picture's own format and size and
// rebuilt when they or the target change: damaged files leave the format
// unknown or change format and size mid-stream, and a scaler built for other
// pictures reads past their buffers (an unknown format aborts inside the
// scaling library). Such pictures get no scaler.
class FrameScaler {
public:
    // Whether a scaler can read this picture: positive size, planes, and a
    // format the scaling library takes as input.
    static bool canScale(const AVFrame* frame);

    // Makes `context` the scaler from this picture to width x height in
    // `to`, keeping it while nothing changed, and returns it; null when none
    // can be built. The picture's own matrix and range are set on it: the
    // scaling library otherwise assumes limited-range BT.601, and its
    // full-range formats (yuvj*) are deprecated, so they are given to it as
    // their limited-range twins with the range set.
    static SwsContext* setUp(ff::Sws& context, const AVFrame* frame, int width, int height, AVPixelFormat to,
                             int flags);

    // setUp on this object's own scaler.
    SwsContext* forFrame(const AVFrame* frame, int width, int height, AVPixelFormat to, int flags);
    // Scales the whole picture; false when no scaler fits it.
    bool scale(const AVFrame* frame, int width, int height, AVPixelFormat to, int flags,
               std::uint8_t* const destination[], const int destinationStride[]);
    void reset() { m_context.reset(); }

private:
    ff::Sws m_context;
};
