#pragma once

#include <QString>

// Reads the structure of a whisper.cpp model file before the library sees
// it. whisper.cpp trusts the file: a truncated file loads as an empty model
// that throws on first use, sizes in the header make it allocate gigabytes,
// and some header values stop the process with an assertion. The check walks
// the header, the mel filters, the vocabulary and every tensor record against
// each other and against the file's real size, reading only small fields and
// seeking past the data, so a damaged file costs neither memory nor time.
class WhisperModelCheck {
public:
    // Empty when the file is a complete model whisper.cpp can load safely;
    // otherwise what is wrong with it, for a diagnostic line.
    static QString problemWith(const QString& modelPath);
};
