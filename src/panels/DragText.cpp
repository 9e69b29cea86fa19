/*
 * Recognises, builds and takes apart the prefixed drag texts. One table pairs kinds with prefixes
 * and is searched in both directions, so a text made by compose is recognised again by kindOf and
 * cut at the right place by payloadOf. A new kind needs a row in that table.
 */
#include "panels/DragText.h"

#include <QStringList>
#include <QStringTokenizer>

namespace {
// Has static lifetime because prefixOf returns it by reference for a kind without a row.
const QString noPrefix;

struct KindPrefix {
    DragText::Kind kind;
    const QString* prefix;
};

// No prefix begins another, so the order of this table does not decide anything.
const KindPrefix kindPrefixes[] = {
    {DragText::Kind::MediaIds, &DragText::mediaIdsPrefix},
    {DragText::Kind::Effect, &DragText::effectPrefix},
    {DragText::Kind::Shader, &DragText::shaderPrefix},
    {DragText::Kind::Transition, &DragText::transitionPrefix},
    {DragText::Kind::TransitionShader, &DragText::transitionShaderPrefix},
    {DragText::Kind::Preset, &DragText::presetPrefix},
};
} // namespace

DragText::Kind DragText::kindOf(const QString& text) {
    for (const KindPrefix& entry : kindPrefixes) {
        if (text.startsWith(*entry.prefix, Qt::CaseSensitive))
            return entry.kind;
    }
    return Kind::None;
}

const QString& DragText::prefixOf(Kind kind) {
    for (const KindPrefix& entry : kindPrefixes) {
        if (entry.kind == kind)
            return *entry.prefix;
    }
    return noPrefix;
}

QString DragText::payloadOf(const QString& text) {
    const Kind kind = kindOf(text);
    if (kind == Kind::None)
        return {};
    return text.mid(prefixOf(kind).size());
}

QString DragText::compose(Kind kind, const QString& payload) {
    if (kind == Kind::None)
        return {};
    return prefixOf(kind) + payload;
}

QString DragText::mediaIdsText(const QList<int>& mediaIds) {
    QStringList parts;
    // Negative ids are dropped: 4, -1, 9 becomes "4,9" after the prefix.
    for (int id : mediaIds) {
        if (id >= 0)
            parts << QString::number(id);
    }
    return mediaIdsPrefix + parts.join(QLatin1Char(','));
}

QList<int> DragText::parseMediaIds(const QString& payload) {
    QList<int> ids;
    // Parts are split off one at a time, so the text behind the limit is not turned into ids.
    for (const QStringView part : qTokenize(payload, QLatin1Char(','), Qt::KeepEmptyParts)) {
        if (ids.size() == kMostMediaIds)
            break;
        bool ok = false;
        const int id = part.toInt(&ok, 10);
        // The 0 keeps positions aligned with the text: "3,x,,7" gives 3, 0, 0, 7. A number too
        // large for int also becomes 0.
        ids << (ok ? id : 0);
    }
    return ids;
}
