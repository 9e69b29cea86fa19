#pragma once

#include "model/TimelineModel.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>

class QOffscreenSurface;

// The export job: renders the whole project frame by frame on its own
// thread, with its mixed sound, into the file at outputPath (the extension
// chooses MP4, MKV or AVI with H.264 and AAC, GIF or MP3).
//
// The job works on a copy of the project taken at construction, so edits,
// worker results and autosave on the GUI thread never race it; the
// recomputed duration is the only thing written back, on the GUI thread.
class Exporter : public QThread {
    Q_OBJECT
public:
    Exporter(TimelineModel* model, const QString& outputPath, int width, int height, double fps,
             int videoBitrate, QObject* parent = nullptr);
    ~Exporter() override;

    // Values the job derives from what it was asked for.
    static int evenSize(int size);
    static int integerFrameRate(double fps);
    static std::int64_t frameCount(int frameRate, double duration);
    static double timelineDuration(const TimelineModel& model);
    // Whether two paths name the same file (links and relative parts resolved
    // where the files exist).
    static bool isSameFile(const QString& a, const QString& b);
    // Whether writing to path would overwrite one of the project's media
    // files (or a proxy or re-timed render made for them).
    static bool overwritesMedia(const TimelineModel& model, const QString& path);

public slots:
    void cancel();

signals:
    void progressChanged(int percent);
    // Once per run: true only when the file was written completely and not cancelled.
    void finished(bool success);

protected:
    void run() override;

private:
    bool runJob();
    void storeDuration(double duration);

    TimelineModel* model;
    QString outputPath;
    int width;
    int height;
    double fps;
    int videoBitrate;
    std::atomic<bool> cancelled{false};
    TimelineModel project;
    std::unique_ptr<QOffscreenSurface> surface;
};
