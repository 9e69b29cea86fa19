#pragma once

#include <QByteArray>
#include <QtGlobal>

// The file format of voice-over takes: 48 kHz stereo signed 16-bit PCM
// behind a 44-byte WAV header whose two sizes are 32-bit fields.
namespace VoiceoverWav {

constexpr int sampleRate = 48000;
constexpr int channels = 2;
constexpr int bytesPerFrame = 4;
constexpr int bytesPerSecond = sampleRate * bytesPerFrame;
constexpr int headerBytes = 44;
// The most sample bytes whose RIFF size (data + 36) still fits 32 bits, in whole frames.
constexpr qint64 maxDataBytes = (qint64(0xFFFFFFFFu) - 36) / bytesPerFrame * bytesPerFrame;

// The header written while a take is recorded: both sizes 0.
QByteArray recordingHeader();
// The header of a finished take holding that many sample bytes.
QByteArray header(qint64 dataBytes);

// How many of the `offered` bytes may still be appended to a take that holds
// `recorded` bytes: all of them, or the whole frames that reach the limit.
int bytesThatFit(qint64 recorded, int offered, qint64 limit = maxDataBytes);

} // namespace VoiceoverWav
