/*
 * Opens and closes a media, sorts positioning requests and hands out queued frames, while a
 * separate thread runs decodeLoop. openFile closes the previous media, then takes one of three
 * paths: generated picture, still picture or demuxed file; the last two end by starting the
 * thread. seek never touches the demuxer itself: it stores a target, a mode and sometimes a window
 * in atomics and wakes the thread. frameQueue is guarded by queueMutex, and queueCondition carries
 * news of requests, stops and free room. closeFile and enableHardwareStrategy join the thread
 * before they free the codec it works with.
 */
#include "playback/VideoDecoder.h"

#include "playback/GeneratedMedia.h"

#include <QDebug>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// With these codecs a seek that arrives while another is in flight is dropped by seek().
constexpr int kSerializedSeekCodecs[] = {AV_CODEC_ID_MPEG4, AV_CODEC_ID_MSMPEG4V3, AV_CODEC_ID_WMV2,
                                         AV_CODEC_ID_WMV3};
constexpr int kFrameSkippingCodecs[] = {AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_H264, AV_CODEC_ID_VP9,
                                        AV_CODEC_ID_HEVC, AV_CODEC_ID_AV1};

template <std::size_t N> bool listed(const int (&list)[N], int codecId) {
    return std::find(std::begin(list), std::end(list), codecId) != std::end(list);
}

// The owner retries a failed open on every seek and playing tick: say why once per file.
void reportOpenFailure(const std::string& path, const QString& reason) {
    // Shared by all decoders in the process, hence the lock. The path alone is the key, so a
    // second, different reason for the same file is not logged.
    static std::mutex mutex;
    static QSet<QString> reported;
    const QString name = QString::fromStdString(path);
    std::lock_guard lock(mutex);
    if (reported.contains(name))
        return;
    reported.insert(name);
    qWarning().noquote() << "[VideoDecoder]" << reason << name;
}

} // namespace

VideoDecoder::VideoDecoder() = default;

int VideoDecoder::codecThreadCount() {
    // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into 1. 8
    // hardware threads give 4, and 16 give 6 instead of 8.
    const int half = int(std::thread::hardware_concurrency() / 2);
    return std::clamp(half, 1, 6);
}

VideoDecoder::~VideoDecoder() {
    // Joins the thread before any member goes away; destroying a std::thread that is still
    // joinable would end the program.
    closeFile();
}

bool VideoDecoder::openFile(const std::string& path, bool image, bool loops, double repetition,
                            const std::string& proxyPath) {
    // Must come first: the plain fields written below are shared with the decode thread, which is
    // joined here.
    closeFile();
    isImage = image;
    loop = loops;
    loopDuration = repetition;
    isTextGenerator = false;
    isColorGenerator = false;
    stillFrame.reset();
    memoryFrames.clear();
    position = 0.0;
    loopOffset = 0.0;
    cachedPixels.reset();
    cachedHash = 0;
    // Whatever the previous media was doing, a reopened decoder starts like a
    // new one: aiming at time 0.
    seekTarget = 0.0;
    seekRequested = false;
    currentTime = 0.0;

    if (GeneratedMedia::isGenerated(QString::fromStdString(path)))
        return openGenerated(path);
    // A proxy stands in for media files only; a still picture is read from its own path.
    const std::string& source = (isImage || proxyPath.empty()) ? path : proxyPath;
    if (ff::hasUrlScheme(QString::fromStdString(source))) {
        reportOpenFailure(source, QStringLiteral("refused to open a non-local path:"));
        return false;
    }
    if (isImage)
        return openStillPicture(path);
    return openMediaFile(source);
}

bool VideoDecoder::openMediaFile(const std::string& path) {
    QString error;
    // If a later step of this method fails, the demuxer stays open until the next closeFile, which
    // the next openFile and the destructor both run.
    formatContext = ff::openInput(QString::fromStdString(path), &error);
    if (!formatContext) {
        reportOpenFailure(path, QStringLiteral("cannot open (%1):").arg(error));
        return false;
    }
    if (!chooseVideoStream()) {
        reportOpenFailure(path, QStringLiteral("no video stream in"));
        return false;
    }
    // An unknown container duration (raw streams) is reported as 0.
    const int64_t microseconds = formatContext->duration;
    duration = (microseconds != AV_NOPTS_VALUE && microseconds > 0) ? double(microseconds) / 1000000.0 : 0.0;
    // A repetition of a millisecond or less counts as not given. The result can still be 0 when
    // the container's duration is unknown.
    if (loop && loopDuration <= 0.001)
        loopDuration = duration;
    if (!initCodecContext(hwEnabled)) {
        reportOpenFailure(path, QStringLiteral("no decoder opens for"));
        return false;
    }
    startDecodeThread();
    return true;
}

// Takes the first real video stream, passing over attached pictures such as cover art. It relies
// on closeFile having reset videoStreamIndex to -1, which is how a file without video is
// recognised.
bool VideoDecoder::chooseVideoStream() {
    for (unsigned i = 0; i < formatContext->nb_streams; ++i) {
        const AVStream* stream = formatContext->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            videoStreamIndex = int(i);
            break;
        }
    }
    if (videoStreamIndex < 0)
        return false;
    // The demuxer then drops packets of the other streams instead of returning them.
    for (unsigned i = 0; i < formatContext->nb_streams; ++i)
        formatContext->streams[i]->discard = int(i) == videoStreamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVRational rate = formatContext->streams[videoStreamIndex]->avg_frame_rate;
    // A rate of 0/0 would divide by zero, so it ends up as the fallback of 30; 30000/1001 gives
    // about 29.97. The rate has to stay positive because seek() divides by it.
    const double value = rate.den != 0 ? av_q2d(rate) : 0.0;
    streamRate = (value > 0.0 && std::isfinite(value)) ? value : 30.0;
    return true;
}

bool VideoDecoder::openStillPicture(const std::string& path) {
    if (!QFileInfo(QString::fromStdString(path)).isFile()) {
        reportOpenFailure(path, QStringLiteral("not a regular file:"));
        return false;
    }
    QImageReader reader(QString::fromStdString(path));
    // The file's content decides the format, so a picture with the wrong suffix still opens.
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    if (image.isNull()) {
        reportOpenFailure(path, QStringLiteral("cannot read the picture (%1):").arg(reader.errorString()));
        return false;
    }
    // Sizes are rounded down to even: 1921x1081 becomes 1920x1080, reached below by a slight
    // scaling, not by cropping. A picture one pixel wide or high becomes 0 and is refused.
    const int width = image.width() & ~1;
    const int height = image.height() & ~1;
    if (width == 0 || height == 0)
        return false;
    image = image.convertToFormat(QImage::Format_RGBA8888);
    if (!image.isNull() && (image.width() != width || image.height() != height))
        image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Out of memory, a conversion gives a null picture: the clip shows nothing.
    std::shared_ptr<std::vector<std::uint8_t>> bytes;
    // A failed allocation leaves bytes null, which is reported below like a failed conversion, so
    // the exception does not leave openFile.
    try {
        if (!image.isNull())
            bytes = std::make_shared<std::vector<std::uint8_t>>(std::size_t(width) * height * 4);
    } catch (const std::bad_alloc&) {
    }
    if (!bytes) {
        reportOpenFailure(path, QStringLiteral("no memory for the picture:"));
        return false;
    }
    // Copied row by row, since the frame's rows are packed at width * 4 bytes and QImage defines
    // its own row length.
    for (int y = 0; y < height; ++y)
        std::copy_n(image.constScanLine(y), std::size_t(width) * 4,
                    bytes->data() + std::size_t(y) * width * 4);
    auto frame = std::make_shared<VideoFrame>();
    // Every copy handed out shares this one picture: a large photograph
    // queued and cached dozens of times would otherwise exhaust memory.
    frame->sharedPixels = std::move(bytes);
    frame->width = width;
    frame->height = height;
    frame->stride = width * 4;
    frame->valid = true;
    frame->accurate = true;
    frame->contentHash = VideoFrame::newIdentity();
    stillFrame = std::move(frame);
    startDecodeThread();
    return true;
}

void VideoDecoder::closeFile() {
    // The thread uses the codec, the demuxer and the fields reset below, so it has to be gone
    // first. stopRequested stays true afterwards, until a thread is started or a generated media
    // is opened.
    stopDecodeThread();
    destroyCodecContext();
    hwActive = false;
    serializeSeeks = false;
    formatContext.reset();
    flushQueue();
    videoStreamIndex = -1;
    duration = 0.0;
    state = 0;
    windowStart = -1.0;
    windowEnd = -1.0;
    windowActive = false;
    lastDecodedPts = -1.0;
    seekInFlight = false;
    lastDraftPts = -1.0;
}

// Needs an open demuxer and a chosen stream. Besides opening the codec it derives the two
// per-codec flags, so they follow the codec whenever it is rebuilt here.
bool VideoDecoder::initCodecContext(bool /*hardware: decoding is always in software*/) {
    if (!formatContext || videoStreamIndex < 0)
        return false;
    hwActive = false;
    // The default thread type picks frame threading when the codec has it, else slices.
    codecContext = ff::openDecoder(formatContext->streams[videoStreamIndex], nullptr, codecThreadCount());
    if (!codecContext)
        return false;
    serializeSeeks = listed(kSerializedSeekCodecs, codecContext->codec_id);
    skipFramesAllowed = listed(kFrameSkippingCodecs, codecContext->codec_id);
    return true;
}

void VideoDecoder::destroyCodecContext() {
    scaler.reset();
    codecContext.reset();
    hwDeviceContext.reset();
}

// With no codec open this only stores the choice, which openMediaFile passes on at the next open.
// Otherwise the codec is rebuilt on the same demuxer; if that fails, the thread stays stopped and
// the queue empty.
void VideoDecoder::enableHardwareStrategy(bool enable) {
    if (enable == hwEnabled)
        return;
    hwEnabled = enable;
    if (!formatContext || !codecContext)
        return;
    stopDecodeThread();
    destroyCodecContext();
    const bool ready = initCodecContext(hwEnabled);
    flushQueue();
    if (!ready)
        return;
    // The new codec holds no reference pictures: resume from a key frame at the shown time.
    seekTarget = currentTime.load();
    seekAccurate = true;
    // Set before the thread starts; startDecodeThread leaves this flag and the target alone, so
    // the request is waiting for the new thread.
    seekRequested = true;
    // startDecodeThread always begins paused, so the play state is saved here and put back after
    // it.
    const int playing = state;
    startDecodeThread();
    state = playing;
}

int VideoDecoder::initHWDecoder(const AVCodec*) {
    return -1;
}

AVPixelFormat VideoDecoder::getFormatCallback(AVCodecContext*, const AVPixelFormat* formats) {
    return formats[0];
}

void VideoDecoder::cleanup() {}

// The previous thread must already be joined, as assigning to a joinable std::thread ends the
// program. Everything is reset before the thread is created, so it sees these values, including
// the unlocked endOfFile. A time of -1 means that nothing has been decoded or no window is set.
void VideoDecoder::startDecodeThread() {
    stopRequested = false;
    state = 2;
    scrubMode = false;
    windowStart = -1.0;
    windowEnd = -1.0;
    windowActive = false;
    lastDecodedPts = -1.0;
    lastOutputPts = 0.0;
    seekInFlight = false;
    endOfFile = false;
    // seekTarget keeps its value: an opened decoder hands out its first
    // frames as accurate answers to target 0.
    decodeThread = std::thread(&VideoDecoder::decodeLoop, this);
}

void VideoDecoder::stopDecodeThread() {
    // The flag goes up before the wake-up; in the other order the thread could check, find nothing
    // to do and sleep on while join waits for it.
    stopRequested = true;
    wakeDecodeThread();
    if (decodeThread.joinable())
        decodeThread.join();
}

void VideoDecoder::wakeDecodeThread() {
    // Taking the lock orders the flag changes before a waiter re-checks its condition.
    { std::lock_guard lock(queueMutex); }
    queueCondition.notify_all();
}

void VideoDecoder::play() {
    state = 1;
    wakeDecodeThread();
}

void VideoDecoder::pause() {
    state = 2;
    wakeDecodeThread();
}

void VideoDecoder::setScrubMode(bool scrub) {
    scrubMode = scrub;
}

void VideoDecoder::seek(double time, bool accurate, double newSpeed) {
    speed = newSpeed;
    // Negative, infinite and NaN times all become 0.
    const double target = (time > 0.0 && std::isfinite(time)) ? time : 0.0;
    if (isGeneratedSource()) {
        position = target;
        scrubMode = !accurate;
        return;
    }
    // The request is dropped, not remembered; only the new speed has been stored.
    if (serializeSeeks && seekInFlight)
        return;
    if (isImage || loop) {
        // Pictures held in memory take every request as a new position.
        seekTarget = target;
        seekAccurate = accurate;
        windowActive = false;
        seekRequested = true;
        wakeDecodeThread();
        return;
    }

    // The decode thread keeps moving this value, so one copy serves the whole classification.
    const double last = lastDecodedPts;
    bool becomesAccurate = true;
    bool scrub = false;
    bool reusable = false;
    // A fast request within 0.6 s of the decoded position is upgraded to an accurate one. With
    // last = 10, a fast 10.4 becomes accurate while a fast 12 is a scrub. Accurate targets from 7
    // to 12 are then candidates for reuse.
    if (accurate || (last >= 0.0 && std::abs(target - last) <= 0.6)) {
        reusable = last >= 0.0 && target >= last - 3.0 && target <= last + 2.0;
    } else if (last >= 0.0) {
        // A jump of more than 0.6 s from the decoded position is a scrub.
        becomesAccurate = false;
        scrub = true;
        // A request is already pending, so moving its target is enough; a fast drag does not pile
        // up seeks.
        if (seekRequested) {
            recordFastTarget(target);
            return;
        }
        // With last = 10, scrubbing to 15 can decode on, while 9 or 21 needs a demuxer seek unless
        // an open window holds it.
        reusable = target >= last - 0.5 && target <= last + 10.0;
    } else if (!(seekTarget >= 0.0 && std::abs(target - seekTarget) <= 0.6)) {
        // Nothing is decoded yet and the target is far from the one being aimed at, so it is only
        // noted. With a target of 0, a fast request for 5 ends here, while one for 0.3 goes on as
        // accurate.
        recordFastTarget(target);
        return;
    }

    // The extra second lets a target just past the window's end continue from it instead of
    // seeking.
    const bool inside = windowActive && windowStart <= target && target <= windowEnd + 1.0;
    if (seekRequested) {
        // The thread has not taken the previous request yet: move its target,
        // and its window with it, or the thread would decode the old window
        // and miss a target that lies before it.
        requestDemuxerSeek(target, becomesAccurate, scrub, last);
        return;
    }
    // Frames at or before the decoded position are only still reachable in
    // the queue; without the one covering the target, the demuxer must seek.
    const bool targetAlreadyDecoded = last >= 0.0 && target < last + 0.55 / streamRate;
    const bool targetReachable = targetAlreadyDecoded ? queueCovers(target, becomesAccurate)
                                                      : !becomesAccurate || decodingOnDelivers(target);
    // Being near is not enough: reuse also needs a queued frame that covers the target or, for an
    // accurate target ahead, a codec that will still deliver it.
    if ((inside || reusable) && targetReachable)
        reuseQueue(target, becomesAccurate, scrub, last, inside);
    else
        requestDemuxerSeek(target, becomesAccurate, scrub, last);
}

// Leaves seekRequested and the window alone and does not wake the thread.
void VideoDecoder::recordFastTarget(double target) {
    seekTarget = target;
    scrubMode = true;
    seekAccurate = false;
}

bool VideoDecoder::queueCovers(double target, bool accurate) {
    // Slightly more than half a picture, so that rounding leaves no hole between neighbours: at 25
    // fps it is 0.022 s, and a target of 1.02 matches the frames at 1.00 and 1.04. A draft does
    // not satisfy an accurate request.
    const double half = 0.55 / streamRate;
    std::lock_guard lock(queueMutex);
    return std::any_of(frameQueue.begin(), frameQueue.end(), [&](const VideoFramePtr& frame) {
        return std::abs(frame->pts - target) <= half && !(accurate && frame->draft);
    });
}

// Serves the target without a demuxer seek: seekRequested stays unset and the thread goes on from
// where it is. The wake-up at the end also tells a thread waiting for room that frames were
// erased.
void VideoDecoder::reuseQueue(double target, bool accurate, bool scrub, double last, bool inside) {
    scrubMode = scrub;
    if (accurate) {
        {
            std::lock_guard lock(queueMutex);
            // For a target of 5 the frame at 4.85 goes and the one at 4.95 stays. A fast request
            // leaves the queue as it is.
            std::erase_if(frameQueue, [&](const VideoFramePtr& frame) { return frame->pts < target - 0.1; });
        }
        if (target > last) {
            // A target inside the current window keeps that window's start; otherwise the window
            // begins at the decoded position, as decoding continues from there.
            if (!(windowStart >= 0.0 && inside))
                windowStart = last;
            windowEnd = target + 2.0;
            windowActive = true;
        }
    }
    seekTarget = target;
    seekAccurate = accurate;
    wakeDecodeThread();
}

void VideoDecoder::requestDemuxerSeek(double target, bool accurate, bool scrub, double last) {
    seekTarget = target;
    seekAccurate = accurate;
    scrubMode = scrub;
    if (accurate) {
        // Going backward, the frames before the target are wanted next, so the window lies mostly
        // ahead of it in time order reversed: from 10 to 8 it is 5 to 8.5. Going forward to 20 it
        // is 20 to 22.
        const bool backward = speed < 0.0 || (last >= 0.0 && target < last - 0.2);
        windowStart = backward ? std::max(0.0, target - 3.0) : target;
        windowEnd = backward ? target + 0.5 : target + 2.0;
        windowActive = true;
    } else {
        windowStart = target;
        windowEnd = target;
        windowActive = false;
    }
    // Raised after the target and window are stored, so a thread that finds the flag newly set
    // also finds their values.
    seekRequested = true;
    wakeDecodeThread();
}

// Returns false and leaves out untouched when the queue is empty; it never waits. Taking a frame
// also sets the time that getCurrentTime reports.
bool VideoDecoder::getNextFrame(VideoFramePtr& out) {
    if (isGeneratedSource()) {
        VideoFramePtr frame = generateGeneratorFrame();
        if (frame) {
            currentTime = frame->pts;
            out = std::move(frame);
        }
        // Generated media have no queue, so each call moves the position by 1/30 s itself.
        position = positionAfter(position, 1.0 / 30.0);
        return bool(out);
    }
    std::unique_lock lock(queueMutex);
    if (frameQueue.empty())
        return false;
    out = std::move(frameQueue.front());
    frameQueue.pop_front();
    currentTime = out->pts;
    lock.unlock();
    // A producer blocked on a full queue may go on.
    queueCondition.notify_all();
    return true;
}

bool VideoDecoder::peekNextPts(double& out) {
    if (isGeneratedSource()) {
        out = position;
        return true;
    }
    std::lock_guard lock(queueMutex);
    if (frameQueue.empty())
        return false;
    out = frameQueue.front()->pts;
    return true;
}

// True does not promise a frame, because a stop or a pending seek also ends the wait; getNextFrame
// has the final word. False means the time ran out.
bool VideoDecoder::waitForFrame(int ms) {
    if (isGeneratedSource())
        return true;
    std::unique_lock lock(queueMutex);
    return queueCondition.wait_for(lock, std::chrono::milliseconds(ms),
                                   [&] { return !frameQueue.empty() || stopRequested || seekRequested; });
}

double VideoDecoder::positionAfter(double position, double pictureLength) {
    // Near 1e16 doubles are 2 apart, so adding 1/30 changes nothing and the next double is taken
    // instead.
    return std::max(position + pictureLength, std::nextafter(position, std::numeric_limits<double>::infinity()));
}

std::size_t VideoDecoder::queuedFrames() {
    std::lock_guard lock(queueMutex);
    return frameQueue.size();
}

void VideoDecoder::flushQueue() {
    {
        std::lock_guard lock(queueMutex);
        frameQueue.clear();
    }
    // The thread may be waiting for room in a full queue; without this it would not learn that the
    // queue was emptied.
    queueCondition.notify_all();
}

void VideoDecoder::clearDraftFramesFromQueue() {
    {
        std::lock_guard lock(queueMutex);
        // Accurate frames stay, in their order.
        std::erase_if(frameQueue, [](const VideoFramePtr& frame) { return frame->draft; });
    }
    queueCondition.notify_all();
}
