#include "app/MainWindow.h"
#include "app/VUMeterWidget.h"
#include "inspector/EffectControlsWidget.h"
#include "playback/ClipPlaybackTiming.h"
#include "playback/GeneratedMedia.h"
#include "support/OwnLocales.h"
#include "support/TestSupport.h"
#include "timeline/TimelineWidget.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryFile>
#include <QTimer>
#include <QtTest>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <set>

namespace {

constexpr double codeFps = 30.0;

int codedIndex(const VideoFrame& frame) {
    int index = 0;
    for (int bit = 0; bit < 10; ++bit)
        if (frame.data()[std::size_t(32) * std::size_t(frame.stride) + std::size_t(bit * 32 + 16) * 4] > 128)
            index |= 1 << bit;
    return index;
}

// Clips of a silent 30 fps test video on the first video track: (start,
// duration, source in) each.
void useClipsOf(MainWindow& window, const QString& file, int height, double length,
                const QList<std::array<double, 3>>& spans) {
    TimelineModel& model = window.model;
    model.resetForNewProject();
    // A small canvas keeps the software renderer's composition cheap.
    model.projectSettings.width = 320;
    model.projectSettings.height = height;
    const int media = model.addMedia(TestSupport::mediaPath(file), length);
    model.findMedia(media)->fps = codeFps;
    model.findMedia(media)->hasAudio = false;
    model.findMedia(media)->width = 320;
    model.findMedia(media)->height = height;
    for (const auto& span : spans) {
        Clip clip;
        clip.id = model.nextClipId++;
        clip.mediaId = media;
        clip.start = span[0];
        clip.duration = span[1];
        clip.sourceIn = span[2];
        model.clips.append(clip);
    }
    model.finishEdit();
    window.timelineWidget->setDuration(model.duration);
    window.refreshAllThumbnails();
    window.onSeek(0.0, false);
}

// One silent clip of the whole medium at the address on a 320 x 64 canvas; returns its id.
int useOneClipOf(MainWindow& window, const QString& address, double length, bool still) {
    TimelineModel& model = window.model;
    model.resetForNewProject();
    model.projectSettings.width = 320;
    model.projectSettings.height = 64;
    const int media = model.addMedia(address, length);
    model.findMedia(media)->isImage = still;
    model.findMedia(media)->hasAudio = false;
    Clip clip;
    clip.id = model.nextClipId++;
    clip.mediaId = media;
    clip.duration = length;
    model.clips.append(clip);
    model.finishEdit();
    return clip.id;
}

// Clips of code.mp4 (4 s, frames showing their index).
void useCodeClips(MainWindow& window, const QList<std::array<double, 3>>& spans) {
    useClipsOf(window, QStringLiteral("code.mp4"), 64, 4.0, spans);
}

bool anyDecoderSeeking(const MainWindow& window) {
    for (const auto& [clipId, decoder] : window.activeDecoders)
        if (decoder && PlayheadResolver::isSeeking(*decoder))
            return true;
    return false;
}

// Calls `before` as each render tick begins, ahead of the window's own slot:
// a timer's event reaches the filters before the timer emits its timeout.
class TickStartProbe : public QObject {
public:
    TickStartProbe(QTimer* timer, std::function<void()> before) : timer(timer), before(std::move(before)) {
        timer->installEventFilter(this);
    }
    ~TickStartProbe() override { timer->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer)
            before();
        return false;
    }

private:
    QTimer* timer;
    std::function<void()> before;
};

int shownIndex(const MainWindow& window, int clipId) {
    auto found = window.lastFrames.find(clipId);
    return found != window.lastFrames.end() && found->second && found->second->valid && !found->second->draft
               ? codedIndex(*found->second)
               : -1;
}

} // namespace

class TestMainWindowPlayback : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void seekShowsTheExactFrame();
    void playbackFollowsTheAudioClock();
    void playbackStopsExactlyAtTheEnd();
    void playbackWaitsForSeekingDecoders();
    void decoderWaitEndsAfterOneSecond();
    void stopSnapsToTheAudioClock_data();
    void stopSnapsToTheAudioClock();
    void cutHandsTheDecoderOverWhilePlaying();
    void timelineFollowsAStillWhilePlaying();
    void incomingClipOfATransitionGetsFrames();
    void scrubbingIsThrottledThenAccurate();
    void seekRequestsAreClamped_data();
    void seekRequestsAreClamped();
    void timeLabel_data();
    void timeLabel();
    void frameStep_data();
    void frameStep();
    void toggleNearTheEnd_data();
    void toggleNearTheEnd();
    void arrowKeysWhilePlayingDoNothing();
    void diagnosticsLineOnlyWithNews();
    void meterEmptiesAfterStop();
    void opticalFlowRenderClearsItsClipsFrames();
    void changedGeneratedMediaIsRedecoded();

private:
    std::unique_ptr<MainWindow> window;
};

void TestMainWindowPlayback::initTestCase() {
    qputenv("SDL_AUDIODRIVER", "dummy");
    QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora")).clear();
}

void TestMainWindowPlayback::init() {
    TestSupport::useOwnLocalesFolder();
    window = std::make_unique<MainWindow>();
    // A small window keeps the software renderer's painting out of the tick's way.
    window->resize(800, 500);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestMainWindowPlayback::cleanup() {
    window.reset();
}

void TestMainWindowPlayback::seekShowsTheExactFrame() {
    useCodeClips(*window, {{0.0, 4.0, 0.0}});
    const int clipId = window->model.clips[0].id;
    window->onSeek(2.0, false);
    QVERIFY(TestSupport::waitFor([&] { return shownIndex(*window, clipId) == 60; }, 15000));
    QCOMPARE(window->playheadTime, 2.0);
    QCOMPARE(window->timeLabel->text(), QStringLiteral("00:02.00"));
}

void TestMainWindowPlayback::playbackFollowsTheAudioClock() {
    useCodeClips(*window, {{0.0, 4.0, 0.0}});
    const int clipId = window->model.clips[0].id;
    QVERIFY(TestSupport::waitFor([&] { return shownIndex(*window, clipId) == 0; }));

    struct Tick {
        double clockBefore;
        bool waitingBefore;
        double playhead;
        double clockAfter;
        bool waiting;
        int index;
    };
    QList<Tick> ticks;
    Tick starting{};
    TickStartProbe start(window->renderTimer, [&] {
        starting.clockBefore = window->audioDecoder.getAudioClock();
        starting.waitingBefore = window->waitingForDecoders;
    });
    // Connected after the window's own slot, so it sees each tick's result.
    QMetaObject::Connection probe = connect(window->renderTimer, &QTimer::timeout, this, [&] {
        if (window->isPlaying)
            ticks.append({starting.clockBefore, starting.waitingBefore, window->playheadTime,
                          window->audioDecoder.getAudioClock(), window->waitingForDecoders,
                          shownIndex(*window, clipId)});
    });
    window->togglePlayPause();
    QVERIFY(window->isPlaying);
    QVERIFY(TestSupport::waitFor([&] { return window->playheadTime >= 2.0; }, 15000));
    window->setPlaybackState(PlaybackState::Stopped);
    disconnect(probe);

    std::set<int> distinct;
    std::set<double> clockSteps; // the playhead's frame indices
    int previous = -1;
    int compared = 0;
    for (const Tick& tick : std::as_const(ticks)) {
        if (tick.index >= 0) {
            QVERIFY2(tick.index >= previous,
                     qPrintable(QStringLiteral("%1 after %2").arg(tick.index).arg(previous)));
            previous = tick.index;
            distinct.insert(tick.index);
        }
        if (!tick.waitingBefore && !tick.waiting) {
            // The playhead is the clock as the tick read it, however long the
            // tick took: the clock only moves on, so that reading lies
            // between the clock before and after the tick.
            QVERIFY2(tick.clockBefore <= tick.playhead && tick.playhead <= tick.clockAfter,
                     qPrintable(QStringLiteral("playhead %1, clock %2 before the tick and %3 after")
                                    .arg(tick.playhead, 0, 'g', 12)
                                    .arg(tick.clockBefore, 0, 'g', 12)
                                    .arg(tick.clockAfter, 0, 'g', 12)));
            // The picture is the playhead's frame, at most one frame behind while it decodes.
            QVERIFY2(std::abs(tick.index - tick.playhead * codeFps) <= 1.5,
                     qPrintable(QStringLiteral("frame %1 at %2 s").arg(tick.index).arg(tick.playhead)));
            clockSteps.insert(std::round(tick.playhead * codeFps));
            ++compared;
        }
    }
    // Every frame the playhead steps onto is shown.
    QVERIFY2(distinct.size() + 2 >= clockSteps.size() && clockSteps.size() >= 10,
             qPrintable(
                 QStringLiteral("%1 frames for %2 clock steps").arg(distinct.size()).arg(clockSteps.size())));
    QVERIFY(compared >= 10);
    QVERIFY(!window->isPlaying);
    QCOMPARE(window->playButton->text(), QStringLiteral("Play"));
}

void TestMainWindowPlayback::playbackStopsExactlyAtTheEnd() {
    useCodeClips(*window, {{0.0, 3.7, 0.3}});
    const double duration = window->model.duration;
    window->onSeek(3.3, false);
    double clockBefore = -1.0;
    TickStartProbe start(window->renderTimer, [&] { clockBefore = window->audioDecoder.getAudioClock(); });
    double latestWhilePlaying = -1.0;
    double clockAtStop = -1.0;
    int ticksAfterStop = 0;
    // Connected after the window's own slot, so it sees each tick's result.
    QMetaObject::Connection probe = connect(window->renderTimer, &QTimer::timeout, this, [&] {
        if (window->isPlaying) {
            latestWhilePlaying = std::max(latestWhilePlaying, window->playheadTime);
            // The tick that sees the clock at the end stops, however late it comes.
            if (clockBefore >= duration)
                QFAIL(qPrintable(QStringLiteral("still playing at %1").arg(clockBefore)));
        } else if (latestWhilePlaying >= 0.0 && clockAtStop < 0.0) {
            clockAtStop = window->audioDecoder.getAudioClock();
        } else if (clockAtStop >= 0.0) {
            ++ticksAfterStop;
        }
    });
    window->togglePlayPause();
    QVERIFY(window->isPlaying);
    QVERIFY(TestSupport::waitFor([&] { return QTest::currentTestFailed() || !window->isPlaying; }, 15000));
    if (QTest::currentTestFailed())
        return;
    // The sound stopped with the picture: its clock holds over the next ticks.
    QVERIFY(TestSupport::waitFor([&] { return ticksAfterStop >= 5; }));
    disconnect(probe);
    QCOMPARE(window->playheadTime, duration);
    QVERIFY2(latestWhilePlaying <= duration, qPrintable(QString::number(latestWhilePlaying)));
    QVERIFY2(clockAtStop >= duration, qPrintable(QString::number(clockAtStop)));
    QCOMPARE(window->audioDecoder.getAudioClock(), clockAtStop);
    QCOMPARE(window->playbackState, PlaybackState::Stopped);
    QCOMPARE(window->playButton->text(), QStringLiteral("Play"));
}

void TestMainWindowPlayback::playbackWaitsForSeekingDecoders() {
    // One key frame only: the accurate seek to 8 s decodes 240 frames, many ticks long.
    useClipsOf(*window, QStringLiteral("luma_longgop.mp4"), 240, 10.0, {{0.0, 10.0, 0.0}});
    window->onSeek(8.0, false);
    struct Tick {
        bool waiting;
        bool seeking;
        qint64 waitedMs; // since the wait began, read after the tick
    };
    QList<Tick> ticks;
    QMetaObject::Connection probe = connect(window->renderTimer, &QTimer::timeout, this, [&] {
        ticks.append({window->waitingForDecoders, anyDecoderSeeking(*window),
                      QDateTime::currentMSecsSinceEpoch() - window->waitStartMs});
    });
    window->togglePlayPause();
    // Playing starts with an accurate seek of every decoder: the sound holds.
    QVERIFY(window->waitingForDecoders);
    QVERIFY(TestSupport::waitFor([&] { return !window->waitingForDecoders && window->playheadTime > 8.0; },
                                 15000));
    disconnect(probe);
    window->setPlaybackState(PlaybackState::Stopped);
    QVERIFY(window->audioDecoder.getAudioClock() >= 8.0);
    // The sound held while a decoder sought, and started on the tick that
    // found them all done; only a seek outlasting the one-second cap (a
    // loaded machine) lets it start before. Playing began waiting (checked
    // above), so the first tick counts as a change too.
    QVERIFY(ticks.size() >= 2);
    bool waited = true;
    bool allDone = false; // the previous tick left no decoder seeking
    for (const Tick& tick : ticks) {
        if (waited && !tick.waiting && tick.waitedMs <= 1000)
            QVERIFY2(!tick.seeking, "the sound started while a decoder sought");
        if (waited && allDone)
            QVERIFY2(!tick.waiting, "the sound still held with every decoder done");
        waited = tick.waiting;
        allDone = !tick.seeking;
    }
}

// A decoder that never settles holds the sound for one second, not longer.
void TestMainWindowPlayback::decoderWaitEndsAfterOneSecond() {
    useCodeClips(*window, {{0.0, 4.0, 0.0}});
    window->onSeek(2.5, false);
    // An unopened decoder under a clip id the project does not have: the tick
    // drops it, and the probe puts it back before the next one checks.
    const auto holdSeeking = [&] {
        auto stuck = std::make_unique<VideoDecoder>();
        stuck->seekRequested = true;
        window->activeDecoders[9999] = std::move(stuck);
    };
    // After each tick: how long the wait had lasted, and whether it goes on.
    struct Tick {
        qint64 waitedMs;
        bool waiting;
    };
    QList<Tick> ticks;
    QMetaObject::Connection probe = connect(window->renderTimer, &QTimer::timeout, this, [&] {
        ticks.append({QDateTime::currentMSecsSinceEpoch() - window->waitStartMs, window->waitingForDecoders});
        holdSeeking();
    });
    window->togglePlayPause();
    holdSeeking();
    QVERIFY(window->waitingForDecoders);
    QVERIFY(TestSupport::waitFor([&] { return !window->waitingForDecoders; }, 10000));
    disconnect(probe);
    window->setPlaybackState(PlaybackState::Stopped);
    // However late the ticks come: none ends the wait before one second, and
    // the first tick after a tick that saw more than a second ends it.
    QVERIFY(!ticks.isEmpty());
    for (qsizetype i = 0; i < ticks.size(); ++i) {
        if (!ticks[i].waiting) {
            QVERIFY2(ticks[i].waitedMs >= 1000, qPrintable(QString::number(ticks[i].waitedMs)));
            break;
        }
        if (i > 0 && ticks[i - 1].waitedMs > 1000)
            QFAIL(qPrintable(QStringLiteral("still waiting after %1 ms").arg(ticks[i].waitedMs)));
    }
}

void TestMainWindowPlayback::stopSnapsToTheAudioClock_data() {
    QTest::addColumn<double>("behind");
    QTest::addColumn<bool>("snaps");
    QTest::newRow("0.1 s behind the sound: snaps") << 0.1 << true;
    QTest::newRow("0.19 s behind the sound: snaps") << 0.19 << true;
    QTest::newRow("0.21 s behind the sound: stays") << 0.21 << false;
    QTest::newRow("0.3 s behind the sound: stays") << 0.3 << false;
}

// Stopping puts the picture where the sound stopped when the two are close.
void TestMainWindowPlayback::stopSnapsToTheAudioClock() {
    QFETCH(double, behind);
    QFETCH(bool, snaps);
    useCodeClips(*window, {{0.0, 4.0, 0.0}});
    window->onSeek(1.0, false);
    window->togglePlayPause();
    QVERIFY(TestSupport::waitFor(
        [&] { return !window->waitingForDecoders && window->audioDecoder.getAudioClock() > 1.5; }, 15000));
    // The sound stops first, so the distance is exactly the row's however
    // slowly the machine runs; the stop pauses it once more.
    window->audioDecoder.pause();
    const double clock = window->audioDecoder.getAudioClock();
    const double shown = clock - behind;
    window->playheadTime = shown;
    window->setPlaybackState(PlaybackState::Stopped);
    QCOMPARE(window->audioDecoder.getAudioClock(), clock);
    if (snaps)
        QCOMPARE(window->playheadTime, clock);
    else
        QCOMPARE(window->playheadTime, shown);
}

void TestMainWindowPlayback::cutHandsTheDecoderOverWhilePlaying() {
    // One recording cut in two, the second part starting where the first ends.
    useCodeClips(*window, {{0.0, 1.0, 0.0}, {1.0, 2.0, 1.0}});
    const int first = window->model.clips[0].id;
    const int second = window->model.clips[1].id;
    window->onSeek(0.7, false);
    QVERIFY(TestSupport::waitFor([&] { return shownIndex(*window, first) == 21; }));
    const VideoDecoder* decoder = window->activeDecoders.at(first).get();
    window->togglePlayPause();
    QVERIFY(TestSupport::waitFor([&] { return window->playheadTime >= 1.5; }, 15000));
    QVERIFY(window->activeDecoders.count(second));
    QCOMPARE(window->activeDecoders.at(second).get(), decoder);
    QVERIFY(window->decoderPool.empty() || window->decoderPool.begin()->second.empty());
    // The handed-over decoder may still be a frame short of the playhead on a loaded machine.
    QVERIFY(TestSupport::waitFor([&] { return shownIndex(*window, second) >= 30; }, 15000));
}

void TestMainWindowPlayback::timelineFollowsAStillWhilePlaying() {
    // A still brings no new picture while playing: the timeline follows the
    // playhead all the same, held back at most between two pictures' worth.
    useOneClipOf(*window, TestSupport::mediaPath("still.png"), 3.0, true);
    window->timelineWidget->setDuration(window->model.duration);
    window->onSeek(0.0, false);

    std::set<double> positions;
    double largestLag = 0.0;
    // Connected after the window's own slot, so it sees each tick's result.
    QMetaObject::Connection probe = connect(window->renderTimer, &QTimer::timeout, this, [&] {
        if (!window->isPlaying || window->waitingForDecoders)
            return;
        positions.insert(window->timelineWidget->getPlayhead());
        largestLag = std::max(largestLag, window->playheadTime - window->timelineWidget->getPlayhead());
    });
    window->togglePlayPause();
    QVERIFY(TestSupport::waitFor([&] { return window->playheadTime >= 1.0; }, 15000));
    window->setPlaybackState(PlaybackState::Stopped);
    disconnect(probe);
    QVERIFY2(positions.size() >= 10, qPrintable(QString::number(positions.size())));
    // A refresh at least every 40 ms; the audio clock may step by a device
    // buffer meanwhile.
    QVERIFY2(largestLag <= 0.1, qPrintable(QString::number(largestLag)));
    QCOMPARE(window->timelineWidget->getPlayhead(), window->playheadTime);
}

void TestMainWindowPlayback::incomingClipOfATransitionGetsFrames() {
    useCodeClips(*window, {{0.0, 2.0, 0.0}, {2.0, 2.0, 3.0}});
    Clip& incoming = window->model.clips[1];
    incoming.inTransition.type = ClipTransition::Crossfade;
    incoming.inTransition.duration = 1.0;
    const int outgoingId = window->model.clips[0].id;
    const int incomingId = incoming.id;
    // Before the cut the incoming clip already shows its own source time: 3.0 - 0.2 s.
    window->onSeek(1.8, false);
    QVERIFY(TestSupport::waitFor([&] { return shownIndex(*window, incomingId) == 84; }, 15000));
    QVERIFY(TestSupport::waitFor([&] { return shownIndex(*window, outgoingId) == 54; }, 15000));
}

void TestMainWindowPlayback::scrubbingIsThrottledThenAccurate() {
    useCodeClips(*window, {{0.0, 4.0, 0.0}});
    const int clipId = window->model.clips[0].id;
    QVERIFY(TestSupport::waitFor([&] { return shownIndex(*window, clipId) == 0; }));

    QList<qint64> dispatched;
    QElapsedTimer sinceLast;
    double t = 0.5;
    int steps = 0;
    QTimer scrub;
    scrub.setInterval(10);
    connect(&scrub, &QTimer::timeout, this, [&] {
        const qint64 before = window->lastFastSeekMs;
        window->timelineWidget->seekRequested(t, true);
        if (window->lastFastSeekMs != before)
            dispatched.append(window->lastFastSeekMs);
        sinceLast.start();
        t += 0.03;
        if (++steps == 30)
            scrub.stop();
    });
    // The render tick dispatches held-back targets too.
    QMetaObject::Connection probe = connect(window->renderTimer, &QTimer::timeout, this, [&] {
        if (!dispatched.isEmpty() && window->lastFastSeekMs != dispatched.last())
            dispatched.append(window->lastFastSeekMs);
    });
    QElapsedTimer gesture;
    gesture.start();
    scrub.start();
    QVERIFY(TestSupport::waitFor([&] { return steps == 30; }, 20000));
    const qint64 gestureMs = gesture.elapsed();
    QVERIFY(window->scrubMode);
    const double last = window->playheadTime;
    QVERIFY(TestSupport::waitFor([&] { return !window->scrubMode; }, 10000));
    QVERIFY2(sinceLast.elapsed() >= 190, qPrintable(QString::number(sinceLast.elapsed())));
    disconnect(probe);

    QVERIFY(dispatched.size() >= 2);
    QVERIFY2(dispatched.size() <= gestureMs / 60 + 2,
             qPrintable(QStringLiteral("%1 in %2 ms").arg(dispatched.size()).arg(gestureMs)));
    for (int i = 1; i < dispatched.size(); ++i)
        QVERIFY(dispatched[i] - dispatched[i - 1] >= 60);
    QCOMPARE(window->playheadTime, last);
    const int expected = int(std::lround(last * codeFps));
    QVERIFY(TestSupport::waitFor([&] { return shownIndex(*window, clipId) == expected; }, 10000));
}

void TestMainWindowPlayback::seekRequestsAreClamped_data() {
    QTest::addColumn<double>("request");
    QTest::addColumn<double>("expected");
    QTest::newRow("before the start") << -3.0 << 0.0;
    QTest::newRow("far past the end") << 9.0 << 5.0;
    QTest::newRow("just past the end") << 4.5 << 4.5;
    QTest::newRow("not a number") << std::nan("") << 0.0;
}

void TestMainWindowPlayback::seekRequestsAreClamped() {
    QFETCH(double, request);
    QFETCH(double, expected);
    useCodeClips(*window, {{0.0, 4.0, 0.0}});
    window->onSeek(request, false);
    QCOMPARE(window->playheadTime, expected);
}

void TestMainWindowPlayback::timeLabel_data() {
    QTest::addColumn<double>("fps");
    QTest::addColumn<double>("playhead");
    QTest::addColumn<QString>("text");
    QTest::newRow("29.97 fps") << 29.97 << 61.5 << "01:01.13";
    QTest::newRow("30 fps") << 30.0 << 2.0 << "00:02.00";
    QTest::newRow("25 fps, last frame of a second") << 25.0 << 3.96 << "00:03.24";
    QTest::newRow("below 1 fps counts 30") << 0.5 << 1.5 << "00:01.15";
    QTest::newRow("minutes past 99") << 30.0 << 6000.0 << "100:00.00";
    // A project file's duration lets the playhead go beyond any frame count: held at the largest.
    QTest::newRow("beyond any frame count") << 30.0 << 1e308 << "5124095576030431:00.07";
}

void TestMainWindowPlayback::timeLabel() {
    QFETCH(double, fps);
    QFETCH(double, playhead);
    window->model.projectSettings.fps = fps;
    window->playheadTime = playhead;
    window->updateTimeLabel();
    QTEST(window->timeLabel->text(), "text");
}

void TestMainWindowPlayback::frameStep_data() {
    QTest::addColumn<double>("fps");
    QTest::addColumn<double>("from");
    QTest::addColumn<int>("direction");
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<double>("expected");
    QTest::newRow("25 fps forward onto the grid") << 25.0 << 1.013 << 1 << false << 1.04;
    QTest::newRow("back from 0 stays") << 25.0 << 0.0 << -1 << false << 0.0;
    QTest::newRow("held forward: two frames") << 30.0 << 1.0 << 1 << true << 1.0 + 2.0 / 30.0;
    QTest::newRow("held back: four frames") << 30.0 << 1.0 << -1 << true << 1.0 - 4.0 / 30.0;
    QTest::newRow("below 1 fps steps 1/30") << 0.5 << 1.0 << 1 << false << 31.0 / 30.0;
    QTest::newRow("never past a second after the end") << 30.0 << 5.0 << 1 << true << 5.0;
}

void TestMainWindowPlayback::frameStep() {
    QFETCH(double, fps);
    QFETCH(double, from);
    QFETCH(int, direction);
    QFETCH(bool, repeat);
    QFETCH(double, expected);
    useCodeClips(*window, {{0.0, 4.0, 0.0}});
    window->model.projectSettings.fps = fps;
    window->onSeek(from, false);
    window->onArrowKeyStep(direction, repeat);
    QVERIFY2(std::abs(window->playheadTime - expected) < 1e-9,
             qPrintable(QString::number(window->playheadTime, 'g', 12)));
    QCOMPARE(window->scrubMode, repeat);
}

void TestMainWindowPlayback::toggleNearTheEnd_data() {
    QTest::addColumn<double>("before");
    QTest::addColumn<bool>("rewinds");
    QTest::newRow("0.04 s before the end rewinds") << 0.04 << true;
    QTest::newRow("0.06 s before the end plays on") << 0.06 << false;
}

void TestMainWindowPlayback::toggleNearTheEnd() {
    QFETCH(double, before);
    QFETCH(bool, rewinds);
    useCodeClips(*window, {{0.0, 4.0, 0.0}});
    window->onSeek(4.0 - before, false);
    window->togglePlayPause();
    QVERIFY(window->isPlaying);
    if (rewinds) {
        QVERIFY(window->playheadTime < 0.5);
    } else {
        QVERIFY(TestSupport::waitFor([&] { return !window->isPlaying; }, 15000));
        QCOMPARE(window->playheadTime, 4.0);
    }
    window->setPlaybackState(PlaybackState::Stopped);
}

void TestMainWindowPlayback::arrowKeysWhilePlayingDoNothing() {
    useCodeClips(*window, {{0.0, 4.0, 0.0}});
    window->onSeek(1.0, false);
    QTest::keyClick(window.get(), Qt::Key_Right);
    QVERIFY(std::abs(window->playheadTime - (1.0 + 1.0 / 30.0)) < 1e-9);
    window->togglePlayPause();
    const double playing = window->playheadTime;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &press);
    QVERIFY(press.isAccepted());
    QVERIFY(window->isPlaying);
    QVERIFY(window->playheadTime >= playing);
    window->setPlaybackState(PlaybackState::Stopped);
}

namespace {

// What the call writes to standard output.
QByteArray standardOutputOf(const std::function<void()>& call) {
    QTemporaryFile capture;
    if (!capture.open())
        return "capture failed";
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(capture.handle(), STDOUT_FILENO);
    call();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    capture.seek(0);
    return capture.readAll();
}

} // namespace

void TestMainWindowPlayback::diagnosticsLineOnlyWithNews() {
    useCodeClips(*window, {{0.0, 4.0, 0.0}});
    // Stopped, the ring is empty by design and no underrun happened: nothing to say.
    QCOMPARE(standardOutputOf([&] { window->debugLoop(); }), QByteArray());

    window->togglePlayPause();
    QVERIFY(TestSupport::waitFor([&] { return window->playheadTime > 0.3; }, 15000));
    const AudioDebugStats stats = window->audioDecoder.getDebugStats();
    const QByteArray line = standardOutputOf([&] { window->debugLoop(); });
    window->setPlaybackState(PlaybackState::Stopped);
    if (stats.ringFill < stats.ringSize / 4)
        QVERIFY2(line.startsWith("[AUDIO DBG] Underruns="), line.constData());
    else
        QVERIFY2(line.isEmpty() || line.startsWith("[AUDIO DBG] Underruns="), line.constData());
    // A loaded machine may underrun between that line and the stop: the
    // next line says so, once; stopped, nothing else is news.
    const int atStop = window->audioDecoder.getDebugStats().underruns;
    const QByteArray afterStop = standardOutputOf([&] { window->debugLoop(); });
    const QByteArray prefix = "[AUDIO DBG] Underruns=";
    if (line.startsWith(prefix)) {
        const int reported = line.mid(prefix.size()).split(' ').value(0).toInt();
        if (atStop > reported)
            QVERIFY2(afterStop.startsWith(prefix + QByteArray::number(atStop) + ' '), afterStop.constData());
        else
            QCOMPARE(afterStop, QByteArray());
    }
    QCOMPARE(standardOutputOf([&] { window->debugLoop(); }), QByteArray());
}

// The meter is fed on every tick, not only on ticks that render a picture.
void TestMainWindowPlayback::meterEmptiesAfterStop() {
    window->onExternalFilesDroppedOnTimeline({TestSupport::mediaPath("dc.wav")}, 0.0, 1, 0);
    QVERIFY(!window->model.clips.isEmpty());
    window->togglePlayPause();
    QVERIFY(TestSupport::waitFor([&] { return window->vuMeter->leftLevel() > 0.3f; }, 15000));
    window->setPlaybackState(PlaybackState::Stopped);
    const double stoppedAt = window->playheadTime;
    QVERIFY(TestSupport::waitFor(
        [&] {
            return window->vuMeter->leftLevel() == 0.0f && window->vuMeter->rightLevel() == 0.0f &&
                   window->vuMeter->leftHold() == 0.0f && window->vuMeter->rightHold() == 0.0f;
        },
        10000));
    QCOMPARE(window->playheadTime, stoppedAt); // nothing moved meanwhile
}

// The render tick caches a re-timed clip's frames under its own clip key; a
// finished render replaces exactly those.
void TestMainWindowPlayback::opticalFlowRenderClearsItsClipsFrames() {
    useCodeClips(*window, {{0.0, 2.0, 0.0}, {2.0, 2.0, 2.0}});
    const Clip first = window->model.clips[0];
    const Clip second = window->model.clips[1];
    QCOMPARE(first.mediaId, first.id); // media id + offset names the first clip's render
    auto frame = std::make_shared<VideoFrame>();
    frame->valid = true;
    for (const Clip& clip : {first, second})
        window->frameCache.put(ClipPlaybackTiming::opticalFlowKey(clip.id), 99.0, frame);
    window->model.clips[1].interpolation = TimeInterpolation::OpticalFlow;
    window->onOpticalFlowReady(second.id, QStringLiteral("/nonexistent/render.mp4"),
                               window->model.findMedia(second.mediaId)->path);
    QVERIFY(window->model.clips[1].opticalFlowReady);
    VideoFramePtr found;
    QVERIFY(!window->frameCache.get(ClipPlaybackTiming::opticalFlowKey(second.id), 99.0, 0.001, found));
    QVERIFY(window->frameCache.get(ClipPlaybackTiming::opticalFlowKey(first.id), 99.0, 0.001, found));
}

// The inspector changed what a generated medium draws: its decoders start afresh.
void TestMainWindowPlayback::changedGeneratedMediaIsRedecoded() {
    TimelineModel& model = window->model;
    const int clipId = useOneClipOf(*window, GeneratedMedia::colorAddress(QColor(255, 0, 0)), 4.0, false);
    const int media = model.clips[0].mediaId;
    auto firstPixel = [&] {
        auto found = window->lastFrames.find(clipId);
        if (found == window->lastFrames.end() || !found->second || !found->second->valid)
            return QColor();
        const std::uint8_t* rgba = found->second->data();
        return QColor(rgba[0], rgba[1], rgba[2]);
    };
    window->onSeek(1.0, false);
    QVERIFY(TestSupport::waitFor([&] { return firstPixel() == QColor(255, 0, 0); }, 15000));
    QImage red(32, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    model.clips[0].thumbnail = red;
    model.clips[0].thumbnailReady = true;
    model.findMedia(media)->path = GeneratedMedia::colorAddress(QColor(0, 0, 255));
    emit window->effectControls->mediaPropertiesChanged(media);
    QVERIFY(TestSupport::waitFor([&] { return firstPixel() == QColor(0, 0, 255); }, 15000));
    // The timeline's picture of the clip follows too.
    QVERIFY(TestSupport::waitFor(
        [&] {
            const Clip& shown = model.clips[0];
            return shown.thumbnailReady && !shown.thumbnail.isNull() &&
                   shown.thumbnail.pixelColor(shown.thumbnail.width() / 2, shown.thumbnail.height() / 2) ==
                       QColor(0, 0, 255);
        },
        15000));
}

QTEST_MAIN(TestMainWindowPlayback)
#include "tst_mainwindowplayback_gl.moc"
