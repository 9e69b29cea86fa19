#include "playback/AudioMixer.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <cmath>
#include <cstring>

using Reads = QList<QPair<qint64, int>>;
Q_DECLARE_METATYPE(Reads)

class TestAudioMixer : public QObject {
    Q_OBJECT

private slots:
    void secondsToSamples_data();
    void secondsToSamples();
    void soundWhoseFormChangesMidFileReadsOn_data();
    void soundWhoseFormChangesMidFileReadsOn();
    void clicksAtExactFrames();
    void clicksWhateverTheOrderOfRequests_data();
    void clicksWhateverTheOrderOfRequests();
    void repositioning_data();
    void repositioning();
    void trimmingKeepsFiveSecondsOrTheRequest();
    void nextSamplesFollowTheWindow();
    void readingPastTheEnd();
    void lastSamplesAreDelivered();
    void seekLeavesNothingFromBefore();
    void resamplesClicksToTheirTime();
    void keepsLeftAndRightApartAtOtherRates();
    void compressedAudioIsTheSameAfterAJump();
    void unreadableFilesGiveSilence_data();
    void unreadableFilesGiveSilence();
    void truncatedFileGivesItsDataThenSilence();
    void reopensAfterCleanup();
};

namespace {

constexpr qint64 kSecond = 48000;

std::string media(const char* name) {
    return TestSupport::mediaPath(QString::fromLatin1(name)).toStdString();
}

// Absolute indices of the frames with a non-zero sample in either channel.
QList<qint64> nonZeroFrames(const std::vector<float>& samples, qint64 position) {
    QList<qint64> found;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        if (samples[i] != 0.0f || samples[i + 1] != 0.0f)
            found.append(position + qint64(i / 2));
    }
    return found;
}

QList<qint64> clicksIn(qint64 position, int count, qint64 fileFrames) {
    QList<qint64> clicks;
    for (qint64 c = 0; c < fileFrames; c += kSecond) {
        if (c >= position && c < position + count)
            clicks.append(c);
    }
    return clicks;
}

bool channelsEqual(const std::vector<float>& samples) {
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        if (samples[i] != samples[i + 1])
            return false;
    }
    return true;
}

// The whole sound of a file as 48 kHz stereo float, decoded by the ffmpeg program.
std::vector<float> decodedByFfmpeg(const QString& path) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-nostdin", "-i", path, "-vn", "-ac", "2", "-ar", "48000", "-f",
                            "f32le", "-"});
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0)
        return {};
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    std::vector<float> samples(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

float largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size())
        return INFINITY;
    float m = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i)
        m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

float peak(const std::vector<float>& samples) {
    float m = 0.0f;
    for (float s : samples)
        m = std::max(m, std::fabs(s));
    return m;
}

} // namespace

void TestAudioMixer::secondsToSamples_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<qint64>("frames");
    QTest::newRow("one second") << 1.0 << qint64(48000);
    QTest::newRow("rounds to nearest") << 0.5 / 48000.0 + 1e-9 << qint64(1);
    QTest::newRow("tiny") << 0.00001 << qint64(0);
    QTest::newRow("tiny negative truncates toward zero") << -0.00002 << qint64(0);
    QTest::newRow("two and a half seconds") << 2.5 << qint64(120000);
    // Far beyond any media: the largest index, never an overflow.
    QTest::newRow("2^49 seconds") << std::ldexp(1.0, 49) << (qint64(1) << 53);
    QTest::newRow("1e308 seconds") << 1e308 << (qint64(1) << 53);
    QTest::newRow("-1e308 seconds") << -1e308 << -(qint64(1) << 53);
}

void TestAudioMixer::secondsToSamples() {
    QFETCH(double, seconds);
    QFETCH(qint64, frames);
    QCOMPARE(AudioMixer::secondsToSamples(seconds), frames);
}

void TestAudioMixer::clicksAtExactFrames() {
    AudioMixer reader;
    QVERIFY(reader.open(media("clicks.wav")));
    QList<qint64> found;
    const int block = 1000; // does not divide 48000 evenly with the packet size
    for (qint64 pos = 0; pos < 5 * kSecond; pos += block) {
        const std::vector<float> samples = reader.getAudioSamples(pos, block);
        QCOMPARE(samples.size(), std::size_t(2 * block));
        QVERIFY(channelsEqual(samples));
        found += nonZeroFrames(samples, pos);
    }
    QCOMPARE(found, (QList<qint64>{0, 48000, 96000, 144000, 192000}));
    // Mono spreads to both sides at -3 dB.
    const std::vector<float> click = reader.getAudioSamples(96000, 1);
    QVERIFY(std::fabs(click[0] - 0.9f * float(M_SQRT1_2)) < 1e-3f);
}

void TestAudioMixer::clicksWhateverTheOrderOfRequests_data() {
    QTest::addColumn<Reads>("reads");
    QTest::newRow("first request inside the first second") << Reads{{47990, 20}, {48010, 100}};
    QTest::newRow("first request later") << Reads{{143995, 10}, {144005, 47995}};
    QTest::newRow("backward jumps") << Reads{{192000, 50}, {95990, 20}, {-10, 20}, {143999, 2}};
    QTest::newRow("far ahead jumps") << Reads{{0, 10}, {143990, 20}, {191999, 3}};
    QTest::newRow("small step back inside the window") << Reads{{96010, 100}, {95999, 5}};
    QTest::newRow("negative position is silence before the file") << Reads{{-100, 101}};
}

void TestAudioMixer::clicksWhateverTheOrderOfRequests() {
    QFETCH(Reads, reads);
    AudioMixer reader;
    QVERIFY(reader.open(media("clicks.wav")));
    for (const auto& [position, count] : reads) {
        const std::vector<float> samples = reader.getAudioSamples(position, count);
        QCOMPARE(samples.size(), std::size_t(2 * count));
        QCOMPARE(nonZeroFrames(samples, position), clicksIn(position, count, 5 * kSecond));
    }
}

// What the reader does with the window for each kind of request. A seek
// re-anchors the window on the first decoded packet, which for PCM is the
// exact seek target.
void TestAudioMixer::repositioning_data() {
    QTest::addColumn<Reads>("warmUp");
    QTest::addColumn<qint64>("position");
    QTest::addColumn<bool>("relativeToWindowEnd");
    QTest::addColumn<int>("count");
    QTest::addColumn<qint64>("expectedStart"); // -2: unchanged, -3: the position

    QTest::newRow("first request in the first second seeks to it")
        << Reads{} << qint64(30000) << false << 1000 << qint64(30000);
    QTest::newRow("first request at one second exactly")
        << Reads{} << qint64(48000) << false << 10 << qint64(48000);
    QTest::newRow("first request later leads in half a second")
        << Reads{} << qint64(100000) << false << 1000 << qint64(76000);
    QTest::newRow("backward jump leads in 2.5 s")
        << Reads{{200000, 1000}} << qint64(150000) << false << 100 << qint64(30000);
    QTest::newRow("backward jump near the start clamps to 0")
        << Reads{{200000, 1000}} << qint64(100000) << false << 100 << qint64(0);
    QTest::newRow("ending 2 s beyond the window decodes on")
        << Reads{{100000, 1000}} << qint64(0) << true << 96000 << qint64(-2);
    QTest::newRow("ending further away seeks to the position")
        << Reads{{100000, 1000}} << qint64(1) << true << 96000 << qint64(-3);
    QTest::newRow("far ahead small request")
        << Reads{{100000, 1000}} << qint64(300000) << false << 10 << qint64(-3);
    QTest::newRow("inside the window") << Reads{{100000, 1000}} << qint64(80000) << false << 10 << qint64(-2);
}

void TestAudioMixer::repositioning() {
    QFETCH(Reads, warmUp);
    QFETCH(qint64, position);
    QFETCH(bool, relativeToWindowEnd);
    QFETCH(int, count);
    QFETCH(qint64, expectedStart);

    AudioMixer reader;
    QVERIFY(reader.open(media("clicks10.wav")));
    QCOMPARE(reader.bufferStartFrame(), qint64(-1));
    for (const auto& [p, c] : warmUp)
        reader.getAudioSamples(p, c);
    const qint64 startBefore = reader.bufferStartFrame();
    if (relativeToWindowEnd)
        position += reader.bufferStartFrame() + reader.bufferedFrames();

    const std::vector<float> samples = reader.getAudioSamples(position, count);
    const qint64 expected = expectedStart == -2   ? startBefore
                            : expectedStart == -3 ? position
                                                  : expectedStart;
    QCOMPARE(reader.bufferStartFrame(), expected);
    QVERIFY(reader.bufferStartFrame() + reader.bufferedFrames() >= position + count);
    QCOMPARE(nonZeroFrames(samples, position), clicksIn(position, count, 10 * kSecond));
}

void TestAudioMixer::trimmingKeepsFiveSecondsOrTheRequest() {
    const qint64 keep = 5 * kSecond;
    {
        AudioMixer reader;
        QVERIFY(reader.open(media("clicks10.wav")));
        reader.getAudioSamples(0, 300000);
        QCOMPARE(reader.bufferStartFrame(), qint64(0)); // nothing before the request to drop
        const qint64 end = reader.bufferStartFrame() + reader.bufferedFrames();
        QVERIFY(reader.bufferedFrames() > keep);
        reader.getAudioSamples(290000, 1000);
        QCOMPARE(reader.bufferedFrames(), keep);
        QCOMPARE(reader.bufferStartFrame(), end - keep);
    }
    {
        AudioMixer reader;
        QVERIFY(reader.open(media("clicks10.wav")));
        reader.getAudioSamples(0, 300000);
        const qint64 frames = reader.bufferedFrames();
        const std::vector<float> samples = reader.getAudioSamples(10000, 40000);
        QCOMPARE(reader.bufferStartFrame(), qint64(10000)); // never past the requested position
        QCOMPARE(reader.bufferedFrames(), frames - 10000);
        QCOMPARE(nonZeroFrames(samples, 10000), QList<qint64>{48000});
    }
}

void TestAudioMixer::nextSamplesFollowTheWindow() {
    AudioMixer reader;
    QVERIFY(reader.open(media("clicks.wav")));
    QCOMPARE(nonZeroFrames(reader.getAudioNextSamples(10), 0),
             QList<qint64>{0}); // nothing buffered: the start
    reader.getAudioSamples(40000, 100);
    const qint64 end = reader.bufferStartFrame() + reader.bufferedFrames();
    QVERIFY(end >= 40100 && end < 48000);
    QCOMPARE(nonZeroFrames(reader.getAudioNextSamples(int(48001 - end)), end), QList<qint64>{48000});
}

void TestAudioMixer::readingPastTheEnd() {
    AudioMixer reader;
    QVERIFY(reader.open(media("tone.wav"))); // 2 s: 96000 frames
    const std::vector<float> straddling = reader.getAudioSamples(95000, 2000);
    QCOMPARE(straddling.size(), std::size_t(4000));
    const QList<qint64> sound = nonZeroFrames(straddling, 95000);
    QVERIFY(sound.size() > 900);
    QVERIFY(sound.last() == 95999);
    const std::vector<float> beyond = reader.getAudioSamples(200000, 1000);
    QCOMPARE(beyond, std::vector<float>(2000, 0.0f));
    QCOMPARE(reader.getAudioSamples(96000, 500), std::vector<float>(1000, 0.0f));
    QCOMPARE(reader.getAudioSamples(1000, 0), std::vector<float>{});
    QCOMPARE(reader.getAudio(1.0, 0.5).size(), std::size_t(48000));
    QCOMPARE(reader.getAudioNextSamples(10).size(), std::size_t(20));
}

// 44.1 kHz, silent for 2 s, then 0.5 to the very end (exactly 3 s).
void TestAudioMixer::lastSamplesAreDelivered() {
    AudioMixer reader;
    QVERIFY(reader.open(media("late44.wav")));
    const std::vector<float> tail = reader.getAudioSamples(143900, 200);
    const QList<qint64> sound = nonZeroFrames(tail, 143900);
    QCOMPARE(sound.first(), qint64(143900));
    QCOMPARE(sound.last(), qint64(143999));
    QCOMPARE(sound.size(), 100);
    QVERIFY(std::fabs(tail[2 * 95] - 0.5f * float(M_SQRT1_2)) < 0.02f);
}

void TestAudioMixer::seekLeavesNothingFromBefore() {
    AudioMixer reader;
    QVERIFY(reader.open(media("late44.wav")));
    QVERIFY(peak(reader.getAudioSamples(120000, 1000)) > 0.3f);
    // Backward: seeks to the start, where the file is silent.
    QCOMPARE(peak(reader.getAudioSamples(0, 2000)), 0.0f);
    QVERIFY(peak(reader.getAudioSamples(130000, 1000)) > 0.3f);
    // A smaller backward jump still seeks, again into silence.
    QCOMPARE(peak(reader.getAudioSamples(40000, 1000)), 0.0f);
}

void TestAudioMixer::resamplesClicksToTheirTime() {
    AudioMixer reader;
    QVERIFY(reader.open(media("clicks44.wav"))); // clicks every 44100 frames
    for (qint64 k = 4; k >= 0; --k) {
        const qint64 from = std::max<qint64>(k * kSecond - 50, 0);
        const std::vector<float> samples = reader.getAudioSamples(from, 100);
        QVERIFY(channelsEqual(samples));
        std::size_t best = 0;
        for (std::size_t i = 0; i < samples.size(); i += 2) {
            if (std::fabs(samples[i]) > std::fabs(samples[best]))
                best = i;
        }
        // The resampler starts on the input grid; the window's anchor is
        // truncated to the output grid, so a click may land one frame early.
        QVERIFY2(std::llabs(from + qint64(best / 2) - k * kSecond) <= 1, qPrintable(QString::number(k)));
        QVERIFY(samples[best] > 0.5f);
    }
    QCOMPARE(peak(reader.getAudioSamples(24000, 1000)), 0.0f);
}

void TestAudioMixer::keepsLeftAndRightApartAtOtherRates() {
    AudioMixer reader;
    QVERIFY(reader.open(media("lr32.wav"))); // 32 kHz, left 0.25, right -0.5, 1 s
    const std::vector<float> samples = reader.getAudioSamples(0, 48100);
    for (qint64 frame : {qint64(100), qint64(24000), qint64(47900)}) {
        QVERIFY(std::fabs(samples[2 * frame] - 0.25f) < 1e-3f);
        QVERIFY(std::fabs(samples[2 * frame + 1] + 0.5f) < 1e-3f);
    }
    QCOMPARE(nonZeroFrames(samples, 0).last(), qint64(47999));
}

// The same frames whether read from the start, reached by a first request,
// or by jumps backward and forward.
void TestAudioMixer::compressedAudioIsTheSameAfterAJump() {
    AudioMixer sequential;
    QVERIFY(sequential.open(media("av.mp4")));
    const std::vector<float> all = sequential.getAudioSamples(0, 3 * int(kSecond));
    // From the first frame on, what the ffmpeg program decodes.
    const std::vector<float> reference = decodedByFfmpeg(TestSupport::mediaPath("av.mp4"));
    QVERIFY(reference.size() >= all.size());
    QCOMPARE(all, std::vector<float>(reference.begin(), reference.begin() + std::ptrdiff_t(all.size())));

    auto slice = [&](qint64 from, int count) {
        return std::vector<float>(all.begin() + 2 * from, all.begin() + 2 * (from + count));
    };
    for (const Reads& reads : {Reads{{30000, 2000}}, Reads{{100000, 2000}}, Reads{{130000, 10}, {1000, 2000}},
                               Reads{{0, 10}, {120000, 2000}}}) {
        AudioMixer jumping;
        QVERIFY(jumping.open(media("av.mp4")));
        for (const auto& [position, count] : reads) {
            const float difference =
                largestDifference(jumping.getAudioSamples(position, count), slice(position, count));
            QVERIFY2(difference < 1e-4f,
                     qPrintable(QStringLiteral("at %1: %2").arg(position).arg(difference)));
        }
    }
}

void TestAudioMixer::unreadableFilesGiveSilence_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("missing") << QStringLiteral("/nonexistent/none.wav");
    QTest::newRow("empty path") << QString();
    QTest::newRow("random bytes") << TestSupport::mediaPath("random.mp4");
    QTest::newRow("no audio stream") << TestSupport::mediaPath("code.mp4");
    QTest::newRow("a picture") << TestSupport::mediaPath("still.png");
    QTest::newRow("a network address") << QStringLiteral("http://127.0.0.1:9/clicks.wav");
}

void TestAudioMixer::unreadableFilesGiveSilence() {
    QFETCH(QString, path);
    AudioMixer reader;
    QVERIFY(!reader.open(path.toStdString()));
    QCOMPARE(reader.getAudioSamples(0, 100), std::vector<float>(200, 0.0f));
    QCOMPARE(reader.getAudioSamples(100000, 3), std::vector<float>(6, 0.0f));
    QCOMPARE(reader.getAudio(0.5, 0.01), std::vector<float>(960, 0.0f));
    QCOMPARE(reader.getAudioNextSamples(4), std::vector<float>(8, 0.0f));
    QCOMPARE(reader.bufferStartFrame(), qint64(-1));

    AudioMixer closed; // never opened
    QCOMPARE(closed.getAudioSamples(5, 7), std::vector<float>(14, 0.0f));
}

void TestAudioMixer::truncatedFileGivesItsDataThenSilence() {
    QFile source(TestSupport::mediaPath("tone.wav"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QTemporaryDir dir;
    const QString cut = dir.filePath("cut.wav");
    QFile out(cut);
    QVERIFY(out.open(QIODevice::WriteOnly));
    const QByteArray whole = source.readAll();
    const qsizetype data = whole.indexOf("data") + 8;
    QVERIFY(data > 8);
    out.write(whole.left(data + 4 * 5000)); // the header and 5000 stereo frames
    out.close();

    AudioMixer reader;
    QVERIFY(reader.open(cut.toStdString()));
    const std::vector<float> samples = reader.getAudioSamples(0, 10000);
    const QList<qint64> sound = nonZeroFrames(samples, 0);
    QVERIFY(sound.size() > 4900);
    QCOMPARE(sound.last(), qint64(4999));
}

void TestAudioMixer::reopensAfterCleanup() {
    AudioMixer reader;
    QVERIFY(reader.open(media("clicks.wav")));
    QCOMPARE(nonZeroFrames(reader.getAudioSamples(47999, 2), 47999), QList<qint64>{48000});
    reader.cleanup();
    QCOMPARE(reader.bufferStartFrame(), qint64(-1));
    QCOMPARE(reader.getAudioSamples(47999, 2), std::vector<float>(4, 0.0f));
    QVERIFY(reader.open(media("clicks10.wav")));
    QCOMPARE(nonZeroFrames(reader.getAudioSamples(431999, 2), 431999), QList<qint64>{432000});
    QVERIFY(!reader.open("/nonexistent.wav")); // a failed open leaves the reader closed
    QCOMPARE(reader.getAudioSamples(431999, 2), std::vector<float>(4, 0.0f));
}

// Two files joined: stereo at 48 kHz, then mono at 22.05 kHz. A resampler
// kept from the first part reads the second's missing planes.
void TestAudioMixer::soundWhoseFormChangesMidFileReadsOn_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("transport stream") << "corpus/joined_format.ts";
    QTest::newRow("MP3") << "corpus/joined_layout.mp3";
}

void TestAudioMixer::soundWhoseFormChangesMidFileReadsOn() {
    QFETCH(QString, name);
    AudioMixer mixer;
    QVERIFY(mixer.open(TestSupport::mediaPath(name).toStdString()));
    // Read on like playback in tenths of a second; tones at 1/8 of full scale.
    int loudTenths = 0;
    for (std::int64_t at = 0; at < 4 * 48000; at += 4800) {
        float peak = 0.0f;
        for (float x : mixer.getAudioSamples(at, 4800))
            peak = std::max(peak, std::abs(x));
        loudTenths += peak > 0.05f ? 1 : 0;
    }
    QVERIFY2(loudTenths >= 18, qPrintable(QString::number(loudTenths))); // both seconds
}

QTEST_GUILESS_MAIN(TestAudioMixer)
#include "tst_audiomixer.moc"
