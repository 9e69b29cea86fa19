#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstring>
#include <vector>

// Reads an exported file back with the ffprobe and ffmpeg programs.
namespace ExportedFile {

inline QByteArray runTool(const QString& program, const QStringList& args, int* exitCode = nullptr) {
    QProcess process;
    process.start(program, args);
    const bool done = process.waitForFinished(60000);
    if (exitCode)
        *exitCode = done && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (!done || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

struct Stream {
    QString type;
    QString codec;
    int width = 0;
    int height = 0;
    QString frameRate;
    int frames = 0;
    int sampleRate = 0;
    int channels = 0;
};

// Every stream of the file, with its decoded frame count; empty when
// ffprobe cannot read the file.
inline QList<Stream> streams(const QString& path) {
    const QByteArray json =
        runTool("ffprobe",
                {"-v", "error", "-count_frames", "-show_entries",
                 "stream=codec_type,codec_name,width,height,r_frame_rate,nb_read_frames,sample_rate,channels",
                 "-of", "json", path});
    QList<Stream> result;
    for (const QJsonValue& value : QJsonDocument::fromJson(json).object().value("streams").toArray()) {
        const QJsonObject s = value.toObject();
        Stream stream;
        stream.type = s.value("codec_type").toString();
        stream.codec = s.value("codec_name").toString();
        stream.width = s.value("width").toInt();
        stream.height = s.value("height").toInt();
        stream.frameRate = s.value("r_frame_rate").toString();
        stream.frames = s.value("nb_read_frames").toString().toInt();
        stream.sampleRate = s.value("sample_rate").toString().toInt();
        stream.channels = s.value("channels").toInt();
        result.append(stream);
    }
    return result;
}

// The decoded sound as interleaved stereo floats at 48 kHz.
inline std::vector<float> sound(const QString& path) {
    const QByteArray pcm = runTool(
        "ffmpeg", {"-v", "error", "-i", path, "-map", "0:a", "-f", "f32le", "-ac", "2", "-ar", "48000", "-"});
    std::vector<float> samples(std::size_t(pcm.size()) / sizeof(float));
    std::memcpy(samples.data(), pcm.constData(), samples.size() * sizeof(float));
    return samples;
}

// Every picture scaled to width x height, 8-bit grey, one after the other.
inline QByteArray greyPictures(const QString& path, int width, int height) {
    return runTool("ffmpeg",
                   {"-v", "error", "-i", path, "-vf",
                    QString("scale=%1:%2,format=gray").arg(width).arg(height), "-f", "rawvideo", "-"});
}

} // namespace ExportedFile
