#pragma once

#include "model/TextProperties.h"

#include <QColor>
#include <QString>

// The names under which generated media appear in the media bin, given when
// a title or a colour is created or a title is edited again.
namespace GeneratedMediaNames {

// "Text: " and the text on one line (line feeds become blanks), cut to its
// first 15 characters followed by "..." when longer.
QString textMediaName(const TextProperties& props);

// "Sub: " and a subtitle's text, shortened the same way.
QString subtitleMediaName(const QString& text);

// "Transparent Object" for a fully transparent colour, else "Solid Color: "
// and the colour as "#aarrggbb".
QString colorMediaName(const QColor& color);

} // namespace GeneratedMediaNames
