#pragma once

#include <QAnyStringView>
#include <QByteArray>
#include <QJsonObject>
#include <QLatin1String>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

// Writes a JSON document straight to text, in the indented layout of
// QJsonDocument byte for byte (its key order, spacing and number and string
// spellings), without building QJsonObjects: a large project spends most of
// its save inserting into them and walking them again.
//
// Values are written in document order: an object's entry is a key followed
// by one value (or a nested begin/end). Keys may come in any order; an object
// whose keys did not come sorted is put in QJsonObject's order when it ends.
// A key's text must stay alive until its object ends.
class JsonTextWriter {
public:
    JsonTextWriter();

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    void key(QLatin1String name);
    void key(const QString& name);

    void value(bool v);
    void value(int v);
    void value(double v);
    void value(const QString& v);

    template <typename Value> void field(QLatin1String name, const Value& v) {
        key(name);
        value(v);
    }
    // JSON has no spelling for a non-finite number: such a value leaves its
    // key out, which reads back as the field's default.
    void number(QLatin1String name, double v);

    // The finished document, ending in a newline.
    QByteArray document();

    // The document of a record with writeJson(JsonTextWriter&).
    template <typename Record> static QByteArray documentOf(const Record& record) {
        JsonTextWriter out;
        record.writeJson(out);
        return out.document();
    }
    // The same as a QJsonObject, read back from its text.
    template <typename Record> static QJsonObject objectOf(const Record& record) {
        return parsedObject(documentOf(record));
    }

    // Bytes appended without QByteArray's checks on every call; the document
    // is mostly short pieces.
    class Buffer {
    public:
        char* grow(qsizetype n) {
            if (m_size + n > m_bytes.size())
                m_bytes.resize(std::max(2 * m_bytes.size(), m_size + n + 4096));
            char* at = m_bytes.data() + m_size;
            m_size += n;
            return at;
        }
        void append(const char* bytes, qsizetype n) { std::memcpy(grow(n), bytes, std::size_t(n)); }
        void append(char c) { *grow(1) = c; }
        void append(const QByteArray& bytes) { append(bytes.constData(), bytes.size()); }
        qsizetype size() const { return m_size; }
        char* data() { return m_bytes.data(); }
        const char* constData() const { return m_bytes.constData(); }
        void clear() { m_size = 0; }
        QByteArray take() {
            m_bytes.resize(m_size);
            m_size = 0;
            return std::move(m_bytes);
        }

    private:
        QByteArray m_bytes;
        qsizetype m_size = 0;
    };

private:
    struct Entry {
        QAnyStringView key;
        qsizetype begin = 0; // the entry's indentation
        qsizetype end = 0;   // before the separator to the next entry
    };
    struct Level {
        bool isObject = false;
        bool keysSorted = true;
        qsizetype count = 0;
        std::size_t firstEntry = 0; // of an object, in m_entries
    };

    void startValue();
    void beginKey(QAnyStringView name);
    void sortEntries(std::size_t first);
    void appendIndent(qsizetype depth);
    void appendEscaped(QLatin1String text);
    void appendEscaped(const QString& text);
    static QJsonObject parsedObject(const QByteArray& text);

    Buffer m_text;
    std::vector<Level> m_levels;
    std::vector<Entry> m_entries; // of the open objects, innermost last
    Buffer m_scratch;
};
