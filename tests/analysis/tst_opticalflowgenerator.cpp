/*
 * Tests the optical flow renderer through the command line it builds, the signals it sends and the
 * files it leaves. The renderer finds ffmpeg through PATH, so most tests put a small script of
 * that name in front, or hide the program altogether, and then wait on SignalRecorder objects for
 * the ready or failed signal. One test renders with the real program and checks the result with
 * ffprobe. The scripts leave files in a shared folder (arguments, a marker, a process number),
 * which the tests read to learn what was run.
 */
#include "analysis/OpticalFlowGenerator.h"
#include "analysis/SignalRecorder.h"
#include "model/PrivateTempDir.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <csignal>

using TestSupport::mediaPath;

// Qt Test runs initTestCase once before the tests, although it is defined last, and wraps init and
// cleanup around every test and every data row. A change of PATH therefore lasts for one row at
// most.
class TestOpticalFlowGenerator : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void numbersAreClampedAndFixed_data();
    void numbersAreClampedAndFixed();
    void programReceivesExactlyTheArguments();
    void refusedPathsNeverReachTheProgram_data();
    void refusedPathsNeverReachTheProgram();
    void failingProgramGivesOneFailure();
    void missingProgramGivesOneFailure();
    void realRenderCoversTheWholeSpan();
    void destructionStopsARunningRender();

private:
    // Puts a script named ffmpeg first on the search path.
    void installFakeProgram(const QByteArray& body);

    // Shared by all tests until the object goes, so a file written by one test or row is still
    // there for the next. Tests that rely on a file being absent remove it first.
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};

void TestOpticalFlowGenerator::init() {
    m_oldPath = qgetenv("PATH");
}

void TestOpticalFlowGenerator::cleanup() {
    qputenv("PATH", m_oldPath);
    // Without this, the script of one test would stay on disk for the next one that puts the bin
    // folder on the path.
    QFile::remove(m_dir.filePath("bin/ffmpeg"));
}

void TestOpticalFlowGenerator::installFakeProgram(const QByteArray& body) {
    QDir().mkpath(m_dir.filePath("bin"));
    QFile script(m_dir.filePath("bin/ffmpeg"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/bash\n" + body);
    script.close();
    // The file is closed before it is run, because the text must be written out and Linux refuses
    // to execute a file that is open for writing. The execute permission is what lets the path
    // search pick it.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The folder goes in front of the old path instead of replacing it, so the script wins over an
    // installed ffmpeg while bash, touch and sleep can still be found.
    qputenv("PATH", QFile::encodeName(m_dir.filePath("bin")) + ":" + m_oldPath);
}

void TestOpticalFlowGenerator::numbersAreClampedAndFixed_data() {
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("fps");
    QTest::addColumn<QString>("ss");
    QTest::addColumn<QString>("t");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("frames");
    QTest::newRow("half speed") << 10.0 << 2.0 << 60.0 << "10.000"
                                << "2.000"
                                << "60.000"
                                << "120";
    QTest::newRow("reversed half speed") << 8.0 << 2.0 << 60.0 << "8.000"
                                         << "2.000"
                                         << "60.000"
                                         << "120";
    // The rate is held to 120, and the picture count has to follow the held rate: 0.8 s * 120 =
    // 96, where the requested 150 would give 120.
    QTest::newRow("too fast a rate") << 0.0 << 0.8 << 150.0 << "0.000"
                                     << "0.800"
                                     << "120.000"
                                     << "96";
    // The rate is raised to 1, so 400 s give 400 pictures. The start shows rounding to three
    // decimals instead of cutting: 1.23456 becomes 1.235.
    QTest::newRow("too slow a rate") << 1.23456 << 400.0 << 0.3 << "1.235"
                                     << "400.000"
                                     << "1.000"
                                     << "400";
    // 0.00001 s * 30 is far below one picture, but the count must not fall to 0, so 1 is expected
    // even though the duration prints as 0.000.
    QTest::newRow("almost no span") << 3.0 << 0.00001 << 30.0 << "3.000"
                                    << "0.000"
                                    << "30.000"
                                    << "1";
}

void TestOpticalFlowGenerator::numbersAreClampedAndFixed() {
    QFETCH(double, start);
    QFETCH(double, duration);
    QFETCH(double, fps);
    QFETCH(QString, ss);
    QFETCH(QString, t);
    QFETCH(QString, rate);
    QFETCH(QString, frames);
    const QStringList args = OpticalFlowGenerator::arguments({1, "/m/a.mp4", start, duration, fps}, "/o.mp4");
    // If an option were missing, indexOf would give -1 and the lookup would land on the first
    // argument, which does not match, so the comparison fails without reading out of range.
    QCOMPARE(args.at(args.indexOf("-ss") + 1), ss);
    QCOMPARE(args.at(args.indexOf("-t") + 1), t);
    QCOMPARE(args.at(args.indexOf("-frames:v") + 1), frames);
    // The text on both sides pins the whole number, so a value with extra digits before or after
    // it does not match.
    QVERIFY(args.at(args.indexOf("-filter:v") + 1).contains(":fps=" + rate + ","));
}

void TestOpticalFlowGenerator::programReceivesExactlyTheArguments() {
    const QString argsFile = m_dir.filePath("args");
    // The script writes its arguments with a zero byte after each, the one byte an argument cannot
    // contain. The empty loop leaves the last argument in $out, and the script writes some text
    // there so that the output file is not empty.
    installFakeProgram("printf '%s\\0' \"$@\" > '" + QFile::encodeName(argsFile) +
                       "'\nfor out; do :; done\necho render > \"$out\"\n");
    // Spaces, quotes, a semicolon and $(x) would be split or expanded if the command went through
    // a shell; the name must arrive unchanged.
    const QString media = m_dir.filePath("a clip with 'single' and \"double\" quotes; $(x).mp4");
    // QFile::copy does not overwrite, so a leftover copy would make the next step fail.
    QFile::remove(media);
    QVERIFY(QFile::copy(mediaPath("av.mp4"), media)); // only real media reach the program
    OpticalFlowGenerator generator;
    SignalRecorder ready(&generator, &OpticalFlowGenerator::opticalFlowReady);
    SignalRecorder failed(&generator, &OpticalFlowGenerator::opticalFlowFailed);
    generator.requestOpticalFlow(21, media, 10.0, 2.0, 60.0);
    QVERIFY(ready.waitForCount(1));
    QVERIFY(failed.calls.empty());
    QCOMPARE(std::get<0>(ready.calls[0]), 21);
    const QString out = std::get<1>(ready.calls[0]);
    QCOMPARE(QFileInfo(out).absolutePath(), PrivateTempDir::path());
    QVERIFY(QFileInfo(out).fileName().startsWith(QLatin1String("oflow_21_")));

    QFile file(argsFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QList<QByteArray> received = file.readAll().split('\0');
    // The zero byte after the last argument makes split return one empty piece too many.
    received.removeLast();
    QStringList args;
    for (const QByteArray& a : received)
        args << QString::fromUtf8(a);
    // Order matters to ffmpeg: -ss and -t stand before -i and so apply to the input. The tpad
    // filter repeats the last picture for up to a second, and -frames:v then cuts the stream at 2
    // s * 60 = 120 pictures, so a shortfall at the end of the interpolation is filled.
    const QStringList expected = {
        "-y",
        "-ss",
        "10.000",
        "-t",
        "2.000",
        "-protocol_whitelist",
        "file",
        "-i",
        media,
        "-filter:v",
        "setpts=PTS-STARTPTS,minterpolate=mi_mode=mci:mc_mode=obmc:me_mode=bidir:vsbmc=1:fps=60.000,"
        "tpad=stop_mode=clone:stop_duration=1,format=yuv420p",
        "-frames:v",
        "120",
        "-c:v",
        "libx264",
        "-preset",
        "fast",
        "-crf",
        "18",
        "-an",
        out};
    QCOMPARE(args, expected);
    QFile::remove(out);
}

void TestOpticalFlowGenerator::failingProgramGivesOneFailure() {
    installFakeProgram("echo 'no such filter' >&2\nexit 1\n");
    OpticalFlowGenerator generator;
    SignalRecorder ready(&generator, &OpticalFlowGenerator::opticalFlowReady);
    SignalRecorder failed(&generator, &OpticalFlowGenerator::opticalFlowFailed);
    // Expected messages must be announced before the request that causes them; Qt Test fails the
    // test if one of them never comes.
    QTest::ignoreMessage(QtDebugMsg, "[OpticalFlow] QProcess Failed!");
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^\\[OpticalFlow\\] Error:"));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^\\[OpticalFlow\\] FFmpeg STDERR: no such filter"));
    generator.requestOpticalFlow(22, mediaPath("code.mp4"), 0, 1, 30);
    QVERIFY(failed.waitForCount(1));
    QCOMPARE(std::get<0>(failed.calls[0]), 22);
    QVERIFY(ready.calls.empty());
    // The reserved name is not left behind.
    QVERIFY(QDir(PrivateTempDir::path()).entryList({"oflow_22_*"}, QDir::Files).isEmpty());
}

void TestOpticalFlowGenerator::missingProgramGivesOneFailure() {
    QDir().mkpath(m_dir.filePath("empty"));
    // The old path is left out here, so an installed ffmpeg cannot be found either. cleanup puts
    // it back.
    qputenv("PATH", QFile::encodeName(m_dir.filePath("empty")));
    OpticalFlowGenerator generator;
    SignalRecorder ready(&generator, &OpticalFlowGenerator::opticalFlowReady);
    SignalRecorder failed(&generator, &OpticalFlowGenerator::opticalFlowFailed);
    generator.requestOpticalFlow(23, mediaPath("code.mp4"), 0, 1, 30);
    // A second job shows that a program that cannot start does not block the jobs behind it.
    generator.requestOpticalFlow(24, mediaPath("code.mp4"), 0, 1, 30);
    QVERIFY(failed.waitForCount(2));
    QCOMPARE(failed.calls.size(), size_t(2));
    QCOMPARE(std::get<0>(failed.calls[0]), 23); // one per job, in order
    QCOMPARE(std::get<0>(failed.calls[1]), 24);
    QVERIFY(ready.calls.empty());
}

void TestOpticalFlowGenerator::realRenderCoversTheWholeSpan() {
    // Half a second of code.mp4 at 60 fps: 30 pictures, none missing at the end.
    OpticalFlowGenerator generator;
    SignalRecorder ready(&generator, &OpticalFlowGenerator::opticalFlowReady);
    SignalRecorder failed(&generator, &OpticalFlowGenerator::opticalFlowFailed);
    generator.requestOpticalFlow(25, mediaPath("code.mp4"), 1.0, 0.5, 60.0);
    // Waiting for either signal lets a failed render end the wait at once instead of using up the
    // whole minute.
    QVERIFY(TestSupport::waitFor([&] { return ready.calls.size() + failed.calls.size() == 1; }, 60000));
    QCOMPARE(ready.calls.size(), size_t(1));
    const QString out = std::get<1>(ready.calls[0]);
    QProcess probe;
    // With -count_frames, ffprobe decodes the stream and reports the pictures it really read, not
    // the number the header claims.
    probe.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=codec_name,pix_fmt,r_frame_rate,nb_read_frames", "-of", "csv=p=0", out});
    QVERIFY(probe.waitForFinished(20000));
    QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(),
             QStringLiteral("h264,yuv420p,60/1,30"));
    QFile::remove(out);
}

void TestOpticalFlowGenerator::refusedPathsNeverReachTheProgram_data() {
    QTest::addColumn<QString>("path");
    // These paths could hang or mislead a reader: opening a FIFO waits for a writer, /dev/zero
    // never ends, and the playlist carries a video's file extension.
    QTest::newRow("FIFO") << mediaPath("corpus/fifo.mp4");
    QTest::newRow("folder") << mediaPath("corpus/folder.mp4");
    QTest::newRow("device") << QStringLiteral("/dev/zero");
    QTest::newRow("playlist naming other files") << mediaPath("corpus/playlist.mp4");
}

void TestOpticalFlowGenerator::refusedPathsNeverReachTheProgram() {
    QFETCH(QString, path);
    const QString ran = m_dir.filePath("ran");
    // The rows share the folder, so a marker from an earlier row would look like a run in this
    // one.
    QFile::remove(ran);
    // The script would also end in a failed signal, so that signal alone proves nothing. The
    // marker file tells a refusal from a run.
    installFakeProgram("touch '" + QFile::encodeName(ran) + "'\nexit 1\n");
    OpticalFlowGenerator generator;
    SignalRecorder failed(&generator, &OpticalFlowGenerator::opticalFlowFailed);
    generator.requestOpticalFlow(23, path, 0, 1, 30);
    QVERIFY(failed.waitForCount(1));
    QVERIFY(!QFile::exists(ran));
}

void TestOpticalFlowGenerator::destructionStopsARunningRender() {
    const QString pidFile = m_dir.filePath("pid");
    // exec replaces the shell with sleep under the same process number, so the number in the file
    // belongs to the process that has to be stopped, with no child left beside it.
    installFakeProgram("echo $$ > '" + QFile::encodeName(pidFile) + "'\nexec sleep 60\n");
    auto generator = std::make_unique<OpticalFlowGenerator>();
    SignalRecorder ready(generator.get(), &OpticalFlowGenerator::opticalFlowReady);
    generator->requestOpticalFlow(26, mediaPath("code.mp4"), 0, 1, 30);
    // The redirection creates the file before echo fills it, so the test waits for content and not
    // just for the file to exist.
    QVERIFY(TestSupport::waitFor([&] { return QFileInfo(pidFile).size() > 0; }, 10000));
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(file.readAll().trimmed().toInt());
    QVERIFY(pid > 0);
    generator.reset(); // returns once the program is stopped, not after 60 s
    // Signal 0 delivers nothing and just checks that the process exists. A stopped child that
    // nobody has waited for still counts as existing, so this also shows that it was collected.
    QVERIFY(::kill(pid, 0) != 0);
    QVERIFY(ready.calls.empty());
    QVERIFY(QDir(PrivateTempDir::path()).entryList({"oflow_26_*"}, QDir::Files).isEmpty());
}

// A temporary folder of this program's own, so that other test programs
// running at the same time never see or remove its files.
void TestOpticalFlowGenerator::initTestCase() {
    // Being static, the folder outlives this function and lasts until the program ends. It is
    // created before TMPDIR is changed to point at it.
    static QTemporaryDir base;
    QVERIFY(base.isValid());
    qputenv("TMPDIR", QFile::encodeName(base.path()));
    QVERIFY(PrivateTempDir::path().startsWith(base.path()));
}

QTEST_MAIN(TestOpticalFlowGenerator)
#include "tst_opticalflowgenerator.moc"
