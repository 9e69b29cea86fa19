#pragma once

#include "playback/FFmpegHandles.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <cstdint>

// Writes one exported media file: RGBA pictures and interleaved 16-bit
// stereo samples in, H.264/AAC (MP4, MKV, AVI), GIF or MP3 out, chosen by
// the file name. Any failed encode, write, trailer or close is remembered,
// so finish() never reports a damaged file as a good one.
class Encoder {
public:
    Encoder();
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // Opens the output and writes its header.
    bool init(const QString& path, int width, int height, int fps, int sampleRate, int bitrate);
    // One width x height RGBA picture; pts is the frame index (1/fps units).
    bool encodeVideoFrame(const std::uint8_t* pixels, int stride, std::int64_t pts);
    // One block of audioFrameSize() stereo S16 frames; pts is the index of its first sample frame.
    bool encodeAudio(const std::uint8_t* samples, int byteCount, std::int64_t pts);
    // Drains both encoders, writes the trailer and closes the file. False when
    // anything written since init failed.
    bool finish();

    int audioFrameSize() const { return m_audioFrameSize; }
    bool hasVideo() const { return m_videoFrame != nullptr; }
    bool hasAudio() const { return m_audioFrame != nullptr; }

    // H.264 encoders tried in order for video outputs other than GIF.
    static QStringList defaultVideoEncoders() { return {"libx264", "libopenh264"}; }
    // Replaces that list (before init), e.g. to exercise the fallback.
    void setVideoEncoders(const QStringList& names) { m_videoEncoders = names; }

private:
    bool addVideoStream(bool isGif);
    bool addAudioStream(bool isMp3);
    bool openAudio();
    bool writeFrame(AVCodecContext* codec, AVStream* stream, const AVFrame* frame);
    bool tryVideoEncoder(const AVCodec* codec, bool isGif);
    bool fail();
    void cleanup();

    ff::OutputContext m_formatContext;
    QMutex m_writeMutex;
    ff::CodecContext m_videoCodec;
    AVStream* m_videoStream = nullptr;
    ff::Frame m_videoFrame;
    ff::Frame m_rgbaFrame; // describes the picture being converted, owns no pixels
    ff::Sws m_scaler;
    int m_width = 0;
    int m_height = 0;
    int m_fps = 30;
    int m_bitrate = 15000000;
    ff::CodecContext m_audioCodec;
    AVStream* m_audioStream = nullptr;
    ff::Frame m_audioFrame;
    ff::Swr m_resampler;
    int m_sampleRate = 48000;
    int m_audioFrameSize = 1024;

    ff::Packet m_packet;
    QStringList m_videoEncoders = defaultVideoEncoders();
    bool m_headerWritten = false;
    bool m_failed = false;
};
