/*
 * Serves thumbnail requests one after another on a worker thread that starts with the object. The
 * request methods fill the queue, run takes from it, and generate chooses by the path how to make
 * the picture: generated media are painted, still images are loaded and scaled, and other files
 * are decoded. The result goes out through the signal that matches the request's kind. A request
 * that yields no picture emits nothing, so a requester cannot count on an answer.
 */
#include "analysis/ThumbnailGenerator.h"

#include "playback/FFmpegHandles.h"
#include "playback/FrameScaler.h"

#include <QColor>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr int kThumbWidth = 120;
constexpr int kThumbHeight = 90;
constexpr int kPacketsPerPass = 50;
constexpr std::int64_t kThumbProbe = 100000000;

const QLatin1String kColorPrefix("quillet://color/");
const QLatin1String kTextPrefix("quillet://text/");

// Goes by the name alone, in any letter case. Other picture types, such as .bmp, take the route
// through the decoder.
bool isStillImagePath(const QString& path) {
    const QString lower = path.toLower();
    return lower.endsWith(QLatin1String(".png")) || lower.endsWith(QLatin1String(".jpg")) ||
           lower.endsWith(QLatin1String(".jpeg"));
}

// FFmpeg presents cover art as a video stream marked as an attached picture. Skipping it means
// that a song with a cover gives -1 and is shown as the placeholder.
int firstPictureStream(const AVFormatContext* input) {
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* s = input->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    }
    return -1;
}

// Reads up to kPacketsPerPass packets and returns the first picture decoded.
ff::Frame firstDecodedFrame(AVFormatContext* input, AVCodecContext* decoder, int streamIndex) {
    ff::Packet packet = ff::makePacket();
    ff::Frame frame = ff::makeFrame();
    // Packets of other streams count towards the limit too, so the search stays bounded even when
    // the wanted stream delivers nothing.
    for (int read = 0; read < kPacketsPerPass; ++read) {
        if (av_read_frame(input, packet.get()) < 0)
            return nullptr;
        const bool ours = packet->stream_index == streamIndex;
        const bool accepted = ours && avcodec_send_packet(decoder, packet.get()) >= 0;
        av_packet_unref(packet.get());
        // A decoder may need several packets before it gives its first picture; until then the
        // loop reads on.
        if (accepted && avcodec_receive_frame(decoder, frame.get()) >= 0)
            return frame;
    }
    return nullptr;
}

// Scales to a fixed height of 90 and lets the width follow the frame's proportions: 1280 x 720
// gives 160 x 90. The width is capped at 1440.
QImage toRgbPicture(const AVFrame* frame) {
    if (frame->width <= 0 || frame->height <= 0)
        return {};
    // A damaged stream can claim a picture thousands of times wider than tall.
    const int width = int(std::min(double(kThumbHeight) / frame->height * frame->width, 16.0 * kThumbHeight));
    // A very narrow frame rounds down to no width at all: 1 x 1000 gives 0.09, hence 0.
    if (width <= 0)
        return {};
    QImage image(width, kThumbHeight, QImage::Format_RGB888);
    if (image.isNull())
        return {};
    // RGB24 is a packed format, so only the first plane is filled. Qt pads rows to a multiple of 4
    // bytes, so the stride must come from the image: 67 pixels need 201 bytes but take up 204.
    uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    FrameScaler scaler;
    if (!scaler.scale(frame, width, kThumbHeight, AV_PIX_FMT_RGB24, SWS_BILINEAR, dst, dstStride))
        return {};
    return image;
}

} // namespace

// The queue and the flag are constructed before this body runs, so the thread can use them from
// its first moment.
ThumbnailGenerator::ThumbnailGenerator(QObject* parent) : QThread(parent) {
    start();
}

// The flag is set before the wake-up, so that a worker roused from an empty queue finds it set.
// The wait lasts until a picture in progress is done, because generate does not look at the flag.
ThumbnailGenerator::~ThumbnailGenerator() {
    m_abort = true;
    m_queue.wakeAll();
    wait();
}

void ThumbnailGenerator::requestClipThumb(int clipId, const QString& mediaPath, double seconds) {
    m_queue.push({clipId, false, mediaPath, seconds});
}

void ThumbnailGenerator::requestBinThumb(int mediaId, const QString& mediaPath, double seconds) {
    m_queue.push({mediaId, true, mediaPath, seconds});
}

// A request that the worker has already taken is not affected, and its signal can still arrive
// afterwards.
void ThumbnailGenerator::clearQueue() {
    m_queue.clear();
}

void ThumbnailGenerator::clearClipRequests() {
    m_queue.removeIf([](const ThumbRequest& request) { return !request.isBin; });
}

void ThumbnailGenerator::run() {
    // The signals are emitted on this worker thread. With Qt's default connection type, a receiver
    // that lives in another thread gets them through its own event loop.
    while (const auto request = m_queue.waitForNext(m_abort)) {
        const QImage image = generate(request->path, request->time);
        if (image.isNull() || m_abort)
            continue;
        if (request->isBin)
            emit binThumbnailReady(request->id, image, request->path);
        else
            emit clipThumbnailReady(request->id, image, request->path);
    }
}

QImage ThumbnailGenerator::generate(const QString& path, double time) {
    // Generated addresses name no file, so they must be caught before the checks that treat the
    // path as one.
    if (path.startsWith(kColorPrefix) || path.startsWith(kTextPrefix))
        return generatedMediaPicture(path);
    if (isStillImagePath(path)) {
        // A FIFO or a device under a picture's name would block the worker for good.
        if (!QFileInfo(path).isFile())
            return {};
        QImage image(path);
        if (image.isNull())
            return {};
        // The result covers at least 120 x 90 and is not cropped: 1600 x 900 becomes 160 x 90.
        return image.scaled(kThumbWidth, kThumbHeight, Qt::KeepAspectRatioByExpanding,
                            Qt::SmoothTransformation);
    }
    return decodedPicture(path, time);
}

// Generated media are drawn here directly: a colour fills the picture, a
// title shows a plain "TEXT" badge (rendering the title itself is the video
// decoder's job and far too slow for a thumbnail).
QImage ThumbnailGenerator::generatedMediaPicture(const QString& path) {
    QImage image(kThumbWidth, kThumbHeight, QImage::Format_RGBA8888);
    if (path.startsWith(kColorPrefix)) {
        // What follows the prefix is read as a colour name in a form QColor understands.
        image.fill(QColor(path.mid(kColorPrefix.size())));
        return image;
    }
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("TEXT"));
    return image;
}

QImage ThumbnailGenerator::placeholder() {
    QImage image(kThumbWidth, kThumbHeight, QImage::Format_RGB888);
    image.fill(QColor(40, 40, 40));
    QPainter painter(&image);
    painter.setPen(QPen(QColor(100, 200, 100), 1));
    painter.drawLine(0, 45, 120, 45);
    // A line is drawn every 4 pixels; those at x = 0, 16, 32 and so on are 60 pixels tall, the
    // others 20.
    for (int x = 0; x < kThumbWidth; x += 4) {
        if (x % 16 == 0)
            painter.drawLine(x, 15, x, 75);
        else
            painter.drawLine(x, 35, x, 55);
    }
    return image;
}

QImage ThumbnailGenerator::decodedPicture(const QString& path, double time) {
    ff::OpenOptions options;
    options.probeSize = kThumbProbe;
    options.analyzeDuration = kThumbProbe;
    options.onlyType = AVMEDIA_TYPE_VIDEO;
    ff::InputContext input = ff::openInput(path, nullptr, options);
    if (!input)
        return {};
    const int streamIndex = firstPictureStream(input.get());
    // A file that opens but has no such stream still gets a picture, while one that cannot be
    // opened gives null.
    if (streamIndex < 0)
        return placeholder();
    const AVStream* stream = input->streams[streamIndex];
    ff::CodecContext decoder = ff::openDecoder(stream, nullptr, 1);
    if (!decoder)
        return {};
    // Only the key picture at or before the time is wanted: skip the rest.
    decoder->skip_frame = AVDISCARD_NONREF;
    decoder->skip_loop_filter = AVDISCARD_ALL;

    // A broken duration must not turn into an out-of-range timestamp.
    const double seconds = ff::seekableSeconds(time);
    const auto micros = std::int64_t(seconds * 1000000.0);
    // Seeking on a stream counts in its time base: 2.5 seconds are 2500000 microseconds, or 225000
    // units of 1/90000.
    const std::int64_t target = av_rescale_q(micros, AVRational{1, 1000000}, stream->time_base);
    // The target is also the upper bound, which asks for a position at or before the wanted time.
    // The simpler backward seek is the fallback.
    if (avformat_seek_file(input.get(), streamIndex, INT64_MIN, target, target, 0) < 0)
        av_seek_frame(input.get(), streamIndex, target, AVSEEK_FLAG_BACKWARD);
    ff::Frame frame = firstDecodedFrame(input.get(), decoder.get(), streamIndex);
    if (!frame) {
        // Past the end or no key picture near the time: take the first picture.
        avformat_seek_file(input.get(), streamIndex, INT64_MIN, 0, 0, 0);
        // The decoder still holds state from the first position, which must be dropped before it
        // is fed packets from the new one.
        avcodec_flush_buffers(decoder.get());
        frame = firstDecodedFrame(input.get(), decoder.get(), streamIndex);
    }
    return frame ? toRgbPicture(frame.get()) : QImage();
}
