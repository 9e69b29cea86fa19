/*
 * Runs speech recognition through whisper.cpp and copies its result into the program's own
 * Transcript. Loading checks the model file first and then creates the library context, which the
 * recognizer owns until it is destroyed. A transcription runs synchronously on that context and
 * leaves its segments inside it, where collectTranscript reads them before another run replaces
 * them. While the library works, it calls back to ask whether to go on, and both callbacks lead to
 * the caller's keepGoing function.
 */
#include "analysis/WhisperRecognizer.h"

#include "analysis/WhisperModelCheck.h"

#include <QFile>

#include <whisper.h>

#include <cstdio>
#include <exception>
#include <mutex>

namespace {

// whisper.cpp and ggml report every loading step on standard error; only
// their errors are worth a line there.
void logErrorsOnly(ggml_log_level level, const char* text, void*) {
    // A message can arrive in pieces, and continuation pieces do not repeat the level, so the
    // level of the last opening piece is remembered. It is kept per thread so that messages of
    // parallel runs do not change each other's state. After an error its continuations are printed
    // without a second prefix; after an info message they are dropped.
    static thread_local bool inError = false;
    if (level != GGML_LOG_LEVEL_CONT)
        inError = level == GGML_LOG_LEVEL_ERROR;
    if (inError && text)
        std::fprintf(stderr, "%s%s", level == GGML_LOG_LEVEL_CONT ? "" : "[Whisper] ", text);
}

void quietenLibraryLog() {
    // The log callback is global to the library, so it is installed once even when several threads
    // load models.
    static std::once_flag once;
    std::call_once(once, [] { whisper_log_set(logErrorsOnly, nullptr); });
}

bool keepGoing(const void* userData) {
    const auto* options = static_cast<const RecognitionOptions*>(userData);
    // An empty function means that the caller never wants to stop.
    return !options->keepGoing || options->keepGoing();
}

// The two library callbacks have opposite senses: this one returns true to continue, while
// askToAbort returns true to stop.
bool askKeepGoing(whisper_context*, whisper_state*, void* userData) {
    return keepGoing(userData);
}

// Asked by the library between the steps of every pass, so that a stop
// does not wait for a whole encoder pass.
bool askToAbort(void* userData) {
    return !keepGoing(userData);
}

} // namespace

std::unique_ptr<SpeechRecognizer> WhisperRecognizer::load(const QString& modelPath) {
    quietenLibraryLog();
    // The library trusts the file; a damaged one must never reach it.
    if (const QString problem = WhisperModelCheck::problemWith(modelPath); !problem.isEmpty()) {
        std::fprintf(stderr, "[Whisper] %s: %s\n", qPrintable(modelPath), qPrintable(problem));
        return nullptr;
    }
    whisper_context* context = nullptr;
    try {
        context = whisper_init_from_file_with_params(QFile::encodeName(modelPath).constData(),
                                                     whisper_context_default_params());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[Whisper] %s: %s\n", qPrintable(modelPath), e.what());
    }
    // Covers both a null result from the library and a caught exception, which leaves the pointer
    // null.
    if (!context)
        return nullptr;
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<SpeechRecognizer>(new WhisperRecognizer(context));
}

WhisperRecognizer::~WhisperRecognizer() {
    whisper_free(m_context);
}

std::optional<Transcript> WhisperRecognizer::transcribe(const std::vector<float>& samples,
                                                        const RecognitionOptions& options) {
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = options.threads;
    params.print_special = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    params.token_timestamps = true; // the words need their own times
    params.max_len = options.maxSegmentChars;
    params.split_on_word = options.splitOnWord;
    params.language = "en";
    params.encoder_begin_callback = askKeepGoing;
    // The library takes a plain void pointer, hence the cast; the callbacks turn it back into a
    // const pointer and do not modify the options. The pointer stays valid because whisper_full
    // returns before the options can go away.
    params.encoder_begin_callback_user_data = const_cast<RecognitionOptions*>(&options);
    params.abort_callback = askToAbort;
    params.abort_callback_user_data = const_cast<RecognitionOptions*>(&options);
    // A stop requested through the callbacks also ends in a nonzero result, so the caller sees no
    // difference between a stop and a failure.
    if (whisper_full(m_context, params, samples.data(), int(samples.size())) != 0)
        return std::nullopt;
    return collectTranscript();
}

Transcript WhisperRecognizer::collectTranscript() const {
    Transcript transcript;
    // In whisper's numbering text tokens have ids below this one, which lets a reader of the
    // transcript tell them from special and timestamp tokens.
    transcript.endOfTextToken = whisper_token_eot(m_context);
    const int segmentCount = whisper_full_n_segments(m_context);
    for (int i = 0; i < segmentCount; ++i) {
        RecognizedSegment segment;
        // The library's string belongs to the context, so its bytes are copied. The times next to
        // it are in units of 10 ms: 150 means 1.5 seconds.
        segment.text = QByteArray(whisper_full_get_segment_text(m_context, i));
        segment.t0 = whisper_full_get_segment_t0(m_context, i);
        segment.t1 = whisper_full_get_segment_t1(m_context, i);
        const int tokenCount = whisper_full_n_tokens(m_context, i);
        for (int j = 0; j < tokenCount; ++j) {
            const whisper_token_data data = whisper_full_get_token_data(m_context, i, j);
            segment.tokens.append({data.id, QByteArray(whisper_full_get_token_text(m_context, i, j)), data.t0, data.t1});
        }
        transcript.segments.append(segment);
    }
    return transcript;
}
