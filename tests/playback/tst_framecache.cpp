/*
 * Checks a cache that stores video frames under a key and a time and drops the least recently used
 * when a limit is reached. The tests put tagged frames, look them up with a time tolerance, and
 * tell from the returned frame or the size which entries survived. A successful look-up also moves
 * its entry to the front, so the order of puts and gets decides what is evicted next. Limits apply
 * to the number of frames and to the bytes of their pictures.
 */
#include "playback/FrameCache.h"

#include <QtTest>

#include <cmath>
#include <limits>

// Frames tagged by their time so that a look-up result tells which entry won.
static VideoFramePtr frameAt(double time) {
    auto frame = std::make_shared<VideoFrame>();
    frame->pts = time;
    frame->valid = true;
    return frame;
}

// Has to differ from the times in the tables and from the -1.0 that lookUp returns for a changed
// output.
static constexpr double none = -100.0; // "no result" in the tables
// Added to a key to form a separate one, 1000001 for key 1.
static constexpr int flowOffset = 1000000;

class TestFrameCache : public QObject {
    Q_OBJECT

private slots:
    void lookups_data();
    void lookups();
    void lookupMovesTheWinnerToTheFront();
    void replacingAnExactKeyEvictsNothing();
    void newKeyEvictsTheLeastRecentOfAnyKey();
    void zeroCapacityStoresNothing();
    void setCapacityTrimsAtOnce();
    void clearMediaLeavesOpticalFlowKeys();
    void byteLimitBoundsThePictures_data();
    void byteLimitBoundsThePictures();
};

void TestFrameCache::lookups_data() {
    QTest::addColumn<QList<double>>("puts"); // key 1, oldest first
    QTest::addColumn<double>("time");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<double>("expectedGet");
    QTest::addColumn<double>("expectedNearest");

    // Both entries are within 0.02 of 1.0. get returns the most recently used match, 1.01, while
    // getNearest returns the smallest distance, 1.0.
    QTest::newRow("get takes the recent one, nearest the close one")
        << QList<double>{1.0, 1.01} << 1.0 << 0.02 << 1.01 << 1.0;
    // 0.75, 1.25 and 0.25 are exact in binary, so the two distances are truly equal and recency
    // alone decides. The next row swaps the puts to show that the earlier or later time plays no
    // part.
    QTest::newRow("exact tie goes to the more recent (later put)")
        << QList<double>{0.75, 1.25} << 1.0 << 0.25 << 1.25 << 1.25;
    QTest::newRow("exact tie goes to the more recent (earlier put)")
        << QList<double>{1.25, 0.75} << 1.0 << 0.25 << 0.75 << 0.75;
    // 1.5 - 1.0 equals the tolerance exactly, so the bound is inclusive.
    QTest::newRow("exactly at the tolerance is found") << QList<double>{1.5} << 1.0 << 0.5 << 1.5 << 1.5;
    QTest::newRow("just beyond the tolerance is not") << QList<double>{1.5} << 1.0 << 0.4999 << none << none;
    QTest::newRow("tolerance 0 finds an exact time") << QList<double>{1.0, 1.5} << 1.5 << 0.0 << 1.5 << 1.5;
    QTest::newRow("tolerance 0 finds nothing else") << QList<double>{1.0, 1.5} << 1.25 << 0.0 << none << none;
    // Comparisons with NaN are false, so even a tolerance of 10 must not let an entry match.
    QTest::newRow("NaN finds nothing")
        << QList<double>{1.0} << std::numeric_limits<double>::quiet_NaN() << 10.0 << none << none;
    QTest::newRow("empty cache") << QList<double>{} << 1.0 << 10.0 << none << none;
}

void TestFrameCache::lookups() {
    QFETCH(QList<double>, puts);
    QFETCH(double, time);
    QFETCH(double, tolerance);
    QFETCH(double, expectedGet);
    QFETCH(double, expectedNearest);

    // Builds a new cache for each call, because a hit reorders the entries and would influence the
    // second look-up.
    const auto lookUp = [&](bool nearest) {
        FrameCache cache(300);
        for (double t : puts)
            cache.put(1, t, frameAt(t));
        cache.put(2, time, frameAt(time)); // another key at the very time never answers
        // Preset with a recognisable frame, so that a failed look-up that overwrites the output is
        // noticed.
        VideoFramePtr out = frameAt(none);
        const bool found =
            nearest ? cache.getNearest(1, time, tolerance, out) : cache.get(1, time, tolerance, out);
        if (!found)
            return out->pts == none ? none : -1.0; // a failed look-up leaves out unchanged
        return out->pts;
    };
    QCOMPARE(lookUp(false), expectedGet);
    QCOMPARE(lookUp(true), expectedNearest);
}

void TestFrameCache::lookupMovesTheWinnerToTheFront() {
    for (bool nearest : {false, true}) {
        FrameCache cache(3);
        cache.put(1, 0.0, frameAt(0.0));
        cache.put(1, 1.0, frameAt(1.0));
        cache.put(1, 2.0, frameAt(2.0));
        VideoFramePtr out;
        // From most to least recent the order was 2, 1, 0. This hit makes it 0, 2, 1, so 1.0 takes
        // the place of 0.0 as the next to go.
        QVERIFY(nearest ? cache.getNearest(1, 0.0, 0.1, out) : cache.get(1, 0.0, 0.1, out));
        cache.put(1, 3.0, frameAt(3.0)); // evicts 1.0, the least recent now
        QVERIFY(cache.get(1, 0.0, 0.0, out));
        QVERIFY(!cache.get(1, 1.0, 0.0, out));
        QCOMPARE(cache.size(), std::size_t(3));
    }
}

void TestFrameCache::replacingAnExactKeyEvictsNothing() {
    FrameCache cache(2);
    cache.put(1, 0.0, frameAt(0.0));
    cache.put(1, 1.0, frameAt(1.0));
    // Has the same time as the stored frame, so only comparing the pointers further down can tell
    // which of the two is cached.
    auto replacement = frameAt(1.0);
    // The cache is full here. Treating this as a new entry would push out 0.0, so the existing one
    // must be replaced in place.
    cache.put(1, 1.0, replacement);
    QCOMPARE(cache.size(), std::size_t(2));
    VideoFramePtr out;
    QVERIFY(cache.get(1, 0.0, 0.0, out));
    QVERIFY(cache.get(1, 1.0, 0.0, out));
    QCOMPARE(out, VideoFramePtr(replacement));
}

void TestFrameCache::newKeyEvictsTheLeastRecentOfAnyKey() {
    FrameCache cache(3);
    cache.put(7, 0.0, frameAt(0.0)); // least recent, of another key
    cache.put(1, 1.0, frameAt(1.0));
    cache.put(1, 2.0, frameAt(2.0));
    // The fourth put exceeds the capacity of 3. Recency is shared by all keys, so the entry of key
    // 7 goes although key 1 is the one growing.
    cache.put(1, 3.0, frameAt(3.0));
    QCOMPARE(cache.size(), std::size_t(3));
    VideoFramePtr out;
    QVERIFY(!cache.get(7, 0.0, 1.0, out));
    QVERIFY(cache.get(1, 1.0, 0.0, out));
    QVERIFY(cache.get(1, 3.0, 0.0, out));
}

void TestFrameCache::zeroCapacityStoresNothing() {
    FrameCache cache(0);
    cache.put(1, 0.0, frameAt(0.0));
    VideoFramePtr out;
    QVERIFY(!cache.get(1, 0.0, 1.0, out));
    QVERIFY(!cache.getNearest(1, 0.0, 1.0, out));
    QCOMPARE(cache.size(), std::size_t(0));
    // The output was null before both look-ups and must still be null after they fail.
    QVERIFY(!out);
}

void TestFrameCache::setCapacityTrimsAtOnce() {
    FrameCache cache(5);
    for (int i = 0; i < 5; ++i)
        cache.put(1, i, frameAt(i));
    VideoFramePtr out;
    QVERIFY(cache.get(1, 0.0, 0.0, out)); // 0 becomes the most recent
    // The order is now 0, 4, 3, 2, 1, so trimming to two keeps 0 and 4.
    cache.setCapacity(2);
    QCOMPARE(cache.size(), std::size_t(2));
    QVERIFY(cache.get(1, 0.0, 0.0, out));
    QVERIFY(cache.get(1, 4.0, 0.0, out));
    // Raising the capacity only makes room; trimmed frames don't return.
    cache.setCapacity(10);
    QCOMPARE(cache.size(), std::size_t(2));
    cache.clearAll();
    QCOMPARE(cache.size(), std::size_t(0));
}

void TestFrameCache::clearMediaLeavesOpticalFlowKeys() {
    FrameCache cache(300);
    VideoFramePtr held = frameAt(1.0);
    cache.put(1, 1.0, held);
    cache.put(1, 2.0, frameAt(2.0));
    cache.put(1 + flowOffset, 1.0, frameAt(1.0));
    cache.put(2, 1.0, frameAt(1.0));
    cache.clearMedia(1);
    VideoFramePtr out;
    // 1.0 and 2.0 both lie 0.5 away from 1.5, so this one look-up proves that both frames of key 1
    // are gone.
    QVERIFY(!cache.get(1, 1.5, 1.0, out));
    QVERIFY(cache.get(1 + flowOffset, 1.0, 0.0, out));
    QVERIFY(cache.get(2, 1.0, 0.0, out));
    QCOMPARE(cache.size(), std::size_t(2));
    QCOMPARE(held.use_count(), 1L); // the cache dropped its reference; the frame lives on here
    cache.put(1, 1.0, held);        // and the key is free again
    QCOMPARE(cache.size(), std::size_t(3));
}

void TestFrameCache::byteLimitBoundsThePictures_data() {
    QTest::addColumn<bool>("shared"); // every frame shows one shared picture, like a still
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("frameBytes");
    QTest::addColumn<int>("expectedSize");
    QTest::addColumn<int>("expectedBytes");

    // Limit 300 bytes throughout; the count capacity (300) never bites.
    QTest::newRow("own pictures: the least recent go") << false << 5 << 100 << 3 << 300;
    // Counted per frame this would be 2500 bytes. Counted once it is 250, so all ten frames stay.
    QTest::newRow("a large still counts once") << true << 10 << 250 << 10 << 250;
    // Each put exceeds the limit by itself, but the newest is kept, which leaves one frame and 500
    // bytes, above the limit.
    QTest::newRow("one picture over the limit is still kept") << false << 3 << 500 << 1 << 500;
}

void TestFrameCache::byteLimitBoundsThePictures() {
    QFETCH(bool, shared);
    QFETCH(int, frames);
    QFETCH(int, frameBytes);
    QFETCH(int, expectedSize);
    QFETCH(int, expectedBytes);

    FrameCache cache(300);
    cache.setByteLimit(300);
    auto still = std::make_shared<const std::vector<std::uint8_t>>(std::size_t(frameBytes));
    for (int i = 0; i < frames; ++i) {
        auto frame = std::make_shared<VideoFrame>();
        frame->pts = i;
        frame->valid = true;
        // A frame holds its picture either as a pointer to a common buffer or as its own pixels,
        // and the byte count has to handle both.
        if (shared)
            frame->sharedPixels = still;
        else
            frame->pixels.resize(std::size_t(frameBytes));
        cache.put(1, i, frame);
    }
    QCOMPARE(int(cache.size()), expectedSize);
    QCOMPARE(int(cache.bytes()), expectedBytes);
    VideoFramePtr out;
    QVERIFY(cache.get(1, frames - 1, 0.0, out)); // the newest always stays
    // Where something was evicted, frame 0 was the oldest and must be among the losses.
    if (expectedSize < frames)
        QVERIFY(!cache.get(1, 0.0, 0.0, out));
    cache.clearMedia(1);
    // The shared buffer is still held by this test, but once no cached frame uses it, it must no
    // longer count.
    QCOMPARE(int(cache.bytes()), 0);
    // 300 bytes hold three pictures of 100.
    QCOMPARE(cache.framesFitting(100), std::size_t(3));
}

QTEST_GUILESS_MAIN(TestFrameCache)
#include "tst_framecache.moc"
