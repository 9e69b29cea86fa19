/*
 * Builds a model file in memory in one pass from front to back: a magic number, eleven header
 * numbers, the mel filters, the vocabulary and then the tensors, each with a small header of its
 * own. Shape sets the dimensions and Writer appends to one byte array, so the order of the calls
 * in build() is the file layout. The weights come from one seeded generator, so equal shapes give
 * equal bytes within a test program. The damaged-model test uses Writer directly and cuts or
 * patches the bytes it returns.
 */
#pragma once

// Writes a tiny speech model with random weights in the layout whisper.cpp's
// loader reads, so that the real loading and transcription code runs in
// tests. Its text is meaningless; only the plumbing can be checked with it.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>
#include <QtGlobal>
#include <qfloat16.h>

#include <cstdint>
#include <random>
#include <vector>

namespace TinyWhisperModel {

// The audio and the text side share state and heads here, so a file in which the two differ has to
// be patched after it is built.
struct Shape {
    int state = 8;
    int heads = 1;
    int audioLayers = 1;
    int textLayers = 1;
    int audioContext = 1500;
    int textContext = 64;
    int mels = 80;
    int ftype = 1; // f16 weights
    int vocabulary = 51864; // English: end of text 50256, timestamps from 50364
    // May be smaller than vocabulary: the tokens from here on have no word in the file but still
    // get their column in the token embedding.
    int wordsInVocabulary = 50256;
    bool blankToken = true; // token 0 is " "
    unsigned seed = 7;
};

class Writer {
public:
    explicit Writer(const Shape& shape) : m_shape(shape), m_random(shape.seed) {}

    // Call it once per Writer: m_bytes is not cleared, so a second call would append another model
    // behind the first.
    QByteArray build() {
        i32(0x67676d6c);
        // A number's offset is 4 + 4 * its index in this list. State stands at index 2 for the
        // audio side and at 6, byte 28, for the text side.
        for (int v : {m_shape.vocabulary, m_shape.audioContext, m_shape.state, m_shape.heads, m_shape.audioLayers,
                      m_shape.textContext, m_shape.state, m_shape.heads, m_shape.textLayers, m_shape.mels,
                      m_shape.ftype})
            i32(v);
        melFilters();
        vocabulary();
        tensors();
        return m_bytes;
    }

private:
    enum Type { F32 = 0, F16 = 1 };

    void i32(std::int32_t v) { raw(qToLittleEndian(v)); }
    void f32(float v) { raw(v); } // the machines we test on are little-endian
    template <typename T> void raw(const T& v) { m_bytes.append(reinterpret_cast<const char*>(&v), sizeof v); }

    void melFilters() {
        const int fft = 201;
        // With 80 mels, 80 * 201 = 16080 floats follow these two sizes, 64320 bytes.
        i32(m_shape.mels);
        i32(fft);
        std::uniform_real_distribution<float> weight(0.0f, 0.02f);
        for (int i = 0; i < m_shape.mels * fft; ++i)
            f32(weight(m_random));
    }

    // Token 0 is the blank " "; then words with a leading space and pieces
    // without one, so that tokens join into words.
    void vocabulary() {
        i32(m_shape.wordsInVocabulary);
        for (int i = 0; i < m_shape.wordsInVocabulary; ++i) {
            // The number keeps the words distinct: 1 gives " w1", 2 gives " w2" and 3 gives "x3".
            const QByteArray word = i == 0 ? QByteArray(m_shape.blankToken ? " " : "w0")
                                   : i % 3 == 0 ? "x" + QByteArray::number(i)
                                                : " w" + QByteArray::number(i);
            i32(std::int32_t(word.size()));
            m_bytes.append(word);
        }
    }

    // The sizes stand between the three leading numbers and the name, which has no terminator; the
    // data follow without padding. The first tensor thus has 12 + 8 + 28 = 48 bytes before its
    // data.
    void tensor(const QByteArray& name, std::vector<int> sizes, Type type) {
        i32(std::int32_t(sizes.size()));
        i32(std::int32_t(name.size()));
        i32(type);
        long long count = 1;
        for (int s : sizes) {
            i32(s);
            count *= s;
        }
        m_bytes.append(name);
        std::normal_distribution<float> value(0.0f, 1.0f);
        // One value is drawn per element whatever the type, so f32 and f16 models of one seed
        // differ just by rounding.
        for (long long i = 0; i < count; ++i) {
            if (type == F32)
                f32(value(m_random));
            else
                raw(qfloat16(value(m_random)));
        }
    }

    // An ftype other than 0 gives f16 data, so a file can declare an undefined type such as 5 and
    // still be complete.
    Type weightType() const { return m_shape.ftype == 0 ? F32 : F16; }

    void attention(const QByteArray& prefix, int n) {
        tensor(prefix + ".query.weight", {n, n}, weightType());
        tensor(prefix + ".query.bias", {n}, F32);
        // The key has no bias, as in Whisper itself.
        tensor(prefix + ".key.weight", {n, n}, weightType());
        tensor(prefix + ".value.weight", {n, n}, weightType());
        tensor(prefix + ".value.bias", {n}, F32);
        tensor(prefix + ".out.weight", {n, n}, weightType());
        tensor(prefix + ".out.bias", {n}, F32);
    }

    void normAndMlp(const QByteArray& block, int n) {
        tensor(block + ".mlp_ln.weight", {n}, F32);
        tensor(block + ".mlp_ln.bias", {n}, F32);
        // The block widens from n to 4 * n and narrows again; a state of 8 makes this weight 8 *
        // 32 = 256 values.
        tensor(block + ".mlp.0.weight", {n, 4 * n}, weightType());
        tensor(block + ".mlp.0.bias", {4 * n}, F32);
        tensor(block + ".mlp.2.weight", {4 * n, n}, weightType());
        tensor(block + ".mlp.2.bias", {n}, F32);
        tensor(block + ".attn_ln.weight", {n}, F32);
        tensor(block + ".attn_ln.bias", {n}, F32);
        attention(block + ".attn", n);
    }

    void tensors() {
        const int n = m_shape.state;
        const Type convType = m_shape.ftype == 0 ? F32 : F16;
        tensor("encoder.positional_embedding", {n, m_shape.audioContext}, F32);
        tensor("encoder.conv1.weight", {3, m_shape.mels, n}, convType);
        tensor("encoder.conv1.bias", {1, n}, F32);
        tensor("encoder.conv2.weight", {3, n, n}, convType);
        tensor("encoder.conv2.bias", {1, n}, F32);
        tensor("encoder.ln_post.weight", {n}, F32);
        tensor("encoder.ln_post.bias", {n}, F32);
        for (int layer = 0; layer < m_shape.audioLayers; ++layer)
            normAndMlp("encoder.blocks." + QByteArray::number(layer), n);
        tensor("decoder.positional_embedding", {n, m_shape.textContext}, F32);
        tensor("decoder.token_embedding.weight", {n, m_shape.vocabulary}, weightType());
        tensor("decoder.ln.weight", {n}, F32);
        tensor("decoder.ln.bias", {n}, F32);
        for (int layer = 0; layer < m_shape.textLayers; ++layer) {
            const QByteArray block = "decoder.blocks." + QByteArray::number(layer);
            normAndMlp(block, n);
            tensor(block + ".cross_attn_ln.weight", {n}, F32);
            tensor(block + ".cross_attn_ln.bias", {n}, F32);
            attention(block + ".cross_attn", n);
        }
    }

    Shape m_shape;
    std::mt19937 m_random;
    QByteArray m_bytes;
};

inline bool write(const QString& path, const Shape& shape = {}) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(Writer(shape).build()) >= 0;
}

} // namespace TinyWhisperModel
