/*
 * Checks the beat and spectrum analysis at three levels: single steps on made-up data, whole files
 * through analyzeBeats, and the worker through its queued signal. Input comes from the shared
 * media folder or is written by writeTestWav into a temporary folder. The expected counts rest on
 * windows of 2048 samples that advance by 800 at 48 kHz, which makes 60 entries per second.
 * Post-processing scales the curves to a peak of 1 and sets beats 0.0833 s earlier, so many
 * expected numbers carry these effects.
 */
#include "analysis/AudioAnalyzer.h"
#include "analysis/AudioFrameAnalyzer.h"
#include "analysis/SignalRecorder.h"
#include "analysis/TestWav.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <numbers>

using TestSupport::mediaPath;

class TestAudioAnalyzer : public QObject {
    Q_OBJECT

private slots:
    void clickTrackBeatsAndShapes();
    void toneLandsInItsBands();
    void shortAndBrokenFilesGiveEmptyResults_data();
    void shortAndBrokenFilesGiveEmptyResults();
    void beatPicking_data();
    void beatPicking();
    void silenceStaysZero();
    void advanceRepeatsTheLastEntry();
    void emptyBandsAreInterpolated();
    void workerEmitsAlsoEmptyResults();

private:
    // Holds the two WAV files the tests write and is removed together with the test object.
    QTemporaryDir m_dir;
};

// The vector must not be empty, since max_element would then return end(). The callers compare the
// size first.
static float maxOf(const std::vector<float>& v) {
    return *std::max_element(v.begin(), v.end());
}

void TestAudioAnalyzer::clickTrackBeatsAndShapes() {
    // clicks.wav: 5 s, one-sample clicks at 0, 1, 2, 3 and 4 s. The click at 0
    // falls on the zero of the window and is not heard.
    const AudioAnalyzer::AnalysisResult r = AudioAnalyzer::analyzeBeats(mediaPath("clicks.wav"));
    // 5 s at 48 kHz are 240000 samples. (240000 - 2048) / 800 gives 297 whole steps, and the first
    // window makes it 298.
    const size_t n = (240000 - 2048) / 800 + 1;
    QCOMPARE(r.eLow.size(), n);
    QCOMPARE(r.eMid.size(), n);
    QCOMPARE(r.eHigh.size(), n);
    QCOMPARE(r.spectrum.size(), n);
    for (const auto& entry : r.spectrum) {
        QCOMPARE(entry.size(), size_t(64));
        // Band 0 is filled from band 1, and the later steps have to treat both alike to keep them
        // equal.
        QCOMPARE(entry[0], entry[1]);
    }
    QCOMPARE(maxOf(r.eLow), 1.0f);
    QCOMPARE(maxOf(r.eMid), 1.0f);
    QCOMPARE(maxOf(r.eHigh), 1.0f);
    // The peak of 1 is expected over the whole spectrum; a single entry may stay below it.
    float spectrumPeak = 0;
    for (const auto& entry : r.spectrum)
        spectrumPeak = std::max(spectrumPeak, *std::max_element(entry.begin(), entry.end()));
    QCOMPARE(spectrumPeak, 1.0f);

    QCOMPARE(r.beatMarkers.size(), size_t(4));
    for (int i = 0; i < 4; ++i) {
        // A window hears a click before its own start time reaches it: entry 58, at 0.967 s,
        // covers samples 46400 to 48447 and so holds the click at 48000. The tolerance of 0.04 s,
        // or 2.4 entries, leaves room for this.
        const double expected = (i + 1) - 0.0833;
        QVERIFY2(std::abs(r.beatMarkers[i] - expected) < 0.04, qPrintable(QString::number(r.beatMarkers[i])));
    }
}

void TestAudioAnalyzer::toneLandsInItsBands() {
    // A 440 Hz tone is mid band; its spectrum peak is in band int(ln(440/20)/ln(1000)*64) = 28.
    const AudioAnalyzer::AnalysisResult r = AudioAnalyzer::analyzeBeats(mediaPath("tone.wav"));
    QVERIFY(!r.eMid.empty());
    // The middle of the clip is far from the onset and from the repeated entries at the end.
    const size_t k = r.eMid.size() / 2;
    QVERIFY(r.eMid[k] > 0.9f);
    const auto& entry = r.spectrum[k];
    QCOMPARE(int(std::max_element(entry.begin(), entry.end()) - entry.begin()), 28);
    QVERIFY(r.beatMarkers.size() <= 1); // only the onset can count
}

void TestAudioAnalyzer::shortAndBrokenFilesGiveEmptyResults_data() {
    QTest::addColumn<QString>("file");
    const QString shortWav = m_dir.filePath("short.wav");
    // One sample less than a single window needs.
    writeTestWav(shortWav, std::vector<std::int16_t>(2047, 1000));
    QTest::newRow("2047 samples") << shortWav;
    QTest::newRow("random bytes") << mediaPath("random.mp4");
    QTest::newRow("missing") << mediaPath("missing.wav");
    QTest::newRow("no audio") << mediaPath("code.mp4");
}

void TestAudioAnalyzer::shortAndBrokenFilesGiveEmptyResults() {
    QFETCH(QString, file);
    const AudioAnalyzer::AnalysisResult r = AudioAnalyzer::analyzeBeats(file);
    // A failure shows as five empty vectors together, so none may be left half filled.
    QVERIFY(r.beatMarkers.empty() && r.eLow.empty() && r.eMid.empty() && r.eHigh.empty() &&
            r.spectrum.empty());
}

void TestAudioAnalyzer::beatPicking_data() {
    QTest::addColumn<std::vector<float>>("low");
    QTest::addColumn<std::vector<double>>("beats");
    std::vector<float> pair(300, 0.0f);
    // The second 1 is no further rise and follows too closely, so it adds no beat.
    pair[100] = pair[101] = 1.0f;
    QTest::newRow("a rise held for two frames") << pair << std::vector<double>{100 / 60.0};
    // This row and the next enclose the smallest gap between beats: a second peak after 4 entries
    // (0.067 s) is dropped, one after 5 (0.083 s) is kept.
    std::vector<float> close(300, 0.0f);
    close[100] = close[104] = 1.0f;
    QTest::newRow("4 frames apart") << close << std::vector<double>{100 / 60.0};
    std::vector<float> apart(300, 0.0f);
    apart[100] = apart[105] = 1.0f;
    QTest::newRow("5 frames apart") << apart << std::vector<double>{100 / 60.0, 105 / 60.0};
    QTest::newRow("silence") << std::vector<float>(300, 0.0f) << std::vector<double>{};
}

void TestAudioAnalyzer::beatPicking() {
    QFETCH(std::vector<float>, low);
    QFETCH(std::vector<double>, beats);
    const std::vector<double> picked = AudioAnalyzer::pickBeats(low);
    QCOMPARE(picked.size(), beats.size());
    for (size_t i = 0; i < beats.size(); ++i)
        QVERIFY(std::abs(picked[i] - beats[i]) < 1e-9);

    // The same curve goes through postProcess, which must find the same beats and then shift them:
    // 100 / 60 = 1.6667 becomes 1.5834.
    AudioAnalyzer::AnalysisResult r;
    r.eLow = low;
    r.eMid = r.eHigh = std::vector<float>(low.size(), 0.0f);
    r.spectrum.assign(low.size(), std::vector<float>(64, 0.0f));
    AudioAnalyzer::postProcess(r);
    QCOMPARE(r.beatMarkers.size(), beats.size());
    for (size_t i = 0; i < beats.size(); ++i)
        QVERIFY(std::abs(r.beatMarkers[i] - (beats[i] - 0.0833)) < 1e-9);
}

void TestAudioAnalyzer::silenceStaysZero() {
    const QString path = m_dir.filePath("silence.wav");
    QVERIFY(writeTestWav(path, std::vector<std::int16_t>(48000, 0)));
    const AudioAnalyzer::AnalysisResult r = AudioAnalyzer::analyzeBeats(path);
    // 58 entries: silence gives curves of full length, unlike a file too short for a window.
    QCOMPARE(r.eLow.size(), size_t((48000 - 2048) / 800 + 1));
    QVERIFY(r.beatMarkers.empty());
    // Scaling has to leave a peak of 0 alone; dividing by it would turn the values into NaN.
    QCOMPARE(maxOf(r.eLow), 0.0f);
    for (const auto& entry : r.spectrum)
        QCOMPARE(*std::max_element(entry.begin(), entry.end()), 0.0f);
}

void TestAudioAnalyzer::advanceRepeatsTheLastEntry() {
    AudioAnalyzer::AnalysisResult r;
    // Six entries are the fewest that get moved. The last smoothed value is 0.7 * 1 + 0.3 * 2 =
    // 1.3.
    r.eLow = {1, 1, 1, 1, 1, 2};
    r.eMid = {0, 0, 0, 0, 0}; // five or fewer: unchanged
    r.eHigh = {4, 4, 4, 4, 4, 4};
    r.spectrum.assign(6, std::vector<float>(64, 0.5f));
    AudioAnalyzer::postProcess(r);
    QCOMPARE(r.eLow.size(), size_t(6));
    QCOMPARE(r.eMid.size(), size_t(5));
    // Smoothed 1,1,1,1,1,1.3; the sixth moves first and repeats, normalised to 1.
    for (float x : r.eLow)
        QCOMPARE(x, 1.0f);
    for (float x : r.eHigh)
        QCOMPARE(x, 1.0f);
    QCOMPARE(r.spectrum.size(), size_t(6));
    // 0.5 is the peak of this spectrum and therefore becomes 1.
    QCOMPARE(r.spectrum[5][10], 1.0f);
}

void TestAudioAnalyzer::emptyBandsAreInterpolated() {
    std::array<float, 64> values{};
    std::array<int, 64> counts{};
    values[1] = 2.0f;
    counts[1] = 1;
    values[5] = 6.0f;
    counts[5] = 1;
    AudioFrameAnalyzer::fillEmptyBands(values, counts);
    QCOMPARE(values[0], 2.0f);  // only a higher neighbour
    QCOMPARE(values[3], 4.0f);  // halfway between 2 and 6
    QCOMPARE(values[63], 6.0f); // only a lower neighbour

    std::array<float, 64> none{};
    // With no filled band there is no neighbour to copy, and the zeros stay.
    AudioFrameAnalyzer::fillEmptyBands(none, std::array<int, 64>{});
    QCOMPARE(none[30], 0.0f);

    // A real frame: band 0 has no bin at 23.4 Hz per bin and copies band 1.
    AudioFrameAnalyzer frames;
    QVERIFY(frames.isValid());
    std::vector<float> samples(2048);
    // 1000 Hz falls near bin 1000 / 23.4 = 42.7, within the mid band.
    for (int k = 0; k < 2048; ++k)
        samples[k] = float(std::sin(2 * std::numbers::pi * 1000.0 * k / 48000.0));
    const AudioFrameBands bands = frames.analyze(samples.data());
    QCOMPARE(bands.spectrum[0], bands.spectrum[1]);
    QVERIFY(bands.mid > bands.low && bands.mid > bands.high);
}

void TestAudioAnalyzer::workerEmitsAlsoEmptyResults() {
    AudioAnalyzer analyzer;
    // Connected before the first request so that no result is missed, and declared after the
    // analyzer so that the recorder goes first.
    SignalRecorder ready(&analyzer, &AudioAnalyzer::analysisReady);
    analyzer.requestAnalysis(4, mediaPath("random.mp4"));
    analyzer.requestAnalysis(5, mediaPath("clicks.wav"));
    QVERIFY(ready.waitForCount(2, 20000));
    QCOMPARE(std::get<0>(ready.calls[0]), 4);
    // The unreadable file must be answered too, and in its turn; a caller waiting for id 4 would
    // otherwise wait forever.
    QVERIFY(std::get<1>(ready.calls[0]).empty());
    QVERIFY(std::get<5>(ready.calls[0]).empty());
    QCOMPARE(std::get<0>(ready.calls[1]), 5);
    QCOMPARE(std::get<1>(ready.calls[1]).size(), size_t(4));
    // Argument 1 holds the beats and argument 5 the spectrum; the curve in argument 2 has one
    // value per spectrum entry.
    QCOMPARE(std::get<2>(ready.calls[1]).size(), std::get<5>(ready.calls[1]).size());
    QCOMPARE(std::get<5>(ready.calls[1]).front().size(), size_t(64));
}

QTEST_MAIN(TestAudioAnalyzer)
#include "tst_audioanalyzer.moc"
