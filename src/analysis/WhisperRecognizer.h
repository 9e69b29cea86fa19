#pragma once

#include "analysis/SpeechRecognizer.h"

struct whisper_context;

// The speech recogniser of whisper.cpp with a ggml model file.
class WhisperRecognizer : public SpeechRecognizer {
public:
    // Null when the file cannot be loaded as a model.
    static std::unique_ptr<SpeechRecognizer> load(const QString& modelPath);
    ~WhisperRecognizer() override;

    std::optional<Transcript> transcribe(const std::vector<float>& samples,
                                         const RecognitionOptions& options) override;

private:
    explicit WhisperRecognizer(whisper_context* context) : m_context(context) {}
    Transcript collectTranscript() const;

    whisper_context* m_context;
};
