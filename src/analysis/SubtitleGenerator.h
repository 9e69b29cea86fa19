#pragma once

#include "analysis/SpeechRecognizer.h"
#include "analysis/SubtitleSegment.h"

#include <QList>
#include <QString>
#include <QThread>

#include <atomic>
#include <optional>
#include <vector>

// Turns the speech in one stretch of a media file into timed segments with
// timed words, on a thread of its own: the stretch is decoded to 16 kHz mono
// and handed to the speech recogniser. Emits `finished` exactly once per run.
class SubtitleGenerator : public QThread {
    Q_OBJECT

public:
    static constexpr int kSampleRate = 16000;

    SubtitleGenerator(int clipId, const QString& mediaPath, const QString& modelPath, double startSec,
                      double durationSec, int maxLen, QObject* parent = nullptr);
    // Cancels a run under way and waits for its thread.
    ~SubtitleGenerator() override;

    void cancel() { cancelFlag = true; }

    // The recogniser made from the model file; whisper.cpp unless a test
    // puts a scripted one in its place. Set before start.
    void setRecognizerFactory(SpeechRecognizerFactory factory) { recognizerFactory = std::move(factory); }

    // The recogniser's segments as subtitles over audio of spanSeconds:
    // texts trimmed (empty ones dropped), tokens joined into words at their
    // leading spaces, special tokens skipped. Times the recogniser placed
    // outside the audio or out of order are clamped and ordered, so that
    // every segment lies within the audio and every word within its segment.
    static QList<SubtitleSegment> segmentsOf(const Transcript& transcript, double spanSeconds);

signals:
    void progress(int percent, QString status);
    void finished(bool success, int clipId, QList<SubtitleSegment> segments);
    // The model file could not be loaded, or the recogniser failed on it;
    // emitted just before the failing `finished`.
    void modelFailed(QString modelPath);

protected:
    void run() override;

private:
    std::vector<float> extractAudio();
    void fail() { emit finished(false, clipId, {}); }
    void failOnModel();
    std::optional<Transcript> transcribe(const std::vector<float>& samples, bool& unusableModel);

    int clipId;
    QString mediaPath;
    QString modelPath;
    double startSec;
    double durationSec;
    int maxLen;
    std::atomic_bool cancelFlag{false};
    SpeechRecognizerFactory recognizerFactory;
};
