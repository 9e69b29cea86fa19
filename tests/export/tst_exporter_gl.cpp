/*
 * Exports small projects to real files and decodes them again to check pictures, sound, codecs,
 * progress and failures. exportProject starts an Exporter, lets a hook act while it works, waits
 * for its end and hands back what was reported; ExportedFile then reads streams, pictures and
 * samples from the result. StderrCapture is set up before a run whose message matters and read
 * after it. The tests share one temporary folder, so each test writes under file names of its own.
 */
#include "ExportProjectFixture.h"
#include "ExportedFile.h"
#include "export/Exporter.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>

using namespace ExportProjectFixture;

namespace {

constexpr int Mbit15 = 15000000;

// Returns the clip that was added, so a test can go on changing it before the export starts.
Clip& addMediaClip(TimelineModel& model, const QString& file, ClipType type, double start, double duration,
                   int track = 0) {
    Clip& clip = addClip(model, TestSupport::mediaPath(file), start, duration, track, false);
    clip.type = type;
    return clip;
}

// One audio track in its default state, which the sound test then changes through audioTracks[0].
TimelineModel projectWithTracks() {
    TimelineModel model = project();
    model.audioTracks = QList<TimelineModel::TrackState>(1);
    return model;
}

// One export run, waited for to its end.
struct Run {
    // Kept apart from success, so that a run that timed out is not taken for one that reported
    // failure.
    bool finished = false;
    bool success = false;
    // Percentages in the order they were reported, repeats included.
    QList<int> progress;
};

Run exportProject(TimelineModel& model, const QString& path, int width, int height, double fps,
                  const std::function<void(Exporter&)>& whileRunning = {}) {
    Run run;
    Exporter exporter(&model, path, width, height, fps, Mbit15);
    // The spy must be in place before start, as an export that fails at once could otherwise
    // report its end unseen.
    QSignalSpy finished(&exporter, &Exporter::finished);
    // With no receiver object given, Qt calls the lambda directly in the thread that emits. The
    // list is therefore read only after exporter.wait() has returned. Being connected first, it
    // also records a percentage before a slot added by the hook can cancel or throw on it.
    QObject::connect(&exporter, &Exporter::progressChanged,
                     [&run](int percent) { run.progress.append(percent); });
    exporter.start();
    // Runs on the calling thread with the export already started, so it can connect further slots
    // or change the model meanwhile.
    if (whileRunning)
        whileRunning(exporter);
    // wait reports only a signal that arrives while it is waiting. The count catches one that was
    // recorded before that, for example while the hook was running.
    run.finished = finished.wait(120000) || finished.count() == 1;
    // After a timeout the spy is empty and has no first entry to read.
    if (run.finished)
        run.success = finished.first().first().toBool();
    // The exporter is a local object, so its work must be over before it is destroyed here.
    exporter.wait();
    QCoreApplication::processEvents(); // the progress that was still queued
    return run;
}

// Gives the first stream of that type, or null when the file has none; callers check for null
// before reading fields.
const ExportedFile::Stream* streamOf(const QList<ExportedFile::Stream>& streams, const QString& type) {
    for (const ExportedFile::Stream& s : streams)
        if (s.type == type)
            return &s;
    return nullptr;
}

// Largest distance from zero on either side, and 0 for an empty list.
float peakOf(const std::vector<float>& samples) {
    float peak = 0.0f;
    for (float s : samples)
        peak = std::max(peak, std::abs(s));
    return peak;
}

// Collects what the process writes to standard error while it lives.
class StderrCapture {
public:
    // Redirects file descriptor 2 rather than the stderr object, so output from other threads and
    // libraries is caught as well.
    StderrCapture() : file(dir.filePath("stderr.txt")) {
        // Anything still buffered from before belongs to the real standard error and must not end
        // up in the file.
        std::fflush(stderr);
        saved = dup(2);
        FILE* out = std::fopen(qPrintable(file), "w");
        dup2(fileno(out), 2);
        // dup2 made descriptor 2 a reference of its own to the file, so closing the stream does
        // not end the capture.
        std::fclose(out);
    }
    ~StderrCapture() { restore(); }
    // Ends the capture before reading, so the text is complete. What is written afterwards goes to
    // the real standard error, and a second call returns the same text.
    QString text() {
        restore();
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    // Called from both text and the destructor; saved being -1 marks that the descriptor has been
    // put back already.
    void restore() {
        if (saved < 0)
            return;
        // Flushed while descriptor 2 still points to the file, or the last message would be
        // missing from it.
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        saved = -1;
    }
    // Declared before file, whose initialiser asks this folder for a path.
    QTemporaryDir dir;
    QString file;
    int saved = -1;
};

// The frame index each picture shows: the 10 columns of the frame code,
// least significant bit first, read across the middle row.
QList<int> frameCodes(const QByteArray& grey, int width, int height) {
    QList<int> codes;
    const int pictureBytes = width * height;
    // One byte per pixel and no padding between pictures; an incomplete picture at the end is left
    // out.
    for (int offset = 0; offset + pictureBytes <= grey.size(); offset += pictureBytes) {
        const auto* row = reinterpret_cast<const quint8*>(grey.constData()) + offset + (height / 2) * width;
        int code = 0;
        // Samples the middle of each column, away from edges blurred by coding. At width 320 that
        // is pixel 16, 48 and so on up to 304. Ten bits tell frames 0 to 1023 apart.
        for (int bit = 0; bit < 10; ++bit)
            if (row[bit * width / 10 + width / 20] > 128)
                code |= 1 << bit;
        codes.append(code);
    }
    return codes;
}

} // namespace

class TestExporter : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void frameCodedClipExportsEveryFrameOnce();
    void soundLevelsDecodeBack_data();
    void soundLevelsDecodeBack();
    void outputKindFollowsTheExtension_data();
    void outputKindFollowsTheExtension();
    void cancelLeavesAPlayableFile();
    void unwritablePathFailsBeforeAnyProgress();
    void lowFrameRateRoundsAndReportsProgress();
    void projectsTooShortToExport();
    void editsDuringTheExportDoNotReachIt();
    void refusesToOverwriteMedia();
    void anyExceptionEndsAsFailure_data();
    void anyExceptionEndsAsFailure();

private:
    // Shared by the tests and removed together with its files when the test object is destroyed.
    QTemporaryDir dir;
};

void TestExporter::initTestCase() {
    QVERIFY(dir.isValid());
}

void TestExporter::frameCodedClipExportsEveryFrameOnce() {
    TimelineModel model = projectWithTracks();
    addMediaClip(model, "code10.mp4", ClipType::Video, 0.0, 10.0);
    const QString path = dir.filePath("code.mp4");
    // The odd size and broken rate are on purpose: 1921 x 1081 must come down to the even 1920 x
    // 1080, and 29.97 must become 30. Ten seconds then make 300 frames.
    const Run run = exportProject(model, path, 1921, 1081, 29.97);
    QVERIFY(run.finished);
    QVERIFY(run.success);
    QCOMPARE(run.progress.last(), 100);

    const QList<ExportedFile::Stream> streams = ExportedFile::streams(path);
    const ExportedFile::Stream* video = streamOf(streams, "video");
    const ExportedFile::Stream* audio = streamOf(streams, "audio");
    QVERIFY(video && audio);
    QCOMPARE(video->codec, QString("h264"));
    QCOMPARE(video->width, 1920);
    QCOMPARE(video->height, 1080);
    QCOMPARE(video->frameRate, QString("30/1"));
    QCOMPARE(video->frames, 300);
    QCOMPARE(audio->codec, QString("aac"));
    QCOMPARE(audio->sampleRate, 48000);
    QCOMPARE(audio->channels, 2);

    const QList<int> codes = frameCodes(ExportedFile::greyPictures(path, 320, 180), 320, 180);
    QCOMPARE(codes.size(), 300);
    // Comparing position with code finds a dropped, repeated or swapped frame, which the frame
    // count alone might hide.
    for (int i = 0; i < codes.size(); ++i)
        if (codes[i] != i)
            QFAIL(qPrintable(QString("picture %1 shows frame %2").arg(i).arg(codes[i])));
}

void TestExporter::soundLevelsDecodeBack_data() {
    QTest::addColumn<double>("volume");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<double>("expectedPeak");
    QTest::newRow("full level") << 1.0 << false << 0.445;
    // Half of the full level: 0.445 x 0.5 = 0.2225.
    QTest::newRow("track volume 0.5") << 0.5 << false << 0.2225;
    QTest::newRow("muted") << 1.0 << true << 0.0;
}

void TestExporter::soundLevelsDecodeBack() {
    QFETCH(double, volume);
    QFETCH(bool, muted);
    QFETCH(double, expectedPeak);
    TimelineModel model = projectWithTracks();
    model.audioTracks[0].volume = volume;
    model.audioTracks[0].muted = muted;
    addMediaClip(model, "sine1k.wav", ClipType::Audio, 0.0, 2.0);
    // The row's tag goes into the name, with spaces replaced, so the rows do not overwrite each
    // other's file.
    const QString path = dir.filePath(QString("sine_%1.mp4").arg(QTest::currentDataTag()).replace(' ', '_'));
    const Run run = exportProject(model, path, 160, 90, 30.0);
    QVERIFY(run.success);

    const std::vector<float> samples = ExportedFile::sound(path);
    // 2 s x 48000 samples x 2 channels is 192000. More is accepted, since an audio encoder may pad
    // the end.
    QVERIFY(samples.size() >= std::size_t(2 * 48000 * 2));
    const float peak = peakOf(samples);
    // The allowance has a fixed part, which is all that the muted row gets, and a part that grows
    // with the level. At 0.445 it comes to about 0.028.
    QVERIFY2(std::abs(peak - expectedPeak) < 0.015 + 0.03 * expectedPeak, qPrintable(QString::number(peak)));
}

void TestExporter::outputKindFollowsTheExtension_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("codecs");
    // The capitals check that the extension is matched without regard to case. A GIF holds no
    // sound, so one stream is expected.
    QTest::newRow("capital GIF") << "OUT.GIF" << QStringList{"gif"};
    QTest::newRow("mp3") << "out.mp3" << QStringList{"mp3"};
    QTest::newRow("mkv") << "out.mkv" << QStringList{"h264", "aac"};
    QTest::newRow("avi") << "out.avi" << QStringList{"h264", "aac"};
}

void TestExporter::outputKindFollowsTheExtension() {
    QFETCH(QString, name);
    QFETCH(QStringList, codecs);
    TimelineModel model = projectWithTracks();
    // The project has both picture and sound, so a stream that is absent follows from the kind of
    // file and not from an empty track.
    addColourClip(model, Qt::red, 0.0, 1.0);
    addMediaClip(model, "sine1k.wav", ClipType::Audio, 0.0, 1.0);
    const QString path = dir.filePath(name);
    QVERIFY(exportProject(model, path, 64, 36, 10.0).success);
    QStringList found;
    for (const ExportedFile::Stream& s : ExportedFile::streams(path))
        found << s.codec;
    // Order counts too: the picture stream comes before the sound.
    QCOMPARE(found, codecs);
}

void TestExporter::cancelLeavesAPlayableFile() {
    TimelineModel model = projectWithTracks();
    // 10 s at 10 frames per second is 100 frames, which makes the percentage equal to the frame
    // index.
    addColourClip(model, Qt::blue, 0.0, 10.0);
    addMediaClip(model, "sine1k.wav", ClipType::Audio, 0.0, 2.0);
    const QString path = dir.filePath("cancelled.mp4");
    const Run run = exportProject(model, path, 64, 36, 10.0, [](Exporter& exporter) {
        // Cancelled from within frame 40's progress report, as a click would land.
        QObject::connect(
            &exporter, &Exporter::progressChanged, &exporter,
            [&exporter](int percent) {
                if (percent == 40)
                    exporter.cancel();
            },
            Qt::DirectConnection);
    });
    QVERIFY(run.finished);
    QVERIFY(!run.success);
    // Percentages 0 to 40 make 41 reports, and the closing 100 is sent even after a cancel. Frame
    // 40 is still written, hence 41 frames in the file.
    QCOMPARE(run.progress.size(), 42);
    QCOMPARE(run.progress[40], 40);
    QCOMPARE(run.progress.last(), 100);

    const QList<ExportedFile::Stream> streams = ExportedFile::streams(path);
    const ExportedFile::Stream* video = streamOf(streams, "video");
    QVERIFY(video);
    QCOMPARE(video->frames, 41);
    QVERIFY(streamOf(streams, "audio"));
}

void TestExporter::unwritablePathFailsBeforeAnyProgress() {
    TimelineModel model = projectWithTracks();
    addColourClip(model, Qt::green, 0.0, 1.0);
    StderrCapture capture;
    // The folder does not exist, so the encoder cannot be set up and no frame is begun.
    const Run run = exportProject(model, "/nonexistent_dir/x.mp4", 64, 36, 30.0);
    QVERIFY(run.finished);
    QVERIFY(!run.success);
    QVERIFY(run.progress.isEmpty());
    QVERIFY(capture.text().contains("[Exporter] Failed to init encoder!\n"));
}

void TestExporter::lowFrameRateRoundsAndReportsProgress() {
    TimelineModel model = projectWithTracks();
    addColourClip(model, Qt::white, 0.0, 2.5);
    const QString path = dir.filePath("slow.mp4");
    // 1.4 is rounded to 1 frame per second, and 2.5 s then give 3 frames. Their reports are 0, 100
    // / 3 = 33 and 200 / 3 = 66, followed by the closing 100.
    const Run run = exportProject(model, path, 64, 36, 1.4);
    QVERIFY(run.success);
    QCOMPARE(run.progress, (QList<int>{0, 33, 66, 100}));
    const ExportedFile::Stream* video = streamOf(ExportedFile::streams(path), "video");
    QVERIFY(video);
    QCOMPARE(video->frames, 3);
    QCOMPARE(video->frameRate, QString("1/1"));
}

void TestExporter::projectsTooShortToExport() {
    TimelineModel empty = projectWithTracks();
    // A wrong duration is planted so that the test can see it replaced by the one worked out from
    // the clips, which is 0 without clips.
    empty.duration = 7.0;
    const QString emptyPath = dir.filePath("empty.mp4");
    Run run = exportProject(empty, emptyPath, 64, 36, 30.0);
    QVERIFY(run.finished && !run.success);
    QCOMPARE(empty.duration, 0.0);
    QVERIFY(!QFile::exists(emptyPath));

    TimelineModel tiny = projectWithTracks();
    // Half a millisecond is not empty, yet too short to export. The duration is still corrected,
    // but no file is made.
    addColourClip(tiny, Qt::white, 0.0, 0.0005);
    tiny.duration = 7.0;
    const QString tinyPath = dir.filePath("tiny.mp4");
    run = exportProject(tiny, tinyPath, 64, 36, 30.0);
    QVERIFY(run.finished && !run.success);
    QVERIFY(run.progress.isEmpty());
    QCOMPARE(tiny.duration, 0.0005);
    QVERIFY(!QFile::exists(tinyPath));
}

void TestExporter::editsDuringTheExportDoNotReachIt() {
    TimelineModel model = projectWithTracks();
    addColourClip(model, Qt::red, 0.0, 3.0);
    addMediaClip(model, "sine1k.wav", ClipType::Audio, 0.0, 2.0);
    const QString path = dir.filePath("edited.mp4");
    const Run run = exportProject(model, path, 64, 36, 30.0, [&model](Exporter&) {
        // What worker results, autosave and edits on the GUI thread do meanwhile.
        for (int i = 0; i < 200; ++i) {
            // Each pass replaces the whole project. The last clip is 0.5 + 199 x 0.01 = 2.49 s
            // long, so the 90 frames and the 3 s checked below can only stem from the project as
            // it was when the export began.
            model.clips.clear();
            model.media.clear();
            addColourClip(model, Qt::green, 0.0, 0.5 + i * 0.01);
        }
    });
    QVERIFY(run.success);
    const QList<ExportedFile::Stream> streams = ExportedFile::streams(path);
    QVERIFY(streamOf(streams, "video"));
    QCOMPARE(streamOf(streams, "video")->frames, 90);
    const float peak = peakOf(ExportedFile::sound(path));
    QVERIFY2(std::abs(peak - 0.445f) < 0.03f, qPrintable(QString::number(peak)));
    // The recomputed duration is the one thing written back.
    QCOMPARE(model.duration, 3.0);
}

void TestExporter::refusesToOverwriteMedia() {
    const QString media = dir.filePath("source.mp4");
    // Works on a copy, so a failing test cannot damage the shared media file.
    QVERIFY(QFile::copy(TestSupport::mediaPath("code.mp4"), media));
    // An unreadable file gives an empty digest, so a deleted source also differs from the digest
    // taken before.
    const auto digest = [&media] {
        QFile f(media);
        return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1)
                                           : QByteArray();
    };
    const QByteArray before = digest();
    TimelineModel model = projectWithTracks();
    addClip(model, media, 0.0, 1.0, 0, false);
    StderrCapture capture;
    // The extra "./" spells the same file differently, so comparing the two paths as plain text
    // would not be enough.
    const Run run = exportProject(model, dir.filePath("./source.mp4"), 64, 36, 30.0);
    QVERIFY(run.finished && !run.success);
    QCOMPARE(digest(), before);
    QVERIFY(capture.text().contains("[Exporter] Refusing to overwrite a media file of the project"));
    QVERIFY(Exporter::overwritesMedia(model, media));
    QVERIFY(!Exporter::overwritesMedia(model, dir.filePath("other.mp4")));
}

void TestExporter::anyExceptionEndsAsFailure_data() {
    QTest::addColumn<bool>("standard");
    QTest::addColumn<QString>("message");
    QTest::newRow("standard exception") << true << "[Exporter] Exception: disk gone\n";
    QTest::newRow("any other type") << false << "[Exporter] Exception: unknown exception\n";
}

void TestExporter::anyExceptionEndsAsFailure() {
    QFETCH(bool, standard);
    QFETCH(QString, message);
    TimelineModel model = projectWithTracks();
    addColourClip(model, Qt::red, 0.0, 1.0);
    StderrCapture capture;
    // A receiver on the export thread that throws is the one way in from outside.
    const Run run =
        exportProject(model, dir.filePath("thrown.mp4"), 64, 36, 10.0, [standard](Exporter& exporter) {
            QObject::connect(
                &exporter, &Exporter::progressChanged, &exporter,
                [standard](int percent) {
                    // One second at 10 frames per second reports in steps of 10, so 50 comes in
                    // the middle of the export, with frames already written.
                    if (percent != 50)
                        return;
                    if (standard)
                        throw std::runtime_error("disk gone");
                    // An int does not derive from std::exception, so only a catch-all handler can
                    // stop it.
                    throw 7;
                },
                Qt::DirectConnection);
        });
    QVERIFY(run.finished);
    QVERIFY(!run.success);
    // Unlike a cancelled export, one ended by an exception sends no closing 100.
    QVERIFY(!run.progress.contains(100));
    QVERIFY(capture.text().contains(message));
}

QTEST_MAIN(TestExporter)
#include "tst_exporter_gl.moc"
