/*
 * Delivers the pictures and sound of one source, whose kind open() settles before any request.
 * Titles, colours and stills are drawn once and then served from a cached picture while nothing
 * about them changes. Media files run through a decode loop that leaves the newest picture in a
 * held frame and the samples in a queue. Pictures and sound share one demuxer and one end-of-file
 * state, so a seek made for a picture also empties the sound queue.
 */
#include "export/RenderPipeline.h"

#include "playback/GeneratedMedia.h"
#include "playback/TextRenderer.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int outputRate = 48000;
constexpr int packetsPerPass = 50;
// Together with the packet budget this bounds one getAudio() call to 100 * 50 = 5000 packets, even
// if none of them yields sound.
constexpr int audioPassLimit = 100;

bool hasStillSuffix(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("png") || suffix == QLatin1String("jpg") ||
           suffix == QLatin1String("jpeg");
}

// Expects four bytes per pixel. Copying row by row packs the rows tightly, whatever stride the
// image itself uses.
void copyImage(const QImage& image, std::vector<std::uint8_t>& to) {
    const int rowBytes = image.width() * 4;
    to.resize(std::size_t(rowBytes) * std::size_t(image.height()));
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(to.data() + std::size_t(y) * std::size_t(rowBytes), image.constScanLine(y),
                    std::size_t(rowBytes));
}

// Only the first picture.size() bytes are written; a larger out keeps its size and its old tail.
void copyInto(const std::vector<std::uint8_t>& picture, std::vector<std::uint8_t>& out) {
    if (out.size() < picture.size())
        out.resize(picture.size());
    std::copy(picture.begin(), picture.end(), out.begin());
}

// The picture fitted into width x height, aspect kept, centred on transparent black.
QImage fittedOnCanvas(const QImage& source, int width, int height) {
    QImage canvas(width, height, QImage::Format_RGBA8888);
    // QPainter cannot paint on a null image, so a failed allocation is handed back for the caller
    // to test.
    if (canvas.isNull())
        return canvas;
    canvas.fill(Qt::transparent);
    const QImage scaled = source.size() == canvas.size()
                              ? source
                              : source.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&canvas);
    // Source mode stores the picture's own alpha instead of blending it with the canvas.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // A 1600 x 900 picture on an 800 x 800 canvas is scaled to 800 x 450 and drawn at y = (800 -
    // 450) / 2 = 175.
    painter.drawImage((width - scaled.width()) / 2, (height - scaled.height()) / 2, scaled);
    return canvas;
}

} // namespace

RenderPipeline::RenderPipeline()
    : m_heldFrame(ff::makeFrame()), m_decodedFrame(ff::makeFrame()), m_packet(ff::makePacket()) {}

RenderPipeline::~RenderPipeline() {
    cleanup();
}

// Generated addresses are tested before isImage, so they win over what the caller says. A still is
// accepted without touching the file; a missing or unreadable one shows up only when getFrame()
// returns false.
bool RenderPipeline::open(const QString& path, bool isImage, bool loop, double loopDuration) {
    cleanup();
    m_path = path;
    m_isImage = isImage;
    m_loop = loop;
    m_loopDuration = loopDuration;
    m_isText = false;
    m_isColor = false;
    m_audioWanted = false;
    m_videoStream = -1;
    m_audioStream = -1;

    if (GeneratedMedia::isTextAddress(path)) {
        m_title = TextRenderer(GeneratedMedia::textPropertiesOf(path));
        m_isText = true;
        return true;
    }
    if (GeneratedMedia::isColorAddress(path)) {
        m_fillColor = GeneratedMedia::colorOf(path);
        m_isColor = true;
        // Counting a colour as an image makes getAudio() return silence at once and keeps
        // readAndDecode() idle.
        m_isImage = true;
        return m_fillColor.isValid();
    }
    if (isImage)
        return true;
    if (hasStillSuffix(path)) {
        m_isImage = true;
        return true;
    }
    return openMediaFile();
}

bool RenderPipeline::openMediaFile() {
    m_formatContext = ff::openInput(m_path);
    if (!m_formatContext || !m_heldFrame || !m_decodedFrame || !m_packet)
        return false;
    for (unsigned i = 0; i < m_formatContext->nb_streams; ++i) {
        AVStream* stream = m_formatContext->streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        // Cover art appears as a video stream; skipping it keeps it from taking the place of the
        // real video. Discarded streams cost no packet reads later.
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) {
            stream->discard = AVDISCARD_ALL;
        } else if (type == AVMEDIA_TYPE_VIDEO && m_videoStream < 0) {
            m_videoStream = int(i);
        } else if (type == AVMEDIA_TYPE_AUDIO && m_audioStream < 0) {
            m_audioStream = int(i);
        } else {
            stream->discard = AVDISCARD_ALL;
        }
    }
    // Automatic threads; FFmpeg picks frame threading when the decoder has it.
    if (m_videoStream >= 0)
        m_videoCodec = ff::openDecoder(m_formatContext->streams[m_videoStream], nullptr, 0);
    if (m_audioStream >= 0)
        openAudioDecoder(m_formatContext->streams[m_audioStream]);
    // One working decoder is enough. A stream index stays set even if its decoder failed to open,
    // so the code that follows tests the codec pointers.
    return m_videoCodec || m_audioCodec;
}

void RenderPipeline::openAudioDecoder(AVStream* stream) {
    m_audioCodec = ff::openDecoder(stream, nullptr, 1);
}

// Advances the file by at most 50 packets and returns early once it has what mode asks for. Coming
// back with nothing is normal, so callers loop until they are satisfied or m_eof is set. The mode
// does not limit what is decoded: while sound is wanted, pictures met on the way still replace the
// held frame.
void RenderPipeline::readAndDecode(int mode) {
    if (m_eof || m_isImage || !m_formatContext)
        return;
    for (int packets = 0; packets < packetsPerPass;) {
        // Frames already inside the decoder come first, one per call, so that
        // none is skipped and the last ones of the file are delivered too.
        if (m_videoCodec && receiveVideoFrame()) {
            if (mode == WantVideo)
                return;
            continue;
        }
        // Checked only after the video decoder had nothing more to give, so its last frames come
        // out before m_eof stops the callers.
        if (m_inputEnded) {
            m_eof = true;
            return;
        }
        // A read error is treated like the end of the file: what was decoded so far is still
        // delivered.
        if (av_read_frame(m_formatContext.get(), m_packet.get()) < 0) {
            endOfInput();
            continue;
        }
        ++packets;
        bool gotSamples = false;
        // The receive call above has just emptied the decoder, so it has room for this packet.
        if (m_packet->stream_index == m_videoStream && m_videoCodec)
            avcodec_send_packet(m_videoCodec.get(), m_packet.get());
        else if (m_packet->stream_index == m_audioStream && m_audioWanted)
            gotSamples = decodeAudioPacket(m_packet.get());
        // Each packet read holds a reference that must be dropped, also when no decoder took it.
        av_packet_unref(m_packet.get());
        if (gotSamples && mode == WantAudio)
            return;
    }
}

bool RenderPipeline::receiveVideoFrame() {
    if (avcodec_receive_frame(m_videoCodec.get(), m_decodedFrame.get()) < 0)
        return false;
    // av_frame_move_ref() overwrites its target without releasing it, so the old picture has to be
    // let go first or its buffers leak.
    av_frame_unref(m_heldFrame.get());
    av_frame_move_ref(m_heldFrame.get(), m_decodedFrame.get());
    std::int64_t pts = m_heldFrame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE)
        pts = m_heldFrame->pts;
    // A frame without any timestamp keeps the time of the one before it.
    if (pts != AV_NOPTS_VALUE)
        m_lastPts = double(pts) * av_q2d(m_formatContext->streams[m_videoStream]->time_base);
    return true;
}

bool RenderPipeline::decodeAudioPacket(const AVPacket* packet) {
    if (!m_audioCodec)
        return false;
    bool gotSamples = false;
    if (avcodec_send_packet(m_audioCodec.get(), packet) >= 0)
        receiveAudioFrames(gotSamples);
    return gotSamples;
}

// Converts what the decoder holds and appends it to the queue. gotSamples is only ever set to
// true, so the caller initialises it. The scratch frame is the one receiveVideoFrame() uses, and
// both leave it empty.
void RenderPipeline::receiveAudioFrames(bool& gotSamples) {
    std::vector<float> converted;
    while (avcodec_receive_frame(m_audioCodec.get(), m_decodedFrame.get()) >= 0) {
        const AVFrame* frame = m_decodedFrame.get();
        const int capacity = m_resampler.prepare(frame) ? m_resampler.capacityFor(frame->nb_samples) : 0;
        if (capacity >= 1) {
            converted.resize(std::size_t(capacity) * 2);
            std::uint8_t* output[1] = {reinterpret_cast<std::uint8_t*>(converted.data())};
            const int made = m_resampler.convert(frame, output, capacity);
            if (made > 0) {
                // made counts samples per channel; with two interleaved channels, 1024 of them are
                // 2048 floats.
                m_audioFifo.insert(m_audioFifo.end(), converted.begin(), converted.begin() + made * 2);
                gotSamples = true;
            }
        }
        av_frame_unref(m_decodedFrame.get());
    }
}

// A null packet switches a decoder to draining. Sound is drained completely here, because
// readAndDecode() receives sound only after sending a packet; the remaining pictures are fetched
// there one at a time.
void RenderPipeline::endOfInput() {
    m_inputEnded = true;
    if (m_videoCodec)
        avcodec_send_packet(m_videoCodec.get(), nullptr);
    if (m_audioCodec && m_audioWanted &&
        avcodec_send_packet(m_audioCodec.get(), nullptr) >= 0) {
        bool gotSamples = false;
        receiveAudioFrames(gotSamples);
    }
}

// Needed after a seek: it drops frames from the old position and lets a drained decoder accept
// packets again.
void RenderPipeline::flush() {
    if (m_videoCodec)
        avcodec_flush_buffers(m_videoCodec.get());
    if (m_audioCodec)
        avcodec_flush_buffers(m_audioCodec.get());
    forgetDecodePosition();
}

void RenderPipeline::forgetDecodePosition() {
    if (m_heldFrame)
        av_frame_unref(m_heldFrame.get());
    m_lastPts = -1.0;
    // Lies below the -10 limit in mediaFrame(), so the next picture request starts with a seek.
    m_lastServedPts = -100.0;
    m_eof = false;
    m_inputEnded = false;
    m_audioFifo.clear();
}

void RenderPipeline::cleanup() {
    m_scaler.reset();
    m_resampler.reset();
    m_videoCodec.reset();
    m_audioCodec.reset();
    m_formatContext.reset();
    forgetDecodePosition();
    m_scaledPicture.clear();
    m_cachedPicture.clear();
    m_cachedWidth = 0;
    m_cachedHeight = 0;
}

bool RenderPipeline::getFrame(double time, std::vector<std::uint8_t>& out, int width, int height,
                              int& stride) {
    if (width <= 0 || height <= 0)
        return false;
    bool made;
    // The order matters: a colour also has m_isImage set, and a title may have it from the caller,
    // so both are tested before the still picture.
    if (m_isColor)
        made = colourFrame(out, width, height);
    else if (m_isText)
        made = textFrame(time, out, width, height);
    else if (m_isImage)
        made = stillFrame(out, width, height);
    else
        made = mediaFrame(time, out, width, height);
    if (made)
        stride = width * 4;
    return made;
}

bool RenderPipeline::colourFrame(std::vector<std::uint8_t>& out, int width, int height) {
    if (m_cachedPicture.empty() || m_cachedWidth != width || m_cachedHeight != height) {
        QImage image(width, height, QImage::Format_RGBA8888);
        if (image.isNull())
            return false;
        image.fill(m_fillColor);
        copyImage(image, m_cachedPicture);
        m_cachedWidth = width;
        m_cachedHeight = height;
    }
    copyInto(m_cachedPicture, out);
    return true;
}

bool RenderPipeline::textFrame(double time, std::vector<std::uint8_t>& out, int width, int height) {
    const QString key = QStringLiteral("text_%1_%2x%3")
                            .arg(TextRenderer::animationKey(m_title.properties(), time))
                            .arg(width)
                            .arg(height);
    // The key outlives cleanup(), so the test for an empty picture is what forces a redraw after
    // another open().
    if (key != m_cachedTextKey || m_cachedPicture.empty() || m_cachedWidth != width) {
        // Drawn on the canvas the preview draws titles on, then fitted like any
        // picture, so that a title keeps its size relative to the frame.
        const QSize titleCanvas = TextRenderer::canvasSize(0, 0, false);
        const QImage image = fittedOnCanvas(m_title.picture(titleCanvas, time, false), width, height);
        if (image.isNull() || image.width() != width || image.height() != height)
            return false;
        copyImage(image, m_cachedPicture);
        m_cachedTextKey = key;
        m_cachedWidth = width;
        m_cachedHeight = height;
    }
    copyInto(m_cachedPicture, out);
    return true;
}

bool RenderPipeline::stillFrame(std::vector<std::uint8_t>& out, int width, int height) {
    // A failed read caches nothing, so the next request tries the file again.
    if (m_cachedPicture.empty() || m_cachedWidth != width || m_cachedHeight != height) {
        if (!QFileInfo(m_path).isFile()) // a FIFO or a device would block the reader
            return false;
        QImageReader reader(m_path);
        const QImage source = reader.read();
        if (source.isNull())
            return false;
        const QImage canvas = fittedOnCanvas(source, width, height);
        if (canvas.isNull())
            return false;
        copyImage(canvas, m_cachedPicture);
        m_cachedWidth = width;
        m_cachedHeight = height;
    }
    copyInto(m_cachedPicture, out);
    return true;
}

// Slightly more than half a frame, to absorb rounding in timestamps. At 25 fps it is 0.022 s: a
// request for 1.00 passes over the frame at 0.96 and accepts the one at 1.00. A missing rate, or
// one below 1 fps, counts as 30.
double RenderPipeline::frameTolerance() const {
    const AVRational rate = m_formatContext->streams[m_videoStream]->avg_frame_rate;
    const double fps = (rate.num > 0 && rate.den > 0) ? av_q2d(rate) : 0.0;
    return 0.55 / (fps >= 1.0 ? fps : 30.0);
}

// Lands on a key frame at or before the target where the file allows it, and mediaFrame() then
// decodes forward to the exact time. 2.5 s is 2500000 microseconds, or 225000 in a 1/90000 time
// base. If that seek fails, reading restarts from the beginning.
void RenderPipeline::seekTo(double time) {
    AVStream* stream = m_formatContext->streams[m_videoStream];
    const double seekable = ff::seekableSeconds(time);
    const std::int64_t target =
        av_rescale_q(std::int64_t(seekable * 1000000.0), AVRational{1, AV_TIME_BASE}, stream->time_base);
    if (av_seek_frame(m_formatContext.get(), m_videoStream, target, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(m_formatContext.get(), m_videoStream, 0, AVSEEK_FLAG_ANY);
    flush();
}

bool RenderPipeline::mediaFrame(double time, std::vector<std::uint8_t>& out, int width, int height) {
    if (!m_videoCodec)
        return false;
    // With a loop of 3 s, a request for 7.5 reads the source at 1.5. The lower limit keeps fmod()
    // away from a zero divisor, which would give NaN.
    if (m_loop && m_loopDuration > 0.001)
        time = std::fmod(time, m_loopDuration);
    // Decoding onward is chosen over seeking for short steps. After serving 10.0, requests from
    // 9.9 up to just below 15.0 continue from there; 9.5 or 16.0 seeks. A loop that wraps to its
    // start usually falls outside this window and seeks too.
    const bool nearLastServed =
        m_lastServedPts > -10.0 && m_lastServedPts - 0.1 <= time && time < m_lastServedPts + 5.0;
    if (!nearLastServed)
        seekTo(time);

    // Decode until the wanted time is reached or the file has nothing more.
    const double wanted = time - frameTolerance();
    // Past the last frame the loop ends through m_eof with that frame still held, so it is served
    // again.
    while (!m_eof && !(hasHeldFrame() && m_lastPts >= wanted))
        readAndDecode(WantVideo);
    if (!hasHeldFrame())
        return false;

    const AVFrame* frame = m_heldFrame.get();
    int fittedWidth = width;
    int fittedHeight = height;
    const double sourceAspect = double(frame->width) / double(frame->height);
    const double targetAspect = double(width) / double(height);
    // Nearly equal shapes are stretched to the full size instead of getting hairline bars: 1366 x
    // 768 fills a 16:9 frame. Otherwise one side shrinks: 2000 x 1000 in 1920 x 1080 becomes 1920
    // x 960, with 60 empty rows above and below.
    if (std::abs(sourceAspect - targetAspect) > 0.01) {
        if (sourceAspect > targetAspect)
            fittedHeight = int(width / sourceAspect);
        else
            fittedWidth = int(height * sourceAspect);
    }
    // Rounds down to even sizes, so an odd target such as 853 wide takes the path with bars and
    // keeps one transparent column.
    fittedWidth &= ~1;
    fittedHeight &= ~1;
    SwsContext* scaler =
        m_scaler.forFrame(frame, fittedWidth, fittedHeight, AV_PIX_FMT_RGBA, SWS_BILINEAR);
    // Last point of failure; out has not been touched before it, as getFrame() promises.
    if (!scaler)
        return false;

    const std::size_t fittedRow = std::size_t(fittedWidth) * 4;
    const std::size_t outRow = std::size_t(width) * 4;
    if (out.size() < outRow * std::size_t(height))
        out.resize(outRow * std::size_t(height));
    if (fittedWidth == width && fittedHeight == height) {
        // The picture fills the frame: scaled straight into it.
        std::uint8_t* whole[1] = {out.data()};
        const int wholeStride[1] = {int(outRow)};
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, whole, wholeStride);
        m_lastServedPts = m_lastPts;
        return true;
    }
    if (m_scaledPicture.size() < fittedRow * std::size_t(fittedHeight))
        m_scaledPicture.resize(fittedRow * std::size_t(fittedHeight));
    std::uint8_t* destination[1] = {m_scaledPicture.data()};
    const int destinationStride[1] = {int(fittedRow)};
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, destination, destinationStride);

    // The buffer may still hold an earlier frame, which would otherwise show through in the bars.
    std::fill(out.begin(), out.end(), std::uint8_t(0));
    const std::size_t left = std::size_t((width - fittedWidth) / 2) * 4;
    const int top = (height - fittedHeight) / 2;
    for (int row = 0; row < fittedHeight; ++row) {
        const std::size_t at = std::size_t(top + row) * outRow + left;
        if (at + fittedRow <= out.size())
            std::memcpy(out.data() + at, m_scaledPicture.data() + std::size_t(row) * fittedRow, fittedRow);
    }
    // Stores the time of the picture, not of the request, since the next seek decision depends on
    // where the decoder stands.
    m_lastServedPts = m_lastPts;
    return true;
}

// Continues where the previous call stopped; leftover samples wait in the queue for the next one.
// A negative count gives an empty result.
std::vector<float> RenderPipeline::getAudio(int frames) {
    const std::size_t wanted = std::size_t(std::max(frames, 0)) * 2;
    std::vector<float> samples(wanted, 0.0f);
    if (m_isImage)
        return samples;
    m_audioWanted = true;
    // A title has no demuxer and so never reaches m_eof; there the call limit ends the loop and
    // the result stays silent.
    for (int calls = 0; m_audioFifo.size() < wanted && !m_eof && calls < audioPassLimit; ++calls)
        readAndDecode(WantAudio);
    // When fewer samples are queued than wanted, the rest of the result keeps its zeros.
    const std::size_t taken = std::min(m_audioFifo.size(), wanted);
    std::copy_n(m_audioFifo.begin(), taken, samples.begin());
    m_audioFifo.erase(m_audioFifo.begin(), m_audioFifo.begin() + std::ptrdiff_t(taken));
    return samples;
}
