#include "playback/FrameScaler.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

bool FrameScaler::canScale(const AVFrame* frame) {
    if (!frame || frame->width <= 0 || frame->height <= 0 || !frame->data[0])
        return false;
    const auto format = AVPixelFormat(frame->format);
    return av_pix_fmt_desc_get(format) && sws_isSupportedInput(format) > 0;
}

SwsContext* FrameScaler::forFrame(const AVFrame* frame, int width, int height, AVPixelFormat to, int flags) {
    if (!canScale(frame) || width <= 0 || height <= 0) {
        m_context.reset();
        return nullptr;
    }
    // Keeps the context while nothing changed.
    m_context.reset(sws_getCachedContext(m_context.release(), frame->width, frame->height,
                                         AVPixelFormat(frame->format), width, height, to, flags, nullptr,
                                         nullptr, nullptr));
    return m_context.get();
}

bool FrameScaler::scale(const AVFrame* frame, int width, int height, AVPixelFormat to, int flags,
                        std::uint8_t* const destination[], const int destinationStride[]) {
    SwsContext* context = forFrame(frame, width, height, to, flags);
    return context && sws_scale(context, frame->data, frame->linesize, 0, frame->height, destination,
                                destinationStride) > 0;
}
