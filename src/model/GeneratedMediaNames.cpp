/*
 * Builds the display names of generated titles, subtitles and colours by putting a fixed prefix
 * before the shortened text or the colour value.
 */
#include "model/GeneratedMediaNames.h"

namespace GeneratedMediaNames {

namespace {
constexpr int longestShownTitle = 15;

QString shownText(QString text) {
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The limit counts the text alone: 16 characters become 15 and three dots, so 18 are shown
    // after the prefix.
    if (text.size() > longestShownTitle)
        text = text.left(longestShownTitle) + QLatin1String("...");
    return text;
}
} // namespace

QString textMediaName(const TextProperties& props) {
    return QLatin1String("Text: ") + shownText(props.text);
}

QString subtitleMediaName(const QString& text) {
    return QLatin1String("Sub: ") + shownText(text);
}

QString colorMediaName(const QColor& color) {
    if (color.alpha() == 0)
        return QStringLiteral("Transparent Object");
    return QLatin1String("Solid Color: ") + color.name(QColor::HexArgb);
}

} // namespace GeneratedMediaNames
