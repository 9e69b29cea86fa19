/*
 * Runs SubtitleGenerator from media file to finished subtitles and checks its signals, the audio
 * it hands over and the segments it returns. Most runs replace the speech recogniser with a
 * scripted one, which records its input in a shared Seen and returns a fixed transcript; a few
 * load the real recogniser with a tiny, broken or missing model. A Run ties generator, recorders
 * and script together, and has to be started before a result can be awaited. Conversion of
 * transcripts into segments is also tested directly, without a run, through segmentsOf.
 */
#include "analysis/SignalRecorder.h"
#include "analysis/SubtitleGenerator.h"
#include "analysis/TinyWhisperModel.h"
#include "analysis/WhisperRecognizer.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

namespace {

using Progress = SignalRecorder<SubtitleGenerator, int, QString>;
using Finished = SignalRecorder<SubtitleGenerator, bool, int, QList<SubtitleSegment>>;

// What a scripted recogniser was handed.
struct Seen {
    // Guards the fields while a run is going, since the recogniser writes them on the generator's
    // thread. Once that thread has ended, the tests read them without the lock.
    std::mutex mutex;
    int calls = 0;
    std::vector<float> samples;
    RecognitionOptions options;
};

// Hands back a fixed transcript; may wait until the run is cancelled.
class ScriptedRecognizer : public SpeechRecognizer {
public:
    ScriptedRecognizer(Transcript script, std::shared_ptr<Seen> seen, bool waitForCancel)
        : m_script(std::move(script)), m_seen(std::move(seen)), m_waitForCancel(waitForCancel) {}

    // The script is returned even when the wait ended through a cancel, which stands for a
    // recogniser that hands over what it has so far.
    std::optional<Transcript> transcribe(const std::vector<float>& samples,
                                         const RecognitionOptions& options) override {
        {
            // The lock must be released before the waiting loop. A test polls the call count under
            // the same mutex before it cancels, so holding it here would block both sides for
            // ever.
            std::lock_guard lock(m_seen->mutex);
            ++m_seen->calls;
            m_seen->samples = samples;
            m_seen->options = options;
        }
        // keepGoing is asked only when waiting was requested; otherwise the script is returned at
        // once.
        while (m_waitForCancel && options.keepGoing())
            QThread::msleep(2);
        return m_script;
    }

private:
    Transcript m_script;
    std::shared_ptr<Seen> m_seen;
    bool m_waitForCancel;
};

// Times are in hundredths of a second, so 120 means 1.2 s from the start of the extracted audio.
RecognizedToken token(int id, const char* text, long long t0, long long t1) {
    return {id, QByteArray(text), t0, t1};
}

// Tokens with this id or a higher one are special and must not add text to a word, whatever text
// they carry.
constexpr int kEot = 50256;

Transcript oneSegment(const char* text, long long t0, long long t1, QList<RecognizedToken> tokens = {}) {
    Transcript t;
    t.endOfTextToken = kEot;
    t.segments.append({QByteArray(text), t0, t1, tokens});
    return t;
}

// A model file is present (the scripted recogniser never reads it).
QString placeholderModel(const QTemporaryDir& dir) {
    // The file has to exist because the generator gives up with "Model not found!" before it
    // extracts any audio. Opening for writing empties an earlier copy, so tests sharing the
    // directory can call this repeatedly.
    const QString path = dir.filePath("ggml-base.en.bin");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("model");
    return path;
}

void useScript(SubtitleGenerator& generator, const Transcript& script, std::shared_ptr<Seen> seen,
               bool waitForCancel = false) {
    // Everything is captured by value, because the factory is called after this function has
    // returned. The script is copied, while the Seen stays shared with the test.
    generator.setRecognizerFactory([=](const QString&) -> std::unique_ptr<SpeechRecognizer> {
        return std::make_unique<ScriptedRecognizer>(script, seen, waitForCancel);
    });
}

QStringList statusesOf(const Progress& progress) {
    QStringList statuses;
    for (const auto& call : progress.calls)
        statuses << std::get<1>(call);
    return statuses;
}

// A generator and its recorded signals; with a scripted recogniser unless
// the real one is asked for.
struct Run {
    // The order of these members matters: the recorders need a generator to attach to, and they
    // are attached before the run starts, so no early signal is missed. On destruction the
    // recorders go first, then the generator.
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    SubtitleGenerator generator;
    Progress progress{&generator, &SubtitleGenerator::progress};
    Finished finished{&generator, &SubtitleGenerator::finished};

    Run(const QString& media, const QString& model, double start, double duration, int maxLen = 30,
        const Transcript& script = oneSegment("Hi", 0, 100), bool waitForCancel = false)
        : generator(1, media, model, start, duration, maxLen) {
        useScript(generator, script, seen, waitForCancel);
    }
    // An empty tag that selects the constructor which installs no factory. That constructor also
    // uses clip id 9 instead of 1, so that tests can see the id come back in the result.
    struct RealRecognizer {};
    Run(RealRecognizer, const QString& media, const QString& model, double start, double duration)
        : generator(9, media, model, start, duration, 30) {}
    // Starts the run and waits for its one result.
    bool toEnd() {
        // Waits for the finished signal first and for the thread's end second, because only after
        // both may the test read Seen without its lock. Processing events then delivers signals
        // still queued.
        generator.start();
        const bool ended = finished.waitForCount(1, 60000) && generator.wait(10000);
        QCoreApplication::processEvents();
        return ended;
    }
    // Also false when no result has arrived, so the first recorded call is never read from an
    // empty list.
    bool succeeded() const { return !finished.calls.empty() && std::get<0>(finished.calls[0]); }
};

// Its presence among the statuses tells whether a run got past audio extraction.
const QString kTranscribing = QStringLiteral("Transcribing with AI... (This may take a minute)");

} // namespace

class TestSubtitleGenerator : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;

private slots:
    void missingModelReportsOnceAndFails();
    void mediaWithoutUsableAudioFailsAfterTheFirstStatus_data();
    void mediaWithoutUsableAudioFailsAfterTheFirstStatus();
    void extractsTheClipRangeAt16kHzMono_data();
    void extractsTheClipRangeAt16kHzMono();
    void extractionBeginsAtTheStart_data();
    void extractionBeginsAtTheStart();
    void asksTheRecognizerToSplitOnWords();
    void tokensJoinIntoWords_data();
    void tokensJoinIntoWords();
    void emptySegmentsAreDroppedAndTextsTrimmed();
    void timesAreClampedToTheAudioAndOrdered();
    void cancelBeforeTranscriptionFails();
    void cancelDuringTranscriptionKeepsWhatWasRecognised();
    void deletingARunningGeneratorCancelsIt();
    void unloadableModelFails();
    void realRecognizerTranscribesWithATinyModel();
    void aStopLandsInsideARecognizerPass();
};

void TestSubtitleGenerator::missingModelReportsOnceAndFails() {
    // The folder does not exist either. The media is usable, so the missing model is the only
    // reason to fail.
    Run run(Run::RealRecognizer{}, TestSupport::mediaPath("av.mp4"), dir.filePath("nowhere/ggml-base.en.bin"), 0, 3);
    QVERIFY(run.toEnd());
    QCOMPARE(run.progress.calls.size(), size_t(1));
    QCOMPARE(std::get<0>(run.progress.calls[0]), 100);
    QCOMPARE(std::get<1>(run.progress.calls[0]), QStringLiteral("Model not found!"));
    QCOMPARE(run.finished.calls.size(), size_t(1));
    QCOMPARE(std::get<0>(run.finished.calls[0]), false);
    QCOMPARE(std::get<1>(run.finished.calls[0]), 9);
    QVERIFY(std::get<2>(run.finished.calls[0]).isEmpty());
}

// In the first two rows no audio can be opened at all; in the last two the file is good, but the
// requested range yields no samples.
void TestSubtitleGenerator::mediaWithoutUsableAudioFailsAfterTheFirstStatus_data() {
    QTest::addColumn<QString>("media");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("duration");
    QTest::newRow("no audio stream") << TestSupport::mediaPath("code.mp4") << 0.0 << 3.0;
    QTest::newRow("missing file") << dir.filePath("gone.wav") << 0.0 << 3.0;
    QTest::newRow("range beyond the audio") << TestSupport::mediaPath("tone.wav") << 5.0 << 2.0;
    QTest::newRow("zero duration") << TestSupport::mediaPath("tone.wav") << 0.0 << 0.0;
}

void TestSubtitleGenerator::mediaWithoutUsableAudioFailsAfterTheFirstStatus() {
    QFETCH(QString, media);
    QFETCH(double, start);
    QFETCH(double, duration);
    Run run(media, placeholderModel(dir), start, duration);
    QVERIFY(run.toEnd());
    QVERIFY(!statusesOf(run.progress).contains(kTranscribing));
    QCOMPARE(std::get<1>(run.progress.calls.front()), QStringLiteral("Extracting audio (16kHz Mono)..."));
    QVERIFY(!run.succeeded());
    QCOMPARE(run.seen->calls, 0);
    // Without audio to open, nothing can follow the first status. For an empty range the number of
    // progress calls is left open.
    if (media.endsWith("code.mp4") || media.endsWith("gone.wav"))
        QCOMPARE(run.progress.calls.size(), size_t(1));
}

void TestSubtitleGenerator::extractsTheClipRangeAt16kHzMono_data() {
    QTest::addColumn<QString>("media");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("duration");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    // Expected counts are seconds times 16000: 3 s give 48000 samples and 1.5 s give 24000. The
    // last row leaves 4 s, or 64000 samples, and allows up to 1000 fewer.
    QTest::newRow("3 s from 12 s of PCM") << "ramp16.wav" << 12.0 << 3.0 << 48000 << 48000;
    QTest::newRow("3 s from 12 s of AAC") << "av15.mp4" << 12.0 << 3.0 << 48000 << 48000;
    QTest::newRow("from the beginning") << "tone.wav" << 0.0 << 1.5 << 24000 << 24000;
    // Only 4 s are left after 12 s: what was decoded is handed on.
    QTest::newRow("past the end of the audio") << "ramp16.wav" << 12.0 << 10.0 << 63000 << 64000;
}

void TestSubtitleGenerator::extractsTheClipRangeAt16kHzMono() {
    QFETCH(QString, media);
    QFETCH(double, start);
    QFETCH(double, duration);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    Run run(TestSupport::mediaPath(media), placeholderModel(dir), start, duration);
    QVERIFY(run.toEnd());
    QVERIFY(run.succeeded());
    QCOMPARE(run.seen->calls, 1);
    const int count = int(run.seen->samples.size());
    // On failure the actual count is printed, which a plain check would not show.
    QVERIFY2(count >= minimum && count <= maximum, qPrintable(QString::number(count)));
    const QStringList statuses = statusesOf(run.progress);
    QCOMPARE(statuses.first(), QStringLiteral("Extracting audio (16kHz Mono)..."));
    QVERIFY(statuses.contains(kTranscribing));
    QCOMPARE(statuses.last(), QStringLiteral("Done!"));
    for (const auto& call : run.progress.calls)
        QVERIFY(std::get<0>(call) >= 0 && std::get<0>(call) <= 100);
}

void TestSubtitleGenerator::extractionBeginsAtTheStart_data() {
    QTest::addColumn<QString>("media");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("latest"); // how much later than the start the audio may begin
    // The last column is a tolerance in seconds; one FLAC frame of 4096 samples at 48 kHz lasts
    // about 0.085 s.
    QTest::newRow("PCM seeks to the sample") << "ramp16.wav" << 12.0 << 0.002;
    // The seek lands on the frame before 12.03 s, which is dropped whole.
    QTest::newRow("FLAC seeks to a frame") << "ramp16.flac" << 12.03 << 4096 / 48000.0;
}

void TestSubtitleGenerator::extractionBeginsAtTheStart() {
    QFETCH(QString, media);
    QFETCH(double, start);
    QFETCH(double, latest);
    // The ramp's value is t/20: the extracted audio begins at the start, never earlier.
    Run run(TestSupport::mediaPath(media), placeholderModel(dir), start, 2.0);
    QVERIFY(run.toEnd());
    // 2 s at 16 kHz. The exact size also keeps the index below in range, as 1.9 s is sample 30400.
    QCOMPARE(run.seen->samples.size(), size_t(32000));
    for (double t : {0.01, 1.0, 1.9}) {
        // For start 12 and t = 1 the ramp stands at 13 / 20 = 0.65. The margin of 0.0005 equals
        // 0.01 s of ramp, so audio beginning clearly too early fails the lower bound.
        const float value = run.seen->samples[size_t(t * 16000)];
        QVERIFY2(value >= (start + t) / 20.0 - 0.0005 && value <= (start + t + latest) / 20.0 + 0.0005,
                 qPrintable(QStringLiteral("%1 s: %2").arg(t).arg(value)));
    }
}

void TestSubtitleGenerator::asksTheRecognizerToSplitOnWords() {
    // 42 differs from Run's default of 30, so the check can tell that the value is really passed
    // on.
    Run run(TestSupport::mediaPath("tone.wav"), placeholderModel(dir), 0.0, 1.0, 42);
    QVERIFY(run.toEnd());
    QVERIFY(run.seen->options.splitOnWord);
    QCOMPARE(run.seen->options.maxSegmentChars, 42);
    QVERIFY(run.seen->options.threads >= 1 && run.seen->options.threads <= 4);
}

void TestSubtitleGenerator::tokensJoinIntoWords_data() {
    QTest::addColumn<QList<RecognizedToken>>("tokens");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QList<double>>("times"); // start, end of each word
    // Segment from 1.00 s: token times become relative to it.
    QTest::newRow("pieces join at leading spaces")
        << QList<RecognizedToken>{token(10, " Hel", 100, 120), token(11, "lo", 120, 150), token(12, " world", 160, 200)}
        << QStringList{"Hello", "world"} << QList<double>{0.0, 0.5, 0.6, 1.0};
    // The ids 50363 and 50400 lie above the end-of-text token and are dropped with it, although
    // their text is not empty.
    QTest::newRow("special tokens carry no text")
        << QList<RecognizedToken>{token(50363, "[_BEG_]", 100, 100), token(10, " Hi", 100, 130),
                                  token(kEot, "[_EOT_]", 130, 130), token(50400, "[_TT_36]", 130, 130)}
        << QStringList{"Hi"} << QList<double>{0.0, 0.3};
    // The comma has no leading space, so it joins "Yes" and moves that word's end from 0.10 to
    // 0.15.
    QTest::newRow("a first token without a space starts a word")
        << QList<RecognizedToken>{token(10, "Yes", 100, 110), token(11, ",", 110, 115), token(12, " no", 120, 140)}
        << QStringList{"Yes,", "no"} << QList<double>{0.0, 0.15, 0.2, 0.4};
    QTest::newRow("no text tokens") << QList<RecognizedToken>{token(kEot, "[_EOT_]", 100, 100)} << QStringList{}
                                    << QList<double>{};
}

void TestSubtitleGenerator::tokensJoinIntoWords() {
    QFETCH(QList<RecognizedToken>, tokens);
    QFETCH(QStringList, words);
    QFETCH(QList<double>, times);
    // The segment's own text differs from the tokens on purpose: words are built from tokens
    // alone. With 10 s of audio, nothing here is clamped.
    const QList<SubtitleSegment> segments = SubtitleGenerator::segmentsOf(oneSegment(" Some text", 100, 300, tokens), 10.0);
    QCOMPARE(segments.size(), 1);
    QCOMPARE(segments[0].start, 1.0);
    QCOMPARE(segments[0].end, 3.0);
    QStringList got;
    for (const WordTiming& w : segments[0].words)
        got << w.word;
    QCOMPARE(got, words);
    // The times list is flat, with word i at 2i and 2i + 1. The comparison of the words above ends
    // the test on a different count, so the index stays in range. The small tolerance absorbs
    // rounding from subtracting the segment's start.
    for (int i = 0; i < segments[0].words.size(); ++i) {
        QVERIFY(qAbs(segments[0].words[i].start - times[2 * i]) < 1e-9);
        QVERIFY(qAbs(segments[0].words[i].end - times[2 * i + 1]) < 1e-9);
    }
}

void TestSubtitleGenerator::emptySegmentsAreDroppedAndTextsTrimmed() {
    Transcript t;
    t.endOfTextToken = kEot;
    // A segment of white space is dropped even though it has a token, just like the one below with
    // no text at all.
    t.segments.append({" \n ", 0, 100, {token(0, " ", 0, 100)}});
    t.segments.append({"  Hello there \n", 100, 200, {token(5, " Hello", 100, 150), token(6, " there", 150, 200)}});
    t.segments.append({"", 200, 300, {}});
    const QList<SubtitleSegment> segments = SubtitleGenerator::segmentsOf(t, 10.0);
    QCOMPARE(segments.size(), 1);
    QCOMPARE(segments[0].text, QStringLiteral("Hello there"));
    QCOMPARE(segments[0].words.size(), 2);
}

void TestSubtitleGenerator::timesAreClampedToTheAudioAndOrdered() {
    Transcript t;
    t.endOfTextToken = kEot;
    // Beyond the 3 s of audio, reversed, then a word running past its segment.
    t.segments.append({"late", 250, 420, {token(1, " late", 260, 500)}});
    // The segment is reversed, both words are reversed, and the second word lies before the first.
    // The result must still be in order.
    t.segments.append({"reversed", 120, 80, {token(2, " back", 110, 90), token(3, " wards", 70, 60)}});
    t.segments.append({"beyond", 500, 600, {token(4, " gone", 500, 600)}});
    const QList<SubtitleSegment> segments = SubtitleGenerator::segmentsOf(t, 3.0);
    QCOMPARE(segments.size(), 3);
    for (int i = 0; i < segments.size(); ++i) {
        const SubtitleSegment& s = segments[i];
        // Holds for every segment, whatever the input: inside the audio, never ending before it
        // starts, and sorted by start.
        QVERIFY(s.start >= 0.0 && s.start <= s.end && s.end <= 3.0);
        if (i > 0)
            QVERIFY(segments[i - 1].start <= s.start);
        // Begins again at zero for each segment, because word times count from their segment's
        // start.
        double previousStart = 0.0;
        for (const WordTiming& w : s.words) {
            QVERIFY2(w.start >= previousStart && w.start <= w.end && w.end <= s.end - s.start + 1e-9,
                     qPrintable(w.word));
            previousStart = w.start;
        }
    }
    // Swapping 120 and 80 gives 0.8 to 1.2 s, which puts this segment ahead of "late" at 2.5 s
    // although it came second.
    QCOMPARE(segments[0].text, QStringLiteral("reversed"));
    QCOMPARE(segments[0].start, 0.8);
    QCOMPARE(segments[0].end, 1.2);
    QCOMPARE(segments[0].words[0].word, QStringLiteral("back"));
    QCOMPARE(segments[1].end, 3.0);
    // The word ran to 5.0 s but the segment is cut at 3.0 s, so it ends 3.0 - 2.5 = 0.5 s into the
    // segment.
    QCOMPARE(segments[1].words[0].end, 0.5);
    QCOMPARE(segments[2].start, 3.0); // nothing of it was heard: zero length
    QCOMPARE(segments[2].end, 3.0);
}

void TestSubtitleGenerator::cancelBeforeTranscriptionFails() {
    Run run(TestSupport::mediaPath("ramp16.wav"), placeholderModel(dir), 0.0, 15.0);
    // The cancel comes before the start and must not be forgotten by it. The run still has to emit
    // its one finished signal, or toEnd would time out.
    run.generator.cancel();
    QVERIFY(run.toEnd());
    QVERIFY(!run.succeeded());
    QVERIFY(!statusesOf(run.progress).contains(kTranscribing));
    QCOMPARE(run.seen->calls, 0);
}

void TestSubtitleGenerator::cancelDuringTranscriptionKeepsWhatWasRecognised() {
    Run run(TestSupport::mediaPath("tone.wav"), placeholderModel(dir), 0.0, 2.0, 30,
            oneSegment("Partial", 0, 100, {token(1, " Partial", 0, 100)}), true);
    run.generator.start();
    // Waiting until the recogniser has been called places the cancel inside transcription. An
    // earlier cancel would end the run as a failure, as in the test before this one.
    QVERIFY(TestSupport::waitFor([&] {
        std::lock_guard lock(run.seen->mutex);
        return run.seen->calls == 1;
    }));
    run.generator.cancel();
    QVERIFY(run.finished.waitForCount(1));
    // Whether a cancelled run succeeds depends on the recogniser: it returned a transcript, so the
    // run counts as a success and delivers the segment.
    QVERIFY(run.succeeded());
    QCOMPARE(std::get<2>(run.finished.calls[0]).size(), 1);
    QCOMPARE(std::get<2>(run.finished.calls[0])[0].text, QStringLiteral("Partial"));
}

void TestSubtitleGenerator::deletingARunningGeneratorCancelsIt() {
    // Held by the test as well as by the recogniser, so the record can still be read after the
    // generator is gone.
    auto seen = std::make_shared<Seen>();
    auto* generator = new SubtitleGenerator(1, TestSupport::mediaPath("tone.wav"), placeholderModel(dir), 0.0, 2.0, 30);
    useScript(*generator, oneSegment("Hi", 0, 100), seen, true);
    generator->start();
    QVERIFY(TestSupport::waitFor([&] {
        std::lock_guard lock(seen->mutex);
        return seen->calls == 1;
    }));
    // Returns only once the recogniser saw the cancel; a destructor that
    // did not cancel would wait here for ever.
    delete generator;
    QCOMPARE(seen->calls, 1);
}

void TestSubtitleGenerator::unloadableModelFails() {
    const QString path = dir.filePath("broken.bin");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    // Closing writes the bytes out before the generator opens the file.
    file.close();
    Run run(Run::RealRecognizer{}, TestSupport::mediaPath("tone.wav"), path, 0.0, 1.0);
    QVERIFY(run.toEnd());
    QVERIFY(!run.succeeded());
    // The file exists, so the first check passes and the audio is extracted; the failure comes
    // only when the model is loaded.
    QCOMPARE(statusesOf(run.progress).last(), kTranscribing);
}

void TestSubtitleGenerator::realRecognizerTranscribesWithATinyModel() {
    const QString model = dir.filePath("tiny.bin");
    QVERIFY(TinyWhisperModel::write(model));
    Run run(Run::RealRecognizer{}, TestSupport::mediaPath("av.mp4"), model, 0.0, 3.0);
    QVERIFY(run.toEnd());
    // These names refer into the recorder's stored call, which exists because toEnd has succeeded.
    const auto& [success, clipId, segments] = run.finished.calls[0];
    QVERIFY(success);
    QCOMPARE(clipId, 9);
    QVERIFY(!segments.isEmpty());
    double previousStart = 0.0;
    for (const SubtitleSegment& s : segments) {
        // What the tiny model recognises is of no interest, so only the form is checked: trimmed
        // text, ordered times, nothing past 3 s.
        QVERIFY(!s.text.isEmpty());
        QCOMPARE(s.text, s.text.trimmed());
        QVERIFY(s.start >= previousStart && s.start <= s.end && s.end <= 3.0);
        previousStart = s.start;
    }
    QCOMPARE(statusesOf(run.progress).last(), QStringLiteral("Done!"));
}

// Cancel must not wait for a whole encoder pass: the recogniser asks again
// while a pass runs, and a stop asked for then ends the pass.
void TestSubtitleGenerator::aStopLandsInsideARecognizerPass() {
    const QString model = dir.filePath("tiny-stop.bin");
    QVERIFY(TinyWhisperModel::write(model));
    std::vector<float> samples(3 * SubtitleGenerator::kSampleRate);
    // A steady 220 Hz tone at 0.3 of full scale, so the recogniser gets sound rather than silence.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * float(std::sin(2.0 * M_PI * 220.0 * double(i) / SubtitleGenerator::kSampleRate));
    RecognitionOptions options;
    options.threads = 2;

    // Uninterrupted, this audio gives segments (a fresh context each time).
    std::unique_ptr<SpeechRecognizer> whole = WhisperRecognizer::load(model);
    QVERIFY(whole);
    // This reference run shows that the same samples and model do yield segments; without it, an
    // empty result below would prove nothing.
    const std::optional<Transcript> full = whole->transcribe(samples, options);
    QVERIFY(full && !full->segments.isEmpty());

    std::unique_ptr<SpeechRecognizer> stopped = WhisperRecognizer::load(model);
    QVERIFY(stopped);
    // Atomic, so the count stays right even if the callback is asked from another thread.
    std::atomic_int asked{0};
    // Yes before the first pass begins, no from then on.
    options.keepGoing = [&asked] { return ++asked <= 1; };
    const std::optional<Transcript> cut = stopped->transcribe(samples, options);
    // The first question is answered with yes, so a second one shows that the recogniser asked
    // again after it had been allowed to begin.
    QVERIFY2(asked >= 2, "never asked during the pass");
    // Both ways of reporting a stopped pass are accepted: no transcript, or one without segments.
    QVERIFY(!cut || cut->segments.isEmpty());
}

QTEST_GUILESS_MAIN(TestSubtitleGenerator)
#include "tst_subtitlegenerator.moc"
