// Damaged speech model files, each run through the real transcription in a
// child process: whatever the damage, the child must end normally within
// 5 s, without growing by 1 GB, and report the model as unusable.
#include "analysis/SubtitleGenerator.h"
#include "analysis/TinyWhisperModel.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// As the first argument it turns this same program into the child; main looks for it before Qt
// Test sees the arguments.
const char* const kChildFlag = "--transcribe-with-model";
// In kilobytes, the unit of ru_maxrss on Linux.
constexpr long kMostGrowthKb = 1024 * 1024;
constexpr int kMostMs = 5000;

// The highest resident size so far, which does not fall when memory is freed. The difference of
// two calls therefore also shows a large allocation that was given back in between.
long peakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The child: one transcription of a second of audio with the model; prints
// what the editor would learn and how much the process grew.
int transcribeInChild(const QString& modelPath, const QString& mediaPath, int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Measured once the application object exists, so that its own start does not count as growth.
    const long before = peakKb();
    SubtitleGenerator generator(1, mediaPath, modelPath, 0.0, 1.0, 30);
    // Remains "failed" when the job ends without success and without blaming the model, which the
    // parent takes for neither of its two expected outcomes.
    QString outcome = QStringLiteral("failed");
    // With the application as context the lambdas run in the main thread, although the signals
    // come from the generator's thread. They are handled in the order sent, so a modelFailed sent
    // before finished is recorded before quit() ends the loop.
    QObject::connect(&generator, &SubtitleGenerator::modelFailed, &app,
                     [&](const QString& path) { outcome = QStringLiteral("model-failed ") + path; });
    QObject::connect(&generator, &SubtitleGenerator::finished, &app, [&](bool success, int, QList<SubtitleSegment>) {
        if (success)
            outcome = QStringLiteral("transcribed");
        app.quit();
    });
    generator.start();
    app.exec();
    // finished arrives while the thread may still be winding down, and a running thread object
    // must not be destroyed.
    generator.wait();
    // The parent expects exactly these two lines on standard output.
    std::printf("%s\ngrowth-kb %ld\n", qPrintable(outcome), peakKb() - before);
    return 0;
}

void putI32(QByteArray& bytes, qsizetype offset, std::int32_t value) {
    qToLittleEndian(value, bytes.data() + offset);
}

std::int32_t i32At(const QByteArray& bytes, qsizetype offset) {
    return qFromLittleEndian<std::int32_t>(bytes.constData() + offset);
}

// Where the parts of a model file begin.
struct Layout {
    // The magic and eleven header numbers take 48 bytes; the two mel sizes then put the mel data
    // at 56.
    qsizetype melSizes = 4 + 11 * 4;
    qsizetype melData = melSizes + 8;
    qsizetype vocabulary = 0;
    qsizetype firstTensor = 0;
    qsizetype firstTensorData = 0;

    // Needs an undamaged model, because the offsets follow from counts and lengths read out of the
    // bytes. The rows are therefore all laid out from the good model.
    explicit Layout(const QByteArray& model) {
        // For the tiny model 56 + 80 * 201 * 4 = 64376. The cast makes the product use the wider
        // type.
        vocabulary = melData + qsizetype(i32At(model, melSizes)) * i32At(model, melSizes + 4) * 4;
        qsizetype at = vocabulary + 4;
        // Words differ in length, so the first tensor is found by stepping over them: 4 bytes of
        // length and the word itself.
        for (int i = 0, n = i32At(model, vocabulary); i < n; ++i)
            at += 4 + i32At(model, at);
        firstTensor = at;
        // Three numbers, 4 bytes per dimension and the name: 12 + 8 + 28 = 48 bytes in the tiny
        // model.
        firstTensorData = at + 12 + 4 * qsizetype(i32At(model, at)) + i32At(model, at + 4);
    }
};

QByteArray tinyModel(const TinyWhisperModel::Shape& shape = {}) {
    return TinyWhisperModel::Writer(shape).build();
}

} // namespace

class TestDamagedSpeechModels : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void neverCrashesHangsOrBloats_data();
    void neverCrashesHangsOrBloats();

private:
    QTemporaryDir dir;
};

void TestDamagedSpeechModels::initTestCase() {
    QVERIFY(dir.isValid());
}

void TestDamagedSpeechModels::neverCrashesHangsOrBloats_data() {
    QTest::addColumn<QByteArray>("model");
    QTest::addColumn<bool>("usable");

    const QByteArray good = tinyModel();
    const Layout at(good);
    QTest::newRow("the tiny model loads") << good << true;

    // Cut at every field boundary of the header and inside the first tensor.
    QList<qsizetype> cuts{0, 2};
    // Offsets 4 to 56 give 14 cuts, each of which leaves whole numbers behind; the 2 above splits
    // the magic.
    for (qsizetype offset = 4; offset <= at.melData; offset += 4)
        cuts << offset;
    cuts << at.melData + 1000 << at.vocabulary << at.vocabulary + 4 << (at.vocabulary + at.firstTensor) / 2;
    // The first of these cuts leaves a complete vocabulary with no tensor after it, the last a
    // complete tensor header without data.
    for (qsizetype offset = at.firstTensor; offset <= at.firstTensorData; offset += 4)
        cuts << offset;
    cuts << at.firstTensorData + 2 << at.firstTensorData + 1000 << good.size() / 2 << good.size() - 1;
    for (qsizetype cut : cuts)
        QTest::addRow("cut at %lld", qlonglong(cut)) << good.left(cut) << false;

    // Every header field, the mel sizes and the vocabulary count set to
    // 0, -1 and the largest 32-bit value.
    QList<qsizetype> fields;
    for (qsizetype offset = 0; offset < at.melData; offset += 4)
        fields << offset;
    fields << at.vocabulary;
    // 14 numbers before the mel data and the word count, with three values each, make 45 rows.
    for (qsizetype field : fields) {
        for (std::int32_t value : {0, -1, std::numeric_limits<std::int32_t>::max()}) {
            QByteArray damaged = good;
            putI32(damaged, field, value);
            QTest::addRow("field at %lld = %d", qlonglong(field), value) << damaged << false;
        }
    }

    // Files the library takes in and then stops the process on.
    TinyWhisperModel::Shape f32;
    f32.ftype = 0;
    QTest::newRow("f32 weights") << tinyModel(f32) << false;
    TinyWhisperModel::Shape heads;
    // A state of 8 cannot be split evenly over 3 heads.
    heads.heads = 3;
    QTest::newRow("heads do not divide the state") << tinyModel(heads) << false;
    QByteArray textState = good;
    // Index 6 after the magic is the text state, which becomes 16 while the audio state stays 8.
    // Shape has one state for both, so the bytes are changed afterwards.
    putI32(textState, 4 + 6 * 4, 16);
    QTest::newRow("text state differs from audio state") << textState << false;
    TinyWhisperModel::Shape manyWords;
    manyWords.wordsInVocabulary = manyWords.vocabulary + 1;
    QTest::newRow("more words than the vocabulary") << tinyModel(manyWords) << false;
    TinyWhisperModel::Shape fewTokens;
    // Both counts go down together so that they still agree; what is wrong is that end of text,
    // 50256, lies beyond 50000.
    fewTokens.vocabulary = 50000;
    fewTokens.wordsInVocabulary = 50000;
    QTest::newRow("vocabulary below the special tokens") << tinyModel(fewTokens) << false;
    TinyWhisperModel::Shape noBlank;
    noBlank.blankToken = false;
    QTest::newRow("no blank token") << tinyModel(noBlank) << false;
    TinyWhisperModel::Shape undefinedType;
    undefinedType.ftype = 5;
    QTest::newRow("undefined file type") << tinyModel(undefinedType) << false;
    // Six bytes are fewer than the three numbers a further tensor would begin with.
    QByteArray trailing = good + QByteArray(6, '\0');
    QTest::newRow("bytes after the last tensor") << trailing << false;
}

void TestDamagedSpeechModels::neverCrashesHangsOrBloats() {
    QFETCH(QByteArray, model);
    QFETCH(bool, usable);
    const QString path = dir.filePath(QStringLiteral("ggml-base.en.bin"));
    QFile file(path);
    // The rows share one file name, so without Truncate a short cut would keep the tail of a
    // longer model before it.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(model), model.size());
    // Flushes the file before the child opens it; the child could otherwise find the end missing.
    file.close();

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // ggml prints a backtrace when it aborts unless this is set, which would add to the time and
    // the error output of a crashing child.
    environment.insert(QStringLiteral("GGML_NO_BACKTRACE"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kChildFlag), path, TestSupport::mediaPath(QStringLiteral("tone.wav"))});
    QVERIFY(child.waitForStarted());
    // The usable model really transcribes, which a loaded machine may take
    // longer than the bound for refusing a file; that row only has to finish.
    const int deadlineMs = usable ? 20 * kMostMs : 3 * kMostMs;
    const bool ended = child.waitForFinished(deadlineMs);
    // Read before the kill and the second wait, so that neither counts. The start of the process
    // does count.
    const qint64 ms = clock.elapsed();
    if (!ended)
        child.kill();
    // Collects a child that was just killed, so that its output is complete and no process is left
    // running.
    child.waitForFinished();
    const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
    QVERIFY2(ended && (usable || ms <= kMostMs), qPrintable(QStringLiteral("took %1 ms").arg(ms)));
    // An abort inside the library ends in CrashExit. The exit code has a meaning just for a normal
    // exit, so both are checked.
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             qPrintable(QStringLiteral("exit %1: %2").arg(child.exitCode()).arg(
                 QString::fromLocal8Bit(child.readAllStandardError().right(400)))));
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    // The path must be the one handed over, since the editor learns from it which model is
    // unusable.
    QCOMPARE(lines[0], usable ? QStringLiteral("transcribed") : QStringLiteral("model-failed ") + path);
    // The second word of "growth-kb 1234" is the number.
    const long growth = lines[1].section(QLatin1Char(' '), 1).toLong();
    QVERIFY2(growth < kMostGrowthKb, qPrintable(lines[1]));
}

// Written out because the role has to be chosen before an application object exists: the child
// creates its own, and a process may have just one.
int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], kChildFlag) == 0)
        return transcribeInChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), argc, argv);
    // The parent needs it for applicationFilePath() and for running the child.
    QCoreApplication app(argc, argv);
    TestDamagedSpeechModels test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_damagedspeechmodels.moc"
