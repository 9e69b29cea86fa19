/*
 * Builds the WAV header for a take and limits how much sound may follow it. Both headers come from
 * headerWith(), so they have the same length and a finished one can replace the provisional one in
 * place.
 */
#include "app/VoiceoverWav.h"

#include <QtEndian>

#include <algorithm>

namespace VoiceoverWav {

namespace {

void putLe32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void putLe16(QByteArray& out, quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

QByteArray headerWith(quint32 riffSize, quint32 dataSize) {
    QByteArray out;
    out.reserve(headerBytes);
    out.append("RIFF", 4);
    putLe32(out, riffSize);
    out.append("WAVE", 4);
    out.append("fmt ", 4);
    // Length of the format fields that follow, up to the "data" tag.
    putLe32(out, 16);
    putLe16(out, 1); // PCM
    putLe16(out, channels);
    putLe32(out, sampleRate);
    putLe32(out, bytesPerSecond);
    putLe16(out, bytesPerFrame);
    putLe16(out, 16);
    out.append("data", 4);
    putLe32(out, dataSize);
    return out;
}

} // namespace

QByteArray recordingHeader() {
    return headerWith(0, 0);
}

QByteArray header(qint64 dataBytes) {
    const auto data = quint32(dataBytes);
    // The RIFF size leaves out its own tag and size field: 44 - 8 = 36. For 1000 sample bytes it
    // is 1036.
    return headerWith(data + 36, data);
}

int bytesThatFit(qint64 recorded, int offered, qint64 limit) {
    const qint64 room = std::max<qint64>(0, limit - recorded);
    if (offered <= room)
        return std::max(0, offered);
    // Rounds down to whole frames: with a limit of 100 and 90 recorded, 20 offered bytes meet room
    // for 10, and 8 are taken.
    return int(room / bytesPerFrame * bytesPerFrame);
}

} // namespace VoiceoverWav
