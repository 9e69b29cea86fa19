#pragma once

#include <QString>

#include <optional>

struct MediaSource;

// What an import learns of a file before it becomes a media entry: stills
// by their extension and picture, everything else through FFmpeg.
struct MediaProbe {
    double duration = 0.0; // seconds
    bool hasVideo = false;
    bool hasAudio = false;
    bool isImage = false;
    int width = 0;
    int height = 0;
    double fps = 30.0;

    // Nothing when the file cannot be imported (FFmpeg cannot open it, or it
    // has no positive duration and is not a ".gif").
    static std::optional<MediaProbe> probe(const QString& path);

    // Extension tests on the lower-cased path.
    static bool isStillImagePath(const QString& path);
    static bool isGifPath(const QString& path);
    // Files that get a waveform and a proxy request: neither stills nor GIFs.
    static bool wantsWaveformAndProxy(const QString& path);

    // Writes the probed kind, size and rate into an entry.
    void applyTo(MediaSource& entry) const;

private:
    static MediaProbe probeStill(const QString& path);
    static std::optional<MediaProbe> probeWithFFmpeg(const QString& path);
};
