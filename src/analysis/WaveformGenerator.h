#pragma once

#include "analysis/WorkerQueue.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <vector>

struct WaveformRequest {
    int mediaId = 0;
    QString path;
};

// Reduces the first audio stream of a file to one peak byte per 10 ms:
// byte k = int(min(1, peak) * 255) over the samples of source time
// k/100 .. (k+1)/100 s, all channels counted.
class WaveformGenerator : public QThread {
    Q_OBJECT
public:
    explicit WaveformGenerator(QObject* parent = nullptr);
    ~WaveformGenerator() override;

    void requestWaveform(int mediaId, const QString& path);
    void clearQueue();

    // The envelope; empty on failure or when abort is set while reading.
    static std::vector<std::uint8_t> analyze(const QString& path, const std::atomic_bool* abort = nullptr);

signals:
    void waveformReady(int mediaId, std::vector<std::uint8_t> data, QString sourcePath);

protected:
    void run() override;

private:
    WorkerQueue<WaveformRequest> m_queue;
    std::atomic_bool m_abort{false};
};
