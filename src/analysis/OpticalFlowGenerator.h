#pragma once

#include "analysis/WorkerQueue.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

struct OFlowRequest {
    int clipId = 0;
    QString path;
    double start = 0.0;    // source seconds
    double duration = 0.0; // source seconds
    double fps = 30.0;     // frames per second wanted
};

// Renders a motion-interpolated copy of a source range with the external
// ffmpeg program, one process per request.
class OpticalFlowGenerator : public QThread {
    Q_OBJECT
public:
    explicit OpticalFlowGenerator(QObject* parent = nullptr);
    ~OpticalFlowGenerator() override;

    void requestOpticalFlow(int clipId, const QString& path, double start, double duration, double fps);
    // Drops pending renders; the one in progress completes.
    void clearQueue();

    // The program's command line for one render.
    static QStringList arguments(const OFlowRequest& request, const QString& outPath);

signals:
    void opticalFlowReady(int clipId, QString outPath, QString sourcePath);
    void opticalFlowFailed(int clipId);

protected:
    void run() override;

private:
    enum class Outcome { Ready, Failed, Aborted };
    Outcome render(const OFlowRequest& request, const QString& outPath);

    const QString m_program; // absolute path of ffmpeg, empty when not installed
    WorkerQueue<OFlowRequest> m_queue;
    std::atomic_bool m_abort{false};
};
