/*
 * Opens media for reading, decoding and writing, and hands each FFmpeg object back in a handle
 * that frees it. Reading goes through openInput, which checks the path, restricts protocols and
 * demuxers, and probes the streams; openDecoder then takes one of those streams. Writing starts
 * with createOutput, which picks the muxer, and openOutputFile then attaches the file to that
 * context. Failures return null or false, with a text in error when the caller passed one.
 */
#include "playback/FFmpegHandles.h"

#include <QByteArrayList>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <string>

namespace ff {

void OutputContextDeleter::operator()(AVFormatContext* c) const {
    if (!c)
        return;
    // The file has to be closed first, because avformat_free_context does not close pb. Muxers
    // flagged AVFMT_NOFILE do their own output, so their pb is left alone.
    if (c->oformat && !(c->oformat->flags & AVFMT_NOFILE) && c->pb)
        avio_closep(&c->pb);
    avformat_free_context(c);
}

QString errorText(int code) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

namespace {
// Frees the options on every return path. avformat_open_input swaps the dictionary for one holding
// the options it did not use, so the pointer must be freed after the call, whatever it returned.
struct Dictionary {
    AVDictionary* d = nullptr;
    ~Dictionary() { av_dict_free(&d); }
};
void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// Demuxers that read further files named inside the one opened (playlists,
// concatenation scripts, packaging manifests): a media path is read as itself.
bool isRefusedDemuxer(const char* names) {
    static const QByteArrayList refused{"hls", "dash", "concat", "imf"};
    // One demuxer can carry several comma-separated names, such as "mov,mp4,m4a", so each name is
    // compared whole; a plain substring search could refuse an unrelated format.
    const QByteArrayList own = QByteArray(names).split(',');
    return std::any_of(own.cbegin(), own.cend(), [](const QByteArray& name) { return refused.contains(name); });
}

// Every other demuxer, as FFmpeg's "format_whitelist" takes them.
const std::string& allowedDemuxers() {
    // Built on the first call and kept, since the registered demuxers are walked only once;
    // initialising a local static is also thread-safe.
    static const std::string list = [] {
        std::string names;
        void* opaque = nullptr;
        while (const AVInputFormat* format = av_demuxer_iterate(&opaque)) {
            if (isRefusedDemuxer(format->name))
                continue;
            if (!names.empty())
                names += ',';
            names += format->name;
        }
        return names;
    }();
    return list;
}
} // namespace

bool hasUrlScheme(const QString& path) {
    // FFmpeg's own rule: a run of scheme characters directly followed by ':'.
    int i = 0;
    while (i < path.size() &&
           (path[i].isLetterOrNumber() || path[i] == u'+' || path[i] == u'-' || path[i] == u'.') &&
           path[i].unicode() < 128)
        ++i;
    return i > 0 && i < path.size() && path[i] == u':';
}

InputContext openInput(const QString& path, QString* error, OpenOptions options) {
    if (hasUrlScheme(path)) {
        setError(error, QStringLiteral("only local files can be opened"));
        return nullptr;
    }
    // A FIFO or a device would block the open (or never end); a folder is no media.
    if (!QFileInfo(path).isFile()) {
        setError(error, QStringLiteral("not a regular file"));
        return nullptr;
    }
    Dictionary dict;
    av_dict_set(&dict.d, "protocol_whitelist", "file", 0);
    av_dict_set(&dict.d, "format_whitelist", allowedDemuxers().c_str(), 0);
    if (options.deepProbe) {
        av_dict_set_int(&dict.d, "probesize", options.probeSize, 0);
        av_dict_set_int(&dict.d, "analyzeduration", options.analyzeDuration, 0);
    }
    AVFormatContext* raw = nullptr;
    const QByteArray encoded = QFile::encodeName(path);
    // On failure FFmpeg frees the context itself and leaves raw null, so the handle takes over
    // only after success. From then on, a failed probe closes the input through the handle.
    int rc = avformat_open_input(&raw, encoded.constData(), nullptr, &dict.d);
    if (rc < 0) {
        setError(error, errorText(rc));
        return nullptr;
    }
    InputContext ctx(raw);
    rc = avformat_find_stream_info(ctx.get(), nullptr);
    if (rc < 0) {
        setError(error, errorText(rc));
        return nullptr;
    }
    // Only after the probe: a stream discarded before it gives no packets, so
    // FFmpeg warns that it found no codec parameters and reads up to its limit.
    if (options.onlyType != AVMEDIA_TYPE_UNKNOWN) {
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            if (ctx->streams[i]->codecpar->codec_type != options.onlyType)
                ctx->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    return ctx;
}

OutputContext createOutput(const QString& path, QString* error) {
    AVFormatContext* raw = nullptr;
    const QByteArray encoded = QFile::encodeName(path);
    const int rc = avformat_alloc_output_context2(&raw, nullptr, nullptr, encoded.constData());
    if (rc < 0 || !raw) {
        setError(error, rc < 0 ? errorText(rc) : QStringLiteral("no muxer for the file name"));
        return nullptr;
    }
    return OutputContext(raw);
}

bool openOutputFile(AVFormatContext* output, const QString& path, QString* error) {
    // The context owns this string and frees it with av_free, so the old value is released first
    // and the new one must come from av_strdup. It is set before the AVFMT_NOFILE return so that
    // muxers opening their own files are covered too.
    av_freep(&output->protocol_whitelist);
    output->protocol_whitelist = av_strdup("file");
    if (output->oformat->flags & AVFMT_NOFILE)
        return true;
    Dictionary dict;
    av_dict_set(&dict.d, "protocol_whitelist", "file", 0);
    const QByteArray encoded = QFile::encodeName(path);
    const int rc = avio_open2(&output->pb, encoded.constData(), AVIO_FLAG_WRITE, nullptr, &dict.d);
    if (rc < 0) {
        setError(error, errorText(rc));
        return false;
    }
    return true;
}

CodecContext openDecoder(const AVStream* stream, QString* error, int threads) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        setError(error, QStringLiteral("no decoder for the stream"));
        return nullptr;
    }
    CodecContext ctx(avcodec_alloc_context3(codec));
    if (!ctx) {
        setError(error, QStringLiteral("out of memory"));
        return nullptr;
    }
    int rc = avcodec_parameters_to_context(ctx.get(), stream->codecpar);
    if (rc < 0) {
        setError(error, errorText(rc));
        return nullptr;
    }
    // The time base and the thread count must be set before avcodec_open2, which reads them while
    // it sets up the decoder. Decoders use the time base to interpret packet timestamps.
    ctx->pkt_timebase = stream->time_base;
    ctx->thread_count = threads;
    rc = avcodec_open2(ctx.get(), codec, nullptr);
    if (rc < 0) {
        setError(error, errorText(rc));
        return nullptr;
    }
    return ctx;
}

} // namespace ff
