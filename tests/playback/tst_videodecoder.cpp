#include "playback/VideoDecoder.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <chrono>
#include <cmath>
#include <future>

using TestSupport::mediaPath;

namespace {

constexpr double codeFps = 30.0;

std::string media(const char* name) {
    return mediaPath(QString::fromLatin1(name)).toStdString();
}

// The index a frame of the code fixtures shows: 10 columns, least significant bit first, white = 1.
int shownIndex(const VideoFrame& frame) {
    const int y = frame.height / 2;
    int index = 0;
    for (int bit = 0; bit < 10; ++bit) {
        const int x = (2 * bit + 1) * frame.width / 20;
        if (frame.data()[std::size_t(y) * frame.stride + std::size_t(x) * 4] > 128)
            index |= 1 << bit;
    }
    return index;
}

int indexOfTime(double pts) {
    return int(std::lround(pts * codeFps));
}

using Frames = std::vector<VideoFramePtr>;

// Takes frames until the condition holds on what was taken, or the deadline passes.
Frames takeUntil(VideoDecoder& decoder, const std::function<bool(const Frames&)>& done,
                 int timeoutMs = 10000) {
    Frames frames;
    QDeadlineTimer deadline(timeoutMs);
    while (!done(frames) && !deadline.hasExpired()) {
        decoder.waitForFrame(20);
        VideoFramePtr frame;
        while (decoder.getNextFrame(frame)) {
            frames.push_back(frame);
            if (done(frames))
                break;
        }
    }
    return frames;
}

// Takes frames until none has come for quietMs: the decoder has stopped producing.
Frames takeUntilQuiet(VideoDecoder& decoder, int quietMs = 250) {
    Frames frames;
    QDeadlineTimer deadline(20000);
    QDeadlineTimer quiet(quietMs);
    while (!quiet.hasExpired() && !deadline.hasExpired()) {
        decoder.waitForFrame(10);
        VideoFramePtr frame;
        while (decoder.getNextFrame(frame)) {
            frames.push_back(frame);
            quiet.setRemainingTime(quietMs);
        }
    }
    return frames;
}

auto hasIndex(int index) {
    return
        [index](const Frames& frames) { return !frames.empty() && indexOfTime(frames.back()->pts) >= index; };
}

// Every frame shows the picture of its own time, in increasing order, one frame apart.
void verifyConsecutiveRun(const Frames& frames, int first, int last) {
    QVERIFY(!frames.empty());
    QCOMPARE(indexOfTime(frames.front()->pts), first);
    QCOMPARE(indexOfTime(frames.back()->pts), last);
    QCOMPARE(int(frames.size()), last - first + 1);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        QCOMPARE(indexOfTime(frames[i]->pts), first + int(i));
        QCOMPARE(shownIndex(*frames[i]), first + int(i));
    }
}

// The last key frame at or before a frame index, from the file's packets.
int keyFrameAtOrBefore(const char* name, int index) {
    ff::InputContext input = ff::openInput(mediaPath(QString::fromLatin1(name)));
    ff::Packet packet = ff::makePacket();
    int found = -1;
    while (input && packet && av_read_frame(input.get(), packet.get()) >= 0) {
        const AVStream* stream = input->streams[packet->stream_index];
        const int frame = int(std::lround(double(packet->pts) * av_q2d(stream->time_base) * codeFps));
        if ((packet->flags & AV_PKT_FLAG_KEY) && frame <= index)
            found = std::max(found, frame);
        av_packet_unref(packet.get());
    }
    return found;
}

bool openCode(VideoDecoder& decoder, const char* name = "code.mp4") {
    return decoder.openFile(media(name), false, false, 0.0, "");
}

// Blocks on closing with a deadline, so that a hang fails instead of stalling the suite.
bool closesWithin(VideoDecoder& decoder, int ms) {
    auto closing = std::async(std::launch::async, [&] { decoder.closeFile(); });
    return closing.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

} // namespace

class TestVideoDecoder : public QObject {
    Q_OBJECT

private slots:
    void largeLoopingPictureIsFittedOrStreamed_data();
    void largeLoopingPictureIsFittedOrStreamed();
    void firstFramesAreAccurate();
    void accurateSeekWindows_data();
    void accurateSeekWindows();
    void backwardSeekReusesOnlyACoveringQueue_data();
    void backwardSeekReusesOnlyACoveringQueue();
    void scrubAheadDecodesOnFromTheQueue();
    void secondRequestBeforeTheFirstIsTaken();
    void windowNeverSkipsTheTargetFrame();
    void seekJustPastAWindowFindsItsFrame_data();
    void seekJustPastAWindowFindsItsFrame();
    void seekWithinTheLastDecodedFrameShowsIt_data();
    void seekWithinTheLastDecodedFrameShowsIt();
    void seekFarAheadInTheGroupIsExact_data();
    void seekFarAheadInTheGroupIsExact();
    void scrubDraftsThenPlay();
    void fastPlayOutputsFramesApart();
    void queueHoldsNoMoreThanItsBytes();
    void outputBox_data();
    void outputBox();
    void serializedCodecIgnoresSecondSeek();
    void requestWhileAPictureIsJudgedKeepsItsTarget();
    void requestWhileAPictureIsJudgedKeepsItsWindow();
    void rawStreamWithoutTimestamps();
    void stillPicture_data();
    void stillPicture();
    void gifLoopsFromMemory();
    void failedOpens_data();
    void failedOpens();
    void threadsStopCleanly_data();
    void threadsStopCleanly();
    void hardwareStrategyChangeRestartsTheThread();
};

void TestVideoDecoder::firstFramesAreAccurate() {
    VideoDecoder decoder;
    QVERIFY(openCode(decoder));
    QVERIFY(decoder.hasDecodeThread());
    QCOMPARE(decoder.playState(), 2);
    QVERIFY(std::abs(decoder.getDuration() - 4.0) < 0.05);
    // A new decoder aims at time 0: it hands out the frames up to 0.1 s as accurate, then idles.
    const Frames frames = takeUntilQuiet(decoder);
    QVERIFY(frames.size() >= 4);
    QVERIFY(frames.size() <= 5);
    verifyConsecutiveRun(frames, 0, int(frames.size()) - 1);
    for (const auto& frame : frames) {
        QVERIFY(frame->valid && frame->accurate && !frame->draft);
        QCOMPARE(frame->width, 320);
        QCOMPARE(frame->height, 64);
        QCOMPARE(frame->stride, 320 * 4);
        QCOMPARE(frame->pixels.size(), std::size_t(320 * 64 * 4));
    }
    QCOMPARE(decoder.getCurrentTime(), frames.back()->pts);
}

void TestVideoDecoder::accurateSeekWindows_data() {
    QTest::addColumn<double>("primeTime"); // an earlier seek drained to the end (< 0: none)
    QTest::addColumn<double>("target");
    QTest::addColumn<int>("first"); // -1: the target's key frame
    QTest::addColumn<int>("last");

    // Forward: every frame from the target to the target + 2 (here the end of the file).
    QTest::newRow("forward to the end") << -1.0 << 3.0 << 90 << 119;
    QTest::newRow("forward window") << -1.0 << 2.5 << 75 << 119;
    // Backward: up to the target + 0.5, from 3 s before the target but never
    // from before the target's key frame: no frame of the previous group of
    // pictures is decoded (key frames here lie at most about a second apart).
    QTest::newRow("backward") << 3.5 << 1.5 << -1 << 59;
    QTest::newRow("backward mid-file") << 3.5 << 3.2 << -1 << 110;
}

void TestVideoDecoder::accurateSeekWindows() {
    QFETCH(double, primeTime);
    QFETCH(double, target);
    QFETCH(int, first);
    QFETCH(int, last);

    VideoDecoder decoder;
    QVERIFY(openCode(decoder));
    takeUntilQuiet(decoder);
    if (primeTime >= 0.0) {
        decoder.seek(primeTime, true, 1.0);
        QVERIFY(!takeUntil(decoder, hasIndex(119)).empty());
    }
    decoder.seek(target, true, 1.0);
    QVERIFY(decoder.windowActive);
    const Frames frames = takeUntilQuiet(decoder);
    if (first < 0) {
        first = keyFrameAtOrBefore("code.mp4", indexOfTime(target));
        QVERIFY(first > indexOfTime(target) - 3 * codeFps);
    }
    verifyConsecutiveRun(frames, first, last);
    for (const auto& frame : frames)
        QVERIFY(!frame->accurate && !frame->draft); // window frames are neighbours, not answers
    QVERIFY(!decoder.windowActive);
}

void TestVideoDecoder::backwardSeekReusesOnlyACoveringQueue_data() {
    QTest::addColumn<bool>("drainFirst");
    // The queue still holds frames 0..3: they stay and frame 2 comes from there.
    QTest::newRow("covering frame queued: reuse") << false;
    // The frames were taken: reusing would go on after the decoded position
    // and hand out a later frame as the answer; a demuxer seek brings frame 2 back.
    QTest::newRow("queue drained: new seek") << true;
}

void TestVideoDecoder::backwardSeekReusesOnlyACoveringQueue() {
    QFETCH(bool, drainFirst);

    VideoDecoder decoder;
    QVERIFY(openCode(decoder));
    if (drainFirst)
        takeUntilQuiet(decoder);
    else // nothing is taken: frames 0..3 wait in the queue
        QVERIFY(TestSupport::waitFor([&] { return decoder.queuedFrames() >= 4; }));
    decoder.seek(2.0 / codeFps, true, 1.0);
    const Frames frames = takeUntil(decoder, hasIndex(2));
    QVERIFY(!frames.empty());
    // From the queue, or from a window that starts at or before the target.
    const int first = indexOfTime(frames.front()->pts);
    QVERIFY(first <= 2);
    verifyConsecutiveRun(frames, first, 2);
}

// A scrub up to 10 s ahead of the decoded position decodes on from there:
// cheaper than a demuxer seek to the key frame before the target.
void TestVideoDecoder::scrubAheadDecodesOnFromTheQueue() {
    VideoDecoder decoder;
    QVERIFY(openCode(decoder, "code10.mp4"));
    // The accurate seek's window decodes on to about 4.1 s; the target lies
    // more than five seconds further, past five key frames.
    decoder.seek(2.0, true, 1.0);
    QVERIFY(!takeUntil(decoder, hasIndex(60)).empty());
    const Frames window = takeUntilQuiet(decoder);
    QVERIFY(!window.empty());
    double decoded = window.back()->pts;
    QVERIFY2(decoded < 4.5, qPrintable(QString::number(decoded)));
    decoder.seek(9.5, false, 1.0);
    QVERIFY(decoder.isScrubbing());
    const Frames frames = takeUntil(decoder, hasIndex(285));
    QVERIFY(!frames.empty());
    QCOMPARE(indexOfTime(frames.back()->pts), 285);
    QVERIFY(frames.back()->accurate);
    // The first draft follows the decoded position, not the key frame at 9 s.
    // A starved decode thread may still have been in the window when the
    // quiet wait ended: its last pictures count as decoded.
    const auto firstDraft =
        std::find_if(frames.begin(), frames.end(), [](const VideoFramePtr& f) { return f->draft; });
    QVERIFY(firstDraft != frames.end());
    for (auto f = frames.begin(); f != firstDraft; ++f)
        decoded = std::max(decoded, (*f)->pts);
    QVERIFY2((*firstDraft)->pts < decoded + 0.5, qPrintable(QString::number((*firstDraft)->pts)));
}

void TestVideoDecoder::secondRequestBeforeTheFirstIsTaken() {
    VideoDecoder decoder;
    QVERIFY(openCode(decoder));
    decoder.seek(3.5, true, 1.0);
    QVERIFY(!takeUntil(decoder, hasIndex(119)).empty());
    takeUntilQuiet(decoder); // idle at the end of the file
    // Both requests reach the decoder before its thread wakes: the window
    // opened for the first must not hide the target of the second.
    decoder.seek(3.5, true, 1.0);
    decoder.seek(0.2, true, 1.0);
    const Frames frames = takeUntilQuiet(decoder);
    QVERIFY(!frames.empty());
    const int first = indexOfTime(frames.front()->pts);
    QVERIFY(first <= 6);
    verifyConsecutiveRun(frames, first, indexOfTime(frames.back()->pts));
}

void TestVideoDecoder::windowNeverSkipsTheTargetFrame() {
    // Frames 1, 2, 3 of every group of four are B-frames no other frame uses;
    // a hurried window may skip such neighbours but never the target itself.
    // 29 and 59 lie just before a key frame whose decoding time is theirs;
    // backward seeks open the demuxer near the target too.
    for (const bool backward : {false, true})
        for (const int targetIndex : {29, 59, 61, 62, 95, 103}) {
            VideoDecoder decoder;
            QVERIFY(openCode(decoder, "code_bframes.mp4"));
            takeUntilQuiet(decoder);
            if (backward) {
                decoder.seek(3.9, true, 1.0);
                QVERIFY(!takeUntilQuiet(decoder).empty()); // idle at the end of the file
            }
            decoder.seek(targetIndex / codeFps, true, 1.0);
            const Frames frames = takeUntilQuiet(decoder);
            QVERIFY(!frames.empty());
            double previous = -1.0;
            bool sawTarget = false;
            for (const auto& frame : frames) {
                QVERIFY(frame->pts > previous);
                previous = frame->pts;
                QCOMPARE(shownIndex(*frame), indexOfTime(frame->pts));
                sawTarget = sawTarget || indexOfTime(frame->pts) == targetIndex;
            }
            QVERIFY2(sawTarget,
                     qPrintable(QString("frame %1 missing (backward: %2)").arg(targetIndex).arg(backward)));
        }
}

void TestVideoDecoder::seekJustPastAWindowFindsItsFrame_data() {
    QTest::addColumn<int>("framesPast");
    for (int past = 1; past <= 4; ++past)
        QTest::addRow("%d past the window", past) << past;
}

// A window hurries past its reached target: the pictures handed to the codec
// after it may be dropped there, so an exact seek just past the window's end
// cannot simply decode on (it used to wait for a frame that never came).
void TestVideoDecoder::seekJustPastAWindowFindsItsFrame() {
    QFETCH(int, framesPast);
    VideoDecoder decoder;
    QVERIFY(openCode(decoder, "code_bframes.mp4"));
    takeUntilQuiet(decoder);
    decoder.seek(3.0, true, 1.0);
    QVERIFY(!takeUntilQuiet(decoder).empty());
    decoder.seek(0.0, true, 1.0);
    const Frames window = takeUntilQuiet(decoder);
    QVERIFY(!window.empty());
    const int targetIndex = indexOfTime(window.back()->pts) + framesPast;
    decoder.seek((targetIndex + 0.3) / codeFps, true, 1.0);
    const Frames frames = takeUntilQuiet(decoder);
    const bool found = std::any_of(frames.begin(), frames.end(), [&](const VideoFramePtr& frame) {
        return indexOfTime(frame->pts) == targetIndex && shownIndex(*frame) == targetIndex;
    });
    QVERIFY2(found, qPrintable(QString("frame %1 missing").arg(targetIndex)));
}

void TestVideoDecoder::seekWithinTheLastDecodedFrameShowsIt_data() {
    QTest::addColumn<double>("intoTheFrame");
    QTest::newRow("its start") << 0.0;
    QTest::newRow("a third in") << 0.3;
    QTest::newRow("almost its end") << 0.5;
}

// The picture covering the target was decoded and taken already: decoding on
// from there would only bring the next one, and the request would wait for good.
void TestVideoDecoder::seekWithinTheLastDecodedFrameShowsIt() {
    QFETCH(double, intoTheFrame);
    VideoDecoder decoder;
    QVERIFY(openCode(decoder, "code_longgop.mp4"));
    // The first pictures after the open, decoded exactly from the key frame.
    const Frames window = takeUntilQuiet(decoder);
    QVERIFY(!window.empty());
    const int lastIndex = indexOfTime(window.back()->pts);
    decoder.seek((lastIndex + intoTheFrame) / codeFps, true, 1.0);
    const Frames frames = takeUntilQuiet(decoder);
    const bool found = std::any_of(frames.begin(), frames.end(), [&](const VideoFramePtr& frame) {
        return indexOfTime(frame->pts) == lastIndex && shownIndex(*frame) == lastIndex;
    });
    QVERIFY2(found, qPrintable(QString("frame %1 not shown again").arg(lastIndex)));
}

void TestVideoDecoder::seekFarAheadInTheGroupIsExact_data() {
    QTest::addColumn<bool>("scrubFirst");
    QTest::addColumn<int>("targetIndex");
    QTest::newRow("after an exact window") << false << 210;
    QTest::newRow("after an exact window, a B-frame") << false << 233;
    QTest::newRow("after a draft scrub") << true << 250;
}

// A seek ahead within the group of pictures decodes on from where the
// decoder stands; its pictures must equal those of decoding from the start,
// also after a scrub whose draft decoding left the loop filter out.
void TestVideoDecoder::seekFarAheadInTheGroupIsExact() {
    QFETCH(bool, scrubFirst);
    QFETCH(int, targetIndex);
    VideoDecoder reference;
    QVERIFY(openCode(reference, "code_longgop.mp4"));
    reference.play();
    const Frames played = takeUntil(reference, hasIndex(targetIndex + 2));
    QVERIFY(!played.empty() && indexOfTime(played.back()->pts) >= targetIndex + 2);

    VideoDecoder decoder;
    QVERIFY(openCode(decoder, "code_longgop.mp4"));
    takeUntilQuiet(decoder);
    decoder.seek(1.0, true, 1.0);
    QVERIFY(!takeUntilQuiet(decoder).empty());
    if (scrubFirst) {
        decoder.seek(5.0, false, 1.0);
        QVERIFY(!takeUntilQuiet(decoder).empty());
    }
    decoder.seek(targetIndex / codeFps, true, 1.0);
    const Frames frames = takeUntil(decoder, hasIndex(targetIndex + 2));
    QVERIFY(!frames.empty());
    QCOMPARE(indexOfTime(frames.front()->pts), targetIndex);
    for (const VideoFramePtr& frame : frames) {
        const int index = indexOfTime(frame->pts);
        QCOMPARE(shownIndex(*frame), index);
        const auto same = std::find_if(played.begin(), played.end(),
                                       [&](const VideoFramePtr& f) { return indexOfTime(f->pts) == index; });
        QVERIFY(same != played.end());
        QCOMPARE((*same)->width, frame->width);
        QVERIFY2((*same)->pixels == frame->pixels, qPrintable(QString("frame %1 differs").arg(index)));
    }
}

void TestVideoDecoder::scrubDraftsThenPlay() {
    VideoDecoder decoder;
    QVERIFY(openCode(decoder));
    takeUntilQuiet(decoder);
    // More than 0.6 s from the decoded position: a scrub.
    decoder.seek(3.0, false, 1.0);
    QVERIFY(decoder.isScrubbing());
    const Frames drafts = takeUntilQuiet(decoder);
    QVERIFY(drafts.size() >= 5);
    for (std::size_t i = 0; i < drafts.size(); ++i) {
        QVERIFY(drafts[i]->draft);
        QCOMPARE(drafts[i]->width, 80);  // 2 * (320 / 8)
        QCOMPARE(drafts[i]->height, 16); // below 68: 16
        QCOMPARE(drafts[i]->stride, 80 * 4);
        QCOMPARE(shownIndex(*drafts[i]), indexOfTime(drafts[i]->pts));
        if (i > 0 && !drafts[i]->accurate) // the target's own frame comes whatever the spacing
            QVERIFY(drafts[i]->pts >= drafts[i - 1]->pts + 0.06 - 1e-9);
    }
    // The decoder stops on the frame of the target, which is the scrub's answer.
    QCOMPARE(indexOfTime(drafts.back()->pts), 90);
    QVERIFY(drafts.back()->accurate);
    for (std::size_t i = 0; i + 1 < drafts.size(); ++i)
        QVERIFY(!drafts[i]->accurate);

    // Scrubbing back to the start (a demuxer seek), then playing: playing ends
    // draft mode, and clearing the drafts keeps the full frames in order.
    decoder.seek(0.5, false, 1.0);
    double firstDraft = -1.0;
    QVERIFY(TestSupport::waitFor([&] { return !decoder.seekRequested && decoder.peekNextPts(firstDraft); }));
    decoder.play();
    QVERIFY(TestSupport::waitFor([&] { return !decoder.isScrubbing() && decoder.queuedFrames() >= 30; }));
    decoder.pause();
    decoder.clearDraftFramesFromQueue();
    const Frames full = takeUntilQuiet(decoder);
    QVERIFY(!full.empty());
    QVERIFY(full.front()->pts > firstDraft);
    for (std::size_t i = 0; i < full.size(); ++i) {
        QVERIFY(!full[i]->draft);
        QCOMPARE(full[i]->width, 320);
        if (i > 0)
            QVERIFY(full[i]->pts > full[i - 1]->pts);
    }
}

void TestVideoDecoder::fastPlayOutputsFramesApart() {
    VideoDecoder decoder;
    QVERIFY(openCode(decoder));
    takeUntilQuiet(decoder);
    // The window up to 2.5 passes every frame; after it, with no target and
    // no window, playing at speed 4 outputs frames at least 4 * 0.8 / 60 s
    // apart: every other frame of this file.
    decoder.seek(0.5, true, 4.0);
    decoder.play();
    const Frames frames = takeUntil(decoder, hasIndex(118));
    std::vector<double> late;
    for (const auto& frame : frames) {
        QCOMPARE(shownIndex(*frame), indexOfTime(frame->pts));
        if (frame->pts > 2.6)
            late.push_back(frame->pts);
    }
    QVERIFY(late.size() > 10);
    for (std::size_t i = 1; i < late.size(); ++i) {
        QVERIFY(late[i] - late[i - 1] >= 4.0 * 0.8 / 60.0 - 1e-9);
        QVERIFY(late[i] - late[i - 1] < 2.5 / codeFps);
    }
}

void TestVideoDecoder::queueHoldsNoMoreThanItsBytes() {
    VideoDecoder decoder;
    QVERIFY(openCode(decoder));
    constexpr std::size_t frameBytes = 320 * 64 * 4;
    decoder.setQueueByteLimit(5 * frameBytes);
    decoder.play();
    QVERIFY(TestSupport::waitFor([&] { return decoder.queuedFrames() >= 5; }));
    // Nothing is taken: the decode thread must stay at the limit, far below the count of 60.
    QDeadlineTimer watch(300);
    while (!watch.hasExpired())
        QVERIFY2(decoder.queuedFrames() <= 5, qPrintable(QString::number(decoder.queuedFrames())));
    // Taken down to a quarter, it fills up again.
    VideoFramePtr frame;
    for (int i = 0; i < 4; ++i)
        QVERIFY(decoder.getNextFrame(frame));
    QVERIFY(TestSupport::waitFor([&] { return decoder.queuedFrames() == 5; }));
}

void TestVideoDecoder::outputBox_data() {
    QTest::addColumn<int>("boxWidth");
    QTest::addColumn<int>("boxHeight");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("no box") << 0 << 0 << 320 << 64;
    QTest::newRow("larger box: never enlarged") << 1920 << 1080 << 320 << 64;
    QTest::newRow("wider than the box") << 160 << 90 << 160 << 32;
    QTest::newRow("odd width loses a pixel") << 101 << 200 << 100 << 20;
    QTest::newRow("taller than the box") << 320 << 33 << 164 << 32; // 165 x 33, made even
}

void TestVideoDecoder::outputBox() {
    QFETCH(int, boxWidth);
    QFETCH(int, boxHeight);
    QFETCH(int, width);
    QFETCH(int, height);
    VideoDecoder decoder;
    QVERIFY(openCode(decoder));
    decoder.maxWidth = boxWidth;
    decoder.maxHeight = boxHeight;
    takeUntilQuiet(decoder);
    decoder.seek(3.0, true, 1.0);
    const Frames frames = takeUntil(decoder, hasIndex(95));
    QVERIFY(!frames.empty());
    QCOMPARE(frames.back()->width, width);
    QCOMPARE(frames.back()->height, height);
    QCOMPARE(frames.back()->pixels.size(), std::size_t(width) * height * 4);
    QCOMPARE(shownIndex(*frames.back()), indexOfTime(frames.back()->pts));
}

void TestVideoDecoder::serializedCodecIgnoresSecondSeek() {
    VideoDecoder decoder;
    // The second request comes as the first request's first picture is
    // decoded: still in flight, however the threads are scheduled.
    std::atomic<bool> armed{false};
    std::atomic<bool> inFlightAtTheRequest{false};
    decoder.pictureJudged = [&](double) {
        if (!armed.exchange(false))
            return;
        inFlightAtTheRequest = decoder.isSeekInFlight();
        decoder.seek(1.5, true, 1.0);
    };
    QVERIFY(openCode(decoder, "code_mpeg4.avi"));
    takeUntilQuiet(decoder);
    armed = true;
    decoder.seek(3.0, true, 1.0);
    const Frames frames = takeUntilQuiet(decoder);
    QVERIFY(!armed);
    QVERIFY(inFlightAtTheRequest);
    QVERIFY(!frames.empty());
    // The first request is served (its window may start up to 0.5 s before it).
    QVERIFY(std::any_of(frames.begin(), frames.end(),
                        [&](const VideoFramePtr& f) { return indexOfTime(f->pts) == indexOfTime(3.0); }));
    for (const auto& frame : frames) // none of them from a window around 1.5
        QCOMPARE(shownIndex(*frame), indexOfTime(frame->pts));
    QVERIFY(std::abs(frames.front()->pts - 1.5) > 0.5);
    // Once a frame came out, the next request is served again.
    decoder.seek(1.5, true, 1.0);
    const Frames next = takeUntil(decoder, hasIndex(45));
    QVERIFY(!next.empty());
    QVERIFY(std::abs(next.back()->pts - 1.5) < 0.5 / codeFps);
}

// A request landing while the decode thread judges a picture against the
// previous target: the picture that reaches the old target must not clear
// the new one. A scrub far past the old target's window would then never be
// served.
void TestVideoDecoder::requestWhileAPictureIsJudgedKeepsItsTarget() {
    VideoDecoder decoder;
    std::atomic<bool> armed{false};
    decoder.pictureJudged = [&](double t) {
        // The picture that reaches the first target, 1.0 s, as the decoder reckons it.
        if (t >= 1.0 + 0.1 && armed.exchange(false))
            decoder.seek(9.5, false, 1.0);
    };
    QVERIFY(openCode(decoder, "code10.mp4"));
    takeUntilQuiet(decoder);
    armed = true;
    decoder.seek(1.0, true, 1.0);
    const Frames frames = takeUntil(decoder, hasIndex(285));
    QVERIFY(!armed);
    QVERIFY(!frames.empty());
    QCOMPARE(indexOfTime(frames.back()->pts), 285);
    QVERIFY(frames.back()->accurate);
    QCOMPARE(shownIndex(*frames.back()), 285);
}

// Likewise a request going back, landing as a later picture is judged: the
// window it opens before its target must not be closed by that picture.
void TestVideoDecoder::requestWhileAPictureIsJudgedKeepsItsWindow() {
    VideoDecoder decoder;
    std::atomic<bool> armed{false};
    decoder.pictureJudged = [&](double t) {
        if (t >= 3.5 && armed.exchange(false))
            decoder.seek(1.5, true, 1.0);
    };
    QVERIFY(openCode(decoder));
    takeUntilQuiet(decoder);
    armed = true;
    decoder.seek(3.0, true, 1.0);
    Frames frames = takeUntilQuiet(decoder);
    QVERIFY(!armed);
    // The second request's pictures: from its key frame on, through its window.
    std::erase_if(frames, [](const VideoFramePtr& f) { return f->pts >= 3.0 - 0.5 / codeFps; });
    QVERIFY(!frames.empty());
    verifyConsecutiveRun(frames, keyFrameAtOrBefore("code.mp4", 45), indexOfTime(frames.back()->pts));
    QVERIFY2(indexOfTime(frames.back()->pts) >= 59, qPrintable(QString::number(frames.back()->pts)));
}

void TestVideoDecoder::rawStreamWithoutTimestamps() {
    VideoDecoder decoder;
    QVERIFY(openCode(decoder, "code.h264"));
    QCOMPARE(decoder.getDuration(), 0.0); // unknown duration reads as 0, never negative
    decoder.play();
    const Frames frames = takeUntil(decoder, [](const Frames& f) { return f.size() >= 60; });
    QCOMPARE(frames.size(), std::size_t(60));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (i > 0)
            QVERIFY(frames[i]->pts > frames[i - 1]->pts);
        // Counted from the start at the stream's frame rate, the times still name the right frames.
        QCOMPARE(indexOfTime(frames[i]->pts), int(i));
        QCOMPARE(shownIndex(*frames[i]), int(i));
    }
}

void TestVideoDecoder::stillPicture_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("odd png, scaled to even") << "still.png" << 1000 << 666;
    QTest::newRow("jpeg") << "still.jpg" << 640 << 480;
}

void TestVideoDecoder::stillPicture() {
    QFETCH(QString, file);
    QFETCH(int, width);
    QFETCH(int, height);
    VideoDecoder decoder;
    decoder.maxWidth = 320; // the output box does not apply to still pictures
    decoder.maxHeight = 180;
    QVERIFY(decoder.openFile(mediaPath(file).toStdString(), true, false, 0.0, ""));
    QVERIFY(decoder.hasDecodeThread());
    const Frames first = takeUntilQuiet(decoder);
    QCOMPARE(first.size(), std::size_t(1)); // paused: one frame per request
    QCOMPARE(first[0]->width, width);
    QCOMPARE(first[0]->height, height);
    QCOMPARE(first[0]->stride, width * 4);
    QCOMPARE(first[0]->byteSize(), std::size_t(width) * height * 4);
    QVERIFY(first[0]->valid && first[0]->accurate && !first[0]->draft);
    QCOMPARE(first[0]->pts, 0.0);
    if (file == "still.png") {
        const std::uint8_t* pixel = first[0]->data() + (std::size_t(height / 2) * width + width - 1) * 4;
        QCOMPARE(int(pixel[0]), 255);
        QCOMPARE(int(pixel[1]), 0);
        QCOMPARE(int(pixel[2]), 0);
        QCOMPARE(int(pixel[3]), 255);
    }

    decoder.seek(2.0, true, 1.0);
    const Frames sought = takeUntilQuiet(decoder);
    QCOMPARE(sought.size(), std::size_t(1));
    QCOMPARE(sought[0]->pts, 2.0);

    // Playing goes on from there, keeping the queue full with copies 1/30 s
    // apart that all show the one picture.
    decoder.play();
    const Frames played = takeUntil(decoder, [](const Frames& f) { return f.size() >= 90; });
    QCOMPARE(played.size(), std::size_t(90));
    for (std::size_t i = 0; i < played.size(); ++i) {
        QVERIFY(std::abs(played[i]->pts - (2.0 + double(i + 1) / 30.0)) < 1e-6);
        QCOMPARE(played[i]->data(), first[0]->data());
    }
}

void TestVideoDecoder::gifLoopsFromMemory() {
    // The frames of one repetition, decoded straight from the file.
    VideoDecoder reference;
    QVERIFY(reference.openFile(media("anim.gif"), false, false, 0.0, ""));
    reference.play();
    const Frames once = takeUntil(reference, [](const Frames& f) { return f.size() >= 20; });
    QCOMPARE(once.size(), std::size_t(20));
    QVERIFY(std::abs(reference.getDuration() - 2.0) < 0.01);

    VideoDecoder looping;
    QVERIFY(looping.openFile(media("anim.gif"), false, true, 0.0, ""));
    looping.seek(5.0, true, 1.0); // 2.5 repetitions
    const Frames sought = takeUntil(
        looping, [](const Frames& f) { return !f.empty() && std::abs(f.back()->pts - 5.0) < 1e-9; });
    QVERIFY(!sought.empty());
    looping.play();
    const Frames frames = takeUntil(looping, [](const Frames& f) { return f.size() >= 25; });
    QCOMPARE(frames.size(), std::size_t(25));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const VideoFrame& frame = *frames[i];
        QVERIFY(std::abs(frame.pts - (5.0 + double(i + 1) / 10.0)) < 1e-6);
        QVERIFY(frame.valid && !frame.accurate && !frame.draft);
        // The picture at (position modulo duration) x fps, wrapping after 2 s.
        const VideoFrame& expected = *once[(11 + i) % 20];
        QCOMPARE(frame.width, expected.width);
        QCOMPARE(frame.height, expected.height);
        QVERIFY2(std::equal(expected.data(), expected.data() + expected.byteSize(), frame.data()),
                 qPrintable(QString("copy %1").arg(i)));
    }
}

void TestVideoDecoder::failedOpens_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("isImage");
    QTest::newRow("missing file") << mediaPath("no-such-file.mp4") << false;
    QTest::newRow("random bytes") << mediaPath("random.mp4") << false;
    QTest::newRow("random bytes as a picture") << mediaPath("random.mp4") << true;
    QTest::newRow("missing picture") << mediaPath("no-such-file.png") << true;
    QTest::newRow("no video stream") << mediaPath("tone.wav") << false;
    QTest::newRow("network address") << "http://127.0.0.1:9/clip.mp4" << false;
    QTest::newRow("file scheme") << "file:" + mediaPath("code.mp4") << false;
    QTest::newRow("concat protocol") << "concat:" + mediaPath("code.mp4") + "|" + mediaPath("code.mp4")
                                     << false;
    QTest::newRow("unknown generated kind") << "quillet://sound/abc" << false;
}

void TestVideoDecoder::failedOpens() {
    QFETCH(QString, path);
    QFETCH(bool, isImage);
    VideoDecoder decoder;
    QVERIFY(!decoder.openFile(path.toStdString(), isImage, false, 0.0, ""));
    QVERIFY(!decoder.hasDecodeThread());
    QCOMPARE(decoder.getDuration(), 0.0);
    decoder.seek(1.0, true, 1.0);
    decoder.play();
    VideoFramePtr frame;
    QVERIFY(!decoder.getNextFrame(frame));
    double pts = 0;
    QVERIFY(!decoder.peekNextPts(pts));
    // The same decoder opens a good file afterwards.
    QVERIFY(openCode(decoder));
    QVERIFY(!takeUntil(decoder, hasIndex(0)).empty());
}

void TestVideoDecoder::threadsStopCleanly_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("isImage");
    QTest::addColumn<bool>("loop");
    QTest::addColumn<QString>("situation");
    QTest::newRow("playing, queue full") << "code.mp4" << false << false << "play";
    QTest::newRow("paused and idle") << "code.mp4" << false << false << "idle";
    QTest::newRow("inside a seek window") << "code.mp4" << false << false << "window";
    QTest::newRow("at the end of the file") << "code.mp4" << false << false << "end";
    QTest::newRow("seek pending") << "code.mp4" << false << false << "seek";
    QTest::newRow("still picture playing") << "still.png" << true << false << "play";
    QTest::newRow("still picture paused") << "still.png" << true << false << "idle";
    QTest::newRow("gif loop playing") << "anim.gif" << false << true << "play";
}

void TestVideoDecoder::threadsStopCleanly() {
    QFETCH(QString, file);
    QFETCH(bool, isImage);
    QFETCH(bool, loop);
    QFETCH(QString, situation);
    VideoDecoder decoder;
    for (int round = 0; round < 2; ++round) { // closing, then reopening the same decoder
        QVERIFY(decoder.openFile(mediaPath(file).toStdString(), isImage, loop, 0.0, ""));
        QVERIFY(decoder.waitForFrame(5000));
        if (situation == "play") {
            decoder.play();
            // The producer fills the queue and blocks (looping media pace themselves).
            QVERIFY(TestSupport::waitFor([&] { return decoder.queuedFrames() >= (loop ? 2u : 60u); }));
        } else if (situation == "window") {
            decoder.seek(3.0, true, 1.0);
            QVERIFY(decoder.waitForFrame(5000));
        } else if (situation == "end") {
            decoder.seek(3.8, true, 1.0);
            decoder.play();
            takeUntil(decoder, hasIndex(119));
        } else if (situation == "seek") {
            decoder.seek(2.0, true, -1.0);
        }
        QVERIFY(closesWithin(decoder, 5000));
        QVERIFY(!decoder.hasDecodeThread());
        QCOMPARE(decoder.playState(), 0);
        VideoFramePtr frame;
        QVERIFY(!decoder.getNextFrame(frame));
    }
    // Destroying an open, playing decoder joins its thread too.
    auto owned = std::make_unique<VideoDecoder>();
    QVERIFY(owned->openFile(mediaPath(file).toStdString(), isImage, loop, 0.0, ""));
    owned->play();
    auto destroying = std::async(std::launch::async, [&] { owned.reset(); });
    QVERIFY(destroying.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
}

void TestVideoDecoder::hardwareStrategyChangeRestartsTheThread() {
    VideoDecoder decoder;
    QVERIFY(openCode(decoder));
    QVERIFY(TestSupport::waitFor([&] { return decoder.queuedFrames() >= 4; }));
    decoder.enableHardwareStrategy(false); // decoding stays in software; the codec is rebuilt
    QVERIFY(decoder.hasDecodeThread());
    QCOMPARE(decoder.playState(), 2);
    takeUntilQuiet(decoder);
    decoder.seek(3.0, true, 1.0);
    const Frames frames = takeUntilQuiet(decoder);
    verifyConsecutiveRun(frames, 90, 119);
}

// 60 pictures of 2400 x 2400 in a few KB. Fitted into the box they are held
// in memory; at full size (1.3 GB) they are streamed instead.
void TestVideoDecoder::largeLoopingPictureIsFittedOrStreamed_data() {
    QTest::addColumn<int>("box");
    QTest::addColumn<int>("side");
    QTest::newRow("fitted into the output box") << 320 << 240;
    QTest::newRow("no box: too large for memory") << 0 << 2400;
}

void TestVideoDecoder::largeLoopingPictureIsFittedOrStreamed() {
    QFETCH(int, box);
    QFETCH(int, side);
    VideoDecoder decoder;
    decoder.maxWidth = box;
    decoder.maxHeight = box * 3 / 4;
    QVERIFY(decoder.openFile(media("corpus/large.gif"), false, true, 0.0, std::string()));
    decoder.play();
    const Frames frames = takeUntil(decoder, [](const Frames& f) { return f.size() >= 3; }, 30000);
    QCOMPARE(int(frames.size()), 3);
    for (const VideoFramePtr& frame : frames) {
        QCOMPARE(frame->width, side);
        QCOMPARE(frame->height, side);
    }
}

QTEST_GUILESS_MAIN(TestVideoDecoder)
#include "tst_videodecoder.moc"
