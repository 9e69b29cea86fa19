/*
 * Breaks a title into lines, places them and paints them. picture() takes the line breaks from
 * brokenLines(), the first baseline and spacing from blockPlacement(), and each drawn line's left
 * edge from lineX(). layout() goes through the same three steps without painting, so its positions
 * agree with the picture. A line holds either plain text or indices of timed words, and painting
 * branches on that. Scrub pictures repeat the work with font, offsets and speeds at about a
 * quarter.
 */
#include "playback/TextRenderer.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr int defaultCanvasWidth = 1920;
constexpr int defaultCanvasHeight = 1080;

// A quarter of the length, rounded down to an even number: 1920 gives 480 and 1080 gives 270.
// Lengths under 68 stay at 16, which is also what 68 gives, so the result does not jump there.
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

// Shadow offsets are divided as integers, so an offset of 3 becomes 0 in a scrub picture. The
// outline is kept at least one pixel wide there: a width of 2 would be 0.5 and is raised to 1.
Style styleFor(const TextProperties& p, bool scrub) {
    if (!scrub)
        return {1.0, p.shadX, p.shadY, double(p.outW)};
    return {0.25, p.shadX / 4, p.shadY / 4, std::max(p.outW * 0.25, 1.0)};
}

// The point is the left end of the baseline, for both drawText() and addText(). Shadow, outline
// and fill are painted in that order because each covers the one before; the fill hides the inner
// half of the outline, which is stroked centred on the glyph's edge.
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
    // Clearing the lowest bit rounds down to an even length: 1081 becomes 1080.
    return {w & ~1, h & ~1};
}

QString TextRenderer::animationKey(const TextProperties& p, double t) {
    // The count of typed characters, computed as in visibleText(): speed 10 at 1.25 s gives 12.
    if (p.animStyle == TextProperties::Typewriter)
        return QString::number(int(t * p.animSpeed));
    if (p.animStyle == TextProperties::RollingCreditsUp)
        return QString::number(t, 'f', 2);
    if (p.useHighlight && !p.words.isEmpty()) {
        for (int i = 0; i < p.words.size(); ++i) {
            if (wordIsActive(p.words[i], t))
                return QString::number(i);
        }
        // Between words nothing is highlighted; -1 cannot be mistaken for a word's index.
        return QStringLiteral("-1");
    }
    return QStringLiteral("static");
}

QFont TextRenderer::fontFor(const TextProperties& p, bool scrub) {
    QFont font(p.fontFamily);
    // Qt accepts only point sizes above zero, and a size of 3 divided by 4 would give 0.
    font.setPointSize(std::max(1, scrub ? p.size / 4 : p.size));
    font.setWeight(p.bold ? QFont::Bold : QFont::Normal);
    font.setItalic(p.italic);
    return font;
}

QString TextRenderer::visibleText(const TextProperties& p, double t) {
    if (p.animStyle != TextProperties::Typewriter)
        return p.text;
    const int n = int(t * p.animSpeed);
    // A count that is negative or has reached the text's length shows the whole text.
    if (n >= 0 && n < p.text.size())
        return p.text.left(n);
    return p.text;
}

// Fills lines greedily. Timed words are measured with a trailing space and ignore the text
// argument. With a limit of 100 and advances of 40, 50 and 30, the first two words make a line of
// 90 and the third starts the next.
QList<TextRenderer::Line> TextRenderer::breakLines(const TextProperties& p, const QString& text,
                                                   const QFontMetrics& fm, int limit) {
    QList<Line> lines;
    if (p.useHighlight && !p.words.isEmpty()) {
        Line current;
        for (int i = 0; i < p.words.size(); ++i) {
            const int advance = fm.horizontalAdvance(p.words[i].word + QLatin1Char(' '));
            // The second condition keeps a word wider than the limit on a line of its own instead
            // of emitting an empty line before it.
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
            // An empty line still takes up one line spacing, so blank lines in the text stay
            // visible as gaps.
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
        // Keeping empty parts preserves runs of spaces between two words, since each empty part
        // adds one space again.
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

TextRenderer::TextRenderer(const TextProperties& properties) : props(properties) {}

const QList<TextRenderer::Line>& TextRenderer::brokenLines(QSize canvas, double t, bool scrub) {
    // Full size leaves room for the two 50-pixel margins of lineX(): a canvas of 1920 gives a
    // limit of 1820.
    const int limit = canvas.width() - (scrub ? 25 : 100);
    const QString text = visibleText(props, t);
    BrokenLines& kept = broken[scrub ? 1 : 0];
    // Comparing lengths is enough because the shown text is a prefix of props.text and no method
    // changes props. The returned reference holds until the next call that breaks lines for the
    // same scrub setting.
    if (!kept.valid || kept.limit != limit || kept.shownLength != text.size()) {
        const QImage metricsDevice = blankCanvas(QSize(1, 1));
        const QFontMetrics fm(fontFor(props, scrub), &metricsDevice);
        kept.lines = breakLines(props, text, fm, limit);
        kept.limit = limit;
        kept.shownLength = text.size();
        kept.valid = true;
    }
    return kept.lines;
}

std::pair<double, int> TextRenderer::blockPlacement(int lineCount, QSize canvas, double t, bool scrub) const {
    const QImage metricsDevice = blankCanvas(QSize(1, 1));
    const QFontMetrics fm(fontFor(props, scrub), &metricsDevice);
    const double s = scrub ? 0.25 : 1.0;
    const int ls = fm.lineSpacing();
    const int block = ls * lineCount;
    const int ascent = fm.ascent();
    double y0;
    // Rolling credits start with the first baseline on the bottom edge and rise with time: height
    // 1080, speed 50 at 2 s gives 980. Otherwise the block is centred on posY, or on the canvas
    // when posY is negative. With three lines spaced 40, an ascent of 30 and posY 540, the block
    // spans 480 to 600 and the first baseline is 510.
    if (props.animStyle == TextProperties::RollingCreditsUp)
        y0 = canvas.height() - props.animSpeed * s * t;
    else if (props.posY >= 0)
        y0 = ascent + props.posY * s - block / 2.0;
    else
        y0 = (canvas.height() - block) / 2 + ascent;
    return {y0, ls};
}

double TextRenderer::lineX(const Line& line, QSize canvas, bool scrub) const {
    const int margin = scrub ? 12 : 50;
    if (props.align == TextProperties::AlignLeft)
        return margin;
    if (props.align == TextProperties::AlignCenter)
        return (canvas.width() - line.width) / 2;
    return canvas.width() - line.width - margin;
}

QList<TextRenderer::Line> TextRenderer::layout(const TextProperties& p, QSize canvas, double t, bool scrub) {
    TextRenderer renderer(p);
    // A copy, because positions are written into it while the kept lines hold breaks and widths
    // alone.
    QList<Line> lines = renderer.brokenLines(canvas, t, scrub);
    const auto [y0, ls] = renderer.blockPlacement(int(lines.size()), canvas, t, scrub);
    for (int i = 0; i < lines.size(); ++i) {
        Line& line = lines[i];
        line.baseline = y0 + i * ls;
        line.x = renderer.lineX(line, canvas, scrub);
    }
    return lines;
}

QImage TextRenderer::render(const TextProperties& p, QSize canvas, double t, bool scrub) {
    return TextRenderer(p).picture(canvas, t, scrub);
}

QImage TextRenderer::picture(QSize canvas, double t, bool scrub) {
    const QList<Line>& lines = brokenLines(canvas, t, scrub);
    const auto [y0, ls] = blockPlacement(int(lines.size()), canvas, t, scrub);
    QImage image = blankCanvas(canvas);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // conversion below.
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        const QFont font = fontFor(props, scrub);
        painter.setFont(font);
        const QFontMetrics fm(font, &image);
        const Style style = styleFor(props, scrub);
        // Whatever a glyph, its outline or its shadow may reach beyond the line's box.
        const double reach =
            fm.height() + style.outlineWidth + std::abs(style.shadowDx) + std::abs(style.shadowDy);
        const double top = -fm.descent() - reach;
        const double bottom = canvas.height() + fm.ascent() + reach;
        // Only the lines whose baseline lies in [top, bottom] can show.
        const double firstShown = ls > 0 ? std::ceil((top - y0) / ls) : 0.0;
        const qsizetype first = firstShown > 0.0 ? qsizetype(std::min(firstShown, double(lines.size()))) : 0;
        for (qsizetype i = first; i < lines.size(); ++i) {
            const Line& line = lines[i];
            const double baseline = y0 + double(i) * ls;
            if (baseline > bottom)
                break;
            // Written as a negation so that a baseline that is not a number is skipped as well.
            if (line.isEmpty() || !(baseline >= top))
                continue;
            const double x0 = lineX(line, canvas, scrub);
            if (line.words.isEmpty()) {
                drawStyledText(painter, props, style, font, line.text, QPointF(x0, baseline), props.color);
                continue;
            }
            double x = x0;
            for (int index : line.words) {
                if (x > canvas.width() + reach)
                    break;
                const WordTiming& word = props.words[index];
                // The same advance as in breakLines(), so the words add up to the line's width. A
                // word left of the canvas is not drawn but still moves x on.
                const double advance = fm.horizontalAdvance(word.word + QLatin1Char(' '));
                if (x + advance >= -reach) {
                    const QColor fill = wordIsActive(word, t) ? props.highlightColor : props.color;
                    drawStyledText(painter, props, style, font, word.word, QPointF(x, baseline), fill);
                }
                x += advance;
            }
        }
    }
    // Painting needs premultiplied alpha for blending; the returned format holds straight alpha.
    return image.convertToFormat(QImage::Format_RGBA8888);
}
