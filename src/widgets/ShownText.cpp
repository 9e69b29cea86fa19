#include "widgets/ShownText.h"

#include <algorithm>

namespace {

// Wider than any screen a list is shown on.
constexpr int kWidestList = 8192;

} // namespace

QString ShownText::fitting(const QString& text, int pixels) {
    const qsizetype room = std::max(0, pixels);
    if (text.size() <= room)
        return text;
    qsizetype cut = room;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}

QString ShownText::forList(const QString& text) {
    return fitting(text, kWidestList);
}
