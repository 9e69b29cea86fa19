/*
 * Encodes short synthetic pictures and sound through Encoder and judges the result from outside,
 * by decoding the files with ffprobe and ffmpeg or by walking their MP4 boxes. Most tests follow
 * the same path: init with a file name whose extension selects the streams, feed pictures and
 * sound, call finish, then inspect the file. The others check that bad names, short buffers, full
 * devices and missing folders are reported as failures. The ffprobe and ffmpeg programs must be on
 * the path, and the fallback and log tests rely on libx264.
 */
#include "export/Encoder.h"
#include "support/FFmpegLogCapture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

namespace {

// Both sides are even, which H.264 with 4:2:0 chroma needs, because each chroma sample covers two
// pixels in each direction.
constexpr int W = 64;
constexpr int H = 48;
constexpr int Fps = 10;
// Ten pictures at ten per second last one second, the same length as the 48000 samples of sound
// that go with them.
constexpr int Frames = 10;

// Gives an empty array when the program cannot start, runs longer than 30 seconds or exits with an
// error. Callers need no separate error path: empty JSON parses to no streams, and empty sound has
// zero length.
QByteArray runTool(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

// An empty codec name means that the file has no stream of that kind, which is what the tests
// compare against.
struct Probe {
    QString videoCodec;
    QString audioCodec;
    int width = 0;
    int height = 0;
    int frames = 0;
    int sampleRate = 0;
    double audioSeconds = 0; // by decoding every sample
};

// Reads the stream list as JSON, then decodes the sound separately to measure its length. If a
// file had several streams of one kind, the last would win.
Probe probe(const QString& path) {
    const QByteArray json =
        runTool("ffprobe", {"-v", "error", "-count_frames", "-show_entries",
                            "stream=codec_type,codec_name,width,height,nb_read_frames,sample_rate", "-of",
                            "json", path});
    Probe result;
    const QJsonArray streams = QJsonDocument::fromJson(json).object().value("streams").toArray();
    for (const QJsonValue& value : streams) {
        const QJsonObject s = value.toObject();
        if (s.value("codec_type").toString() == "video") {
            result.videoCodec = s.value("codec_name").toString();
            result.width = s.value("width").toInt();
            result.height = s.value("height").toInt();
            // ffprobe writes this count and the sample rate as JSON strings, unlike width and
            // height. Calling toInt on the value directly would give 0, hence the step through
            // toString.
            result.frames = s.value("nb_read_frames").toString().toInt();
        } else if (s.value("codec_type").toString() == "audio") {
            result.audioCodec = s.value("codec_name").toString();
            result.sampleRate = s.value("sample_rate").toString().toInt();
        }
    }
    if (!result.audioCodec.isEmpty()) {
        const QByteArray pcm = runTool("ffmpeg", {"-v", "error", "-i", path, "-map", "0:a", "-f", "s16le",
                                                  "-ac", "2", "-ar", "48000", "-"});
        // One stereo sample of 16 bits takes 4 bytes, and ffmpeg is told to deliver 48 kHz, so
        // 192000 bytes make 192000 / 4 / 48000 = 1 second.
        result.audioSeconds = pcm.size() / 4 / 48000.0;
    }
    return result;
}

// First decoded picture of a file as RGBA bytes.
QByteArray firstPicture(const QString& path) {
    return runTool("ffmpeg",
                   {"-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
}

// Rows follow each other without padding in RGBA order, so callers pass W * 4 as the stride. Alpha
// is always 255.
std::vector<std::uint8_t> solidPicture(QRgb colour) {
    std::vector<std::uint8_t> pixels(W * H * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = std::uint8_t(qRed(colour));
        pixels[i + 1] = std::uint8_t(qGreen(colour));
        pixels[i + 2] = std::uint8_t(qBlue(colour));
        pixels[i + 3] = 255;
    }
    return pixels;
}

// A 440 Hz tone, one block of the encoder's size starting at sample index first.
std::vector<std::int16_t> toneBlock(int frames, std::int64_t first) {
    std::vector<std::int16_t> block(std::size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        // Time counts from the start of the tone and not of the block, so the wave runs on without
        // a jump from one block to the next.
        const double t = double(first + i) / 48000.0;
        const auto v = std::int16_t(12000 * std::sin(2 * M_PI * 440 * t));
        block[std::size_t(i) * 2] = v;
        // Left and right get the same value, interleaved.
        block[std::size_t(i) * 2 + 1] = v;
    }
    return block;
}

// Feeds one second: Frames pictures (red first) and the matching sound.
bool feedOneSecond(Encoder& encoder) {
    // Streams that the encoder lacks are skipped, so the same call serves files with pictures
    // only, with sound only or with both.
    bool ok = true;
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    for (int i = 0; i < Frames && encoder.hasVideo(); ++i) {
        const auto pixels = solidPicture(colours[i % 3]);
        // The call stands left of the && so that it still runs after an earlier failure; the other
        // way round, the first failure would stop all later frames.
        ok = encoder.encodeVideoFrame(pixels.data(), W * 4, i) && ok;
    }
    const int block = encoder.audioFrameSize();
    // Only whole blocks are sent, so the sound runs slightly over a second: blocks of 1024 need 47
    // rounds and give 48128 samples, blocks of 1152 need 42 and give 48384.
    for (std::int64_t pos = 0; encoder.hasAudio() && pos < 48000; pos += block) {
        const auto samples = toneBlock(block, pos);
        ok = encoder.encodeAudio(reinterpret_cast<const std::uint8_t*>(samples.data()), block * 4, pos) && ok;
    }
    return ok;
}

// Top-level box types of an MP4/MOV file in order.
QStringList topLevelBoxes(const QString& path) {
    QFile file(path);
    QStringList boxes;
    if (!file.open(QIODevice::ReadOnly))
        return boxes;
    while (!file.atEnd()) {
        const qint64 start = file.pos();
        // Sixteen bytes cover both header forms: a 32-bit size and a type, optionally followed by
        // a 64-bit size. A small last box may leave fewer, so eight are enough to go on.
        const QByteArray header = file.read(16);
        if (header.size() < 8)
            break;
        quint64 size = 0;
        for (int i = 0; i < 4; ++i)
            size = (size << 8) | quint8(header[i]);
        // A size of 1 says that the real size stands in the eight bytes after the type, as
        // big-endian like the short form.
        if (size == 1 && header.size() == 16) {
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = (size << 8) | quint8(header[i]);
        }
        boxes << QString::fromLatin1(header.mid(4, 4));
        // The size counts from the start of the box, header included. A size of 0, which means
        // that the box reaches to the end of the file, stops the walk here, after its type has
        // been recorded.
        if (size < 8 || !file.seek(start + qint64(size)))
            break;
    }
    return boxes;
}

} // namespace

class TestEncoder : public QObject {
    Q_OBJECT

private slots:
    void outputsByFileName_data();
    void outputsByFileName();
    void unknownNamesFailBeforeAnyStream_data();
    void unknownNamesFailBeforeAnyStream();
    void faststartForMp4AndMovNames_data();
    void faststartForMp4AndMovNames();
    void videoEncoderFallback();
    void shortAudioBufferIsRefused();
    void failingWriteIsReported_data();
    void failingWriteIsReported();
    void unwritableFolderFailsInit();
    void encoderStatisticsStayOutOfTheLog();

private:
    // All tests share this folder, so each one uses file names of its own. The folder goes away
    // with the test object.
    QTemporaryDir m_dir;
};

// An empty codec name marks a stream that the extension must leave out. The block size is expected
// to be 1024 even for GIF, which has no sound; MP3 uses its own frame length of 1152 samples.
void TestEncoder::outputsByFileName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("videoCodec");
    QTest::addColumn<QString>("audioCodec");
    QTest::addColumn<int>("audioFrameSize");
    QTest::newRow("mp4") << "out.mp4"
                         << "h264"
                         << "aac" << 1024;
    QTest::newRow("mkv upper case") << "out.MKV"
                                    << "h264"
                                    << "aac" << 1024;
    QTest::newRow("avi") << "out.avi"
                         << "h264"
                         << "aac" << 1024;
    QTest::newRow("gif") << "out.gif"
                         << "gif"
                         << "" << 1024;
    QTest::newRow("GIF video only") << "OUT.GIF"
                                    << "gif"
                                    << "" << 1024;
    QTest::newRow("MP3 audio only") << "out.MP3"
                                    << ""
                                    << "mp3" << 1152;
}

void TestEncoder::outputsByFileName() {
    QFETCH(QString, name);
    QFETCH(QString, videoCodec);
    QFETCH(QString, audioCodec);
    QFETCH(int, audioFrameSize);
    const QString path = m_dir.filePath(name);
    {
        // The encoder lives in an inner block, so it is gone before the file is read back.
        Encoder encoder;
        QVERIFY(encoder.init(path, W, H, Fps, 48000, 2000000));
        QCOMPARE(encoder.hasVideo(), !videoCodec.isEmpty());
        QCOMPARE(encoder.hasAudio(), !audioCodec.isEmpty());
        QCOMPARE(encoder.audioFrameSize(), audioFrameSize);
        QVERIFY(feedOneSecond(encoder));
        // The stream the name left out refuses its input.
        const auto pixels = solidPicture(qRgb(0, 0, 0));
        const auto samples = toneBlock(encoder.audioFrameSize(), 0);
        if (videoCodec.isEmpty())
            QVERIFY(!encoder.encodeVideoFrame(pixels.data(), W * 4, Frames));
        if (audioCodec.isEmpty())
            QVERIFY(!encoder.encodeAudio(reinterpret_cast<const std::uint8_t*>(samples.data()),
                                         int(samples.size() * 2), 48000));
        QVERIFY(encoder.finish());
    }

    const Probe p = probe(path);
    QCOMPARE(p.videoCodec, videoCodec);
    QCOMPARE(p.audioCodec, audioCodec);
    if (!videoCodec.isEmpty()) {
        QCOMPARE(p.width, W);
        QCOMPARE(p.height, H);
        QCOMPARE(p.frames, Frames);
        const QByteArray picture = firstPicture(path);
        // The exact size also guards the indexing below, since a failed decode returns an empty
        // array.
        QCOMPARE(picture.size(), W * H * 4);
        // The middle pixel of row 24 and column 32 starts at byte (24 * 64 + 32) * 4 = 6272, well
        // away from the edges.
        const int centre = (H / 2 * W + W / 2) * 4;
        // Colour conversion and lossy coding shift values a little, so pure red only has to come
        // close to 255, 0, 0.
        QVERIFY2(quint8(picture[centre]) > 230 && quint8(picture[centre + 1]) < 25 &&
                     quint8(picture[centre + 2]) < 25,
                 "first picture is not red");
    }
    if (!audioCodec.isEmpty()) {
        QCOMPARE(p.sampleRate, 48000);
        // The tolerance of 0.1 s leaves room for the partly surplus last block and for the padding
        // that audio codecs add.
        QVERIFY2(qAbs(p.audioSeconds - 1.0) < 0.1, qPrintable(QString::number(p.audioSeconds)));
    }
}

void TestEncoder::unknownNamesFailBeforeAnyStream_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("no extension") << "output";
    QTest::newRow("unknown extension") << "output.qqz";
}

// A name that selects no format must fail before anything is created on disk, and finish after
// such an init has to report failure too.
void TestEncoder::unknownNamesFailBeforeAnyStream() {
    QFETCH(QString, name);
    const QString path = m_dir.filePath(name);
    Encoder encoder;
    QVERIFY(!encoder.init(path, W, H, Fps, 48000, 2000000));
    QVERIFY(!encoder.hasVideo());
    QVERIFY(!encoder.hasAudio());
    QVERIFY(!QFile::exists(path));
    QVERIFY(!encoder.finish());
}

void TestEncoder::faststartForMp4AndMovNames_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("mp4") << "fast.mp4";
    QTest::newRow("mov") << "fast.mov";
}

// A player can start before the whole file has arrived only if the index (moov) comes ahead of the
// media data (mdat).
void TestEncoder::faststartForMp4AndMovNames() {
    QFETCH(QString, name);
    const QString path = m_dir.filePath(name);
    {
        Encoder encoder;
        QVERIFY(encoder.init(path, W, H, Fps, 48000, 2000000));
        QVERIFY(feedOneSecond(encoder));
        QVERIFY(encoder.finish());
    }
    const QStringList boxes = topLevelBoxes(path);
    // Presence is checked first because indexOf gives -1 for a missing box, and a missing moov
    // would then pass the order check.
    QVERIFY2(boxes.contains("moov") && boxes.contains("mdat"), qPrintable(boxes.join(',')));
    QVERIFY2(boxes.indexOf("moov") < boxes.indexOf("mdat"), qPrintable(boxes.join(',')));
}

void TestEncoder::videoEncoderFallback() {
    // A missing encoder is skipped, one that cannot open (gif takes no
    // YUV 4:2:0) falls through to the next.
    const QString path = m_dir.filePath("fallback.mkv");
    {
        Encoder encoder;
        encoder.setVideoEncoders({"no-such-encoder", "gif", "libx264"});
        QVERIFY(encoder.init(path, W, H, Fps, 48000, 2000000));
        QVERIFY(feedOneSecond(encoder));
        QVERIFY(encoder.finish());
    }
    QCOMPARE(probe(path).videoCodec, QString("h264"));

    // The same list without its last, working entry: init has to fail once all names are used up,
    // and no video stream may remain.
    Encoder exhausted;
    exhausted.setVideoEncoders({"no-such-encoder", "gif"});
    QVERIFY(!exhausted.init(m_dir.filePath("none.mkv"), W, H, Fps, 48000, 2000000));
    QVERIFY(!exhausted.hasVideo());
}

void TestEncoder::shortAudioBufferIsRefused() {
    Encoder encoder;
    QVERIFY(encoder.init(m_dir.filePath("short.mp3"), W, H, Fps, 48000, 2000000));
    const auto samples = toneBlock(encoder.audioFrameSize(), 0);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
    // A block of 1152 stereo samples takes 4608 bytes, so 4607 is one too few. After this refusal
    // and the one for a null pointer, the complete block at the same position 0 must still be
    // accepted.
    QVERIFY(!encoder.encodeAudio(bytes, encoder.audioFrameSize() * 4 - 1, 0));
    QVERIFY(!encoder.encodeAudio(nullptr, encoder.audioFrameSize() * 4, 0));
    QVERIFY(encoder.encodeAudio(bytes, encoder.audioFrameSize() * 4, 0));
    QVERIFY(encoder.finish());
}

void TestEncoder::failingWriteIsReported_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("headerFits"); // into the write buffer, so the failure shows later
    QTest::newRow("mkv") << "full.mkv" << true;
    QTest::newRow("mp4 flushes its header") << "full.mp4" << false;
    QTest::newRow("mp3") << "full.mp3" << true;
}

void TestEncoder::failingWriteIsReported() {
    // Every write to /dev/full fails with "no space left on device".
    QFETCH(QString, name);
    QFETCH(bool, headerFits);
    const QString path = m_dir.filePath(name);
    // The link gives the device a name with an extension, so the format is chosen as for an
    // ordinary file while the writes go to /dev/full.
    QVERIFY(QFile::link("/dev/full", path));
    Encoder encoder;
    // Larger pictures and a much higher bit rate than elsewhere make the output outgrow the write
    // buffer, so that the device is really written to.
    QCOMPARE(encoder.init(path, 320, 240, 30, 48000, 15000000), headerFits);
    // For mp4 the failure has already shown in init, so there is nothing left to feed.
    if (!headerFits)
        return;
    std::vector<std::uint8_t> noise(320 * 240 * 4);
    // Noise hardly compresses, which keeps the output large. The fixed seed gives the same bytes
    // on every run.
    quint32 seed = 1;
    for (int frame = 0; frame < 30 && encoder.hasVideo(); ++frame) {
        for (auto& byte : noise)
            byte = std::uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
        // Results are ignored here and for the sound below, because the buffer decides which call
        // first meets the error. What counts is that finish reports it.
        encoder.encodeVideoFrame(noise.data(), 320 * 4, frame);
    }
    // Two seconds of sound instead of one, since the mp3 case has no pictures to help fill the
    // buffer.
    for (std::int64_t pos = 0; encoder.hasAudio() && pos < 96000; pos += encoder.audioFrameSize()) {
        const auto samples = toneBlock(encoder.audioFrameSize(), pos);
        encoder.encodeAudio(reinterpret_cast<const std::uint8_t*>(samples.data()),
                            encoder.audioFrameSize() * 4, pos);
    }
    QVERIFY(!encoder.finish());
}

// The parent folder does not exist, and init must fail instead of leaving the error to a later
// call.
void TestEncoder::unwritableFolderFailsInit() {
    Encoder encoder;
    QVERIFY(!encoder.init(m_dir.filePath("missing-folder/out.mp4"), W, H, Fps, 48000, 2000000));
    QVERIFY(!encoder.finish());
}

// libx264's banner and closing statistics are information, logged below
// FFmpeg's default level; they are still there for a more verbose log.
void TestEncoder::encoderStatisticsStayOutOfTheLog() {
    // Capturing starts before the encoder exists and outlasts it, because libx264 logs its banner
    // on opening and its statistics on closing.
    const FFmpegLogCapture log;
    {
        Encoder encoder;
        QVERIFY(encoder.init(m_dir.filePath("quiet.mp4"), W, H, Fps, 48000, 2000000));
        QVERIFY(feedOneSecond(encoder));
        QVERIFY(encoder.finish());
    }
    const QStringList statistics = log.linesWith(QStringLiteral("kb/s"));
    // This shows that the statistics were produced and captured at all; without it, the check for
    // an empty list below could pass on an empty log.
    QVERIFY(!statistics.isEmpty());
    const QStringList shown = log.linesWith(QStringLiteral("[libx264 @"), AV_LOG_INFO);
    QVERIFY2(shown.isEmpty(), qPrintable(shown.join('\n')));
}

// No window system is needed: a QCoreApplication is enough for running the external programs.
QTEST_GUILESS_MAIN(TestEncoder)
#include "tst_encoder.moc"
