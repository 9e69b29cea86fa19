/*
 * Runs one speech-to-subtitles job on a worker thread. run checks that the model file exists,
 * decodes the wanted stretch in extractAudio, hands the samples to transcribe and converts the
 * result in segmentsOf; its early exits all go through fail, so listeners get one `finished`
 * either way. cancelFlag is shared between threads: cancel and the destructor set it, and the
 * worker polls it between packets and, through keepGoing, during recognition. Extraction takes up
 * the first tenth of the progress range.
 */
#include "analysis/SubtitleGenerator.h"

#include "analysis/WhisperRecognizer.h"
#include "playback/FFmpegHandles.h"
#include "playback/FrameResampler.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

// The recogniser gains little from more threads on audio this short.
constexpr int kMaxRecognizerThreads = 4;

int firstAudioStream(const AVFormatContext* input) {
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return int(i);
    }
    return -1;
}

// hardware_concurrency may return 0 when the count is unknown, and the lower bound turns that into
// one thread. A machine with 16 gives 4.
int recognizerThreads() {
    return std::clamp(int(std::thread::hardware_concurrency()), 1, kMaxRecognizerThreads);
}

// Tokens become words at their leading spaces: " Hel", "lo", " world" are
// the words "Hello" and "world". Times are relative to segmentStart.
QList<WordTiming> wordsOf(const RecognizedSegment& segment, int endOfText, double segmentStart) {
    // The word being built stays in `current` until a later leading space shows that it is
    // complete.
    QList<WordTiming> words;
    WordTiming current;
    for (const RecognizedToken& token : segment.tokens) {
        if (token.id >= endOfText)
            continue;
        QString text = QString::fromUtf8(token.text);
        // Token times are hundredths of a second from the start of the audio: t0 = 250 in a
        // segment that starts at 2.0 gives 0.5.
        const double start = token.t0 / 100.0 - segmentStart;
        const double end = token.t1 / 100.0 - segmentStart;
        const bool leadingSpace = text.startsWith(QLatin1Char(' '));
        if (leadingSpace && !current.word.isEmpty()) {
            words.append(current);
            current = {text.mid(1), start, end};
        } else if (current.word.isEmpty()) {
            if (leadingSpace)
                text.remove(0, 1);
            // With no word under way, a token starts one even without a leading space. A token
            // that is only a space leaves the word empty, so the next token comes here again and
            // sets its own times.
            current = {text, start, end};
        } else {
            current.word += text;
            // The word keeps the start of its first piece and takes the end of its latest one.
            current.end = end;
        }
    }
    // No leading space follows the last word, so it has to be added here.
    if (!current.word.isEmpty())
        words.append(current);
    return words;
}

// Each word within [0, length], its end not before its start and its start
// not before the previous word's, keeping the spoken order of the words.
void orderWordTimes(QList<WordTiming>& words, double length) {
    double previousStart = 0.0;
    for (WordTiming& word : words) {
        // Reversed times are swapped and then clamped: start 1.2 and end 0.8 in a length of 1.0
        // become 0.8 and 1.0.
        const double a = std::clamp(std::min(word.start, word.end), 0.0, length);
        const double b = std::clamp(std::max(word.start, word.end), 0.0, length);
        // A word that would start at 0.5 after one that starts at 0.8 is moved to 0.8, and its end
        // is raised to match if needed.
        word.start = std::max(a, previousStart);
        word.end = std::max(b, word.start);
        previousStart = word.start;
    }
}

} // namespace

SubtitleGenerator::SubtitleGenerator(int clipId, const QString& mediaPath, const QString& modelPath, double startSec,
                                     double durationSec, int maxLen, QObject* parent)
    : QThread(parent), clipId(clipId), mediaPath(mediaPath), modelPath(modelPath), startSec(startSec),
      durationSec(durationSec), maxLen(maxLen) {}

// The flag has to be set before the wait, or the wait would last for the whole job. A QThread must
// not be destroyed while its thread is still running.
SubtitleGenerator::~SubtitleGenerator() {
    cancelFlag = true;
    wait();
}

QList<SubtitleSegment> SubtitleGenerator::segmentsOf(const Transcript& transcript, double spanSeconds) {
    // std::clamp requires a lower bound no greater than the upper one, so a negative span counts
    // as 0.
    const double span = std::max(spanSeconds, 0.0);
    QList<SubtitleSegment> segments;
    for (const RecognizedSegment& raw : transcript.segments) {
        SubtitleSegment segment;
        segment.text = QString::fromUtf8(raw.text).trimmed();
        if (segment.text.isEmpty())
            continue;
        const double t0 = raw.t0 / 100.0;
        const double t1 = raw.t1 / 100.0;
        segment.start = std::clamp(std::min(t0, t1), 0.0, span);
        segment.end = std::clamp(std::max(t0, t1), 0.0, span);
        // Word times are taken relative to the clamped start, so the segment's start and end must
        // be settled before this call.
        segment.words = wordsOf(raw, transcript.endOfTextToken, segment.start);
        orderWordTimes(segment.words, segment.end - segment.start);
        segments.append(segment);
    }
    // Swapping and clamping can change which segment starts first. The stable sort leaves segments
    // with equal starts in the recogniser's order.
    std::stable_sort(segments.begin(), segments.end(),
                     [](const SubtitleSegment& a, const SubtitleSegment& b) { return a.start < b.start; });
    return segments;
}

void SubtitleGenerator::run() {
    // Checked before decoding, so that a missing model does not cost a full audio extraction
    // first.
    if (!QFileInfo::exists(modelPath)) {
        emit progress(100, QStringLiteral("Model not found!"));
        fail();
        return;
    }
    emit progress(0, QStringLiteral("Extracting audio (16kHz Mono)..."));
    const std::vector<float> samples = extractAudio();
    // A cancelled extraction can return part of the audio, so testing for empty samples alone
    // would not be enough.
    if (cancelFlag || samples.empty()) {
        fail();
        return;
    }
    emit progress(10, QStringLiteral("Transcribing with AI... (This may take a minute)"));
    bool unusableModel = false;
    const std::optional<Transcript> transcript = transcribe(samples, unusableModel);
    // Two failures are told apart here: a model that did not load or threw also emits modelFailed,
    // while a recogniser that merely returned no transcript leads to a plain failure.
    if (unusableModel) {
        failOnModel();
        return;
    }
    if (!transcript) {
        fail();
        return;
    }
    // The span is the audio actually decoded, which can be shorter than durationSec when the file
    // ends early: 80000 samples are 5 seconds.
    const QList<SubtitleSegment> segments = segmentsOf(*transcript, double(samples.size()) / kSampleRate);
    emit progress(100, QStringLiteral("Done!"));
    emit finished(true, clipId, segments);
}

void SubtitleGenerator::failOnModel() {
    emit modelFailed(modelPath);
    fail();
}

std::optional<Transcript> SubtitleGenerator::transcribe(const std::vector<float>& samples, bool& unusableModel) {
    // The recogniser throws on models it accepted but cannot run.
    try {
        std::unique_ptr<SpeechRecognizer> recognizer =
            recognizerFactory ? recognizerFactory(modelPath) : WhisperRecognizer::load(modelPath);
        if (!recognizer) {
            unusableModel = true;
            return std::nullopt;
        }
        RecognitionOptions options;
        options.threads = recognizerThreads();
        options.maxSegmentChars = maxLen;
        // Splitting between tokens could show half a word in each of two subtitles.
        options.splitOnWord = true;
        // Capturing `this` relies on the destructor waiting for the thread, which keeps the object
        // alive while transcribe runs.
        options.keepGoing = [this] { return !cancelFlag; };
        return recognizer->transcribe(samples, options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[SubtitleGenerator] %s\n", e.what());
        unusableModel = true;
        return std::nullopt;
    }
}

std::vector<float> SubtitleGenerator::extractAudio() {
    ff::OpenOptions openOptions;
    openOptions.onlyType = AVMEDIA_TYPE_AUDIO;
    ff::InputContext input = ff::openInput(mediaPath, nullptr, openOptions);
    if (!input)
        return {};
    const int streamIndex = firstAudioStream(input.get());
    if (streamIndex < 0)
        return {};
    const AVStream* stream = input->streams[streamIndex];
    ff::CodecContext decoder = ff::openDecoder(stream);
    if (!decoder)
        return {};

    const double timeBase = av_q2d(stream->time_base);
    // The backward seek aims at or before the start, so decoding may begin too early. The startSec
    // test in the loop removes the surplus frames.
    if (timeBase > 0.0)
        av_seek_frame(input.get(), streamIndex, std::int64_t(ff::seekableSeconds(startSec) / timeBase),
                      AVSEEK_FLAG_BACKWARD);
    // 2.5 seconds give a target of 40000 samples. A duration of zero or less gives 0, which ends
    // the loop after its first packet without samples, and run then reports failure.
    const size_t target = durationSec > 0.0 ? size_t(kSampleRate * durationSec) : 0;

    FrameResampler resampler(AV_SAMPLE_FMT_FLT, 1, kSampleRate);
    std::vector<float> samples;
    std::vector<float> converted;
    ff::Packet packet = ff::makePacket();
    ff::Frame frame = ff::makeFrame();
    int reportedPercent = -1;
    while (!cancelFlag && av_read_frame(input.get(), packet.get()) >= 0) {
        const bool accepted =
            packet->stream_index == streamIndex && avcodec_send_packet(decoder.get(), packet.get()) >= 0;
        av_packet_unref(packet.get());
        // One packet can hold several audio frames, so frames are taken until the decoder has no
        // more to give.
        while (accepted && avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            const std::int64_t pts = frame->best_effort_timestamp;
            // A frame without a timestamp counts as time 0, so it is kept only when startSec is 0
            // or less.
            const double frameTime = pts == AV_NOPTS_VALUE ? 0.0 : pts * timeBase;
            // A frame that begins before the start is dropped whole, so the
            // audio never begins earlier than asked.
            if (startSec <= frameTime && resampler.prepare(frame.get())) {
                const int capacity = resampler.capacityFor(frame->nb_samples);
                converted.assign(size_t(std::max(capacity, 0)), 0.0f);
                auto* out = reinterpret_cast<std::uint8_t*>(converted.data());
                const int produced = resampler.convert(frame.get(), &out, capacity);
                if (produced > 0)
                    samples.insert(samples.end(), converted.begin(), converted.begin() + produced);
            }
            av_frame_unref(frame.get());
        }
        // The last frame may overshoot the target, so the surplus is cut off. A target of 0 also
        // leaves here, before the division by durationSec below.
        if (samples.size() >= target) {
            samples.resize(target);
            break;
        }
        // Scaled to 10 rather than 100, because run continues at 10 with the transcription: 30 of
        // 60 seconds give 5. The signal goes out only when the whole number changes.
        const int percent = int(double(samples.size()) / kSampleRate / durationSec * 10.0);
        if (percent != reportedPercent) {
            reportedPercent = percent;
            emit progress(percent, QStringLiteral("Extracting audio..."));
        }
    }
    return samples;
}
