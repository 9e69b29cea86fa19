/*
 * Puts together a plain 44-byte RIFF header field by field in little-endian order and appends the
 * samples, so that tests can feed the analysis input known to the sample.
 */
#pragma once

#include <QFile>
#include <QString>
#include <QtEndian>

#include <cstdint>
#include <vector>

// Writes a 16-bit PCM WAV file with exactly the given interleaved samples.
inline bool writeTestWav(const QString& path, const std::vector<std::int16_t>& samples, int channels = 1,
                         int rate = 48000) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto dataBytes = std::uint32_t(samples.size() * 2);
    auto u32 = [&](std::uint32_t v) {
        v = qToLittleEndian(v);
        file.write(reinterpret_cast<const char*>(&v), 4);
    };
    auto u16 = [&](std::uint16_t v) {
        v = qToLittleEndian(v);
        file.write(reinterpret_cast<const char*>(&v), 2);
    };
    file.write("RIFF");
    // The RIFF size counts what follows this field: 36 more header bytes and the data. 2047 mono
    // samples give 36 + 4094 = 4130.
    u32(36 + dataBytes);
    file.write("WAVEfmt ");
    u32(16);
    u16(1);
    u16(std::uint16_t(channels));
    u32(std::uint32_t(rate));
    u32(std::uint32_t(rate * channels * 2));
    u16(std::uint16_t(channels * 2));
    u16(16);
    file.write("data");
    u32(dataBytes);
    for (std::int16_t s : samples)
        u16(std::uint16_t(s));
    return file.error() == QFile::NoError;
}
