#include "playback/TextRenderer.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr int defaultCanvasWidth = 1920;
constexpr int defaultCanvasHeight = 1080;

int scrubLength(int full) { return full < 68 ? 16 : 2 * (full / 8); }

// Text metrics are taken on the canvas itself so that layout and painting agree.
QImage blankCanvas(QSize canvas) {
    QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

struct Style {
    double scale;
    int shadowDx;
    int shadowDy;
    double outlineWidth;
};

Style styleFor(const TextProperties& p, bool scrub) {
    if (!scrub)
        return {1.0, p.shadX, p.shadY, double(p.outW)};
    return {0.25, p.shadX / 4, p.shadY / 4, std::max(p.outW * 0.25, 1.0)};
}

void drawStyledText(QPainter& painter, const TextProperties& p, const Style& style, const QFont& font,
                    const QString& text, QPointF at, const QColor& fill) {
    if (p.shadow) {
        painter.setPen(p.shadC);
        painter.drawText(at + QPointF(style.shadowDx, style.shadowDy), text);
    }
    if (p.outline) {
        QPainterPath path;
        path.addText(at, font, text);
        painter.strokePath(path, QPen(p.outC, style.outlineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    painter.setPen(fill);
    painter.drawText(at, text);
}

} // namespace

QSize TextRenderer::canvasSize(int outputWidth, int outputHeight, bool scrub) {
    const int w = outputWidth >= 1 ? outputWidth : defaultCanvasWidth;
    const int h = outputHeight >= 1 ? outputHeight : defaultCanvasHeight;
    if (scrub)
        return {scrubLength(w), scrubLength(h)};
    return {w & ~1, h & ~1};
}

QString TextRenderer::animationKey(const TextProperties& p, double t) {
    if (p.animStyle == TextProperties::Typewriter)
        return QString::number(int(t * p.animSpeed));
    if (p.animStyle == TextProperties::RollingCreditsUp)
        return QString::number(t, 'f', 2);
    if (p.useHighlight && !p.words.isEmpty()) {
        for (int i = 0; i < p.words.size(); ++i) {
            if (wordIsActive(p.words[i], t))
                return QString::number(i);
        }
        return QStringLiteral("-1");
    }
    return QStringLiteral("static");
}

QFont TextRenderer::fontFor(const TextProperties& p, bool scrub) {
    QFont font(p.fontFamily);
    font.setPointSize(std::max(1, scrub ? p.size / 4 : p.size));
    font.setWeight(p.bold ? QFont::Bold : QFont::Normal);
    font.setItalic(p.italic);
    return font;
}

QString TextRenderer::visibleText(const TextProperties& p, double t) {
    if (p.animStyle != TextProperties::Typewriter)
        return p.text;
    const int n = int(t * p.animSpeed);
    if (n >= 0 && n < p.text.size())
        return p.text.left(n);
    return p.text;
}

QList<TextRenderer::Line> TextRenderer::breakLines(const TextProperties& p, const QString& text,
                                                   const QFontMetrics& fm, int limit) {
    QList<Line> lines;
    if (p.useHighlight && !p.words.isEmpty()) {
        Line current;
        for (int i = 0; i < p.words.size(); ++i) {
            const int advance = fm.horizontalAdvance(p.words[i].word + QLatin1Char(' '));
            if (current.width + advance > limit && !current.words.isEmpty()) {
                lines.append(current);
                current = Line{};
            }
            current.words.append(i);
            current.width += advance;
        }
        lines.append(current);
        return lines;
    }
    const QStringList paragraphs = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    for (const QString& paragraph : paragraphs) {
        if (paragraph.isEmpty()) {
            lines.append(Line{});
            continue;
        }
        QString current;
        auto finish = [&] {
            Line line;
            line.text = current;
            line.width = fm.horizontalAdvance(current);
            lines.append(line);
        };
        const QStringList words = paragraph.split(QLatin1Char(' '), Qt::KeepEmptyParts);
        for (const QString& word : words) {
            const QString candidate = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
            if (fm.horizontalAdvance(candidate) > limit && !current.isEmpty()) {
                finish();
                current = word;
            } else {
                current = candidate;
            }
        }
        if (!current.isEmpty())
            finish();
    }
    return lines;
}

QList<TextRenderer::Line> TextRenderer::layout(const TextProperties& p, QSize canvas, double t, bool scrub) {
    const QImage metricsDevice = blankCanvas(QSize(1, 1));
    const QFont font = fontFor(p, scrub);
    const QFontMetrics fm(font, &metricsDevice);
    const double s = scrub ? 0.25 : 1.0;
    const int limit = canvas.width() - (scrub ? 25 : 100);
    const int margin = scrub ? 12 : 50;

    QList<Line> lines = breakLines(p, visibleText(p, t), fm, limit);
    const int ls = fm.lineSpacing();
    const int block = ls * int(lines.size());
    const int ascent = fm.ascent();
    double y0;
    if (p.animStyle == TextProperties::RollingCreditsUp)
        y0 = canvas.height() - p.animSpeed * s * t;
    else if (p.posY >= 0)
        y0 = ascent + p.posY * s - block / 2.0;
    else
        y0 = (canvas.height() - block) / 2 + ascent;

    for (int i = 0; i < lines.size(); ++i) {
        Line& line = lines[i];
        line.baseline = y0 + i * ls;
        if (p.align == TextProperties::AlignLeft)
            line.x = margin;
        else if (p.align == TextProperties::AlignCenter)
            line.x = (canvas.width() - line.width) / 2;
        else
            line.x = canvas.width() - line.width - margin;
    }
    return lines;
}

QImage TextRenderer::render(const TextProperties& p, QSize canvas, double t, bool scrub) {
    QImage image = blankCanvas(canvas);
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        const QFont font = fontFor(p, scrub);
        painter.setFont(font);
        const QFontMetrics fm(font, &image);
        const Style style = styleFor(p, scrub);
        for (const Line& line : layout(p, canvas, t, scrub)) {
            if (line.isEmpty())
                continue;
            if (line.words.isEmpty()) {
                drawStyledText(painter, p, style, font, line.text, QPointF(line.x, line.baseline), p.color);
                continue;
            }
            double x = line.x;
            for (int index : line.words) {
                const WordTiming& word = p.words[index];
                const QColor fill = wordIsActive(word, t) ? p.highlightColor : p.color;
                drawStyledText(painter, p, style, font, word.word, QPointF(x, line.baseline), fill);
                x += fm.horizontalAdvance(word.word + QLatin1Char(' '));
            }
        }
    }
    return image.convertToFormat(QImage::Format_RGBA8888);
}
