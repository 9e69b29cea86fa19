#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// What a speech recogniser reports, as it reports it: UTF-8 texts and times
// in hundredths of a second from the start of the audio.
struct RecognizedToken {
    int id = 0;
    QByteArray text;
    long long t0 = 0;
    long long t1 = 0;
};

struct RecognizedSegment {
    QByteArray text;
    long long t0 = 0;
    long long t1 = 0;
    QList<RecognizedToken> tokens;
};

struct Transcript {
    // Tokens with this id or above (end of text, timestamps, other special
    // tokens) carry no spoken text.
    int endOfTextToken = 0;
    QList<RecognizedSegment> segments;
};

struct RecognitionOptions {
    int threads = 1;
    int maxSegmentChars = 0; // 0: no limit
    bool splitOnWord = true;
    // Asked before each encoder pass; false stops the recogniser early.
    std::function<bool()> keepGoing;
};

// Turns 16 kHz mono float samples into text. One instance per run.
class SpeechRecognizer {
public:
    virtual ~SpeechRecognizer() = default;
    // Empty when the recogniser fails; a stopped run returns what it holds.
    virtual std::optional<Transcript> transcribe(const std::vector<float>& samples,
                                                 const RecognitionOptions& options) = 0;
};

// Makes the recogniser for a model file; null when the model cannot be loaded.
using SpeechRecognizerFactory = std::function<std::unique_ptr<SpeechRecognizer>(const QString& modelPath)>;
