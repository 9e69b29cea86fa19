/*
 * Writes the text style as a flat JSON object and reads it back. The keys are spelled out once in
 * writeJson and once in fromJson with no shared table, so both lists must be changed together: a
 * key renamed on one side only reads as its default without any error.
 */
#include "model/TextProperties.h"

#include "model/JsonFields.h"
#include "model/JsonTextWriter.h"

namespace {

// Alpha first; an invalid colour comes out as opaque black.
QString colourName(const QColor& c) {
    // The default shadow, black with alpha 150, becomes "#96000000", since 150 is 96 in
    // hexadecimal.
    return c.name(QColor::HexArgb);
}

// Qt's colour-name parser: also six digits (opaque), the longer forms and
// keywords. A rejected string gives the invalid colour.
QColor colour(const QJsonObject& o, QLatin1String key, const QColor& fallback) {
    const QJsonValue v = o.value(key);
    // A missing key gives an undefined value, which is not a string, so it takes the fallback just
    // as a number would. A string that the parser rejects does not: the invalid colour is kept,
    // and the next save writes it as "#ff000000".
    return v.isString() ? QColor::fromString(v.toString()) : fallback;
}

} // namespace

QJsonObject TextProperties::toJson() const {
    return JsonTextWriter::objectOf(*this);
}

void TextProperties::writeJson(JsonTextWriter& out) const {
    out.beginObject();
    out.field(QLatin1String("text"), text);
    out.field(QLatin1String("font"), fontFamily);
    out.field(QLatin1String("size"), size);
    out.field(QLatin1String("color"), colourName(color));
    out.field(QLatin1String("bold"), bold);
    out.field(QLatin1String("italic"), italic);
    out.number(QLatin1String("posY"), posY);
    out.field(QLatin1String("useHl"), useHighlight);
    out.field(QLatin1String("hlC"), colourName(highlightColor));
    JsonFields::writeArray(out, QLatin1String("words"), words);
    out.field(QLatin1String("out"), outline);
    out.field(QLatin1String("outC"), colourName(outC));
    out.field(QLatin1String("outW"), outW);
    out.field(QLatin1String("shad"), shadow);
    out.field(QLatin1String("shadC"), colourName(shadC));
    out.field(QLatin1String("shadX"), shadX);
    out.field(QLatin1String("shadY"), shadY);
    out.field(QLatin1String("align"), align);
    out.field(QLatin1String("aStyle"), animStyle);
    out.number(QLatin1String("aSpeed"), animSpeed);
    out.endObject();
}

void TextProperties::fromJson(const QJsonObject& o) {
    using namespace JsonFields;
    // Defaults come from a newly built object, not from this one, so nothing held before the call
    // survives: with size at 40, reading an object without "size" gives 72, not 40.
    const TextProperties d;
    text = string(o, QLatin1String("text"), d.text);
    fontFamily = string(o, QLatin1String("font"), d.fontFamily);
    size = integer(o, QLatin1String("size"), d.size);
    color = colour(o, QLatin1String("color"), d.color);
    bold = boolean(o, QLatin1String("bold"), d.bold);
    italic = boolean(o, QLatin1String("italic"), d.italic);
    posY = number(o, QLatin1String("posY"), d.posY);
    useHighlight = boolean(o, QLatin1String("useHl"), d.useHighlight);
    highlightColor = colour(o, QLatin1String("hlC"), d.highlightColor);
    // The list is replaced, not appended to, so reading twice into one object does not double the
    // words.
    words = listOf<WordTiming>(o.value(QLatin1String("words")));
    outline = boolean(o, QLatin1String("out"), d.outline);
    outC = colour(o, QLatin1String("outC"), d.outC);
    outW = integer(o, QLatin1String("outW"), d.outW);
    shadow = boolean(o, QLatin1String("shad"), d.shadow);
    shadC = colour(o, QLatin1String("shadC"), d.shadC);
    shadX = integer(o, QLatin1String("shadX"), d.shadX);
    shadY = integer(o, QLatin1String("shadY"), d.shadY);
    align = integer(o, QLatin1String("align"), d.align);
    animStyle = integer(o, QLatin1String("aStyle"), d.animStyle);
    animSpeed = number(o, QLatin1String("aSpeed"), d.animSpeed);
}
