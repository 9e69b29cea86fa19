#pragma once

#include "playback/FFmpegHandles.h"
#include "playback/FrameResampler.h"
#include "playback/FrameScaler.h"
#include "playback/TextRenderer.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <deque>
#include <vector>

// Frame-accurate, synchronous reader of one source for the export and the
// tracker: media files, still pictures, text and colour media. Each request
// decodes what it needs on the caller's thread and returns the picture of
// exactly that source time, fitted into the asked size on transparent black.
// One instance per clip, used by one thread at a time.
class RenderPipeline {
public:
    RenderPipeline();
    ~RenderPipeline();
    RenderPipeline(const RenderPipeline&) = delete;
    RenderPipeline& operator=(const RenderPipeline&) = delete;

    // Closes what was open and prepares the new source. True when it can
    // deliver pictures or sound.
    bool open(const QString& path, bool isImage, bool loop, double loopDuration);
    // RGBA picture (rows of width * 4 bytes) for a source time. out grows to
    // width * height * 4 bytes and never shrinks. On false, out and stride
    // are left untouched.
    bool getFrame(double time, std::vector<std::uint8_t>& out, int width, int height, int& stride);
    // Exactly 2 * frames interleaved stereo samples at 48 kHz, 0 where none.
    std::vector<float> getAudio(int frames);

private:
    enum Mode : int { WantVideo = 1, WantAudio = 2 };

    void readAndDecode(int mode);
    void flush();
    void cleanup();
    void forgetDecodePosition();

    bool openMediaFile();
    void openAudioDecoder(AVStream* stream);
    bool receiveVideoFrame();
    bool decodeAudioPacket(const AVPacket* packet);
    void receiveAudioFrames(bool& gotSamples);
    void endOfInput();
    bool hasHeldFrame() const { return m_heldFrame && m_heldFrame->data[0]; }
    void seekTo(double time);
    double frameTolerance() const;

    bool colourFrame(std::vector<std::uint8_t>& out, int width, int height);
    bool textFrame(double time, std::vector<std::uint8_t>& out, int width, int height);
    bool stillFrame(std::vector<std::uint8_t>& out, int width, int height);
    bool mediaFrame(double time, std::vector<std::uint8_t>& out, int width, int height);

    QString m_path;
    ff::InputContext m_formatContext;
    ff::CodecContext m_videoCodec;
    FrameScaler m_scaler;
    int m_videoStream = -1;
    ff::CodecContext m_audioCodec;
    FrameResampler m_resampler{AV_SAMPLE_FMT_FLT, 2, 48000}; // interleaved stereo at the output rate
    int m_audioStream = -1;
    double m_lastServedPts = -100.0;
    bool m_eof = false;
    bool m_isImage = false;
    bool m_loop = false;
    double m_loopDuration = 0.0;
    ff::Frame m_heldFrame;
    double m_lastPts = -1.0;
    std::deque<float> m_audioFifo;
    std::vector<std::uint8_t> m_scaledPicture;
    std::vector<std::uint8_t> m_cachedPicture;
    int m_cachedWidth = 0;
    int m_cachedHeight = 0;
    bool m_isText = false;
    TextRenderer m_title; // keeps its line breaks from picture to picture
    bool m_isColor = false;
    QColor m_fillColor;
    QString m_cachedTextKey;

    // The demuxer is done and the decoders were told so; the frames they
    // still hold are delivered before eof is set.
    bool m_inputEnded = false;
    // Sound is decoded only once someone has asked for it, so readers of
    // pictures never pile up samples nobody takes.
    bool m_audioWanted = false;
    ff::Frame m_decodedFrame;
    ff::Packet m_packet;
};
