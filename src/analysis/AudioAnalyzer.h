#pragma once

#include "analysis/WorkerQueue.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <vector>

struct AnalyzeRequest {
    int mediaId = 0;
    QString path;
};

// Beats, band envelopes and a 64-band spectrum of a file's first audio
// stream, 60 entries per second of source time.
class AudioAnalyzer : public QThread {
    Q_OBJECT
public:
    struct AnalysisResult {
        std::vector<double> beatMarkers; // seconds, ascending
        std::vector<float> eLow;
        std::vector<float> eMid;
        std::vector<float> eHigh;
        std::vector<std::vector<float>> spectrum; // 64 values per entry
    };

    explicit AudioAnalyzer(QObject* parent = nullptr);
    ~AudioAnalyzer() override;

    void requestAnalysis(int mediaId, const QString& path);
    void clearQueue();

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
    void run() override;

private:
    WorkerQueue<AnalyzeRequest> m_queue;
    std::atomic_bool m_abort{false};
};
