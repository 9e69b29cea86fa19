/*
 * Checks how timeline clips get their pictures at the playhead: a clip's time is mapped to a
 * source time, a decoder is opened, handed over or dropped, and frames pass from decoders and
 * cache to the screen. Playback holds the maps that last between calls. Its seek runs resolve and
 * then recordSeekTargets; shownAfterService then calls serviceDecoders until the wanted frame is
 * in lastFrames. Decoding takes time, so tests poll for results. The pictures of code.mp4 carry
 * their own frame number, which lets a test prove the picture and not just its pts.
 */
#include "model/TimelineModel.h"
#include "playback/ClipPlaybackTiming.h"
#include "playback/FrameCache.h"
#include "playback/GeneratedMedia.h"
#include "playback/PlayheadResolver.h"
#include "playback/VideoDecoder.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>

namespace {

// Set on the media entry of code.mp4 and used to turn seconds into frame numbers: 1.2 s x 30 = 36.
// Half a frame, the usual tolerance here, is about 0.0167 s.
constexpr double codeFps = 30.0;

// The frame index that code.mp4 draws as ten 32 px columns, LSB first.
int codedIndex(const VideoFrame& frame) {
    // Reads one red byte per column on row 32, at the column's middle, away from edges that
    // compression blurs. Index 36 is 100100 in binary, so the columns sampled at x = 80 and x =
    // 176 are bright.
    int index = 0;
    for (int bit = 0; bit < 10; ++bit)
        if (frame.data()[std::size_t(32) * std::size_t(frame.stride) + std::size_t(bit * 32 + 16) * 4] > 128)
            index |= 1 << bit;
    return index;
}

// The playback state a main window keeps, with a resolver around it.
struct Playback {
    TimelineModel model;
    // By clip id. The map owns its decoders, so erasing an entry destroys one.
    PlayheadResolver::DecoderMap activeDecoders;
    // By media id: idle decoders that a later clip of the same media can take over.
    PlayheadResolver::DecoderPool decoderPool;
    // By clip id, in source seconds rather than timeline seconds.
    PlayheadResolver::SeekTargets seekTargets;
    PlayheadResolver::LastFrames lastFrames;
    // Holds up to 300 frames for all clips together, filed under a decoder key and the frame's
    // time.
    FrameCache frameCache{300};
    // Keeps the time of a failed open; a file changed after that time is tried again.
    PlayheadResolver::OpenFailures openFailures;
    // No limit unless a test sets one. It is passed on whenever resolver() runs, so it must be set
    // before the call that should obey it.
    std::size_t decoderLimit = std::numeric_limits<std::size_t>::max();

    Playback() { model.resetForNewProject(); }

    // Makes a new resolver for every call. Whatever must last between calls lies in the members
    // above, which the state has to refer to and not copy.
    PlayheadResolver resolver() {
        PlayheadResolver::State state{activeDecoders, decoderPool, seekTargets, lastFrames, frameCache, openFailures};
        state.decoderLimit = decoderLimit;
        return PlayheadResolver(model, state);
    }

    // Pooled decoders stay open too, so they count towards the limit like the active ones.
    std::size_t openDecoders() const {
        std::size_t open = activeDecoders.size();
        for (const auto& [mediaId, pooled] : decoderPool)
            open += pooled.size();
        return open;
    }

    // A clip covers its start but not its end, so at a cut only the later clip is found: with
    // clips over 0-1 and 1-3, t = 1 gives the second. The pointers go straight into model.clips
    // and last only until that list changes. Clips on the same track keep the model's order.
    std::vector<const Clip*> clipsAt(double t) const {
        std::vector<const Clip*> clips;
        for (const Clip& clip : model.clips)
            if (clip.isVideo() && clip.start <= t && t < clip.end())
                clips.push_back(&clip);
        // In drawing order, as the window hands them over.
        std::stable_sort(clips.begin(), clips.end(), [](const Clip* a, const Clip* b) { return a->track < b->track; });
        return clips;
    }

    // Resolves as a stopped player does. The targets are then recorded for the same clips and
    // time, because shownAfterService measures frames against them.
    void seek(double t, bool fast = false) {
        const std::vector<const Clip*> clips = clipsAt(t);
        resolver().resolve(clips, t, false, true, fast);
        resolver().recordSeekTargets(clips, t);
    }

    std::set<int> idsAt(double t) const {
        std::set<int> ids;
        for (const Clip* clip : clipsAt(t))
            ids.insert(clip->id);
        return ids;
    }

    // Services the decoders until the clip shows an accurate frame of its target.
    VideoFramePtr shownAfterService(int clipId, double t) {
        // The outcome of the wait is dropped: if it ends without success, the caller gets whatever
        // frame is shown, or null if there is none. Tests that need the exact picture therefore
        // read codedIndex as well.
        TestSupport::waitFor([&] {
            resolver().serviceDecoders(idsAt(t), false, false, true);
            auto shown = lastFrames.find(clipId);
            // pts is in source time, so it is compared with the recorded target and not with t.
            return shown != lastFrames.end() && shown->second && !shown->second->draft &&
                   std::abs(shown->second->pts - seekTargets[clipId]) < 0.5 / codeFps;
        });
        auto shown = lastFrames.find(clipId);
        return shown == lastFrames.end() ? nullptr : shown->second;
    }
};

// The list stores a copy, so the clip is looked up again after finishEdit and returned by
// reference. Adding another clip may move the list's storage, so a caller must finish with the
// reference, or keep just the id, before the next call.
Clip& addClip(TimelineModel& model, int mediaId, double start, double duration, double sourceIn = 0.0) {
    Clip clip;
    clip.id = model.nextClipId++;
    clip.mediaId = mediaId;
    clip.start = start;
    clip.duration = duration;
    clip.sourceIn = sourceIn;
    model.clips.append(clip);
    model.finishEdit();
    return *model.findClip(clip.id);
}

// The length of 4 s and the rate are stated by hand; the rate must match the file, or times would
// map to the wrong coded frames.
int addCodeMedia(TimelineModel& model, const QString& path = TestSupport::mediaPath("code.mp4")) {
    const int id = model.addMedia(path, 4.0);
    model.findMedia(id)->fps = codeFps;
    return id;
}

} // namespace

class TestPlayheadResolver : public QObject {
    Q_OBJECT

private slots:
    void timing_data();
    void timing();
    void serviceRate_data();
    void serviceRate();
    void seekShowsTheExactFrame();
    void cutHandsTheDecoderOver();
    void opticalFlowRendersNeverPoolAndKeepTheirOwnFrames();
    void failedOpenIsRememberedUntilTheFileChanges();
    void stillPictureIsNeverSeeked();
    void acceptance_data();
    void acceptance();
    void draftsGiveWayInAnAccurateResolution();
    void reloadDropsTheMediaDecoders();
    void threeClipsPlayWithoutStaleFrames();
    void stackedClipsOpenNoMoreDecodersThanTheLimit();
    void generatedPicturesAdvanceFarIntoTheSource_data();
    void generatedPicturesAdvanceFarIntoTheSource();
};

// For a plain clip the source time is sourceIn + elapsed x speed: 10 + 1 x 1 = 11, or 10 - 1 x 2 =
// 8 when reversed at -2. The key is then the media's id, 1 here.
void TestPlayheadResolver::timing_data() {
    QTest::addColumn<double>("speed");
    QTest::addColumn<bool>("opticalFlow");
    QTest::addColumn<bool>("still");
    QTest::addColumn<double>("expectedSource"); // at 1 s into a 4 s clip from source 10
    QTest::addColumn<double>("expectedRate");
    QTest::addColumn<int>("expectedKey");

    QTest::newRow("plain") << 1.0 << false << false << 11.0 << 24.0 << 1;
    QTest::newRow("tiny rate counts as 1") << 0.00005 << false << false << 11.0 << 24.0 << 1;
    QTest::newRow("reversed at -2") << -2.0 << false << false << 8.0 << 24.0 << 1;
    // A finished render holds just the clip's own stretch and starts at 0, so sourceIn drops out:
    // 1 s x 0.5 = 0.5. Its rate is 60 although the media has 24, and its key is the clip's id 1
    // plus 1000000.
    QTest::newRow("optical flow at half speed") << 0.5 << true << false << 0.5 << 60.0 << 1000001;
    // The 4 s clip uses 4 x 0.5 = 2 s of source and plays it from the end: 2 - 0.5 = 1.5.
    QTest::newRow("optical flow reversed") << -0.5 << true << false << 1.5 << 60.0 << 1000001;
    QTest::newRow("still picture") << 1.0 << false << true << 0.0 << 24.0 << 1;
}

void TestPlayheadResolver::timing() {
    QFETCH(double, speed);
    QFETCH(bool, opticalFlow);
    QFETCH(bool, still);
    TimelineModel model;
    model.resetForNewProject();
    const int media = model.addMedia(QStringLiteral("/media/a.mp4"), 60.0);
    model.findMedia(media)->fps = 24.0;
    model.findMedia(media)->isImage = still;
    // Starts at 2 s, so the query at 3 s falls 1 s into the clip.
    Clip& clip = addClip(model, media, 2.0, 4.0, 10.0);
    clip.speed = speed;
    clip.interpolation = opticalFlow ? TimeInterpolation::OpticalFlow : TimeInterpolation::NearestFrame;
    clip.opticalFlowReady = opticalFlow;
    QFETCH(double, expectedSource);
    QFETCH(double, expectedRate);
    QFETCH(int, expectedKey);
    QCOMPARE(ClipPlaybackTiming::sourceTime(model, clip, 3.0), expectedSource);
    QCOMPARE(ClipPlaybackTiming::frameRate(model, clip), expectedRate);
    QCOMPARE(ClipPlaybackTiming::decoderKey(clip), expectedKey);

    clip.mediaId = 77; // not in the media table
    // Without a media entry the rate falls back to 30, but a render keeps its 60.
    QCOMPARE(ClipPlaybackTiming::frameRate(model, clip), opticalFlow ? 60.0 : 30.0);
}

// The speed served as 1 gets the smallest slack, 0.05; the reversed row gets 0.1 and the other
// forward speeds 0.15.
void TestPlayheadResolver::serviceRate_data() {
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("slack");
    QTest::newRow("0.0005 serves as 1") << 0.0005 << 1.0 << 0.05;
    QTest::newRow("half speed") << 0.5 << 0.5 << 0.15;
    QTest::newRow("triple speed") << 3.0 << 3.0 << 0.15;
    QTest::newRow("reversed double") << -2.0 << -2.0 << 0.1;
}

void TestPlayheadResolver::serviceRate() {
    QFETCH(double, speed);
    QFETCH(double, rate);
    QFETCH(double, slack);
    Clip clip;
    clip.speed = speed;
    const ClipPlaybackTiming::ServiceRate service = ClipPlaybackTiming::serviceRate(clip);
    QCOMPARE(service.rate, rate);
    QVERIFY(std::abs(service.slack - slack) < 1e-12);
}

void TestPlayheadResolver::seekShowsTheExactFrame() {
    Playback p;
    const int clipId = addClip(p.model, addCodeMedia(p.model), 0.0, 4.0).id;
    // Forward, back and forward again, so a seek must also work against the direction of decoding:
    // frames 60, 15 and 105.
    for (double t : {2.0, 0.5, 3.5}) {
        p.seek(t);
        // The clip starts at 0 with sourceIn 0 and the default speed, so source and timeline time
        // agree.
        QCOMPARE(p.seekTargets.at(clipId), t);
        const VideoFramePtr shown = p.shownAfterService(clipId, t);
        QVERIFY(shown);
        QCOMPARE(codedIndex(*shown), int(std::lround(t * codeFps)));
    }
}

void TestPlayheadResolver::cutHandsTheDecoderOver() {
    Playback p;
    const int media = addCodeMedia(p.model);
    const int first = addClip(p.model, media, 0.0, 1.0, 0.0).id;
    const int second = addClip(p.model, media, 1.0, 2.0, 1.0).id;
    p.seek(0.5);
    QCOMPARE(p.activeDecoders.size(), std::size_t(1));
    const VideoDecoder* decoder = p.activeDecoders.at(first).get();
    QVERIFY(p.shownAfterService(first, 0.5));

    // Crossing the cut: the first clip's decoder moves to the pool and on to the second clip.
    p.seek(1.2);
    QCOMPARE(p.activeDecoders.size(), std::size_t(1));
    QCOMPARE(p.activeDecoders.at(second).get(), decoder);
    // Indexing adds an empty entry if there is none, so this holds for a missing pool as well as
    // for a drained one.
    QVERIFY(p.decoderPool[media].empty());
    const VideoFramePtr shown = p.shownAfterService(second, 1.2);
    QVERIFY(shown);
    // 0.2 s into a clip that begins at source 1.0 is 1.2 s, and 1.2 x 30 = 36.
    QCOMPARE(codedIndex(*shown), 36);

    // Past both clips the decoder rests in its media's pool, unpaused and unseeked.
    p.seek(3.5);
    QVERIFY(p.activeDecoders.empty());
    QCOMPARE(p.decoderPool[media].size(), std::size_t(1));
    QCOMPARE(p.decoderPool[media].back().get(), decoder);
}

// Each clip with optical flow has a key of its own, so its decoder is not passed on through the
// media's pool but closed once the playhead leaves the clip. A clip whose render cannot be found
// plays the media, yet files its frames under its own key.
void TestPlayheadResolver::opticalFlowRendersNeverPoolAndKeepTheirOwnFrames() {
    Playback p;
    const int media = addCodeMedia(p.model);
    QTemporaryDir dir;
    // No file is made at this path, so opening this render has to fail.
    const QString missingRender = dir.filePath(QStringLiteral("oflow_missing.mp4"));
    // Clip ids 10 and 11 give the keys 1000010 and 1000011, while the media's id 1 shifted by the
    // offset gives 1000001. The last cache check below relies on these being distinct.
    p.model.nextClipId = 10; // clip keys must not coincide with the media's shifted id
    auto addRetimed = [&](int track, const QString& render) {
        Clip& clip = addClip(p.model, media, 0.0, 2.0);
        clip.track = track;
        clip.interpolation = TimeInterpolation::OpticalFlow;
        clip.opticalFlowReady = true;
        clip.opticalFlowPath = render;
        return clip.id;
    };
    const int aId = addRetimed(0, TestSupport::mediaPath("code.mp4"));
    const int bId = addRetimed(1, missingRender); // falls back to the media itself
    p.model.videoTracks.append(TimelineModel::TrackState());

    p.seek(1.0);
    QCOMPARE(p.activeDecoders.size(), std::size_t(2)); // the missing render fell back to the media
    QVERIFY(p.shownAfterService(aId, 1.0));
    QVERIFY(p.shownAfterService(bId, 1.0));
    VideoFramePtr own;
    // 0.02 s is less than one frame (0.033 s), so a neighbouring frame does not count as a hit.
    QVERIFY(p.frameCache.get(ClipPlaybackTiming::opticalFlowKey(aId), 1.0, 0.02, own));
    QVERIFY(p.frameCache.get(ClipPlaybackTiming::opticalFlowKey(bId), 1.0, 0.02, own));
    QVERIFY(!p.frameCache.get(media + ClipPlaybackTiming::kOpticalFlowKeyOffset, 1.0, 0.02, own));

    p.seek(3.0);
    QVERIFY(p.activeDecoders.empty());
    // The map itself must be empty: reading it through decoderPool[media] beforehand would add an
    // entry and fail this check.
    QVERIFY(p.decoderPool.empty());
}

void TestPlayheadResolver::failedOpenIsRememberedUntilTheFileChanges() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.mp4"));
    // The file exists but cannot be opened as video; working on a copy lets the test replace it
    // later.
    QVERIFY(QFile::copy(TestSupport::mediaPath("random.mp4"), path));
    Playback p;
    const int clipId = addClip(p.model, addCodeMedia(p.model, path), 0.0, 4.0).id;

    p.seek(1.0);
    QVERIFY(p.activeDecoders.empty());
    QCOMPARE(p.openFailures.size(), std::size_t(1));
    const QDateTime failedAt = p.openFailures.begin()->second;
    p.seek(1.5);
    QVERIFY(p.activeDecoders.empty());
    // An unchanged time shows that the second seek did not try the file again.
    QCOMPARE(p.openFailures.begin()->second, failedAt);

    // The user replaces the file: the next resolution opens it.
    QVERIFY(QFile::remove(path));
    // QFile::copy does not overwrite, which is why the old file is removed first.
    QVERIFY(QFile::copy(TestSupport::mediaPath("code.mp4"), path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Dated 5 s after the failure, so the change shows however quickly the test runs and however
    // coarse the file system's times are. Qt sets file times only on an open file.
    QVERIFY(file.setFileTime(failedAt.addSecs(5), QFileDevice::FileModificationTime));
    file.close();
    p.seek(2.0);
    QCOMPARE(p.activeDecoders.size(), std::size_t(1));
    // A successful open also clears the remembered failure.
    QVERIFY(p.openFailures.empty());
    const VideoFramePtr shown = p.shownAfterService(clipId, 2.0);
    QVERIFY(shown);
    QCOMPARE(codedIndex(*shown), 60);
}

void TestPlayheadResolver::stillPictureIsNeverSeeked() {
    Playback p;
    const int media = p.model.addMedia(TestSupport::mediaPath("still.png"), 5.0);
    p.model.findMedia(media)->isImage = true;
    // sourceIn is 3 and the playhead goes to 2.5, yet the target must be 0: a still has one
    // picture for all times.
    const int clipId = addClip(p.model, media, 0.0, 5.0, 3.0).id;
    p.seek(2.5);
    QCOMPARE(p.seekTargets.at(clipId), 0.0);
    QVERIFY(!p.activeDecoders.at(clipId)->seekRequested);
    const VideoFramePtr shown = p.shownAfterService(clipId, 2.5);
    QVERIFY(shown);
    QCOMPARE(shown->width, 1000); // an odd width is made even

    // A still's frames carry whatever time its decoder had reached when they
    // were queued: any cached one is the picture, however far from 0.
    auto late = std::make_shared<VideoFrame>(*shown);
    // Far beyond the 5 s length, so it is found only if the lookup for a still ignores time.
    late->pts = 42.0;
    // Clearing the cache and lastFrames leaves this late frame as the one to find, and nothing is
    // serviced afterwards, so resolve itself must take it from the cache.
    p.frameCache.clearAll();
    p.frameCache.put(ClipPlaybackTiming::decoderKey(*p.model.findClip(clipId)), late->pts, late);
    p.lastFrames.clear();
    p.seek(4.0);
    QVERIFY(p.lastFrames.count(clipId));
    QCOMPARE(p.lastFrames.at(clipId).get(), late.get());
}

void TestPlayheadResolver::acceptance_data() {
    QTest::addColumn<bool>("playing");
    QTest::addColumn<bool>("scrub");
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("shown");
    QTest::addColumn<double>("target");
    QTest::addColumn<double>("candidate");
    QTest::addColumn<bool>("taken");

    // One frame, 0.0333 s. The stopped rows are laid around half of it, 0.0167 s.
    const double fd = 1.0 / codeFps;
    // 2.0 - 1.97 = 0.03 is more than half a frame back, and the candidate is 0.08 from the target
    // while the shown frame is only 0.05 away.
    QTest::newRow("stopped: more than half a frame behind, away from the target")
        << false << true << 1.0 << 2.0 << 2.05 << 1.97 << false;
    // 0.01 back is within half a frame, so it passes although it too lies farther from the target:
    // 0.06 against 0.05.
    QTest::newRow("stopped: within half a frame behind")
        << false << true << 1.0 << 2.0 << 2.05 << 1.99 << true;
    QTest::newRow("stopped: target behind, candidate too far ahead")
        << false << true << 1.0 << 2.0 << 1.95 << 2.03 << false;
    // Target and candidate are equal here, so only the step back can cause the refusal. Together
    // with the next row this puts the limit between 0.2 and 0.4 of a frame.
    QTest::newRow("playing forward: 0.4 frame older refused")
        << true << false << 1.0 << 2.0 << 2.0 - 0.4 * fd << 2.0 - 0.4 * fd << false;
    QTest::newRow("playing forward: 0.2 frame older taken")
        << true << false << 1.0 << 2.0 << 2.0 - 0.2 * fd << 2.0 - 0.2 * fd << true;
    QTest::newRow("playing reversed: 0.4 frame newer refused")
        << true << false << -1.0 << 2.0 << 2.0 + 0.4 * fd << 2.0 + 0.4 * fd << false;
    // In reverse, falling times are progress: 0.1 s back, three frames, is taken.
    QTest::newRow("playing reversed: an older frame taken")
        << true << false << -1.0 << 2.0 << 1.9 << 1.9 << true;
}

void TestPlayheadResolver::acceptance() {
    QFETCH(bool, playing);
    QFETCH(bool, scrub);
    QFETCH(double, shown);
    QFETCH(double, target);
    QFETCH(double, candidate);
    QFETCH(double, speed);
    QFETCH(bool, taken);
    Playback p;
    const int media = addCodeMedia(p.model);
    Clip& clip = addClip(p.model, media, 0.0, 4.0);
    clip.speed = speed;
    const int clipId = clip.id;
    // An idle decoder with nothing queued: the cache alone offers the candidate.
    p.activeDecoders[clipId] = std::make_unique<VideoDecoder>();
    p.seekTargets[clipId] = target;
    // A 2 x 2 RGBA picture: 2 x 4 = 8 bytes a row, 16 in all. With valid and accurate set on both
    // frames, pts is what decides.
    auto frameAt = [](double pts) {
        auto frame = std::make_shared<VideoFrame>();
        frame->pixels.assign(16, 0);
        frame->width = frame->height = 2;
        frame->stride = 8;
        frame->pts = pts;
        frame->valid = frame->accurate = true;
        return frame;
    };
    const VideoFramePtr onScreen = frameAt(shown);
    p.lastFrames[clipId] = onScreen;
    // Filed under the media's id, which is the decoder key of a clip without optical flow.
    p.frameCache.put(media, candidate, frameAt(candidate));

    const bool changed = p.resolver().serviceDecoders({clipId}, playing, scrub, true);
    // A refusal must report no change and leave the shown frame in place.
    QCOMPARE(changed, taken);
    QCOMPARE(p.lastFrames.at(clipId)->pts, changed ? candidate : shown);
}

void TestPlayheadResolver::draftsGiveWayInAnAccurateResolution() {
    Playback p;
    const int media = addCodeMedia(p.model);
    const int clipId = addClip(p.model, media, 0.0, 4.0).id;
    p.seek(3.0, true); // a scrub: the decoder hands out a reduced draft
    // Any frame will do here, so the wait is written out: shownAfterService would pass over a
    // draft.
    TestSupport::waitFor([&] {
        p.resolver().serviceDecoders(p.idsAt(3.0), false, true, true);
        return p.lastFrames.count(clipId) && p.lastFrames.at(clipId);
    });
    QVERIFY(p.lastFrames.count(clipId));

    // The same time, now accurate: a draft at the right time must not be kept as the final
    // picture.
    p.seek(3.0, false);
    const VideoFramePtr shown = p.shownAfterService(clipId, 3.0);
    QVERIFY(shown);
    QVERIFY(!shown->draft);
    QCOMPARE(codedIndex(*shown), 90);
}

void TestPlayheadResolver::reloadDropsTheMediaDecoders() {
    Playback p;
    const int media = addCodeMedia(p.model);
    const int other = addCodeMedia(p.model, TestSupport::mediaPath("luma.mp4"));
    const int clipId = addClip(p.model, media, 0.0, 4.0).id;
    Clip& second = addClip(p.model, other, 0.0, 4.0);
    second.track = 1;
    const int otherId = second.id;
    p.model.videoTracks.append(TimelineModel::TrackState());
    p.seek(1.0);
    QVERIFY(p.shownAfterService(clipId, 1.0));
    // Compared later to show that reloading one media leaves the other's decoder alone.
    const VideoDecoder* kept = p.activeDecoders.at(otherId).get();
    // An unopened decoder placed by hand, so that the media has a pool for the reload to drop.
    p.decoderPool[media].push_back(std::make_unique<VideoDecoder>());

    p.resolver().reloadMedia(media);
    QVERIFY(!p.activeDecoders.count(clipId));
    QCOMPARE(p.activeDecoders.at(otherId).get(), kept);
    QVERIFY(!p.decoderPool.count(media));
    VideoFramePtr cached;
    // With a tolerance of a full second, a frame left over near 1.0 would turn up.
    QVERIFY(!p.frameCache.get(media, 1.0, 1.0, cached));

    // The reload opens nothing for the clip itself; the next resolution does.
    p.seek(1.0);
    QVERIFY(p.activeDecoders.count(clipId));
    QVERIFY(p.shownAfterService(clipId, 1.0));
}

void TestPlayheadResolver::threeClipsPlayWithoutStaleFrames() {
    // Three clips over each other, each of its own media: the frames waiting
    // ahead of all three must fit in the cache beside the frames just shown,
    // or the next frames are evicted before they are shown.
    QTemporaryDir dir;
    Playback playback;
    std::vector<int> clipIds;
    for (int track = 0; track < 3; ++track) {
        // Separate copies are separate media, so the clips share neither decoders nor cached
        // frames.
        const QString copy = dir.filePath(QStringLiteral("code%1.mp4").arg(track));
        QVERIFY(QFile::copy(TestSupport::mediaPath("code.mp4"), copy));
        Clip& clip = addClip(playback.model, addCodeMedia(playback.model, copy), 0.0, 4.0);
        clip.track = track;
        clipIds.push_back(clip.id);
    }
    // Stopped at 0, then played as the transport does.
    playback.seek(0.0);
    for (int id : clipIds)
        QVERIFY(playback.shownAfterService(id, 0.0));
    playback.resolver().startPlayback(0.0);
    // Each step waits until every decoder has more queued than the cache
    // takes, as in real-time playback; the last steps leave room for 3 s of
    // draining before the end of the 4 s files.
    for (int index = 0; index < 27; ++index) {
        // The last index, 26, is at 0.87 s, which leaves just over 3 s of each file.
        const double t = index / codeFps;
        const std::vector<const Clip*> clips = playback.clipsAt(t);
        playback.resolver().resolve(clips, t, true, false, false);
        // The condition does the work: each poll services the decoders once and then looks at all
        // three clips.
        const bool allShown = TestSupport::waitFor(
            [&] {
                playback.resolver().serviceDecoders(playback.idsAt(t), true, false, true);
                return std::all_of(clipIds.begin(), clipIds.end(), [&](int id) {
                    // Not stale: the target's frame, or one up to 0.1 s early straight from the queue.
                    const VideoFramePtr& shown = playback.lastFrames[id];
                    double next = 0.0;
                    // Admits a pts from half a frame before t to 0.1 s plus half a frame after it.
                    // The number drawn in the picture must match pts, and the peek proves that
                    // more is queued.
                    return shown && shown->pts > t - 0.5 / codeFps && shown->pts < t + 0.1 + 0.5 / codeFps &&
                           codedIndex(*shown) == int(std::lround(shown->pts * codeFps)) &&
                           playback.activeDecoders[id]->peekNextPts(next);
                });
            },
            5000);
        // For the failure message: the frame number each clip shows, or -1 for none.
        QString shown;
        for (int id : clipIds)
            shown += QStringLiteral(" %1").arg(
                playback.lastFrames[id] ? playback.lastFrames[id]->pts * codeFps : -1.0);
        QVERIFY2(allShown,
                 qPrintable(QStringLiteral("frame %1 not shown by every clip:%2").arg(index).arg(shown)));
    }
    QVERIFY(playback.frameCache.size() <= 300);
}

// However many clips overlap, no more decoders are open (pooled ones
// included) than the limit: the topmost clips get them and show frames.
void TestPlayheadResolver::stackedClipsOpenNoMoreDecodersThanTheLimit() {
    Playback playback;
    playback.decoderLimit = 3;
    const int media = addCodeMedia(playback.model);
    // Two stacks of 20 tracks: clips 0 to 19 cover 0-2 s and clips 20 to 39 cover 2-4 s, so i = 25
    // lies on track 5 of the second stack.
    for (int i = 0; i < 40; ++i) {
        Clip& clip = addClip(playback.model, media, i < 20 ? 0.0 : 2.0, 2.0);
        clip.track = i % 20;
    }
    // Jumping between the stacks makes the decoders change clips; any left open behind would push
    // the count over 3.
    for (double t : {1.0, 3.0, 1.0}) {
        playback.seek(t);
        QCOMPARE(playback.openDecoders(), std::size_t(3));
        const std::vector<const Clip*> drawn = playback.clipsAt(t);
        // clipsAt sorts by track, so the last three, tracks 17 to 19, are on top.
        for (auto top = drawn.end() - 3; top != drawn.end(); ++top) {
            QVERIFY2(playback.activeDecoders.count((*top)->id), qPrintable(QString::number((*top)->track)));
            QVERIFY(playback.shownAfterService((*top)->id, t));
        }
    }
}

void TestPlayheadResolver::generatedPicturesAdvanceFarIntoTheSource_data() {
    QTest::addColumn<double>("sourceIn");
    // From 2^49 up, neighbouring doubles are 0.125 apart. 1/30 is less than half of that, so
    // adding it rounds back to the same value.
    QTest::newRow("2^49 s, where 1/30 s no longer adds") << std::ldexp(1.0, 49);
    QTest::newRow("1e15 s") << 1e15;
    // Neighbouring doubles are about 2e292 apart here, and the next time must still be greater.
    QTest::newRow("1e308 s") << 1e308;
}

// A project file may put a clip anywhere in its source: the tick still ends,
// and every picture served is later than the one before.
void TestPlayheadResolver::generatedPicturesAdvanceFarIntoTheSource() {
    QFETCH(double, sourceIn);
    Playback playback;
    const int media = playback.model.addMedia(GeneratedMedia::colorAddress(QColor(200, 30, 30)), 5.0);
    const int clipId = addClip(playback.model, media, 0.0, 5.0, sourceIn).id;
    playback.seek(1.0);
    playback.resolver().serviceDecoders(playback.idsAt(1.0), true, false, true);
    VideoDecoder& decoder = *playback.activeDecoders.at(clipId);
    VideoFramePtr first;
    VideoFramePtr second;
    // Pulled straight from the decoder, past cache and resolver, to compare two pictures in a row.
    QVERIFY(decoder.getNextFrame(first) && decoder.getNextFrame(second));
    // 17 significant digits tell neighbouring doubles apart in the message.
    QVERIFY2(second->pts > first->pts, qPrintable(QString::number(first->pts, 'g', 17)));
}

QTEST_GUILESS_MAIN(TestPlayheadResolver)
#include "tst_playheadresolver.moc"
