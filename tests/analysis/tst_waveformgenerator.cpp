/*
 * Checks the envelope that WaveformGenerator::analyze makes of the sound in a media file: one byte
 * per 10 ms window, holding that window's peak on a scale from 0 to 255. The first tests write
 * small WAV files whose bytes can be worked out by hand, later ones read prepared media and allow
 * some tolerance. Where there is nothing to measure the result is an empty vector, and the worker,
 * which answers numbered requests by signal, stays silent.
 */
#include "analysis/SignalRecorder.h"
#include "analysis/TestWav.h"
#include "analysis/WaveformGenerator.h"
#include "playback/FFmpegHandles.h"
#include "support/FFmpegLogCapture.h"
#include "support/TestSupport.h"

#include <QtTest>

using TestSupport::mediaPath;

class TestWaveformGenerator : public QObject {
    Q_OBJECT

private slots:
    void exactBytesFromAWrittenWav();
    void packedStereoTakesThePeakOfBothChannels();
    void gatedToneFollowsTheGate();
    void everySampleFormatIsMeasured_data();
    void everySampleFormatIsMeasured();
    void noEnvelope_data();
    void noEnvelope();
    void abortStopsTheJob();
    void workerEmitsOnlyEnvelopes();
    void openingOneKindOfStreamProbesTheOthersQuietly_data();
    void openingOneKindOfStreamProbesTheOthersQuietly();

private:
    QTemporaryDir m_dir;
};

void TestWaveformGenerator::exactBytesFromAWrittenWav() {
    // 1.005 s at 48 kHz: 100 whole windows, the last 240 frames make no byte.
    std::vector<std::int16_t> samples(48240, 0);
    // Full scale is 32768 and the result is cut, not rounded: 32768 gives 255, 32767 gives 254.99
    // and so 254, 16384 gives 127.5 and so 127. The magnitude of -32768 does not fit into 16
    // signed bits, so this sample also covers the widening.
    samples[10] = -32768;
    samples[480 + 7] = 32767;
    samples[2 * 480 + 1] = 16384;
    samples[48239] = 32767; // in the partial window: ignored
    const QString path = m_dir.filePath("exact.wav");
    QVERIFY(writeTestWav(path, samples));
    const std::vector<std::uint8_t> envelope = WaveformGenerator::analyze(path);
    QCOMPARE(envelope.size(), size_t(100));
    QCOMPARE(int(envelope[0]), 255);
    QCOMPARE(int(envelope[1]), 254);
    QCOMPARE(int(envelope[2]), 127);
    for (size_t k = 3; k < envelope.size(); ++k)
        QCOMPARE(int(envelope[k]), 0);
}

void TestWaveformGenerator::packedStereoTakesThePeakOfBothChannels() {
    std::vector<std::int16_t> samples(2 * 960, 0);
    // Samples are interleaved, so frame f of channel c sits at 2 * f + c, and 960 frames make two
    // windows. Taking the mean of both channels would halve the expected 127 and 63.
    samples[2 * 5 + 1] = -16384; // right channel, window 0
    samples[2 * 500] = 8192;     // left channel, window 1
    const QString path = m_dir.filePath("stereo.wav");
    QVERIFY(writeTestWav(path, samples, 2));
    const std::vector<std::uint8_t> envelope = WaveformGenerator::analyze(path);
    QCOMPARE(envelope, (std::vector<std::uint8_t>{127, 63}));
}

void TestWaveformGenerator::gatedToneFollowsTheGate() {
    // gated.wav: 4 s, a tone of amplitude 1/8 during the first half of every second.
    const std::vector<std::uint8_t> envelope = WaveformGenerator::analyze(mediaPath("gated.wav"));
    QCOMPARE(envelope.size(), size_t(400));
    for (int second = 0; second < 4; ++second) {
        // The amplitude of 1/8 gives 255 / 8 = 31.9, so byte 31. Five windows (50 ms) on each side
        // of a gate edge are left out, since a window there may hold both tone and silence.
        for (int k = 5; k < 45; ++k)
            QVERIFY2(envelope[second * 100 + k] >= 30, qPrintable(QString::number(second * 100 + k)));
        for (int k = 55; k < 95; ++k)
            QCOMPARE(int(envelope[second * 100 + k]), 0);
    }
}

void TestWaveformGenerator::everySampleFormatIsMeasured_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("bytes");
    QTest::newRow("planar float, sound only on the right") << mediaPath("right.m4a") << 100;
    QTest::newRow("24-bit pcm") << mediaPath("s24.wav") << 100;
    QTest::newRow("8-bit pcm") << mediaPath("u8.wav") << 100;
    QTest::newRow("mp3 planar float") << mediaPath("cover.mp3") << 100;
    QTest::newRow("aac in a video file") << mediaPath("av.mp4") << 300;
}

void TestWaveformGenerator::everySampleFormatIsMeasured() {
    QFETCH(QString, file);
    QFETCH(int, bytes);
    const std::vector<std::uint8_t> envelope = WaveformGenerator::analyze(file);
    QVERIFY2(qAbs(int(envelope.size()) - bytes) <= 5, qPrintable(QString::number(envelope.size())));
    // The tones have amplitude 1/8 (byte 31); count the windows in the middle that show them.
    int loud = 0;
    // The test is k + 10 < size() because the size is unsigned: size() - 10 would wrap for an
    // envelope shorter than 10.
    for (size_t k = 10; k + 10 < envelope.size(); ++k)
        loud += envelope[k] >= 25 && envelope[k] <= 40;
    // The loop looks at size - 20 windows, so at most 5 of them may fall outside 25 to 40: with
    // 100 bytes, 75 of 80 must fit.
    QVERIFY2(loud >= int(envelope.size()) - 25, qPrintable(QString::number(loud)));
}

void TestWaveformGenerator::noEnvelope_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("random bytes") << mediaPath("random.mp4");
    QTest::newRow("missing") << mediaPath("missing.wav");
    QTest::newRow("video without audio") << mediaPath("code.mp4");
    QTest::newRow("still image") << mediaPath("still.png");
    QTest::newRow("colour address") << QStringLiteral("quillet://color/#ff00ff00");
}

void TestWaveformGenerator::noEnvelope() {
    QFETCH(QString, file);
    QVERIFY(WaveformGenerator::analyze(file).empty());
}

void TestWaveformGenerator::abortStopsTheJob() {
    // Set before the call, so the outcome does not depend on timing. Without the flag tone.wav
    // gives 200 bytes, as the worker test shows, so an empty result comes from the abort.
    const std::atomic_bool abort{true};
    QVERIFY(WaveformGenerator::analyze(mediaPath("tone.wav"), &abort).empty());
}

void TestWaveformGenerator::workerEmitsOnlyEnvelopes() {
    WaveformGenerator generator;
    SignalRecorder ready(&generator, &WaveformGenerator::waveformReady);
    generator.requestWaveform(1, mediaPath("random.mp4"));
    generator.requestWaveform(2, mediaPath("tone.wav"));
    generator.requestWaveform(3, mediaPath("code.mp4")); // no audio
    generator.requestWaveform(4, mediaPath("gated.wav"));
    // Requests 1 and 3 must give no signal. One for them would come ahead of request 4's and upset
    // the ids checked below.
    QVERIFY(ready.waitForCount(2));
    QCOMPARE(ready.calls.size(), size_t(2));
    QCOMPARE(std::get<0>(ready.calls[0]), 2);
    QCOMPARE(std::get<1>(ready.calls[0]).size(), size_t(200));
    QCOMPARE(std::get<0>(ready.calls[1]), 4);
}

void TestWaveformGenerator::openingOneKindOfStreamProbesTheOthersQuietly_data() {
    QTest::addColumn<QString>("file");
    for (const char* name : {"av.mp4", "code.mp4", "luma.mp4", "vfr.mkv", "code_mpeg4.avi", "cover.mp3"})
        QTest::newRow(name) << TestSupport::mediaPath(QString::fromUtf8(name));
}

// The waveform and the analysis read only the sound of a video, the
// thumbnails only its pictures: the other streams are still probed, so FFmpeg
// finds their parameters and has nothing to warn about.
void TestWaveformGenerator::openingOneKindOfStreamProbesTheOthersQuietly() {
    QFETCH(QString, file);
    const FFmpegLogCapture log;
    for (const AVMediaType type : {AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_VIDEO}) {
        ff::OpenOptions options;
        options.onlyType = type;
        const ff::InputContext input = ff::openInput(file, nullptr, options);
        QVERIFY(input);
        // Both directions are checked: streams of the wanted type stay readable, the others are
        // discarded. In code.mp4, which has no audio, the audio pass discards every stream and the
        // open must still succeed.
        for (unsigned i = 0; i < input->nb_streams; ++i)
            QCOMPARE(input->streams[i]->discard == AVDISCARD_ALL,
                     input->streams[i]->codecpar->codec_type != type);
    }
    WaveformGenerator::analyze(file);
    QVERIFY2(log.linesWith(QStringLiteral("Could not find codec parameters")).isEmpty(),
             qPrintable(log.linesWith(QStringLiteral("Could not find codec parameters")).join('\n')));
}

QTEST_MAIN(TestWaveformGenerator)
#include "tst_waveformgenerator.moc"
