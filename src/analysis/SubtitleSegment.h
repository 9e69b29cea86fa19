#pragma once

#include "model/WordTiming.h"

#include <QList>
#include <QString>

// One transcribed span of speech. Times are seconds from the start of the
// extracted audio; the words' times are seconds from the segment's start.
struct SubtitleSegment {
    double start = 0.0;
    double end = 0.0;
    QString text; // trimmed, never empty
    QList<WordTiming> words; // in spoken order
};
