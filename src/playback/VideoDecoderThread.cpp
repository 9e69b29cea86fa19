// The decode thread of VideoDecoder: demuxing, decoding, the seek windows
// and the queue, and memory mode for still and looping pictures.
#include "playback/VideoDecoder.h"

#include "playback/FrameScaler.h"

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int evenSize(int size) {
    return size & ~1;
}

// Looping pictures held in memory take at most this; a larger one streams instead.
constexpr std::size_t kMemoryModeBytes = std::size_t(256) << 20;

// Fits width x height into the output box (none when a side is 0), never enlarging.
void fitIntoBox(int& w, int& h, int boxWidth, int boxHeight) {
    if (boxWidth > 0 && boxHeight > 0 && h > 0 && (w > boxWidth || h > boxHeight)) {
        const double aspect = double(w) / h;
        if (aspect > double(boxWidth) / boxHeight) {
            w = boxWidth;
            h = int(boxWidth / aspect);
        } else {
            w = int(boxHeight * aspect);
            h = boxHeight;
        }
    }
}

// Quarter size for scrubbing, never below 16 pixels.
int draftSize(int size) {
    return size < 68 ? 16 : 2 * (size / 8);
}

// Converts a decoded picture to width x height RGBA, reusing the scaler
// while the source format and size stay the same.
bool convertToRgba(ff::Sws& scaler, const AVFrame* source, int width, int height, int flags,
                   std::uint8_t* destination) {
    if (!FrameScaler::setUp(scaler, source, width, height, AV_PIX_FMT_RGBA, flags))
        return false;
    std::uint8_t* planes[4] = {destination, nullptr, nullptr, nullptr};
    int strides[4] = {width * 4, 0, 0, 0};
    return sws_scale(scaler.get(), source->data, source->linesize, 0, source->height, planes, strides) > 0;
}

} // namespace

void VideoDecoder::decodeLoop() {
    ff::Packet packet = ff::makePacket();
    ff::Frame frame = ff::makeFrame();
    if (!packet || !frame)
        return;
    if (loop && formatContext && codecContext)
        preDecodeIntoMemory(packet.get(), frame.get());
    const bool isGif = formatContext && std::strcmp(formatContext->iformat->name, "gif") == 0;

    while (!stopRequested) {
        if (servesFromMemory()) {
            if (!memoryModePass())
                return;
            continue;
        }
        if (!codecContext)
            return;
        if (seekPending()) {
            executeSeek(isGif);
            continue;
        }
        if (state == 1 && scrubMode)
            scrubMode = false; // playing ends draft mode
        waitForRoomOrWork();
        if (stopRequested || seekPending())
            continue;
        // Paused with nothing asked for: the wait above only times out, and
        // decoding on would move the decoded position the next seek is
        // classified against.
        if (idle())
            continue;
        if (endOfFile) {
            // Only a seek leaves the end of the file; queued frames stay available.
            windowActive = false;
            seekInFlight = false;
            sleepMs(10);
            continue;
        }
        readAndDecodeOnePacket(packet.get(), frame.get());
    }
}

bool VideoDecoder::idle() const {
    return state == 2 && seekTarget < 0.0 && !windowActive;
}

void VideoDecoder::waitForRoomOrWork() {
    std::unique_lock lock(queueMutex);
    if (queueFull()) {
        queueCondition.wait_for(lock, std::chrono::milliseconds(20),
                                [&] { return queueLow() || seekPending() || stopRequested; });
    } else if (idle()) {
        queueCondition.wait_for(lock, std::chrono::milliseconds(50), [&] {
            return seekPending() || state == 1 || windowActive || seekTarget >= 0.0 || stopRequested;
        });
    }
}

void VideoDecoder::readAndDecodeOnePacket(AVPacket* packet, AVFrame* frame) {
    const int rc = av_read_frame(formatContext.get(), packet);
    if (seekPending()) {
        av_packet_unref(packet);
        return;
    }
    if (rc == AVERROR_EOF || (rc < 0 && formatContext->pb && avio_feof(formatContext->pb))) {
        handleEndOfFile(frame);
        return;
    }
    if (rc < 0) {
        sleepMs(1); // a read error: retried on the next pass
        return;
    }
    if (packet->stream_index != videoStreamIndex) {
        av_packet_unref(packet);
        return;
    }
    setHurry(packet);
    int sent = 0;
    while ((sent = avcodec_send_packet(codecContext.get(), packet)) == AVERROR(EAGAIN)) {
        // Frames left in the decoder by a reached target come out first.
        if (receiveFrames(frame) == Received::Interrupted) {
            av_packet_unref(packet);
            return;
        }
    }
    av_packet_unref(packet);
    if (sent == AVERROR(EINVAL) && hwActive) {
        rebuildSoftwareDecoder();
        return;
    }
    if (sent < 0)
        return; // a refused packet is dropped
    receiveFrames(frame);
}

void VideoDecoder::handleEndOfFile(AVFrame* frame) {
    // The decoder still holds the last frames (frame threads, reordering): drain them.
    avcodec_send_packet(codecContext.get(), nullptr);
    if (receiveFrames(frame) != Received::Drained)
        return; // interrupted: the next read meets the end again and goes on draining
    if (loop) {
        av_seek_frame(formatContext.get(), videoStreamIndex, 0, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(codecContext.get());
        nonRefSkippedUpTo = -1.0;
        lastDecodedPts = -1.0;
        loopOffset = loopOffset + loopDuration;
    } else {
        endOfFile = true;
    }
}

VideoDecoder::Received VideoDecoder::receiveFrames(AVFrame* frame) {
    for (;;) {
        if (stopRequested || seekPending())
            return Received::Interrupted;
        if (avcodec_receive_frame(codecContext.get(), frame) < 0)
            return Received::Drained;
        const bool goOn = handleDecodedFrame(frame);
        av_frame_unref(frame);
        if (!goOn)
            return Received::Stopped;
    }
}

double VideoDecoder::frameTime(const AVFrame* frame, double frameRate) const {
    int64_t stamp = frame->best_effort_timestamp;
    if (stamp == AV_NOPTS_VALUE)
        stamp = frame->pts;
    if (stamp == AV_NOPTS_VALUE)
        stamp = frame->pkt_dts;
    if (stamp != AV_NOPTS_VALUE)
        return double(stamp) * av_q2d(formatContext->streams[videoStreamIndex]->time_base);
    // No timestamp at all: the first frame after an open or a seek stands at
    // the seek position, every later one a frame after the previous decoded
    // one, so that dropped frames still move the time on.
    const double previous = lastDecodedPts;
    return previous >= 0.0 ? previous + 1.0 / frameRate : lastOutputPts.load();
}

double VideoDecoder::packetTime(const AVPacket* packet) const {
    const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (stamp == AV_NOPTS_VALUE)
        return -1.0;
    return double(stamp) * av_q2d(formatContext->streams[videoStreamIndex]->time_base);
}

void VideoDecoder::setHurry(const AVPacket* packet) {
    if (!skipFramesAllowed)
        return;
    const double target = seekTarget;
    AVDiscard skipFrame = AVDISCARD_DEFAULT;
    AVDiscard skipLoopFilter = AVDISCARD_DEFAULT;
    if (std::abs(speed.load()) >= 2.0 || (scrubMode && target >= 0.0)) {
        skipFrame = AVDISCARD_NONREF;
        skipLoopFilter = AVDISCARD_ALL;
    } else if (windowActive) {
        // An accurate window decodes exact pictures: the loop filter always
        // runs, and the frames close to a pending target are never skipped
        // unless they lie before the window, where none is output.
        const double time = packetTime(packet);
        const double neighbourhood = std::max(target - 0.5, windowStart - 0.55 / streamRate);
        const bool farFromTarget = target < 0.0 || (time >= 0.0 && time < neighbourhood);
        if (farFromTarget)
            skipFrame = AVDISCARD_NONREF;
    }
    if (skipFrame != AVDISCARD_DEFAULT)
        nonRefSkippedUpTo = std::max(nonRefSkippedUpTo.load(), packetTime(packet));
    codecContext->skip_frame = skipFrame;
    codecContext->skip_loop_filter = skipLoopFilter;
    if (skipLoopFilter != AVDISCARD_DEFAULT)
        referencesExact = false;
    else if (packet->flags & AV_PKT_FLAG_KEY)
        referencesExact = true;
}

bool VideoDecoder::handleDecodedFrame(AVFrame* frame) {
    const double frameRate = streamRate;
    const double t = frameTime(frame, frameRate);
    lastDecodedPts = t;
    const double target = seekTarget;
    if (pictureJudged)
        pictureJudged(t);
    if (serializeSeeks)
        seekInFlight = false;
    const double half = 0.55 / frameRate;
    const bool playing = state == 1;

    bool accurate = false;
    if (windowActive) {
        if (t < windowStart - half)
            return true;
    } else if (target < 0.0) {
        if (!playing)
            return true;
        const double rate = std::abs(speed.load());
        const double lastDraft = lastDraftPts;
        if (rate >= 2.0 && lastDraft >= 0.0 && t < lastDraft + rate * (1.0 / 60.0) * 0.8)
            return true; // fast play skips what it must
    } else if (t >= target - half) {
        accurate = true; // the frame that covers the target
    } else if (!(scrubMode && (lastDraftPts < 0.0 || t >= lastDraftPts + 0.06))) {
        return true;
    }

    bool goOn = true;
    if (target >= 0.0 && t >= (scrubMode ? target : target + 0.1)) {
        // Only the target this picture was judged against: one asked for meanwhile stays.
        double reached = target;
        seekTarget.compare_exchange_strong(reached, -1.0);
        if (!playing && !windowActive)
            goOn = false; // reached: stop decoding until the next request
    }
    // Likewise a window opened by a request made meanwhile is not this picture's to close.
    if (windowActive && t >= windowEnd - 0.05 && !seekRequested)
        windowActive = false;
    if (scrubMode || playing)
        lastDraftPts = t;
    scaleAndOutputFrame(frame, t, accurate);
    lastOutputPts = t;
    return goOn;
}

void VideoDecoder::scaleAndOutputFrame(AVFrame* decoded, double t, bool accurate) {
    ff::Frame transferred;
    if (hwPixelFormat >= 0 && decoded->format == hwPixelFormat) {
        transferred = ff::makeFrame();
        if (!transferred || av_hwframe_transfer_data(transferred.get(), decoded, 0) < 0)
            return;
        decoded = transferred.get();
    }
    int w = decoded->width;
    int h = decoded->height;
    fitIntoBox(w, h, maxWidth, maxHeight);
    const int fullWidth = outputWidth >= 1 ? outputWidth : w;
    const int fullHeight = outputHeight >= 1 ? outputHeight : h;
    const bool draft = scrubMode;
    const int width = draft ? draftSize(fullWidth) : evenSize(fullWidth);
    const int height = draft ? draftSize(fullHeight) : evenSize(fullHeight);
    if (width <= 0 || height <= 0)
        return;

    auto frame = std::make_shared<VideoFrame>();
    frame->valid = true;
    frame->accurate = accurate;
    frame->draft = draft;
    frame->pts = t + loopOffset;
    frame->contentHash = VideoFrame::newIdentity();
    frame->width = width;
    frame->height = height;
    frame->stride = width * 4;
    frame->pixels.resize(std::size_t(width) * height * 4);
    if (!convertToRgba(scaler, decoded, width, height, draft ? SWS_POINT : SWS_FAST_BILINEAR,
                       frame->pixels.data()))
        return;
    pushFrame(std::move(frame));
}

void VideoDecoder::pushFrame(VideoFramePtr frame) {
    std::unique_lock lock(queueMutex);
    if (queueFull())
        queueCondition.wait(lock, [&] { return queueLow() || stopRequested || seekPending(); });
    if (stopRequested || seekPending())
        return;
    frameQueue.push_back(std::move(frame));
    lock.unlock();
    queueCondition.notify_all();
}

std::size_t VideoDecoder::queuedPictureBytes() const {
    // Only own pixels: copies of a still or looping picture share theirs.
    std::size_t bytes = 0;
    for (const VideoFramePtr& frame : frameQueue)
        bytes += frame->pixels.size();
    return bytes;
}

bool VideoDecoder::queueFull() const {
    return frameQueue.size() >= maxQueueSize ||
           (!frameQueue.empty() && queuedPictureBytes() >= maxQueueBytes);
}

bool VideoDecoder::queueLow() const {
    return frameQueue.size() <= maxQueueSize / 4 && queuedPictureBytes() <= maxQueueBytes / 4;
}

void VideoDecoder::executeSeek(bool isGif) {
    seekRequested = false;
    // The demuxer opens at the key frame before the target, even for a window
    // reaching further back: that would cost a whole group of pictures more.
    double pos = seekTarget > 0.001 ? seekTarget.load() : 0.001;
    if (seekAccurate && !loop && !isGif && decodingOnReaches(pos)) {
        flushQueue(); // frames before the target
        lastDraftPts = -1.0;
        return;
    }
    if (loop && loopDuration > 0.001) {
        loopOffset = std::floor(pos / loopDuration) * loopDuration;
        pos = std::fmod(pos, loopDuration);
    } else {
        loopOffset = 0.0;
    }
    flushQueue();
    avcodec_flush_buffers(codecContext.get());
    nonRefSkippedUpTo = -1.0;
    lastDecodedPts = -1.0;
    lastOutputPts = pos;
    lastDraftPts = -1.0;
    if (serializeSeeks)
        seekInFlight = true;

    // A project can ask for any source time; past the end of every file a
    // seek only has to stay within the demuxer's timestamps.
    const double seekable = ff::seekableSeconds(pos);
    const char* format = formatContext->iformat->name;
    int stream = -1;
    int64_t timestamp = 0;
    if (loop || isGif) {
        timestamp = 0; // such media restart from the beginning and decode forward
    } else if (std::strstr(format, "matroska") || std::strstr(format, "webm")) {
        stream = videoStreamIndex;
        timestamp = int64_t(seekable / av_q2d(formatContext->streams[videoStreamIndex]->time_base));
    } else {
        timestamp = int64_t(seekable * 1000000.0);
    }
    if (av_seek_frame(formatContext.get(), stream, timestamp, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(formatContext.get(), stream, timestamp, AVSEEK_FLAG_ANY);
    endOfFile = false;
}

bool VideoDecoder::decodingOnReaches(double target) const {
    const double last = lastDecodedPts;
    // The picture covering the target must still be ahead: one decoded
    // already (and perhaps taken) would not come out again.
    if (!referencesExact || endOfFile || hwActive || last < 0.0 || target < last + 0.55 / streamRate ||
        !skipFramesAllowed || !decodingOnDelivers(target))
        return false;
    const AVStream* stream = formatContext->streams[videoStreamIndex];
    const double timeBase = av_q2d(stream->time_base);
    const auto stamp = int64_t(std::floor(target / timeBase));
    const int index = av_index_search_timestamp(const_cast<AVStream*>(stream), stamp, AVSEEK_FLAG_BACKWARD);
    const AVIndexEntry* key = index >= 0 ? avformat_index_get_entry(const_cast<AVStream*>(stream), index) : nullptr;
    // Index times are decoding times, at or before the key frame's picture
    // time: a key frame at or before the decoded position lies in its group.
    return key && (key->flags & AVINDEX_KEYFRAME) && double(key->timestamp) * timeBase <= last;
}

void VideoDecoder::rebuildSoftwareDecoder() {
    hwEnabled = false;
    destroyCodecContext();
    initCodecContext(false); // without a decoder the thread ends
}

void VideoDecoder::preDecodeIntoMemory(AVPacket* packet, AVFrame* frame) {
    fps = streamRate;
    ff::Sws memoryScaler;
    std::size_t heldBytes = 0;
    bool overBudget = false;
    const auto keep = [&] {
        int fittedWidth = frame->width;
        int fittedHeight = frame->height;
        fitIntoBox(fittedWidth, fittedHeight, maxWidth, maxHeight);
        const int width = evenSize(outputWidth >= 1 ? outputWidth : fittedWidth);
        const int height = evenSize(outputHeight >= 1 ? outputHeight : fittedHeight);
        if (width <= 0 || height <= 0)
            return;
        heldBytes += std::size_t(width) * std::size_t(height) * 4;
        if (heldBytes > kMemoryModeBytes) {
            overBudget = true;
            return;
        }
        auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::size_t(width) * height * 4);
        if (!convertToRgba(memoryScaler, frame, width, height, SWS_FAST_BILINEAR, bytes->data()))
            return;
        auto stored = std::make_shared<VideoFrame>();
        // Shared by every copy handed out, like a still picture.
        stored->sharedPixels = std::move(bytes);
        stored->width = width;
        stored->height = height;
        stored->stride = width * 4;
        stored->valid = true;
        stored->contentHash = VideoFrame::newIdentity();
        memoryFrames.push_back(std::move(stored));
    };
    const auto receiveAll = [&] {
        while (!stopRequested && !overBudget && avcodec_receive_frame(codecContext.get(), frame) >= 0) {
            keep();
            av_frame_unref(frame);
        }
    };
    while (!stopRequested && !overBudget) {
        if (av_read_frame(formatContext.get(), packet) < 0) {
            avcodec_send_packet(codecContext.get(), nullptr);
            receiveAll();
            break;
        }
        if (packet->stream_index == videoStreamIndex && avcodec_send_packet(codecContext.get(), packet) >= 0)
            receiveAll();
        av_packet_unref(packet);
    }
    if (overBudget)
        memoryFrames.clear();
    // Should nothing decode (or too much), the file is streamed from its start instead.
    avcodec_flush_buffers(codecContext.get());
    av_seek_frame(formatContext.get(), videoStreamIndex, 0, AVSEEK_FLAG_BACKWARD);
}

bool VideoDecoder::memoryModePass() {
    if (seekRequested.exchange(false)) {
        if (seekAccurate)
            flushQueue();
        position = seekTarget;
    }
    std::unique_lock lock(queueMutex);
    queueCondition.wait(lock, [&] {
        if (stopRequested || seekRequested)
            return true;
        return state == 1 ? !queueFull() : (seekTarget >= 0.0 && frameQueue.empty());
    });
    if (stopRequested)
        return false;
    if (seekRequested)
        return true;
    if (windowActive && position >= windowEnd - 0.05)
        windowActive = false;
    seekTarget = -1.0;

    VideoFramePtr source = stillFrame;
    if (!isImage) {
        const double count = double(memoryFrames.size());
        const double period = duration > 0.0 ? duration : count / fps;
        double within = std::fmod(position, period);
        if (!std::isfinite(within))
            within = 0.0;
        if (within < 0.0)
            within += period;
        // The epsilons absorb the rounding of positions stepped by 1 / fps.
        if (period - within < 1e-6 / fps)
            within = 0.0;
        const double index = std::clamp(within * fps + 1e-6, 0.0, count - 1.0);
        source = memoryFrames[std::size_t(index)];
    }
    auto copy = std::make_shared<VideoFrame>(*source);
    copy->pts = position;
    frameQueue.push_back(std::move(copy));
    lock.unlock();
    queueCondition.notify_all();

    position = positionAfter(position, loop ? 1.0 / fps : 1.0 / 30.0);
    if (loop) {
        const int frameMs = int(1000.0 / fps);
        if (frameMs > 1)
            sleepMs(frameMs / 2);
    }
    return true;
}
