#include "export/RowBandWorkers.h"

#include <QtTest>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

// Bands of rows handed to threads kept for the process: every band runs
// exactly once, on more than one thread when there are helpers, and the call
// returns only when all of them are done.
class TestRowBandWorkers : public QObject {
    Q_OBJECT
private slots:
    void everyBandRunsOnceBeforeTheCallReturns_data();
    void everyBandRunsOnceBeforeTheCallReturns();
};

void TestRowBandWorkers::everyBandRunsOnceBeforeTheCallReturns_data() {
    QTest::addColumn<int>("bandCount");
    QTest::newRow("none") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("many more than threads") << 500;
}

void TestRowBandWorkers::everyBandRunsOnceBeforeTheCallReturns() {
    QFETCH(int, bandCount);
    std::vector<RowBandWorkers::Band> bands;
    for (int i = 0; i < bandCount; ++i)
        bands.push_back({i * 3, i * 3 + 3});
    for (int call = 0; call < 20; ++call) {
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(bandCount));
        std::atomic<int> wrongRows{0};
        std::mutex mutex;
        std::set<std::thread::id> threads;
        RowBandWorkers::run(bands, [&](std::size_t band, int first, int end) {
            if (first != int(band) * 3 || end != first + 3)
                wrongRows.fetch_add(1);
            // Long enough that the helpers take part.
            QThread::usleep(50);
            runs[band].fetch_add(1);
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        });
        QCOMPARE(wrongRows.load(), 0);
        for (int i = 0; i < bandCount; ++i)
            QCOMPARE(runs[std::size_t(i)].load(), 1);
        if (bandCount == 1)
            QCOMPARE(threads, std::set<std::thread::id>{std::this_thread::get_id()});
        if (bandCount == 500 && RowBandWorkers::helperCount() > 0 && call == 19)
            QVERIFY(threads.size() > 1);
    }
}

QTEST_GUILESS_MAIN(TestRowBandWorkers)
#include "tst_rowbandworkers.moc"
