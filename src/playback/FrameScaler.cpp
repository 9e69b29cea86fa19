#include "playback/FrameScaler.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <array>
#include <utility>

namespace {

// The limited-range twin of a full-range format, and whether it was one.
AVPixelFormat withoutRangeMark(AVPixelFormat format, bool* fullRange) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        *fullRange = true;
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        *fullRange = true;
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        *fullRange = true;
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        *fullRange = true;
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        *fullRange = true;
        return AV_PIX_FMT_YUV411P;
    default:
        *fullRange = false;
        return format;
    }
}

bool isRgb(AVPixelFormat format) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    return descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_RGB);
}

// What a scaler is made for. The ranges belong here, not only in the
// colour details set afterwards: the library picks its unscaled copy for
// equal sizes and formats when the ranges agree at creation, and that copy
// never converts the range.
struct ScalerSettings {
    int sourceWidth, sourceHeight;
    AVPixelFormat sourceFormat;
    int targetWidth, targetHeight;
    AVPixelFormat targetFormat;
    int flags;
    int sourceFull, targetFull;

    std::array<std::pair<const char*, std::int64_t>, 9> options() const {
        return {{{"srcw", sourceWidth},         {"srch", sourceHeight},      {"src_format", sourceFormat},
                {"dstw", targetWidth},         {"dsth", targetHeight},      {"dst_format", targetFormat},
                {"sws_flags", flags},          {"src_range", sourceFull},   {"dst_range", targetFull}}};
    }
};

// Chroma flags the library adds by itself for some formats.
constexpr std::int64_t kFlagsAddedByLibrary = SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;

bool madeFor(SwsContext* context, const ScalerSettings& settings) {
    for (const auto& [name, value] : settings.options()) {
        std::int64_t current = 0;
        if (av_opt_get_int(context, name, 0, &current) < 0)
            return false;
        const bool isFlags = std::strcmp(name, "sws_flags") == 0;
        if (isFlags ? (current | kFlagsAddedByLibrary) != (value | kFlagsAddedByLibrary) : current != value)
            return false;
    }
    return true;
}

ff::Sws makeScaler(const ScalerSettings& settings) {
    ff::Sws context(sws_alloc_context());
    if (!context)
        return nullptr;
    for (const auto& [name, value] : settings.options()) {
        if (av_opt_set_int(context.get(), name, value, 0) < 0)
            return nullptr;
    }
    if (sws_init_context(context.get(), nullptr, nullptr) < 0)
        return nullptr;
    return context;
}

// Sets matrix and ranges; setting them rebuilds the scaler's tables, so only
// when they change.
void applyColorDetails(SwsContext* context, const int* sourceTable, int sourceFull, const int* targetTable,
                       int targetFull) {
    int* currentIn = nullptr;
    int* currentOut = nullptr;
    int currentSourceFull = 0, currentTargetFull = 0, brightness = 0, contrast = 0, saturation = 0;
    const bool known = sws_getColorspaceDetails(context, &currentIn, &currentSourceFull, &currentOut,
                                                &currentTargetFull, &brightness, &contrast, &saturation) >= 0;
    if (known && currentIn && currentOut && currentSourceFull == sourceFull && currentTargetFull == targetFull &&
        std::equal(sourceTable, sourceTable + 4, currentIn) && std::equal(targetTable, targetTable + 4, currentOut))
        return;
    sws_setColorspaceDetails(context, sourceTable, sourceFull, targetTable, targetFull, 0, 1 << 16, 1 << 16);
}

} // namespace

bool FrameScaler::canScale(const AVFrame* frame) {
    if (!frame || frame->width <= 0 || frame->height <= 0 || !frame->data[0])
        return false;
    const auto format = AVPixelFormat(frame->format);
    return av_pix_fmt_desc_get(format) && sws_isSupportedInput(format) > 0;
}

SwsContext* FrameScaler::setUp(ff::Sws& context, const AVFrame* frame, int width, int height, AVPixelFormat to,
                               int flags) {
    if (!canScale(frame) || width <= 0 || height <= 0) {
        context.reset();
        return nullptr;
    }
    bool sourceFull = false;
    bool targetFull = false;
    const AVPixelFormat from = withoutRangeMark(AVPixelFormat(frame->format), &sourceFull);
    const AVPixelFormat target = withoutRangeMark(to, &targetFull);
    sourceFull = sourceFull || frame->color_range == AVCOL_RANGE_JPEG;
    const bool rgbSource = isRgb(from);
    const bool rgbTarget = isRgb(target);
    // RGB sides carry no range (the library keeps 0 for them).
    const ScalerSettings settings{frame->width, frame->height, from,  width, height, target, flags,
                                  !rgbSource && sourceFull ? 1 : 0, !rgbTarget && targetFull ? 1 : 0};
    // Keeps the context while nothing changed.
    if (!context || !madeFor(context.get(), settings))
        context = makeScaler(settings);
    if (!context)
        return nullptr;
    const int* defaultTable = sws_getCoefficients(SWS_CS_DEFAULT);
    const int* sourceTable = rgbSource || frame->colorspace == AVCOL_SPC_UNSPECIFIED
                                 ? defaultTable
                                 : sws_getCoefficients(frame->colorspace);
    // Between two YUV formats only the range changes: the same matrix on
    // both sides keeps the library from converting through RGB.
    const int* targetTable = rgbTarget ? defaultTable : sourceTable;
    applyColorDetails(context.get(), sourceTable, settings.sourceFull, targetTable, settings.targetFull);
    return context.get();
}

SwsContext* FrameScaler::forFrame(const AVFrame* frame, int width, int height, AVPixelFormat to, int flags) {
    return setUp(m_context, frame, width, height, to, flags);
}

bool FrameScaler::scale(const AVFrame* frame, int width, int height, AVPixelFormat to, int flags,
                        std::uint8_t* const destination[], const int destinationStride[]) {
    SwsContext* context = forFrame(frame, width, height, to, flags);
    return context && sws_scale(context, frame->data, frame->linesize, 0, frame->height, destination,
                                destinationStride) > 0;
}
