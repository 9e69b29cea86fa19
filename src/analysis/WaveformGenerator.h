#pragma once

#include "analysis/MediaFileWorker.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <vector>

// Reduces the first audio stream of a file to one peak byte per 10 ms:
// byte k = int(min(1, peak) * 255) over the samples of source time
// k/100 .. (k+1)/100 s, all channels counted.
class WaveformGenerator : public MediaFileWorker {
    Q_OBJECT
public:
    explicit WaveformGenerator(QObject* parent = nullptr) : MediaFileWorker(parent) { start(); }
    ~WaveformGenerator() override { stop(); }

    void requestWaveform(int mediaId, const QString& path) { enqueue(mediaId, path); }

    // The envelope; empty on failure or when abort is set while reading.
    static std::vector<std::uint8_t> analyze(const QString& path, const std::atomic_bool* abort = nullptr);

signals:
    void waveformReady(int mediaId, std::vector<std::uint8_t> data, QString sourcePath);

protected:
    void process(const MediaFileRequest& request) override;
};
