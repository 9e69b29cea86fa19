/*
 * Turns raw pictures and sound blocks into compressed packets and muxes them into one file through
 * FFmpeg. init() picks the streams from the path's suffix, opens the codecs, allocates reusable
 * frames and writes the header, so it has to succeed before anything is encoded. The two encode
 * calls convert their input into those frames and hand them to writeFrame(), which drains the
 * codec into the muxer. finish() flushes the codecs and completes the file; the destructor merely
 * frees memory. m_failed is shared by these steps: once set, further encode calls are refused and
 * finish() returns false.
 */
#include "export/Encoder.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <QByteArray>
#include <QMutexLocker>

#include <cstdio>
#include <cstring>

namespace {

void say(const QString& line) {
    std::fputs(qPrintable(QStringLiteral("[Encoder] ") + line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

bool pathEndsWith(const QString& path, const char* suffix) {
    return path.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

// A null result means this FFmpeg build lacks the encoder, and the caller moves on to its next
// candidate. GIF gets a second lookup by codec id.
const AVCodec* findVideoEncoder(const QString& name) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name.toUtf8().constData());
    if (!codec && name == QLatin1String("gif"))
        codec = avcodec_find_encoder(AV_CODEC_ID_GIF);
    return codec;
}

// An encoder's banner and closing statistics (a dozen lines from libx264 per
// export) are information; its warnings and errors should still show. Every
// message of the context is logged one level lower: information falls below
// FFmpeg's default level, warnings and errors stay above it.
void logWarningsOnly(AVCodecContext* context) {
    // The offset is 40 - 32 = 8: information (32) becomes 40 and is dropped at the default level
    // of 32, while a warning (24) becomes 32 and still prints.
    context->log_level_offset = AV_LOG_VERBOSE - AV_LOG_INFO;
}

} // namespace

Encoder::Encoder() : m_packet(ff::makePacket()) {}

// No trailer is written here, so a file is complete only if finish() ran before destruction.
Encoder::~Encoder() {
    say(QStringLiteral("Destructor called."));
    cleanup();
}

// Returns false so that callers can record the failure and leave in one statement. Nothing in this
// class clears the flag again.
bool Encoder::fail() {
    m_failed = true;
    return false;
}

bool Encoder::init(const QString& path, int width, int height, int fps, int sampleRate, int bitrate) {
    m_width = width;
    m_height = height;
    m_fps = fps;
    m_bitrate = bitrate;
    m_sampleRate = sampleRate;
    m_formatContext = ff::createOutput(path);
    if (!m_formatContext || !m_packet)
        return false;

    const bool isGif = pathEndsWith(path, ".gif");
    const bool isMp3 = pathEndsWith(path, ".mp3");
    if (isGif) {
        if (!addVideoStream(true))
            return false;
    } else if (isMp3) {
        // MP3 has no picture setup, so its codec is opened at once. The other audio outputs open
        // theirs further down; either way the stream parameters are filled in before the header is
        // written.
        if (!addAudioStream(true) || !openAudio())
            return false;
    } else if (!addVideoStream(false) || !addAudioStream(false)) {
        return false;
    }

    if (!isMp3) {
        if (!m_videoCodec)
            return false;
        m_videoFrame.reset(av_frame_alloc());
        if (!m_videoFrame)
            return false;
        // Taken from the opened codec, so the scaler's target, this buffer and the encoder agree
        // on one pixel format.
        m_videoFrame->format = m_videoCodec->pix_fmt;
        m_videoFrame->width = m_width;
        m_videoFrame->height = m_height;
        if (av_frame_get_buffer(m_videoFrame.get(), 32) < 0) {
            m_videoFrame.reset();
            return false;
        }
        // Gets a format and size but no buffer: encodeVideoFrame() points it at the caller's
        // pixels for each conversion.
        m_rgbaFrame.reset(av_frame_alloc());
        if (!m_rgbaFrame)
            return false;
        m_rgbaFrame->format = AV_PIX_FMT_RGBA;
        m_rgbaFrame->width = m_width;
        m_rgbaFrame->height = m_height;
        if (!isGif && !openAudio())
            return false;
    }

    if (!ff::openOutputFile(m_formatContext.get(), path))
        return false;

    AVDictionary* options = nullptr;
    // With faststart the muxer moves the index to the front of the file when the trailer is
    // written, so playback can begin before the whole file has loaded.
    if (path.contains(QLatin1String(".mp4")) || path.contains(QLatin1String(".mov")))
        av_dict_set(&options, "movflags", "faststart", 0);
    const int rc = avformat_write_header(m_formatContext.get(), &options);
    // FFmpeg hands back a dictionary of the options it did not use, so it has to be freed whether
    // or not the header succeeded.
    av_dict_free(&options);
    m_headerWritten = rc >= 0;
    return m_headerWritten;
}

// Tries the candidates in order and creates the stream only after one has opened, so a rejected
// encoder leaves no empty stream in the container.
bool Encoder::addVideoStream(bool isGif) {
    const QStringList candidates = isGif ? QStringList{QStringLiteral("gif")} : m_videoEncoders;
    for (const QString& name : candidates) {
        const AVCodec* codec = findVideoEncoder(name);
        if (!codec)
            continue;
        if (tryVideoEncoder(codec, isGif)) {
            say(QStringLiteral("Successfully opened video codec: ") + QString::fromUtf8(codec->name));
            m_videoStream = avformat_new_stream(m_formatContext.get(), nullptr);
            if (!m_videoStream)
                return false;
            m_videoStream->time_base = m_videoCodec->time_base;
            return avcodec_parameters_from_context(m_videoStream->codecpar, m_videoCodec.get()) >= 0;
        }
        if (m_videoCodec) {
            say(QStringLiteral("Failed to open ") + QString::fromUtf8(codec->name) +
                QStringLiteral(" (Driver mismatch?), trying next fallback..."));
            m_videoCodec.reset();
        }
    }
    say(QStringLiteral("FATAL: Exhausted all video encoders!"));
    return false;
}

// Leaves m_videoCodec set (but unopened) when the context was made and the open failed.
bool Encoder::tryVideoEncoder(const AVCodec* codec, bool isGif) {
    m_videoCodec.reset(avcodec_alloc_context3(codec));
    if (!m_videoCodec)
        return false;
    AVCodecContext* c = m_videoCodec.get();
    c->width = m_width;
    c->height = m_height;
    // One tick is one frame, which is why callers can pass the frame index as pts.
    c->time_base = AVRational{1, m_fps};
    c->pix_fmt = isGif ? AV_PIX_FMT_RGB8 : AV_PIX_FMT_YUV420P;
    c->bit_rate = m_bitrate;
    c->rc_max_rate = m_bitrate;
    // The rate control buffer holds two seconds at the peak rate: 15000000 bit/s gives 30000000
    // bits.
    c->rc_buffer_size = 2 * m_bitrate;
    // Containers with this flag keep the codec headers once in the stream parameters instead of in
    // the packets. The codec flag must be set before the codec is opened.
    if (m_formatContext->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    logWarningsOnly(c);
    return avcodec_open2(c, codec, nullptr) >= 0;
}

// Creates the stream and a configured context but does not open it; openAudio() must follow before
// the header is written.
bool Encoder::addAudioStream(bool isMp3) {
    const AVCodec* codec = avcodec_find_encoder(isMp3 ? AV_CODEC_ID_MP3 : AV_CODEC_ID_AAC);
    if (!codec)
        return false;
    m_audioStream = avformat_new_stream(m_formatContext.get(), nullptr);
    if (!m_audioStream)
        return false;
    m_audioCodec.reset(avcodec_alloc_context3(codec));
    if (!m_audioCodec)
        return false;
    AVCodecContext* c = m_audioCodec.get();
    c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    c->bit_rate = isMp3 ? 320000 : 192000;
    c->sample_rate = m_sampleRate;
    av_channel_layout_default(&c->ch_layout, 2);
    // One tick is one sample frame, so an audio pts is a plain sample index.
    m_audioStream->time_base = AVRational{1, m_sampleRate};
    c->time_base = m_audioStream->time_base;
    if (m_formatContext->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    logWarningsOnly(c);
    return true;
}

bool Encoder::openAudio() {
    AVCodecContext* c = m_audioCodec.get();
    if (!c || avcodec_open2(c, c->codec, nullptr) < 0)
        return false;
    if (avcodec_parameters_from_context(m_audioStream->codecpar, c) < 0)
        return false;
    // Encoders that accept blocks of any length report 0 here; they are fed 1152 sample frames at
    // a time.
    m_audioFrameSize = c->frame_size > 0 ? c->frame_size : 1152;

    m_audioFrame.reset(av_frame_alloc());
    if (!m_audioFrame)
        return false;
    m_audioFrame->format = c->sample_fmt;
    m_audioFrame->nb_samples = m_audioFrameSize;
    m_audioFrame->sample_rate = c->sample_rate;
    if (av_channel_layout_copy(&m_audioFrame->ch_layout, &c->ch_layout) < 0 ||
        av_frame_get_buffer(m_audioFrame.get(), 0) < 0) {
        m_audioFrame.reset();
        return false;
    }

    SwrContext* raw = nullptr;
    // Rate and channel layout are equal on both sides, so only the sample format changes and a
    // full block in gives a full block out.
    if (swr_alloc_set_opts2(&raw, &c->ch_layout, c->sample_fmt, m_sampleRate, &c->ch_layout,
                            AV_SAMPLE_FMT_S16, m_sampleRate, 0, nullptr) < 0)
        return false;
    // The handle takes ownership before swr_init(), so the context is freed even when that call
    // fails.
    m_resampler.reset(raw);
    return swr_init(raw) >= 0;
}

namespace {

// RGBA to the encoder's format, on libswscale's own slice threads (one per
// processor) for 4:2:0; the palette of GIF frames keeps one thread, so its
// error diffusion runs over the whole picture as before.
ff::Sws threadedScaler(int width, int height, AVPixelFormat to) {
    ff::Sws scaler(sws_alloc_context());
    if (!scaler)
        return scaler;
    SwsContext* c = scaler.get();
    // The options have to be in place before sws_init_context() reads them. On failure the caller
    // receives an empty handle.
    av_opt_set_int(c, "srcw", width, 0);
    av_opt_set_int(c, "srch", height, 0);
    av_opt_set_int(c, "src_format", AV_PIX_FMT_RGBA, 0);
    av_opt_set_int(c, "dstw", width, 0);
    av_opt_set_int(c, "dsth", height, 0);
    av_opt_set_int(c, "dst_format", to, 0);
    av_opt_set_int(c, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(c, "threads", to == AV_PIX_FMT_YUV420P ? 0 : 1, 0);
    if (sws_init_context(c, nullptr, nullptr) < 0)
        scaler.reset();
    return scaler;
}

} // namespace

// Missing input or a missing video stream returns false without setting m_failed; errors from the
// conversion or the encoder do set it.
bool Encoder::encodeVideoFrame(const std::uint8_t* pixels, int stride, std::int64_t pts) {
    if (!pixels || !m_videoFrame || !m_rgbaFrame || m_failed)
        return false;
    // The encoder may still hold a reference to the previous picture's buffer. This call then
    // gives the frame a new one, so that drawing does not alter a picture waiting to be encoded.
    if (av_frame_make_writable(m_videoFrame.get()) < 0)
        return fail();
    if (!m_scaler) {
        m_scaler = threadedScaler(m_width, m_height, m_videoCodec->pix_fmt);
        if (!m_scaler)
            return fail();
    }
    // The caller's picture is only borrowed for the conversion.
    m_rgbaFrame->data[0] = const_cast<std::uint8_t*>(pixels);
    m_rgbaFrame->linesize[0] = stride;
    const int converted = sws_scale_frame(m_scaler.get(), m_videoFrame.get(), m_rgbaFrame.get());
    // Cleared before the result is checked, so the frame never keeps a pointer to the caller's
    // memory on either path.
    m_rgbaFrame->data[0] = nullptr;
    if (converted < 0)
        return fail();
    m_videoFrame->pts = pts;
    return writeFrame(m_videoCodec.get(), m_videoStream, m_videoFrame.get());
}

// Needs 4 bytes per sample frame (two channels of 16 bits): a block of 1024 takes 4096 bytes.
// Bytes beyond one block are ignored.
bool Encoder::encodeAudio(const std::uint8_t* samples, int byteCount, std::int64_t pts) {
    if (!samples || !m_audioFrame || m_failed)
        return false;
    // A short buffer would be read past its end.
    if (byteCount < 4 * m_audioFrameSize)
        return false;
    if (av_frame_make_writable(m_audioFrame.get()) < 0)
        return fail();
    // Planar formats have one plane per channel, interleaved ones a single plane, where the null
    // check ends the loop. linesize[0] holds for every audio plane.
    for (int plane = 0; plane < m_audioFrame->ch_layout.nb_channels && m_audioFrame->data[plane]; ++plane)
        std::memset(m_audioFrame->data[plane], 0, m_audioFrame->linesize[0]);
    const std::uint8_t* input[1] = {samples};
    if (swr_convert(m_resampler.get(), m_audioFrame->data, m_audioFrameSize, input, m_audioFrameSize) < 0)
        return fail();
    m_audioFrame->pts = pts;
    return writeFrame(m_audioCodec.get(), m_audioStream, m_audioFrame.get());
}

// Sends one frame, then takes out every packet that is ready, which may be none while the encoder
// looks ahead. A null frame starts the flush, and the loop then runs until AVERROR_EOF.
bool Encoder::writeFrame(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
    if (avcodec_send_frame(codec, frame) < 0)
        return fail();
    for (;;) {
        const int rc = avcodec_receive_packet(codec, m_packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            break;
        if (rc < 0)
            return fail();
        // Without a duration MP4 edit lists cut the last picture off.
        if (m_packet->duration <= 0 && codec->codec_type == AVMEDIA_TYPE_VIDEO)
            m_packet->duration = 1;
        // The muxer may have replaced the stream's time base while writing the header. From 1/30
        // to 1/15360, for example, pts 1 becomes 512.
        av_packet_rescale_ts(m_packet.get(), codec->time_base, stream->time_base);
        m_packet->stream_index = stream->index;
        int written;
        {
            // Both streams feed the same muxer context, so writes to it are made one at a time.
            QMutexLocker lock(&m_writeMutex);
            written = av_interleaved_write_frame(m_formatContext.get(), m_packet.get());
        }
        av_packet_unref(m_packet.get());
        if (written < 0)
            return fail();
    }
    return !m_failed;
}

// Flushing and the trailer are attempted even after an earlier failure. A second call returns
// false, because the header flag is cleared on the first.
bool Encoder::finish() {
    say(QStringLiteral("Flushing encoders..."));
    // Without a header there is no file to finish.
    if (!m_headerWritten)
        return false;
    if (m_videoCodec && m_videoStream)
        writeFrame(m_videoCodec.get(), m_videoStream, nullptr);
    if (m_audioCodec && m_audioFrame)
        writeFrame(m_audioCodec.get(), m_audioStream, nullptr);
    m_headerWritten = false;
    say(QStringLiteral("Writing trailer..."));
    if (av_write_trailer(m_formatContext.get()) < 0)
        m_failed = true;
    AVFormatContext* output = m_formatContext.get();
    // Closing writes out the bytes still buffered, so a full disk may show up only here.
    if (!(output->oformat->flags & AVFMT_NOFILE) && output->pb && avio_closep(&output->pb) < 0)
        m_failed = true;
    return !m_failed;
}

void Encoder::cleanup() {
    m_videoFrame.reset();
    m_rgbaFrame.reset();
    m_audioFrame.reset();
    m_videoCodec.reset();
    m_audioCodec.reset();
    m_scaler.reset();
    m_resampler.reset();
    m_formatContext.reset();
    // The streams belonged to the format context freed above, so these pointers would dangle.
    m_videoStream = nullptr;
    m_audioStream = nullptr;
}
