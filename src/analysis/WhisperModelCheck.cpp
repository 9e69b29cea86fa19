/*
 * Walks a ggml speech model from its first byte to its last and returns the first problem found as
 * text, or an empty string. The sections follow each other without an index, so each step must
 * leave the shared Reader exactly where the next section begins. The header comes first because
 * its numbers decide what the rest must look like: the size of the mel filters, the limit on the
 * vocabulary, and the names, shapes and number of the tensors. ExpectedTensors derives those
 * shapes on demand, and the tensor loop compares each record with them before it seeks past the
 * data.
 */
#include "analysis/WhisperModelCheck.h"

#include <QFile>
#include <QSet>
#include <QtEndian>

#include <ggml.h>

#include <array>
#include <cstdint>
#include <limits>

namespace {

constexpr std::uint32_t kMagic = 0x67676d6c;
// English-only models have 51864 tokens, multilingual ones 51865, large v3
// 51866. Fewer leave the special tokens undefined; more name languages the
// library has no name for.
constexpr std::int32_t kFewestTokens = 51864;
constexpr std::int32_t kMostTokens = 51866;
constexpr std::int32_t kFftBins = 201;
// Tensor names are short; a longer record is damage.
constexpr std::int32_t kLongestName = 256;
// The smallest tensor record: three fields, one size, a one-byte name, data.
constexpr qint64 kSmallestTensorRecord = 5 * 4;
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// The numbers as stored, unchecked until problemWithHeader has passed them. Code that divides by
// them or multiplies them relies on that check having run.
struct Header {
    std::int32_t vocabulary = 0;
    std::int32_t audioContext = 0;
    std::int32_t audioState = 0;
    std::int32_t audioHeads = 0;
    std::int32_t audioLayers = 0;
    std::int32_t textContext = 0;
    std::int32_t textState = 0;
    std::int32_t textHeads = 0;
    std::int32_t textLayers = 0;
    std::int32_t mels = 0;
    std::int32_t ftype = 0;
};

// Unused dimensions are 1, so two shapes can be compared as whole arrays however many dimensions a
// record declares.
struct TensorShape {
    ggml_type type = GGML_TYPE_F32;
    std::array<std::int64_t, 4> sizes{1, 1, 1, 1};
};

// The weight type of a file type the library converts and runs. f32 files
// stop the library on first use; unknown values stop it while loading.
bool weightTypeOf(std::int32_t ftype, ggml_type& type) {
    if (ftype < 0)
        return false;
    // A file type may carry a quantisation version as a multiple of the factor, and the remainder
    // is the plain type. With a factor of 1000, 2007 is version 2 of type 7, which is Q8_0.
    switch (ftype % GGML_QNT_VERSION_FACTOR) {
    case GGML_FTYPE_MOSTLY_F16: type = GGML_TYPE_F16; return true;
    case GGML_FTYPE_MOSTLY_Q4_0: type = GGML_TYPE_Q4_0; return true;
    case GGML_FTYPE_MOSTLY_Q4_1: type = GGML_TYPE_Q4_1; return true;
    case GGML_FTYPE_MOSTLY_Q8_0: type = GGML_TYPE_Q8_0; return true;
    case GGML_FTYPE_MOSTLY_Q5_0: type = GGML_TYPE_Q5_0; return true;
    case GGML_FTYPE_MOSTLY_Q5_1: type = GGML_TYPE_Q5_1; return true;
    case GGML_FTYPE_MOSTLY_Q2_K: type = GGML_TYPE_Q2_K; return true;
    case GGML_FTYPE_MOSTLY_Q3_K: type = GGML_TYPE_Q3_K; return true;
    case GGML_FTYPE_MOSTLY_Q4_K: type = GGML_TYPE_Q4_K; return true;
    case GGML_FTYPE_MOSTLY_Q5_K: type = GGML_TYPE_Q5_K; return true;
    case GGML_FTYPE_MOSTLY_Q6_K: type = GGML_TYPE_Q6_K; return true;
    default: return false;
    }
}

// Little-endian fields of the file, never past its end.
class Reader {
public:
    // The size is taken once here and all bounds are measured against it. The file is only
    // referenced, so it must outlive the Reader.
    explicit Reader(QFile& file) : m_file(file), m_size(file.size()) {}

    qint64 remaining() const { return m_size - m_file.pos(); }
    bool atEnd() const { return remaining() == 0; }

    // On a short read the value keeps what it had. The conversion makes the result the same on
    // big-endian machines.
    bool i32(std::int32_t& value) {
        char bytes[4];
        if (m_file.read(bytes, 4) != 4)
            return false;
        value = qFromLittleEndian<std::int32_t>(bytes);
        return true;
    }
    // The bound is checked before seeking because QFile can seek beyond the end of a file without
    // failing. Comparing the count with what remains also avoids adding a huge count to the
    // position before it is known to fit.
    bool skip(qint64 count) { return count >= 0 && count <= remaining() && m_file.seek(m_file.pos() + count); }
    // The length comes from the file, so it is compared with the remaining bytes before a buffer
    // of that size is requested.
    bool bytes(qint64 count, QByteArray& out) {
        if (count < 0 || count > remaining())
            return false;
        out = m_file.read(count);
        return out.size() == count;
    }

private:
    QFile& m_file;
    qint64 m_size;
};

bool readHeader(Reader& in, Header& h) {
    // The order of this list is the order of the fields in the file. Swapping two of them would
    // still read without an error but give both the wrong value.
    for (std::int32_t* field : {&h.vocabulary, &h.audioContext, &h.audioState, &h.audioHeads, &h.audioLayers,
                                &h.textContext, &h.textState, &h.textHeads, &h.textLayers, &h.mels, &h.ftype}) {
        if (!in.i32(*field))
            return false;
    }
    return true;
}

QString problemWithHeader(const Header& h, ggml_type weightType, qint64 fileSize) {
    // This must come first, since the head counts are divisors further down and zero would be a
    // division by zero. The vocabulary has its own range below, and the file type was judged by
    // weightTypeOf.
    for (std::int32_t value : {h.audioContext, h.audioState, h.audioHeads, h.audioLayers, h.textContext, h.textState,
                               h.textHeads, h.textLayers, h.mels}) {
        if (value <= 0)
            return QStringLiteral("a size in the header is not positive");
    }
    if (h.vocabulary < kFewestTokens || h.vocabulary > kMostTokens)
        return QStringLiteral("unknown vocabulary size %1").arg(h.vocabulary);
    // ExpectedTensors uses the audio state as the one width for both halves of the model, which
    // holds only when the two are equal.
    if (h.textState != h.audioState)
        return QStringLiteral("text and audio states differ");
    if (h.audioState % h.audioHeads != 0 || h.textState % h.textHeads != 0)
        return QStringLiteral("the head count does not divide the state");
    // The widest tensor side is four times the state and has to fit 32 bits, so the largest state
    // let through is 536870911. The product is formed in 64 bits so that it cannot wrap before the
    // comparison.
    if (std::int64_t(h.audioState) * 4 > kInt32Max)
        return QStringLiteral("the state is too large");
    // Quantised rows consist of whole blocks. With blocks of 256 values a state of 384 leaves 128
    // over and is refused; with blocks of 32 it is exactly 12 blocks.
    if (h.audioState % ggml_blck_size(weightType) != 0)
        return QStringLiteral("the state does not fit the weight type's blocks");
    // Every layer needs its tensor records in the file.
    const qint64 tensors = 11 + 15 * qint64(h.audioLayers) + 24 * qint64(h.textLayers);
    // Six audio and six text layers need 11 + 90 + 144 = 245 records, so a file under 4900 bytes
    // cannot hold them. This also bounds the layer counts by the real file size.
    if (tensors * kSmallestTensorRecord > fileSize)
        return QStringLiteral("more layers than the file holds");
    return {};
}

// The shape the library gives a tensor, found from its name alone, so that
// nothing is built for tensors the file does not hold: the global ones and
// "encoder.blocks.<i>." or "decoder.blocks.<i>." with a layer of the header.
class ExpectedTensors {
public:
    // The header is copied, so the object does not depend on the caller's one staying alive.
    ExpectedTensors(const Header& h, ggml_type weightType) : h(h), w(weightType), n(h.audioState) {}

    // There are 11 global tensors, 7 of the encoder and 4 of the decoder. An encoder layer has 15:
    // 4 for the two norms, 4 for the mlp and 7 for attention. A decoder layer adds 9 for cross
    // attention and its norm. These numbers must change together with the names accepted below, or
    // complete files would be refused.
    qint64 count() const { return 11 + 15 * qint64(h.audioLayers) + 24 * qint64(h.textLayers); }

    // Both prefixes are 15 characters long, so "encoder.blocks.3.attn.query.weight" goes on as
    // "3.attn.query.weight". On false the shape is left untouched.
    bool shapeOf(const QByteArray& name, TensorShape& shape) const {
        if (name.startsWith("encoder.blocks."))
            return inLayer(name.mid(15), h.audioLayers, false, shape);
        if (name.startsWith("decoder.blocks."))
            return inLayer(name.mid(15), h.textLayers, true, shape);
        return global(name, shape);
    }

private:
    // Sizes are in ggml order, with the row length first.
    static TensorShape of(ggml_type type, std::int64_t a, std::int64_t b = 1, std::int64_t c = 1) {
        return TensorShape{type, {a, b, c, 1}};
    }

    bool global(const QByteArray& name, TensorShape& shape) const {
        const ggml_type f32 = GGML_TYPE_F32;
        // Convolution weights stay f16 in every file type the check lets through.
        const ggml_type conv = GGML_TYPE_F16;
        if (name == "encoder.positional_embedding") shape = of(f32, n, h.audioContext);
        else if (name == "encoder.conv1.weight") shape = of(conv, 3, h.mels, n);
        else if (name == "encoder.conv1.bias" || name == "encoder.conv2.bias") shape = of(f32, 1, n);
        else if (name == "encoder.conv2.weight") shape = of(conv, 3, n, n);
        else if (name == "encoder.ln_post.weight" || name == "encoder.ln_post.bias") shape = of(f32, n);
        else if (name == "decoder.positional_embedding") shape = of(f32, n, h.textContext);
        else if (name == "decoder.token_embedding.weight") shape = of(w, n, h.vocabulary);
        else if (name == "decoder.ln.weight" || name == "decoder.ln.bias") shape = of(f32, n);
        else return false;
        return true;
    }

    bool inLayer(const QByteArray& rest, std::int32_t layers, bool decoder, TensorShape& shape) const {
        // A name without a dot gives -1 and one with nothing before the dot gives 0; both are
        // refused below. For "3.mlp.0.bias" the layer is 3 and the part is "mlp.0.bias".
        const qsizetype dot = rest.indexOf('.');
        bool isNumber = false;
        const int layer = rest.left(dot).toInt(&isNumber);
        // "01" would be a second name for layer 1.
        if (dot <= 0 || !isNumber || layer < 0 || layer >= layers || QByteArray::number(layer) != rest.left(dot))
            return false;
        QByteArray part = rest.mid(dot + 1);
        const ggml_type f32 = GGML_TYPE_F32;
        if (part == "mlp_ln.weight" || part == "mlp_ln.bias" || part == "attn_ln.weight" || part == "attn_ln.bias" ||
            part == "mlp.2.bias") {
            shape = of(f32, n);
            return true;
        }
        // The mlp widens the state four times and narrows it again: for a state of 384 the first
        // weight has rows of 384 and the second has rows of 1536.
        if (part == "mlp.0.weight") { shape = of(w, n, 4 * n); return true; }
        if (part == "mlp.0.bias") { shape = of(f32, 4 * n); return true; }
        if (part == "mlp.2.weight") { shape = of(w, 4 * n, n); return true; }
        if (decoder && (part == "cross_attn_ln.weight" || part == "cross_attn_ln.bias")) {
            shape = of(f32, n);
            return true;
        }
        // Once the prefix is removed, self attention and cross attention share the same names and
        // shapes. Cross attention is accepted in decoder layers only.
        if (part.startsWith("attn."))
            part = part.mid(5);
        else if (decoder && part.startsWith("cross_attn."))
            part = part.mid(11);
        else
            return false;
        if (part == "query.weight" || part == "key.weight" || part == "value.weight" || part == "out.weight")
            shape = of(w, n, n);
        else if (part == "query.bias" || part == "value.bias" || part == "out.bias")
            shape = of(f32, n);
        else
            return false;
        return true;
    }

    Header h;
    ggml_type w;
    std::int64_t n;
};

QString problemWithMelFilters(Reader& in, const Header& h) {
    std::int32_t mels = 0;
    std::int32_t bins = 0;
    if (!in.i32(mels) || !in.i32(bins))
        return QStringLiteral("the file ends in the mel filters");
    if (mels != h.mels || bins != kFftBins)
        return QStringLiteral("the mel filters have the wrong size");
    // The filter values are passed over, not judged. For 80 mels this is 80 * 201 * 4 = 64320
    // bytes; the first factor is widened so that the product is formed in 64 bits.
    if (!in.skip(qint64(mels) * bins * qint64(sizeof(float))))
        return QStringLiteral("the file ends in the mel filters");
    return {};
}

QString problemWithVocabulary(Reader& in, const Header& h) {
    std::int32_t count = 0;
    if (!in.i32(count))
        return QStringLiteral("the file ends before the vocabulary");
    // The file may list fewer tokens than the header announces, but not more.
    if (count <= 0 || count > h.vocabulary)
        return QStringLiteral("the vocabulary has %1 tokens").arg(count);
    // Decoding looks up the blank token by its text.
    bool blank = false;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t length = 0;
        if (!in.i32(length))
            return QStringLiteral("the file ends in the vocabulary");
        // The length is treated as unsigned: a stored -1 becomes 4294967295, which skip refuses
        // unless that many bytes really follow. A length of 0 is accepted and moves nothing.
        const qint64 bytes = qint64(std::uint32_t(length));
        // Only a one-byte token can be the blank, so longer ones are passed over without reading
        // their text.
        if (bytes == 1) {
            QByteArray text;
            if (!in.bytes(1, text))
                return QStringLiteral("the file ends in the vocabulary");
            blank |= text == " ";
        } else if (!in.skip(bytes)) {
            return QStringLiteral("the file ends in the vocabulary");
        }
    }
    if (!blank)
        return QStringLiteral("the vocabulary has no blank token");
    return {};
}

QString problemWithTensors(Reader& in, const ExpectedTensors& expected) {
    QSet<QByteArray> seen;
    // The loop ends only when a record stops exactly at the end of the file. Stray bytes after the
    // last tensor are therefore read as another record and refused.
    while (!in.atEnd()) {
        std::int32_t dims = 0;
        std::int32_t nameLength = 0;
        std::int32_t type = 0;
        if (!in.i32(dims) || !in.i32(nameLength) || !in.i32(type))
            return QStringLiteral("the file ends in a tensor record");
        if (dims < 1 || dims > 4 || nameLength < 1 || nameLength > kLongestName)
            return QStringLiteral("a damaged tensor record");
        std::array<std::int64_t, 4> sizes{1, 1, 1, 1};
        for (int d = 0; d < dims; ++d) {
            std::int32_t size = 0;
            if (!in.i32(size))
                return QStringLiteral("the file ends in a tensor record");
            sizes[d] = size;
        }
        QByteArray name;
        if (!in.bytes(nameLength, name))
            return QStringLiteral("the file ends in a tensor record");
        const QString shown = QString::fromLatin1(name);
        TensorShape shape;
        // Repeats have to be refused here, because the count after the loop relies on each name
        // being recorded once.
        if (!expected.shapeOf(name, shape) || seen.contains(name))
            return QStringLiteral("unknown or repeated tensor '%1'").arg(shown);
        if (shape.sizes != sizes || type != shape.type)
            return QStringLiteral("tensor '%1' has the wrong shape or type").arg(shown);
        // From here the sizes equal the expected ones, so they are all positive and the division
        // by the first is valid. The product fits 64 bits: with the state limited by the header
        // check, even 3 * mels * state stays below 3.5e18.
        std::int64_t elements = 1;
        for (std::int64_t s : sizes)
            elements *= s;
        // The library counts a tensor's elements in 32 bits.
        if (elements > kInt32Max)
            return QStringLiteral("tensor '%1' is too large").arg(shown);
        // Size of one row times the number of rows. A Q8_0 row of 384 values is 12 blocks of 34
        // bytes, 408 in all, so 1536 rows take 626688 bytes.
        const std::int64_t bytes = std::int64_t(ggml_row_size(shape.type, sizes[0])) * (elements / sizes[0]);
        if (!in.skip(bytes))
            return QStringLiteral("the file ends in tensor '%1'").arg(shown);
        seen.insert(name);
    }
    // The recorded names are all expected and all different, so an equal count means that none is
    // missing.
    if (seen.size() != expected.count())
        return QStringLiteral("%1 of %2 tensors are in the file").arg(seen.size()).arg(expected.count());
    return {};
}

} // namespace

QString WhisperModelCheck::problemWith(const QString& modelPath) {
    QFile file(modelPath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("the file cannot be read");
    Reader in(file);
    std::int32_t magic = 0;
    if (!in.i32(magic) || std::uint32_t(magic) != kMagic)
        return QStringLiteral("not a ggml model file");
    Header header;
    if (!readHeader(in, header))
        return QStringLiteral("the file ends in the header");
    ggml_type weightType = GGML_TYPE_F16;
    // This precedes the header check, which needs the weight type for its block size.
    if (!weightTypeOf(header.ftype, weightType))
        return QStringLiteral("unsupported weight type %1").arg(header.ftype);
    QString problem = problemWithHeader(header, weightType, file.size());
    // Each step runs only if the ones before it found nothing. That keeps the first problem as the
    // answer and stops later steps from reading at a wrong position or using unchecked header
    // values.
    if (problem.isEmpty())
        problem = problemWithMelFilters(in, header);
    if (problem.isEmpty())
        problem = problemWithVocabulary(in, header);
    if (problem.isEmpty())
        problem = problemWithTensors(in, ExpectedTensors(header, weightType));
    return problem;
}
