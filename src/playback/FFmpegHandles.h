#pragma once

// Owning handles for FFmpeg objects and the one way to open a media file.
// Every FFmpeg object the editor creates lives in one of these.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/tx.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QString>

#include <cstdint>
#include <memory>

namespace ff {

struct InputContextDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct OutputContextDeleter {
    void operator()(AVFormatContext* c) const;
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
struct SwrDeleter {
    void operator()(SwrContext* c) const { swr_free(&c); }
};
struct AvFreeDeleter {
    void operator()(void* p) const { av_free(p); }
};
struct TxDeleter {
    void operator()(AVTXContext* c) const { av_tx_uninit(&c); }
};
struct BufferRefDeleter {
    void operator()(AVBufferRef* b) const { av_buffer_unref(&b); }
};

using InputContext = std::unique_ptr<AVFormatContext, InputContextDeleter>;
// An output context also closes its file (when the muxer has one).
using OutputContext = std::unique_ptr<AVFormatContext, OutputContextDeleter>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Sws = std::unique_ptr<SwsContext, SwsDeleter>;
using Swr = std::unique_ptr<SwrContext, SwrDeleter>;
using Tx = std::unique_ptr<AVTXContext, TxDeleter>;
// Memory from av_malloc: aligned as FFmpeg's SIMD code needs.
template <typename T> using AlignedArray = std::unique_ptr<T[], AvFreeDeleter>;
template <typename T> AlignedArray<T> makeAlignedArray(size_t count) {
    return AlignedArray<T>(static_cast<T*>(av_calloc(count, sizeof(T))));
}
using BufferRef = std::unique_ptr<AVBufferRef, BufferRefDeleter>;

inline Frame makeFrame() {
    return Frame(av_frame_alloc());
}
inline Packet makePacket() {
    return Packet(av_packet_alloc());
}

// Later than any media (thirty years), early enough for every timestamp.
constexpr double kLatestSeekSeconds = 1.0e9;
// A source time a seek can take: a project can ask for any, also times
// before 0 or beyond every file, which would overflow a timestamp.
inline double seekableSeconds(double time) {
    return time > 0.0 ? (time < kLatestSeekSeconds ? time : kLatestSeekSeconds) : 0.0;
}

// FFmpeg's text for an error code.
QString errorText(int code);

struct OpenOptions {
    // "probesize" and "analyzeduration" of 50000000 for media we edit.
    bool deepProbe = true;
    // Probe limits used when deepProbe is set (bytes and microseconds).
    std::int64_t probeSize = 50000000;
    std::int64_t analyzeDuration = 50000000;
    // When set, streams of every other type are discarded once the stream
    // information is read, so later reads skip their packets.
    AVMediaType onlyType = AVMEDIA_TYPE_UNKNOWN;
};

// Whether FFmpeg would read the path through a protocol ("http:", "pipe:",
// "concat:", "file:" ...) rather than as a plain file name.
bool hasUrlScheme(const QString& path);

// Opens a local media file and reads its stream information. Only the
// "file" protocol is allowed and paths with a scheme are refused: a project
// or a user can name a path, never a network address or a pipe. Paths that
// are no regular file (FIFOs, devices, folders) and formats that would read
// other files named inside this one (playlists, concatenation scripts) are
// refused before FFmpeg reads them. On failure returns null and sets error.
InputContext openInput(const QString& path, QString* error = nullptr, OpenOptions options = {});

// A muxer chosen by FFmpeg from the file name (no file opened yet). Null
// when no muxer matches the name.
OutputContext createOutput(const QString& path, QString* error = nullptr);

// Opens the output's file for writing (unless its muxer needs none), also
// through the "file" protocol only; later opens by the muxer itself (a
// second pass for "faststart") are held to the same rule.
bool openOutputFile(AVFormatContext* output, const QString& path, QString* error = nullptr);

// Opens a decoder for one stream of an open input. threads 0 = automatic.
CodecContext openDecoder(const AVStream* stream, QString* error = nullptr, int threads = 0);

} // namespace ff
