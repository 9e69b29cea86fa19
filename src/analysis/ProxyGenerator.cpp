/*
 * Transcodes source videos into smaller MJPEG files in a QuickTime container on a worker thread.
 * Requests pass through the queue to run, which calls generateProxy to open the input, pick a
 * picture stream, reserve a file and hand over to a ProxyWriter. The writer has to be opened
 * before it transcodes; it then moves packets through decoder, scaler, encoder and muxer. The
 * abort flag is checked between packets and pictures, and a failed or aborted writer costs the
 * reserved file and yields an empty path.
 */
#include "analysis/ProxyGenerator.h"

#include "model/PrivateTempDir.h"
#include "playback/FFmpegHandles.h"
#include "playback/FrameScaler.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {

constexpr int kMaxWidth = 1280;
constexpr std::int64_t kProxyProbe = 100000000;
// Bits per second asked of the encoder.
constexpr std::int64_t kBitRate = 15000000;
constexpr AVPixelFormat kProxyFormat = AV_PIX_FMT_YUVJ420P;

// A null flag means the job cannot be cancelled, which is the default for direct callers of
// generateProxy.
bool aborted(const std::atomic_bool* abort) {
    return abort && abort->load();
}

// Cover art is also stored as a video stream, so attached pictures are passed over; a song with a
// cover gives -1, as does a file with no video at all.
int firstPictureStream(const AVFormatContext* input) {
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* s = input->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    }
    return -1;
}

// Reserves the name exclusively, so a file planted under it is never taken as ours.
QString reserveProxyPath(int mediaId) {
    const QString path = PrivateTempDir::filePath(
        QStringLiteral("quillet_proxy_%1_%2.mov").arg(mediaId).arg(QDateTime::currentMSecsSinceEpoch()));
    if (path.isEmpty())
        return {};
    QFile file(path);
    // Closing the file on return leaves it empty on disk, and openFile later opens the same name
    // for writing.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return {};
    return path;
}

// One transcode from a source picture stream into the proxy file.
class ProxyWriter {
public:
    // The input and the flag are borrowed and must outlive the writer. The index must be a valid
    // stream of the input.
    ProxyWriter(AVFormatContext* input, int streamIndex, const std::atomic_bool* abort)
        : m_input(input), m_stream(input->streams[streamIndex]), m_abort(abort) {}

    bool open(const QString& outPath) {
        m_decoder = ff::openDecoder(m_stream, nullptr, 0);
        if (!m_decoder)
            return false;
        const QSize size = ProxyGenerator::proxySize(m_decoder->width, m_decoder->height);
        // A side of one pixel is rounded down to 0 by proxySize, so such a source is refused here.
        if (size.isEmpty())
            return false;
        AVFormatContext* raw = nullptr;
        const QByteArray encodedPath = QFile::encodeName(outPath);
        if (avformat_alloc_output_context2(&raw, nullptr, "mov", encodedPath.constData()) < 0)
            return false;
        m_output.reset(raw);
        // The order matters: the encoder adds the stream to the output, and the header written by
        // openFile needs that stream's finished parameters.
        return openEncoder(size) && openFile(encodedPath) && openPicture(size);
    }

    // Decodes every picture (the decoder drained at the end) and encodes it.
    bool transcode() {
        ff::Packet packet = ff::makePacket();
        // A read error ends the loop just as the end of the file does, so what was decoded up to
        // there still goes into the proxy.
        while (av_read_frame(m_input, packet.get()) >= 0) {
            if (aborted(m_abort))
                return false;
            const bool ours = packet->stream_index == m_stream->index;
            // A packet the decoder refuses is dropped and the job goes on. The decoder is emptied
            // after each accepted packet, so it has room for the next one.
            const bool accepted = ours && avcodec_send_packet(m_decoder.get(), packet.get()) >= 0;
            av_packet_unref(packet.get());
            if (accepted && !encodeDecodedPictures())
                return false;
        }
        // The null packet tells the decoder that no more input comes, which releases the pictures
        // it held back for reordering.
        if (avcodec_send_packet(m_decoder.get(), nullptr) >= 0 && !encodeDecodedPictures())
            return false;
        if (aborted(m_abort))
            return false;
        // The null frame flushes the encoder in the same way. The trailer must come last, because
        // it completes the index without which a mov file cannot be played.
        return avcodec_send_frame(m_encoder.get(), nullptr) >= 0 && writeEncodedPackets() &&
               av_write_trailer(m_output.get()) >= 0;
    }

private:
    bool openEncoder(const QSize& size) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
        AVStream* stream = codec ? avformat_new_stream(m_output.get(), nullptr) : nullptr;
        if (!stream)
            return false;
        m_encoder.reset(avcodec_alloc_context3(codec));
        if (!m_encoder)
            return false;
        const AVRational rate = m_stream->avg_frame_rate;
        // One tick is one average source frame: 30000/1001 fps gives a time base of 1001/30000. An
        // unknown rate falls back to 1/30.
        const AVRational timeBase = rate.num > 0 && rate.den > 0 ? av_inv_q(rate) : AVRational{1, 30};
        m_encoder->width = size.width();
        m_encoder->height = size.height();
        m_encoder->pix_fmt = kProxyFormat;
        m_encoder->color_range = AVCOL_RANGE_JPEG;
        m_encoder->time_base = timeBase;
        m_encoder->bit_rate = kBitRate;
        stream->time_base = timeBase;
        stream->avg_frame_rate = av_inv_q(timeBase);
        // This flag has to be set before avcodec_open2, which is when the encoder decides where
        // its headers go.
        if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
            m_encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        return avcodec_open2(m_encoder.get(), codec, nullptr) >= 0 &&
               avcodec_parameters_from_context(stream->codecpar, m_encoder.get()) >= 0;
    }

    bool openFile(const QByteArray& encodedPath) {
        // Formats flagged AVFMT_NOFILE do their own I/O and must not be given an opened file.
        if (!(m_output->oformat->flags & AVFMT_NOFILE) &&
            avio_open(&m_output->pb, encodedPath.constData(), AVIO_FLAG_WRITE) < 0)
            return false;
        return avformat_write_header(m_output.get(), nullptr) >= 0;
    }

    bool openPicture(const QSize& size) {
        m_picture = ff::makeFrame();
        if (!m_picture)
            return false;
        m_picture->format = kProxyFormat;
        m_picture->width = size.width();
        m_picture->height = size.height();
        return av_frame_get_buffer(m_picture.get(), 32) >= 0;
    }

    bool encodeDecodedPictures() {
        ff::Frame decoded = ff::makeFrame();
        // Any negative result ends the loop, whether the decoder wants more input or is fully
        // drained; neither counts as a failure. False comes from an abort or a picture that could
        // not be encoded.
        while (!aborted(m_abort) && avcodec_receive_frame(m_decoder.get(), decoded.get()) >= 0) {
            const bool ok = encodePicture(decoded.get());
            av_frame_unref(decoded.get());
            if (!ok)
                return false;
        }
        return !aborted(m_abort);
    }

    // Pictures keep their source times, so variable-rate sources stay in sync.
    std::int64_t proxyTimestamp(const AVFrame* decoded) {
        // Times must rise strictly, so the last one plus 1 is the floor. After 4, a source time
        // that rescales to 4 becomes 5, while one that rescales to 9 stays 9 and keeps the gap. A
        // picture without a time takes the floor.
        std::int64_t pts = m_lastPts + 1;
        if (decoded->best_effort_timestamp != AV_NOPTS_VALUE) {
            // Taking off the stream's start time puts the proxy's first picture at about 0 even
            // when the source's clock starts later.
            const std::int64_t start = m_stream->start_time != AV_NOPTS_VALUE ? m_stream->start_time : 0;
            pts = std::max(pts, av_rescale_q(decoded->best_effort_timestamp - start, m_stream->time_base,
                                             m_encoder->time_base));
        }
        m_lastPts = pts;
        return pts;
    }

    bool encodePicture(const AVFrame* decoded) {
        // The encoder may still hold a reference to the previous picture's buffer; this gives the
        // frame a fresh one in that case, so scaling does not overwrite it.
        if (av_frame_make_writable(m_picture.get()) < 0)
            return false;
        // Naming yuvj420p (not yuv420p) is what makes the scaler expand the
        // source's limited range to the full range the proxy declares. A
        // picture of an unknown format fails this proxy only.
        if (!m_scaler.scale(decoded, m_picture->width, m_picture->height, kProxyFormat, SWS_FAST_BILINEAR,
                            m_picture->data, m_picture->linesize))
            return false;
        m_picture->pts = proxyTimestamp(decoded);
        if (avcodec_send_frame(m_encoder.get(), m_picture.get()) < 0)
            return true; // a refused picture is skipped, the proxy goes on
        return writeEncodedPackets();
    }

    bool writeEncodedPackets() {
        ff::Packet packet = ff::makePacket();
        AVStream* out = m_output->streams[0];
        while (avcodec_receive_packet(m_encoder.get(), packet.get()) >= 0) {
            // Writing the header may have changed the stream's time base from the one asked for,
            // so packet times are converted to the actual one.
            av_packet_rescale_ts(packet.get(), m_encoder->time_base, out->time_base);
            packet->stream_index = 0;
            // The muxer takes over the packet's data and leaves it blank, so the packet can be
            // reused without an unref.
            if (av_interleaved_write_frame(m_output.get(), packet.get()) < 0)
                return false;
        }
        return true;
    }

    AVFormatContext* m_input;
    AVStream* m_stream;
    const std::atomic_bool* m_abort;
    ff::CodecContext m_decoder;
    ff::CodecContext m_encoder;
    ff::OutputContext m_output;
    FrameScaler m_scaler;
    ff::Frame m_picture;
    // Starts at -1 so that the first floor in proxyTimestamp is 0.
    std::int64_t m_lastPts = -1;
};

} // namespace

ProxyGenerator::ProxyGenerator(QObject* parent) : QThread(parent) {
    start();
}

ProxyGenerator::~ProxyGenerator() {
    // A running transcode sees the flag at its next packet or picture, so the wait does not last
    // for the whole video.
    m_abort = true;
    m_queue.wakeAll();
    wait();
}

// Goes by the file extension alone, whatever its case; the content is not looked at until
// generateProxy opens the file.
bool ProxyGenerator::acceptsPath(const QString& path) {
    static const char* const skipped[] = {".png", ".jpg", ".jpeg", ".gif", ".mp3", ".wav", ".aac", ".m4a"};
    const QString lower = path.toLower();
    return std::none_of(std::begin(skipped), std::end(skipped),
                        [&](const char* ext) { return lower.endsWith(QLatin1String(ext)); });
}

void ProxyGenerator::requestProxy(int mediaId, const QString& path) {
    if (acceptsPath(path))
        m_queue.push({mediaId, path});
}

void ProxyGenerator::clearQueue() {
    m_queue.clear();
}

void ProxyGenerator::run() {
    while (const auto request = m_queue.waitForNext(m_abort)) {
        const QString proxyPath = generateProxy(*request, &m_abort);
        // Failures are silent: the requester gets no signal when no proxy was made.
        if (!proxyPath.isEmpty() && !m_abort)
            emit proxyReady(request->mediaId, proxyPath, request->path);
    }
}

QSize ProxyGenerator::proxySize(int width, int height) {
    // 1920 x 1080 becomes 1280 x 720. Narrower pictures are not enlarged, but odd sides still lose
    // a pixel, 1279 x 719 giving 1278 x 718, because the 4:2:0 format halves both sides for
    // colour.
    if (width > kMaxWidth) {
        height = int(height * (double(kMaxWidth) / width));
        width = kMaxWidth;
    }
    return {width / 2 * 2, height / 2 * 2};
}

QString ProxyGenerator::generateProxy(const ProxyRequest& request, const std::atomic_bool* abort) {
    ff::OpenOptions options;
    options.probeSize = kProxyProbe;
    options.analyzeDuration = kProxyProbe;
    ff::InputContext input = ff::openInput(request.path, nullptr, options);
    if (!input || input->nb_streams == 0)
        return {};
    const int streamIndex = firstPictureStream(input.get());
    if (streamIndex < 0)
        return {};
    const QString proxyPath = reserveProxyPath(request.mediaId);
    if (proxyPath.isEmpty())
        return {};
    bool made = false;
    {
        // The inner scope ends the writer before the path is handed out or the file removed.
        ProxyWriter writer(input.get(), streamIndex, abort);
        made = writer.open(proxyPath) && writer.transcode();
    } // the writer closes the file here
    if (made && !aborted(abort))
        return proxyPath;
    QFile::remove(proxyPath);
    return {};
}
