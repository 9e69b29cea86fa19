/*
 * Tests the making of proxies, the smaller MJPEG copies of videos, from the size rule and file
 * name filter to the finished file. Many tests call the static generateProxy directly and decode
 * its result with decodeBack, which gives picture times and brightness to compare with the source.
 * Others run a generator object and follow its ready signal, or destroy it in the middle of its
 * work. File names carry the media id, so a test can look for leftovers of its own job in the
 * temporary folder, and tests remove the proxies they make.
 */
#include "analysis/ProxyGenerator.h"
#include "analysis/SignalRecorder.h"
#include "analysis/ThumbnailGenerator.h"
#include "export/RenderPipeline.h"
#include "model/PrivateTempDir.h"
#include "playback/FFmpegHandles.h"
#include "playback/VideoDecoder.h"
#include "support/FFmpegLogCapture.h"
#include "support/TestSupport.h"

#include <QtTest>

using TestSupport::mediaPath;

class TestProxyGenerator : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void damagedPicturesFailOnlyTheirProxy_data();
    void damagedPicturesFailOnlyTheirProxy();
    void proxySize_data();
    void proxySize();
    void acceptsPath_data();
    void acceptsPath();
    void fullHdSourceGivesA720pMjpegProxy();
    void variableRateSourceKeepsItsTimes();
    void picturesKeepTheirLevelsInFullRange();
    void fullRangeProxyConvertsWithoutScalerWarnings();
    void noProxy_data();
    void noProxy();
    void abortDeletesThePartialProxy();
    void aFileAlreadyThereIsNeverTaken();
    void workerReportsReadyProxies();
    void closingDuringAJobDeletesItsFile();
};

namespace {

// What decodeBack learns about a file. times and meanLuma grow together, so the same index means
// the same picture in both; they stay empty if the file cannot be opened or decoded.
struct DecodedStream {
    QString codec;
    int width = 0;
    int height = 0;
    AVRational rate{0, 1};
    std::vector<double> times;
    std::vector<double> meanLuma;
};

// Averages the samples of plane 0, which is the luma in planar YUV, taking one byte per sample.
// Rows are stepped by linesize because it can be larger than the width; the padding is not
// counted.
double meanOfFirstPlane(const AVFrame* frame) {
    double sum = 0;
    for (int y = 0; y < frame->height; ++y)
        for (int x = 0; x < frame->width; ++x)
            sum += frame->data[0][y * frame->linesize[0] + x];
    return sum / (frame->width * frame->height);
}

// Decodes the first video stream back and lists the picture times.
DecodedStream decodeBack(const QString& path) {
    DecodedStream out;
    ff::InputContext input = ff::openInput(path);
    if (!input)
        return out;
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return out;
    AVStream* stream = input->streams[index];
    ff::CodecContext decoder = ff::openDecoder(stream);
    if (!decoder)
        return out;
    out.codec = QString::fromLatin1(avcodec_get_name(stream->codecpar->codec_id));
    out.width = stream->codecpar->width;
    out.height = stream->codecpar->height;
    out.rate = stream->avg_frame_rate;
    ff::Packet packet = ff::makePacket();
    ff::Frame frame = ff::makeFrame();
    // One packet can give no picture, one or several, so this reads until the decoder has nothing
    // more for now. It runs after each accepted packet, which keeps the decoder's output from
    // filling up.
    auto drain = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            // Timestamps count in units of the stream's time base; multiplying turns them into
            // seconds, for example 512 * 1/15360 = 1/30 s.
            out.times.push_back(frame->best_effort_timestamp * av_q2d(stream->time_base));
            out.meanLuma.push_back(meanOfFirstPlane(frame.get()));
        }
    };
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(decoder.get(), packet.get()) >= 0)
            drain();
        // The packet is reused, so its data is released on every pass, including for packets of
        // other streams.
        av_packet_unref(packet.get());
    }
    // An empty packet tells the decoder that the input has ended. It then hands out the pictures
    // it was holding back, without which the picture counts could come out short.
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    return out;
}

QStringList proxiesOf(int mediaId) {
    // The underscore after the number keeps id 1 from also matching the files of id 15.
    return QDir(PrivateTempDir::path())
        .entryList({QStringLiteral("quillet_proxy_%1_*.mov").arg(mediaId)}, QDir::Files);
}

} // namespace

void TestProxyGenerator::proxySize_data() {
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("proxy");
    QTest::newRow("1080p") << QSize(1920, 1080) << QSize(1280, 720);
    QTest::newRow("2160p") << QSize(3840, 2160) << QSize(1280, 720);
    // Bringing the width from 1281 to 1280 scales 721 to about 720.4, and the expected height is
    // 720.
    QTest::newRow("720.5 truncates") << QSize(1281, 721) << QSize(1280, 720);
    // This source is already below 1280x720, but odd sides still go down to the next even number:
    // 1279 to 1278 and 719 to 718.
    QTest::newRow("odd sides lose a pixel") << QSize(1279, 719) << QSize(1278, 718);
    QTest::newRow("small stays") << QSize(320, 240) << QSize(320, 240);
}

void TestProxyGenerator::proxySize() {
    QFETCH(QSize, source);
    QFETCH(QSize, proxy);
    QCOMPARE(ProxyGenerator::proxySize(source.width(), source.height()), proxy);
}

void TestProxyGenerator::acceptsPath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("accepted");
    // The paths need not exist, as the answer follows from the file extension. This row checks
    // that upper case makes no difference.
    QTest::newRow("MP3 in capitals") << "/m/SONG.MP3" << false;
    QTest::newRow("wav") << "/m/a.wav" << false;
    QTest::newRow("m4a") << "/m/a.m4a" << false;
    QTest::newRow("aac") << "/m/a.aac" << false;
    QTest::newRow("png") << "/m/a.png" << false;
    QTest::newRow("jpeg") << "/m/a.jpeg" << false;
    QTest::newRow("gif") << "/m/a.gif" << false;
    QTest::newRow("mov") << "/m/a.mov" << true;
    QTest::newRow("mkv") << "/m/a.mkv" << true;
    QTest::newRow("webm") << "/m/a.webm" << true;
    // An audio extension that is not turned away by name; whether such a file holds video is left
    // to the attempt itself.
    QTest::newRow("flac is tried") << "/m/a.flac" << true;
}

void TestProxyGenerator::acceptsPath() {
    QFETCH(QString, path);
    QFETCH(bool, accepted);
    QCOMPARE(ProxyGenerator::acceptsPath(path), accepted);
}

void TestProxyGenerator::fullHdSourceGivesA720pMjpegProxy() {
    const QString proxy = ProxyGenerator::generateProxy({11, mediaPath("hd.mp4")});
    QVERIFY(!proxy.isEmpty());
    QCOMPARE(QFileInfo(proxy).absolutePath(), PrivateTempDir::path());
    QVERIFY(QFileInfo(proxy).fileName().startsWith(QLatin1String("quillet_proxy_11_")));
    QVERIFY(proxy.endsWith(QLatin1String(".mov")));

    const DecodedStream decoded = decodeBack(proxy);
    QCOMPARE(decoded.codec, QStringLiteral("mjpeg"));
    QCOMPARE(decoded.width, 1280);
    QCOMPARE(decoded.height, 720);
    QCOMPARE(av_q2d(decoded.rate), 30.0);
    // Comparing with the source decoded by the same helper shows that no picture was dropped or
    // added.
    QCOMPARE(decoded.times.size(), decodeBack(mediaPath("hd.mp4")).times.size());

    // The program's own reading of the file agrees.
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                 "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of", "csv=p=0", proxy});
    QVERIFY(probe.waitForFinished(20000));
    QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(),
             QStringLiteral("mjpeg,1280,720,30/1,30"));
    QFile::remove(proxy);
}

void TestProxyGenerator::variableRateSourceKeepsItsTimes() {
    // vfr.mkv: 30 pictures 1/30 s apart, then 15 pictures 1/15 s apart.
    const QString proxy = ProxyGenerator::generateProxy({12, mediaPath("vfr.mkv")});
    QVERIFY(!proxy.isEmpty());
    const DecodedStream source = decodeBack(mediaPath("vfr.mkv"));
    const DecodedStream decoded = decodeBack(proxy);
    // The counts must agree before the loop, which uses one index for both lists.
    QCOMPARE(decoded.times.size(), source.times.size());
    for (size_t i = 0; i < source.times.size(); ++i)
        QVERIFY2(
            std::abs(decoded.times[i] - (source.times[i] - source.times[0])) < 0.034,
            qPrintable(
                QStringLiteral("picture %1: %2 vs %3").arg(i).arg(decoded.times[i]).arg(source.times[i])));
    QFile::remove(proxy);
}

void TestProxyGenerator::picturesKeepTheirLevelsInFullRange() {
    // lumakeys.mp4 is limited-range video with frame N at luma 5N mod 250; the
    // proxy stores full range, so level Y becomes (Y - 16) * 255 / 219.
    const QString proxy = ProxyGenerator::generateProxy({18, mediaPath("lumakeys.mp4")});
    QVERIFY(!proxy.isEmpty());
    const DecodedStream decoded = decodeBack(proxy);
    QCOMPARE(decoded.meanLuma.size(), size_t(120));
    // These frames have luma 50, 150 and 225, inside the limited range of 16 to 235, so nothing is
    // clipped. Frame 10 should become 34 * 255 / 219 = 39.6; left unconverted it would be 50, well
    // outside the tolerance of 3 that allows for JPEG loss.
    for (int n : {10, 30, 45}) {
        const double expected = ((n * 5) % 250 - 16) * 255.0 / 219.0;
        QVERIFY2(
            std::abs(decoded.meanLuma[n] - expected) < 3.0,
            qPrintable(
                QStringLiteral("frame %1: %2, expected %3").arg(n).arg(decoded.meanLuma[n]).arg(expected)));
    }
    QFile::remove(proxy);
}

// The scaling library warns about every full-range (yuvj) format it is
// given; the proxies are made in one, and every picture of them is scaled.
void TestProxyGenerator::fullRangeProxyConvertsWithoutScalerWarnings() {
    // Created first so that the log covers making the proxy as well as the three ways of reading
    // it below: playback, thumbnail and render.
    const FFmpegLogCapture log;
    const QString proxy = ProxyGenerator::generateProxy({19, mediaPath("lumakeys.mp4")});
    QVERIFY(!proxy.isEmpty());

    VideoDecoder decoder;
    QVERIFY(decoder.openFile(mediaPath("lumakeys.mp4").toStdString(), false, false, 0.0, proxy.toStdString()));
    decoder.seek(1.0, true, 1.0);
    decoder.play();
    int frames = 0;
    QVERIFY(TestSupport::waitFor([&] {
        VideoFramePtr frame;
        // Each poll takes all the pictures that are ready, which also makes room for the decoder
        // to go on until 30 have been counted.
        while (decoder.getNextFrame(frame))
            ++frames;
        return frames >= 30;
    }));
    decoder.closeFile();
    QVERIFY(!ThumbnailGenerator::generate(proxy, 2.0).isNull());
    RenderPipeline pipeline;
    QVERIFY(pipeline.open(proxy, false, false, 0.0));
    std::vector<std::uint8_t> picture;
    int stride = 0;
    QVERIFY(pipeline.getFrame(0.5, picture, 320, 240, stride));

    // Checked after all three readers have run, so a warning from any of them shows up here.
    QCOMPARE(log.linesWith(QStringLiteral("swscaler")), QStringList());
    // Read back as full range: frame 15 (luma 75 in limited range) shows the
    // grey the source shows, (75 - 16) * 255 / 219; read as limited range it
    // would come out 7 levels darker.
    const double level = picture[std::size_t(120) * std::size_t(stride) + 160 * 4];
    QVERIFY2(std::abs(level - (75 - 16) * 255.0 / 219.0) < 3.0, qPrintable(QString::number(level)));
    QFile::remove(proxy);
}

void TestProxyGenerator::noProxy_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("random bytes") << mediaPath("random.mp4");
    QTest::newRow("missing") << mediaPath("missing.mov");
    QTest::newRow("audio only") << mediaPath("tone.wav");
    // FFmpeg presents an embedded cover as a video stream, so finding a stream of that type is not
    // enough to make a proxy.
    QTest::newRow("only a cover picture") << mediaPath("cover.mp3");
}

void TestProxyGenerator::noProxy() {
    QFETCH(QString, file);
    QVERIFY(ProxyGenerator::generateProxy({13, file}).isEmpty());
    // A failed attempt must not leave an empty or partial file behind either.
    QVERIFY(proxiesOf(13).isEmpty());
}

void TestProxyGenerator::abortDeletesThePartialProxy() {
    // The flag is set before the call, so the result does not depend on timing. The same source
    // does give a proxy when nothing stops it.
    const std::atomic_bool abort{true};
    QVERIFY(ProxyGenerator::generateProxy({14, mediaPath("hd.mp4")}, &abort).isEmpty());
    QVERIFY(proxiesOf(14).isEmpty());
}

void TestProxyGenerator::aFileAlreadyThereIsNeverTaken() {
    // Occupy every name the next few seconds could give; none may be taken
    // as a finished proxy or written over. Planting takes a while on a busy
    // machine, so it goes on until the names lie well ahead of the clock.
    QStringList planted;
    QDeadlineTimer deadline(60000);
    // The number in a proxy's name is the clock in milliseconds. The clock is read again on every
    // pass, so the loop ends when the planted names reach 3 s beyond the present, not beyond the
    // moment it began.
    for (qint64 ms = QDateTime::currentMSecsSinceEpoch() - 10; ms < QDateTime::currentMSecsSinceEpoch() + 3000;
         ++ms) {
        // If planting a file took a millisecond or more, the names would never get ahead of the
        // clock; this ends the test instead of looping for ever.
        QVERIFY(!deadline.hasExpired());
        const QString path = PrivateTempDir::filePath(QStringLiteral("quillet_proxy_19_%1.mov").arg(ms));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("planted");
        planted << path;
    }
    // With every name it could choose already taken, the generator has to give up and return an
    // empty path. The id must match the one in the planted names.
    QVERIFY(ProxyGenerator::generateProxy({19, mediaPath("code.mp4")}).isEmpty());
    for (const QString& path : planted) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The content shows that the files were neither overwritten nor cut to zero length by the
        // attempt.
        QCOMPARE(file.readAll(), QByteArray("planted"));
        file.close();
        QFile::remove(path);
    }
}

void TestProxyGenerator::workerReportsReadyProxies() {
    ProxyGenerator generator;
    SignalRecorder ready(&generator, &ProxyGenerator::proxyReady);
    generator.requestProxy(15, mediaPath("still.png"));  // never queued
    generator.requestProxy(16, mediaPath("random.mp4")); // fails silently
    generator.requestProxy(17, mediaPath("code.mp4"));
    QVERIFY(ready.waitForCount(1, 20000));
    // One call, carrying id 17, shows that neither of the two earlier requests had reported a
    // proxy by then.
    QCOMPARE(ready.calls.size(), size_t(1));
    QCOMPARE(std::get<0>(ready.calls[0]), 17);
    const QString proxy = std::get<1>(ready.calls[0]);
    // Reading all 120 pictures back shows that the file was complete when the signal arrived.
    QCOMPARE(decodeBack(proxy).times.size(), size_t(120));
    QFile::remove(proxy);
}

// A temporary folder of this program's own, so that other test programs
// running at the same time never see or remove its files.
void TestProxyGenerator::initTestCase() {
    static QTemporaryDir base;
    QVERIFY(base.isValid());
    // Set before any test asks for the private folder; the check below confirms that the folder
    // really lies inside this one.
    qputenv("TMPDIR", QFile::encodeName(base.path()));
    QVERIFY(PrivateTempDir::path().startsWith(base.path()));
}

void TestProxyGenerator::closingDuringAJobDeletesItsFile() {
    auto generator = std::make_unique<ProxyGenerator>();
    SignalRecorder ready(generator.get(), &ProxyGenerator::proxyReady);
    // Three jobs make sure that work is still left when the first file appears, so the generator
    // is destroyed while busy.
    for (int i = 0; i < 3; ++i)
        generator->requestProxy(20, mediaPath("hd.mp4"));
    QVERIFY(TestSupport::waitFor([] { return !proxiesOf(20).isEmpty(); }, 10000));
    generator.reset();
    // Delivers ready signals that are still waiting in the event queue. Otherwise a finished proxy
    // could be on disk and yet be missing from ready.calls.
    QCoreApplication::processEvents();
    // Only proxies that were finished and reported stay; the interrupted one is gone.
    QStringList reported;
    for (const auto& call : ready.calls)
        reported << QFileInfo(std::get<1>(call)).fileName();
    // Fewer than three reports prove that closing cut the work short; with all three finished, the
    // test would show nothing about an interrupted job.
    QVERIFY(ready.calls.size() < 3);
    // The order counts too: the folder is listed by name, and the names differ in their
    // millisecond numbers, so they sort in the order in which they were made.
    QCOMPARE(proxiesOf(20), reported);
    for (const auto& call : ready.calls)
        QFile::remove(std::get<1>(call));
}

void TestProxyGenerator::damagedPicturesFailOnlyTheirProxy_data() {
    QTest::addColumn<QString>("name");
    // States whether a proxy is expected, so a row for a file that must fail can be added without
    // changing the test.
    QTest::addColumn<bool>("made");
    QTest::newRow("size known, picture format unknown") << "corpus/header_only.mp4" << true;
    // The decoded size and format change while the proxy is being written, so the scaling set up
    // for the first picture does not fit the later ones.
    QTest::newRow("picture shrinks and changes format midway") << "corpus/joined_format.ts" << true;
}

void TestProxyGenerator::damagedPicturesFailOnlyTheirProxy() {
    QFETCH(QString, name);
    QFETCH(bool, made);
    const QString proxy = ProxyGenerator::generateProxy({7, mediaPath(name)});
    QCOMPARE(!proxy.isEmpty(), made);
    if (made) {
        // A returned path promises a file with content, not just a reserved name.
        QVERIFY(QFileInfo(proxy).size() > 0);
        QFile::remove(proxy);
    }
}

QTEST_MAIN(TestProxyGenerator)
#include "tst_proxygenerator.moc"
