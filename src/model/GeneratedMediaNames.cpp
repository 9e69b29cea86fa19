#include "model/GeneratedMediaNames.h"

namespace GeneratedMediaNames {

namespace {
constexpr int longestShownTitle = 15;
}

QString textMediaName(const TextProperties& props) {
    QString shown = props.text;
    shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (shown.size() > longestShownTitle)
        shown = shown.left(longestShownTitle) + QLatin1String("...");
    return QLatin1String("Text: ") + shown;
}

QString colorMediaName(const QColor& color) {
    if (color.alpha() == 0)
        return QStringLiteral("Transparent Object");
    return QLatin1String("Solid Color: ") + color.name(QColor::HexArgb);
}

} // namespace GeneratedMediaNames
