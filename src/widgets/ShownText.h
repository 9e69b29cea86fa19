#pragma once

#include <QString>

// Names come from project files and file systems and may be megabytes long;
// laying one out whole freezes a paint. No glyph is narrower than a pixel,
// so a text cut to as many characters as it has pixels of room shows the same.
class ShownText {
public:
    // The start of text that can show in the given pixel width (never a lone
    // half of a surrogate pair).
    static QString fitting(const QString& text, int pixels);
    // The start of a name that can show in any list or tree of the window.
    static QString forList(const QString& text);
};
