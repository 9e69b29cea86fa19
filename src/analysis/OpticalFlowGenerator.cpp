/*
 * Turns queued requests into motion-interpolated video files on a worker thread, launching ffmpeg
 * once per request. The constructor looks up the program and starts the thread. Requests are
 * pushed onto the queue and run takes them off, reserves an output file and has render start the
 * process and poll it. The destructor shares m_abort with that loop: it raises the flag, wakes the
 * queue and joins. Results go back as signals, and the output file is kept only when the render
 * succeeded.
 */
#include "analysis/OpticalFlowGenerator.h"

#include "model/PrivateTempDir.h"
#include "playback/FFmpegHandles.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

namespace {

// The longest an abort goes unnoticed while ffmpeg runs, in milliseconds.
constexpr int kPollMs = 50;

// QString::number ignores the system locale, so the separator is a dot, as ffmpeg's arguments
// need: 23.97602 becomes "23.976".
QString fixed3(double value) {
    return QString::number(value, 'f', 3);
}

// NewOnly makes the open fail when the name exists, so two requests for one clip within a
// millisecond cannot share a file. The empty file stays behind as the reservation and the caller
// has to remove it if the render fails.
QString reserveRenderPath(int clipId) {
    const QString path = PrivateTempDir::filePath(
        QStringLiteral("oflow_%1_%2.mp4").arg(clipId).arg(QDateTime::currentMSecsSinceEpoch()));
    if (path.isEmpty())
        return {};
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ? path : QString();
}

void logFailure(const QString& error, const QByteArray& standardError) {
    qDebug().noquote() << "[OpticalFlow] QProcess Failed!";
    qDebug().noquote() << "[OpticalFlow] Error:" << error;
    qDebug().noquote() << "[OpticalFlow] FFmpeg STDERR:" << QString::fromLocal8Bit(standardError);
}

} // namespace

OpticalFlowGenerator::OpticalFlowGenerator(QObject* parent)
    : QThread(parent), m_program(QStandardPaths::findExecutable(QStringLiteral("ffmpeg"))) {
    start();
}

OpticalFlowGenerator::~OpticalFlowGenerator() {
    // The flag goes up before the wake, so a worker woken here finds it set. The wait keeps the
    // queue and the flag alive until run has returned.
    m_abort = true;
    m_queue.wakeAll();
    wait();
}

void OpticalFlowGenerator::requestOpticalFlow(int clipId, const QString& path, double start, double duration,
                                              double fps) {
    m_queue.push({clipId, path, start, duration, fps});
}

QStringList OpticalFlowGenerator::arguments(const OFlowRequest& request, const QString& outPath) {
    // The picture count is worked out from the rounded texts, so it agrees with what ffmpeg is
    // told: 2.5 s at 60 fps gives 150 pictures. A rate of 240 is cut to 120.
    const QString fps = fixed3(std::min(std::max(request.fps, 1.0), 120.0));
    const QString duration = fixed3(request.duration);
    // minterpolate leaves out the last few pictures of the span: clone the
    // last one and stop at the span's picture count (an output -t stops at
    // the end of the input instead).
    const qint64 pictures = std::max<qint64>(1, qRound64(fps.toDouble() * duration.toDouble()));
    const QString filter =
        QStringLiteral(
            "setpts=PTS-STARTPTS,minterpolate=mi_mode=mci:mc_mode=obmc:me_mode=bidir:vsbmc=1:fps=%1,"
            "tpad=stop_mode=clone:stop_duration=1,format=yuv420p")
            .arg(fps);
    // -y is needed because the reserved file already exists. -ss and -t stand before -i, so they
    // select the span read from the source and do not limit the output.
    return {QStringLiteral("-y"),
            QStringLiteral("-ss"),
            fixed3(request.start),
            QStringLiteral("-t"),
            duration,
            QStringLiteral("-protocol_whitelist"),
            QStringLiteral("file"),
            QStringLiteral("-i"),
            request.path,
            QStringLiteral("-filter:v"),
            filter,
            QStringLiteral("-frames:v"),
            QString::number(pictures),
            QStringLiteral("-c:v"),
            QStringLiteral("libx264"),
            QStringLiteral("-preset"),
            QStringLiteral("fast"),
            QStringLiteral("-crf"),
            QStringLiteral("18"),
            QStringLiteral("-an"),
            outPath};
}

void OpticalFlowGenerator::clearQueue() {
    m_queue.clear();
}

void OpticalFlowGenerator::run() {
    while (const auto request = m_queue.waitForNext(m_abort)) {
        const QString outPath = reserveRenderPath(request->clipId);
        const Outcome outcome = outPath.isEmpty() ? Outcome::Failed : render(*request, outPath);
        if (outcome == Outcome::Ready) {
            emit opticalFlowReady(request->clipId, outPath, request->path);
            continue;
        }
        // An aborted render loses its file too, but emits no signal.
        if (!outPath.isEmpty())
            QFile::remove(outPath);
        if (outcome == Outcome::Failed)
            emit opticalFlowFailed(request->clipId);
    }
}

OpticalFlowGenerator::Outcome OpticalFlowGenerator::render(const OFlowRequest& request,
                                                           const QString& outPath) {
    if (m_program.isEmpty()) {
        logFailure(QStringLiteral("the ffmpeg program was not found"), {});
        return Outcome::Failed;
    }
    // The program is held to what the editor's own reader accepts: a regular
    // file in a format that names no other files (a FIFO would block it).
    ff::OpenOptions quick;
    quick.deepProbe = false;
    QString refusal;
    // The opened input is a temporary that is closed again when the condition has been evaluated;
    // what counts is whether it opened.
    if (!ff::openInput(request.path, &refusal, quick)) {
        logFailure(refusal, {});
        return Outcome::Failed;
    }
    QProcess process;
    process.start(m_program, arguments(request, outPath));
    if (!process.waitForStarted()) {
        logFailure(process.errorString(), {});
        return Outcome::Failed;
    }
    // Poll so that closing the editor stops the render instead of waiting for it.
    while (!process.waitForFinished(kPollMs)) {
        // waitForFinished also returns false when the process has already ended, so without this
        // test the loop could spin forever.
        if (process.state() == QProcess::NotRunning)
            break;
        if (m_abort) {
            // Waiting after the kill makes sure the process is gone before run removes its output
            // file.
            process.kill();
            process.waitForFinished();
            return Outcome::Aborted;
        }
    }
    // A nonzero exit code is not an error to QProcess, so the reason has to come from the
    // program's own stderr.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        logFailure(process.errorString(), process.readAllStandardError());
        return Outcome::Failed;
    }
    // The reserved file is empty until the program has written the render.
    return QFileInfo(outPath).size() > 0 ? Outcome::Ready : Outcome::Failed;
}
