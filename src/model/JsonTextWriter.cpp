/*
 * Builds indented JSON in one growing text buffer, with a stack of open objects and arrays beside
 * it. Starting a value writes an array's separator and indentation, while in an object the key
 * does that work, so a key has to come before its value. Each key also records where its entry's
 * text begins and ends; when the object closes, those spans let its entries be put in key order
 * without writing the values again. Begin and end calls must pair up, and the document is taken
 * once the stack is empty.
 */
#include "model/JsonTextWriter.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

constexpr int indentWidth = 4;
// Integral doubles below this are exact as 64-bit integers and spelled as such.
constexpr double exactIntegerLimit = 9007199254740992.0; // 2^53

char hexDigit(unsigned value) {
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

void appendUnicodeEscape(JsonTextWriter::Buffer& out, char16_t unit) {
    const char escape[] = {'\\', 'u', hexDigit(unit >> 12 & 0xf), hexDigit(unit >> 8 & 0xf), hexDigit(unit >> 4 & 0xf),
                           hexDigit(unit & 0xf)};
    out.append(escape, sizeof escape);
}

// The escapes of QJsonDocument: quote, backslash, the named controls, the
// other controls as \u00XX; everything else goes out as UTF-8.
void appendAsciiEscape(JsonTextWriter::Buffer& out, char16_t unit) {
    const char* named = nullptr;
    switch (unit) {
    case u'"': named = "\\\""; break;
    case u'\\': named = "\\\\"; break;
    case u'\b': named = "\\b"; break;
    case u'\f': named = "\\f"; break;
    case u'\n': named = "\\n"; break;
    case u'\r': named = "\\r"; break;
    case u'\t': named = "\\t"; break;
    default:
        appendUnicodeEscape(out, unit);
        return;
    }
    out.append(named, 2);
}

bool needsEscape(char16_t unit) {
    return unit < 0x20 || unit == u'"' || unit == u'\\';
}

// Has no one-byte form, so callers pass 0x80 or more: U+00E9 gives 0xc3 from its upper bits, then
// 0xa9 from the last six.
void appendUtf8(JsonTextWriter::Buffer& out, char32_t codePoint) {
    char bytes[4];
    int size = 0;
    if (codePoint < 0x800) {
        bytes[size++] = char(0xc0 | codePoint >> 6);
    } else if (codePoint < 0x10000) {
        bytes[size++] = char(0xe0 | codePoint >> 12);
        bytes[size++] = char(0x80 | (codePoint >> 6 & 0x3f));
    } else {
        bytes[size++] = char(0xf0 | codePoint >> 18);
        bytes[size++] = char(0x80 | (codePoint >> 12 & 0x3f));
        bytes[size++] = char(0x80 | (codePoint >> 6 & 0x3f));
    }
    bytes[size++] = char(0x80 | (codePoint & 0x3f));
    out.append(bytes, size);
}

void appendInteger(JsonTextWriter::Buffer& out, qint64 v) {
    // The longest 64-bit value takes 20 characters with its sign; to_chars adds no terminator, so
    // the length comes from the returned pointer.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, v);
    out.append(digits, result.ptr - digits);
}

// QJsonDocument's own spelling, for the rare integral values beyond 2^53.
QByteArray qtSpelling(double v) {
    const QByteArray array = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

JsonTextWriter::JsonTextWriter() {
    m_levels.reserve(16);
    m_entries.reserve(64);
}

void JsonTextWriter::appendIndent(qsizetype depth) {
    static const QByteArray spaces(64 * indentWidth, ' ');
    // Depth 65 needs 260 blanks, which go out as 256 and then 4.
    for (qsizetype left = depth * indentWidth; left > 0; left -= spaces.size())
        m_text.append(spaces.constData(), std::min(left, spaces.size()));
}

// Array elements get their separator and indentation here; an object's
// value follows its key on the same line.
void JsonTextWriter::startValue() {
    if (m_levels.empty() || m_levels.back().isObject)
        return;
    Level& level = m_levels.back();
    if (level.count++ > 0)
        m_text.append(",\n", 2);
    appendIndent(qsizetype(m_levels.size()));
}

void JsonTextWriter::beginKey(QAnyStringView name) {
    Level& level = m_levels.back();
    Q_ASSERT(level.isObject);
    if (level.count++ > 0) {
        // Nested objects drop their entries when they end, so the last entry here is this object's
        // previous key.
        Entry& previous = m_entries.back();
        previous.end = m_text.size();
        // Comparing neighbours is enough: one key smaller than the one before it marks the object
        // for sorting.
        if (level.keysSorted && QAnyStringView::compare(previous.key, name) > 0)
            level.keysSorted = false;
        m_text.append(",\n", 2);
    }
    // The end is filled in by the next key or by the object's end, since the value is not written
    // yet.
    m_entries.push_back({name, m_text.size(), 0});
    appendIndent(qsizetype(m_levels.size()));
    m_text.append('"');
}

void JsonTextWriter::key(QLatin1String name) {
    beginKey(name);
    appendEscaped(name);
    m_text.append("\": ", 3);
}

void JsonTextWriter::key(const QString& name) {
    beginKey(name);
    appendEscaped(name);
    m_text.append("\": ", 3);
}

void JsonTextWriter::beginObject() {
    startValue();
    m_text.append("{\n", 2);
    m_levels.push_back(Level{true, true, 0, m_entries.size()});
}

void JsonTextWriter::beginArray() {
    startValue();
    m_text.append("[\n", 2);
    m_levels.push_back(Level{false, true, 0, 0});
}

// Entries are rewritten in QJsonObject's key order; every entry keeps its
// text, and the separators between them stay where they were.
void JsonTextWriter::sortEntries(std::size_t first) {
    const auto begin = m_entries.begin() + std::ptrdiff_t(first);
    // Needs the last entry's end to be set. For entries b and a, written in that order, the range
    // runs from b's indentation to the end of a's value, before the line feed and the closing
    // brace.
    const qsizetype from = begin->begin;
    const qsizetype to = m_entries.back().end;
    // Of two equal keys the earlier stays first, as a stable sort would keep them.
    std::sort(begin, m_entries.end(), [](const Entry& a, const Entry& b) {
        const int order = QAnyStringView::compare(a.key, b.key);
        return order < 0 || (order == 0 && a.begin < b.begin);
    });
    m_scratch.clear();
    for (auto e = begin; e != m_entries.end(); ++e) {
        if (e != begin)
            m_scratch.append(",\n", 2);
        m_scratch.append(m_text.constData() + e->begin, e->end - e->begin);
    }
    // Reordering keeps the length, so the offsets held for enclosing objects stay right; those of
    // the sorted entries go stale, and endObject drops them next.
    Q_ASSERT(m_scratch.size() == to - from);
    std::memcpy(m_text.data() + from, m_scratch.data(), std::size_t(m_scratch.size()));
}

void JsonTextWriter::endObject() {
    const Level level = m_levels.back();
    Q_ASSERT(level.isObject);
    if (level.count > 0) {
        m_entries.back().end = m_text.size();
        if (!level.keysSorted)
            sortEntries(level.firstEntry);
        m_text.append('\n');
    }
    // With these entries gone, the last one left is again the current entry of the nearest
    // enclosing object, whose end is still to be set.
    m_entries.resize(level.firstEntry);
    m_levels.pop_back();
    // The level is popped first so that the closing brace lines up with the line that opened the
    // object.
    appendIndent(qsizetype(m_levels.size()));
    m_text.append('}');
}

void JsonTextWriter::endArray() {
    Q_ASSERT(!m_levels.back().isObject);
    if (m_levels.back().count > 0)
        m_text.append('\n');
    m_levels.pop_back();
    appendIndent(qsizetype(m_levels.size()));
    m_text.append(']');
}

void JsonTextWriter::value(bool v) {
    startValue();
    if (v)
        m_text.append("true", 4);
    else
        m_text.append("false", 5);
}

void JsonTextWriter::value(int v) {
    startValue();
    appendInteger(m_text, v);
}

void JsonTextWriter::value(double v) {
    startValue();
    if (!std::isfinite(v)) {
        m_text.append("null", 4);
    } else if (std::trunc(v) != v) {
        m_text.append(QByteArray::number(v, 'g', QLocale::FloatingPointShortest));
    } else if (std::abs(v) < exactIntegerLimit) {
        // 3.0 is written as 3, and negative zero loses its sign in the cast and is written as 0.
        appendInteger(m_text, qint64(v));
    } else {
        m_text.append(qtSpelling(v));
    }
}

void JsonTextWriter::value(const QString& v) {
    startValue();
    m_text.append('"');
    appendEscaped(v);
    m_text.append('"');
}

void JsonTextWriter::number(QLatin1String name, double v) {
    if (std::isfinite(v))
        field(name, v);
}

void JsonTextWriter::appendEscaped(QLatin1String text) {
    for (const char c : text) {
        // Goes through unsigned char because a plain char may be signed, and bytes from 0x80 up
        // would then turn into large units. A Latin-1 byte is its own code point.
        const auto unit = char16_t(uchar(c));
        if (unit >= 0x80)
            appendUtf8(m_text, unit);
        else if (needsEscape(unit))
            appendAsciiEscape(m_text, unit);
        else
            m_text.append(c);
    }
}

// Runs of plain ASCII are copied whole; surrogates that do not pair up
// become \u escapes, as QJsonDocument writes them.
void JsonTextWriter::appendEscaped(const QString& text) {
    const char16_t* unit = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* const end = unit + text.size();
    while (unit != end) {
        const char16_t* run = unit;
        while (run != end && *run < 0x80 && !needsEscape(*run))
            ++run;
        const qsizetype runLength = run - unit;
        if (runLength > 0) {
            std::copy(unit, run, m_text.grow(runLength));
            unit = run;
            continue;
        }
        // A surrogate pair takes two units in one turn: 0xd83d and 0xde00 make U+1F600, four bytes
        // in UTF-8. After an unpaired high half, the next unit is examined on its own.
        const char16_t u = *unit++;
        if (u < 0x80) {
            appendAsciiEscape(m_text, u);
        } else if (QChar::isHighSurrogate(u) && unit != end && QChar::isLowSurrogate(*unit)) {
            appendUtf8(m_text, QChar::surrogateToUcs4(u, *unit++));
        } else if (QChar::isSurrogate(u)) {
            appendUnicodeEscape(m_text, u);
        } else {
            appendUtf8(m_text, u);
        }
    }
}

QByteArray JsonTextWriter::document() {
    Q_ASSERT(m_levels.empty());
    m_text.append('\n');
    return m_text.take();
}

QJsonObject JsonTextWriter::parsedObject(const QByteArray& text) {
    // Text that does not parse, or whose root is no object, gives an empty object.
    return QJsonDocument::fromJson(text).object();
}
