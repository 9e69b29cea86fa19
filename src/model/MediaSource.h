#pragma once

#include "model/TextProperties.h"

#include <QImage>
#include <QList>
#include <QString>

#include <cstdint>

// One entry of the media table. The caches at the end are filled by the
// background workers' results and are not saved.
struct MediaSource {
    int id = -1;
    QString path; // file, or a generated-media address ("quillet://text/…", "quillet://color/…")
    QString name;
    QString folder;
    double duration = 0.0;
    QImage thumbnail;
    bool thumbnailReady = false;
    bool hasVideo = true;
    bool hasAudio = true;
    int width = 0;
    int height = 0;
    bool isMissing = false;
    bool isImage = false;
    bool isGif = false;
    double fps = 30.0;
    bool isText = false;
    TextProperties textProps;
    QList<std::uint8_t> waveform; // one peak byte per 10 ms
    bool waveformReady = false;
    QList<double> beatMarkers;
    QList<float> energyLow;
    QList<float> energyMid;
    QList<float> energyHigh;
    QList<QList<float>> spectrum; // 64 bands, 60 frames per second
    bool analysisReady = false;
    QString proxyPath;
    bool proxyReady = false;

    bool isGenerated() const { return path.startsWith(QLatin1String("quillet://")); }
    // A still picture read from a file: what a shader's image parameter can
    // show (a generated colour has no picture to sample).
    bool isPictureFile() const { return isImage && !isGenerated(); }
};
