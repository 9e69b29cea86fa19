#pragma once

#include "analysis/MediaFileWorker.h"

#include <QString>

#include <atomic>
#include <vector>

// Beats, band envelopes and a 64-band spectrum of a file's first audio
// stream, 60 entries per second of source time.
class AudioAnalyzer : public MediaFileWorker {
    Q_OBJECT
public:
    struct AnalysisResult {
        std::vector<double> beatMarkers; // seconds, ascending
        std::vector<float> eLow;
        std::vector<float> eMid;
        std::vector<float> eHigh;
        std::vector<std::vector<float>> spectrum; // 64 values per entry
    };

    explicit AudioAnalyzer(QObject* parent = nullptr) : MediaFileWorker(parent) { start(); }
    ~AudioAnalyzer() override { stop(); }

    void requestAnalysis(int mediaId, const QString& path) { enqueue(mediaId, path); }

    // Empty result on any failure; stops reading when abort is set.
    static AnalysisResult analyzeBeats(const QString& path, const std::atomic_bool* abort = nullptr);

    // Beat times (before the shift) picked from the raw low-band envelope.
    static std::vector<double> pickBeats(const std::vector<float>& rawLow);
    // Everything after the decoding: beats, smoothing, the five-frame
    // advance, the beat shift and normalisation.
    static void postProcess(AnalysisResult& result);

signals:
    void analysisReady(int mediaId, std::vector<double> beatMarkers, std::vector<float> eLow,
                       std::vector<float> eMid, std::vector<float> eHigh,
                       std::vector<std::vector<float>> spectrum, QString sourcePath);

protected:
    void process(const MediaFileRequest& request) override;
};
