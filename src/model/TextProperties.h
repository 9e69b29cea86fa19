#pragma once

#include "model/WordTiming.h"

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QString>

class JsonTextWriter;

// Style and text of a text media; also of text presets and subtitle clips.
struct TextProperties {
    enum Align : int { AlignLeft = 0, AlignCenter = 1, AlignRight = 2 };
    enum AnimStyle : int { Static = 0, Typewriter = 1, RollingCreditsUp = 2 };

    QString text = QStringLiteral("Sample Text");
    QString fontFamily = QStringLiteral("Arial");
    int size = 72;
    QColor color = QColor(255, 255, 255, 255);
    bool bold = true;
    bool italic = false;
    double posY = -1.0; // negative centres the block on the canvas
    bool useHighlight = false;
    QColor highlightColor = QColor(0, 255, 0, 255);
    QList<WordTiming> words;
    bool outline = true;
    QColor outC = QColor(0, 0, 0, 255);
    int outW = 3;
    bool shadow = true;
    QColor shadC = QColor(0, 0, 0, 150);
    int shadX = 5;
    int shadY = 5;
    int align = AlignCenter;
    int animStyle = Static;
    double animSpeed = 15.0;

    // All twenty keys, always; colours as "#aarrggbb".
    QJsonObject toJson() const;
    void writeJson(JsonTextWriter& out) const;
    // Overwrites every field: a missing or mistyped key reads as its default.
    void fromJson(const QJsonObject& o);

    friend bool operator==(const TextProperties&, const TextProperties&) = default;
};
