/*
 * Works out what a media file contains before it is imported. probe() turns away whatever is not a
 * regular file, then goes by the extension: a still gets a fixed length and a size read through
 * QImageReader, and the rest, GIFs included, is opened with FFmpeg. Either path fills a fresh
 * MediaProbe, whose findings applyTo() can copy into a media entry.
 */
#include "app/MediaProbe.h"

#include "model/MediaSource.h"
#include "playback/FFmpegHandles.h"

#include <QFileInfo>
#include <QImageReader>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

constexpr double kStillDuration = 5.0;
constexpr double kDefaultFps = 30.0;

bool endsWithAny(const QString& path, std::initializer_list<const char*> suffixes) {
    const QString lower = path.toLower();
    for (const char* suffix : suffixes)
        if (lower.endsWith(QLatin1String(suffix)))
            return true;
    return false;
}

} // namespace

bool MediaProbe::isStillImagePath(const QString& path) {
    return endsWithAny(path, {".png", ".jpg", ".jpeg"});
}

bool MediaProbe::isGifPath(const QString& path) {
    return endsWithAny(path, {".gif"});
}

bool MediaProbe::wantsWaveformAndProxy(const QString& path) {
    return !isStillImagePath(path) && !isGifPath(path);
}

std::optional<MediaProbe> MediaProbe::probe(const QString& path) {
    // A FIFO or a device would block the reader; a folder is no media.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    if (isStillImagePath(path))
        return probeStill(path);
    return probeWithFFmpeg(path);
}

MediaProbe MediaProbe::probeStill(const QString& path) {
    MediaProbe result;
    result.duration = kStillDuration;
    result.hasVideo = true;
    result.isImage = true;
    // The header gives the size without decoding the picture; a file that
    // does not read stays 0 x 0 and is still imported.
    QImageReader reader(path);
    const QSize size = reader.size();
    if (size.isValid()) {
        result.width = size.width();
        result.height = size.height();
    }
    return result;
}

std::optional<MediaProbe> MediaProbe::probeWithFFmpeg(const QString& path) {
    const ff::InputContext input = ff::openInput(path);
    if (!input)
        return std::nullopt;
    MediaProbe result;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        const AVCodecParameters* codec = stream->codecpar;
        // Cover art in a song shows up as a video stream flagged as an attached picture. Leaving
        // it out keeps such a file audio only.
        if (codec->codec_type == AVMEDIA_TYPE_AUDIO) {
            result.hasAudio = true;
        } else if (codec->codec_type == AVMEDIA_TYPE_VIDEO &&
                   !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            result.hasVideo = true;
            result.width = codec->width;
            result.height = codec->height;
            const AVRational rate = stream->avg_frame_rate;
            // FFmpeg leaves the average rate at 0/0 when it is unknown, so both parts are tested
            // before dividing. 30000/1001 gives about 29.97.
            result.fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : kDefaultFps;
        }
    }
    // The container's length counts in AV_TIME_BASE units, which are microseconds: 2500000 becomes
    // 2.5 seconds.
    if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
        result.duration = double(input->duration) / AV_TIME_BASE;
    // A GIF with no usable length is given that of a still. This has to come before the next test,
    // which would otherwise reject it.
    if (result.duration <= 0.001 && isGifPath(path))
        result.duration = kStillDuration;
    if (result.duration <= 0.0)
        return std::nullopt;
    return result;
}

// The duration is not copied, so a caller that needs it reads the field itself.
void MediaProbe::applyTo(MediaSource& entry) const {
    entry.hasVideo = hasVideo;
    entry.hasAudio = hasAudio;
    entry.isImage = isImage;
    entry.width = width;
    entry.height = height;
    entry.fps = fps;
}
