#pragma once

#include "playback/FFmpegHandles.h"

#include <QString>

#include <atomic>
#include <functional>

// The decoded frames of a file's first audio stream, in file order, for the
// workers that read a whole file's sound (beats, waveforms). Decodes on one
// thread: the workers run beside playback.
class AudioFrameReader {
public:
    explicit AudioFrameReader(const QString& path);

    // Whether the file has an audio stream and its decoder opened.
    bool isOpen() const { return m_decoder != nullptr; }
    int sampleRate() const { return m_decoder ? m_decoder->sample_rate : 0; }

    // Hands every frame to onFrame until the file ends; false when abort
    // was set before the end.
    bool readAll(const std::function<void(const AVFrame*)>& onFrame, const std::atomic_bool* abort = nullptr);

private:
    ff::InputContext m_input;
    ff::CodecContext m_decoder;
    int m_stream = -1;
};
