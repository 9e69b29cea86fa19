#pragma once

#include <QColor>
#include <QString>

// The look the user picked for the subtitles of one run.
struct SubtitleStyle {
    QString fontFamily = QStringLiteral("Arial");
    int size = 70;
    QColor textColor = QColor(255, 255, 255, 255);
    QColor outlineColor = QColor(0, 0, 0, 255);
    QColor highlightColor = QColor(0, 255, 0, 255);
    bool highlight = true;
    double posY = -1.0; // canvas pixels; negative centres the text
};
