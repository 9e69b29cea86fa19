#pragma once

#include "model/TextProperties.h"

#include <QFont>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <utility>

// Draws text media. Every place that shows a text title (preview decoders,
// export, thumbnails) goes through here so that they all look the same.
// An instance keeps a title's line breaks between its pictures, so that a
// change of the active word or of the animation's time draws again without
// breaking every line again; each picture draws only the lines it shows.
class TextRenderer {
public:
    // One laid-out line: its text (plain layout) or its words (timed layout).
    struct Line {
        QString text;
        QList<int> words; // indices into TextProperties::words
        int width = 0;
        double x = 0.0;
        double baseline = 0.0;
        bool isEmpty() const { return text.isEmpty() && words.isEmpty(); }
    };

    // Canvas of a generated picture for an output box (0 = the 1920 x 1080
    // default); scrub pictures are about a quarter of the size.
    static QSize canvasSize(int outputWidth, int outputHeight, bool scrub);

    // Changes exactly when the animation changes the picture at time t.
    static QString animationKey(const TextProperties& props, double t);

    // The font a title is drawn with (a quarter of the size while scrubbing).
    static QFont fontFor(const TextProperties& props, bool scrub);

    // Lines with their positions on a canvas of the given size at time t.
    static QList<Line> layout(const TextProperties& props, QSize canvas, double t, bool scrub);

    // The title on a transparent canvas, as 8-bit RGBA (Format_RGBA8888).
    static QImage render(const TextProperties& props, QSize canvas, double t, bool scrub);

    explicit TextRenderer(const TextProperties& props = {});
    const TextProperties& properties() const { return props; }
    // What render() draws for these properties, from the kept line breaks.
    QImage picture(QSize canvas, double t, bool scrub);

private:
    // Lines broken for one font and width; only their placement moves with t.
    struct BrokenLines {
        bool valid = false;
        int limit = 0;
        qsizetype shownLength = 0; // the text shown is always its start
        QList<Line> lines;
    };

    const QList<Line>& brokenLines(QSize canvas, double t, bool scrub);
    // The baseline of the first line and the distance between baselines.
    std::pair<double, int> blockPlacement(int lineCount, QSize canvas, double t, bool scrub) const;
    double lineX(const Line& line, QSize canvas, bool scrub) const;

    static QString visibleText(const TextProperties& props, double t);
    static QList<Line> breakLines(const TextProperties& props, const QString& text, const QFontMetrics& fm,
                                  int limit);
    static bool wordIsActive(const WordTiming& word, double t) { return word.start <= t && t <= word.end; }

    TextProperties props;
    BrokenLines broken[2]; // full size, scrubbing
};
