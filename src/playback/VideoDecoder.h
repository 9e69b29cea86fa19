#pragma once

#include "playback/FFmpegHandles.h"
#include "playback/TextRenderer.h"
#include "playback/VideoFrame.h"

#include <QColor>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Turns one media into a stream of VideoFrames for the preview. A decode
// thread demuxes and decodes ahead into a bounded queue; the GUI thread
// positions it with seek, play and pause and drains the queue. Still
// pictures and animated (looping) pictures are held in memory and served
// from there; generated text and colour media render on the caller's thread.
//
// Seeks are classified: reuse what is queued, move the target of a pending
// seek, or seek the demuxer. Fast seeks far from the decoded position turn
// into quarter-size drafts; accurate seeks open a window of frames around
// the target so that its neighbours land in the frame cache too.
class VideoDecoder {
public:
    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Opens a generated-media address, a still picture (isImage) or a media
    // file (through proxyPath when that is not empty). loop makes the media
    // repeat endlessly with loopDuration per repetition (0 = its duration).
    bool openFile(const std::string& path, bool isImage, bool loop, double loopDuration,
                  const std::string& proxyPath);
    void closeFile();

    void play();
    void pause();
    // A positioning request; never blocks on decoding. accurate = false is a
    // fast (scrub) request; speed is the clip rate, negative when reversed.
    void seek(double time, bool accurate, double speed);
    void setScrubMode(bool scrub);

    bool getNextFrame(VideoFramePtr& out);
    bool peekNextPts(double& out);
    // Waits for a queued frame; also returns true at once when a stop or seek is pending.
    bool waitForFrame(int ms);
    double getDuration() const { return duration; }
    double getCurrentTime() const { return currentTime; }

    void flushQueue();
    void clearDraftFramesFromQueue();

    bool initCodecContext(bool hardware);
    void enableHardwareStrategy(bool enable);
    void destroyCodecContext();
    // Decoding is always in software; these keep the places a hardware path would take.
    int initHWDecoder(const AVCodec* codec);
    static AVPixelFormat getFormatCallback(AVCodecContext* context, const AVPixelFormat* formats);
    void cleanup();

    // Threads the codec decodes with: half the cores, 1 to 6.
    static int codecThreadCount();

    // Read by tests and diagnostics.
    int playState() const { return state; }
    bool isSeekInFlight() const { return seekInFlight; }
    bool isScrubbing() const { return scrubMode; }
    bool hasDecodeThread() const { return decodeThread.joinable(); }
    std::size_t queuedFrames();
    // The most frames the queue holds.
    std::size_t queueCapacity() const { return maxQueueSize; }

    // The most picture bytes the queue holds before the decode thread waits
    // (its count of frames stays the upper limit).
    void setQueueByteLimit(std::size_t bytes) { maxQueueBytes = bytes; }

    // Read directly by the owner.
    bool isTextGenerator = false;
    bool isColorGenerator = false;
    std::atomic<bool> seekRequested{false}; // a demuxer seek is pending for the decode thread
    std::atomic<bool> windowActive{false};  // an accurate-seek window is open
    // The output box (the project size): larger pictures are scaled down to fit.
    std::atomic<int> maxWidth{0};
    std::atomic<int> maxHeight{0};
    // Called on the decode thread with each decoded picture's time, after the
    // target it is judged against was read and before it is acted on: lets a
    // test make a request land at exactly that moment. Set before openFile;
    // empty in the editor.
    std::function<void(double)> pictureJudged;

private:
    bool openMediaFile(const std::string& path);
    bool chooseVideoStream();
    bool openStillPicture(const std::string& path);
    // The seam to the text and colour generators.
    bool openGenerated(const std::string& address);
    VideoFramePtr generateGeneratorFrame();
    bool isGeneratedSource() const { return isTextGenerator || isColorGenerator; }
    bool servesFromMemory() const { return (isImage && stillFrame) || (loop && !memoryFrames.empty()); }

    void startDecodeThread();
    void stopDecodeThread();
    void wakeDecodeThread();
    // A seek the decode thread must act on now (a serialized seek in flight holds back the next).
    bool seekPending() const { return seekRequested && !seekInFlight; }

    // Seek classification on the GUI thread.
    void recordFastTarget(double target);
    void reuseQueue(double target, bool accurate, bool scrub, double lastDecoded, bool inside);
    void requestDemuxerSeek(double target, bool accurate, bool scrub, double lastDecoded);
    bool queueCovers(double target, bool accurate);

    // Decode thread.
    enum class Received { Drained, Interrupted, Stopped };
    void decodeLoop();
    void preDecodeIntoMemory(AVPacket* packet, AVFrame* frame);
    bool memoryModePass();
    void waitForRoomOrWork();
    // Paused, with no target and no window: nothing to decode until a request.
    bool idle() const;
    void executeSeek(bool isGif);
    // Whether an exact seek forward to the target costs less by decoding on
    // from the current position than from the target's key frame.
    bool decodingOnReaches(double target) const;
    void readAndDecodeOnePacket(AVPacket* packet, AVFrame* frame);
    void handleEndOfFile(AVFrame* frame);
    Received receiveFrames(AVFrame* frame);
    bool handleDecodedFrame(AVFrame* frame);
    void setHurry(const AVPacket* packet);
    void rebuildSoftwareDecoder();
    void scaleAndOutputFrame(AVFrame* frame, double time, bool accurate);
    void pushFrame(VideoFramePtr frame);
    // With queueMutex held: the queue is at its high-water mark, or down to a quarter of it.
    bool queueFull() const;
    bool queueLow() const;
    std::size_t queuedPictureBytes() const;
    double packetTime(const AVPacket* packet) const;
    // The position one picture later; at source times where adding the
    // picture's length no longer changes a double, the next double, so that
    // every served picture is later than the one before.
    static double positionAfter(double position, double pictureLength);
    double frameTime(const AVFrame* frame, double frameRate) const;

    // A title keeps its line breaks from picture to picture; the digest of
    // its properties, part of every picture's key, is worked out once.
    TextRenderer title;
    QString titleDigest;
    int outputWidth = 0;
    int outputHeight = 0;
    std::atomic<int> state{0}; // 0 closed, 1 playing, 2 paused
    ff::InputContext formatContext;
    ff::CodecContext codecContext;
    ff::Sws scaler;
    ff::BufferRef hwDeviceContext;
    int hwPixelFormat = -1;
    bool hwActive = false;
    bool hwEnabled = true;
    int videoStreamIndex = -1;
    std::thread decodeThread;
    std::atomic<bool> stopRequested{false};
    std::mutex queueMutex;
    std::condition_variable queueCondition;
    std::deque<VideoFramePtr> frameQueue;
    std::size_t maxQueueSize = 60;
    std::atomic<std::size_t> maxQueueBytes{std::numeric_limits<std::size_t>::max()};
    std::atomic<double> seekTarget{0.0}; // -1 when there is none
    std::atomic<bool> seekAccurate{true};
    std::atomic<bool> scrubMode{false};
    std::atomic<double> speed{1.0};
    std::atomic<bool> seekInFlight{false};
    std::atomic<bool> serializeSeeks{false};
    std::atomic<bool> skipFramesAllowed{false};
    std::atomic<double> windowStart{-1.0};
    std::atomic<double> windowEnd{-1.0};
    std::atomic<double> lastDraftPts{-1.0};
    double duration = 0.0;
    std::atomic<double> currentTime{0.0};
    std::atomic<double> lastDecodedPts{-1.0};
    std::atomic<double> lastOutputPts{0.0};
    bool isImage = false;
    bool loop = false;
    double loopDuration = 0.0;
    std::atomic<double> loopOffset{0.0};
    double position = 0.0;
    VideoFramePtr stillFrame;
    std::vector<VideoFramePtr> memoryFrames;
    double fps = 30.0;
    QColor generatorColor;
    QString cachedKey;
    std::shared_ptr<const std::vector<std::uint8_t>> cachedPixels;
    std::uint64_t cachedHash = 0;

    // The stream's frame rate (fixed while open) and, for the decode thread,
    // whether the end of the file was reached.
    double streamRate = 30.0;
    bool endOfFile = false;
    // The decoder's reference pictures are exact: no loop filter was skipped
    // since the last key frame it was given (decode thread only).
    bool referencesExact = false;
    // The latest picture time of a packet handed to the codec while it
    // dropped non-reference pictures (-1: none since the last flush): a
    // picture up to there may never come out, so decoding on cannot promise it.
    std::atomic<double> nonRefSkippedUpTo{-1.0};
    // Whether decoding on from the decoded position delivers the picture of target.
    bool decodingOnDelivers(double target) const { return target > nonRefSkippedUpTo + 0.55 / streamRate; }
};
