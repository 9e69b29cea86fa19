// Text titles and solid colours: drawn on the caller's thread when a frame
// is taken, and drawn again only when the picture would change.
#include "playback/VideoDecoder.h"

#include "playback/GeneratedMedia.h"
#include "playback/TextRenderer.h"

#include <functional>

namespace {

// Keys the picture by everything that shows: a title's whole style and text
// (edited in place it must not reuse the old texture) and a colour's alpha.
QString contentKeyOf(bool text, const void* decoder, const TextProperties& props, const QString& digest,
                     const QColor& color, double t, QSize canvas) {
    // The canvas size is part of the key because scrubbing can change it, and pixels of another
    // size must not be reused.
    const QString size = QStringLiteral("%1x%2").arg(canvas.width()).arg(canvas.height());
    // Neither time nor decoder enters a colour's key, so equal colours of equal size share one:
    // opaque red gives color_#ffff0000_1920x1080.
    if (!text)
        return QStringLiteral("color_%1_%2").arg(color.name(QColor::HexArgb), size);
    // Time counts only through animationKey, so the title is redrawn just when that part changes.
    // The decoder's address keeps the titles of two live decoders apart.
    return QStringLiteral("text_%1_%2_%3_%4")
        .arg(QString::number(reinterpret_cast<quintptr>(decoder)), digest,
             TextRenderer::animationKey(props, t), size);
}

std::uint64_t hashOfKey(const QString& key) {
    const QByteArray utf8 = key.toUtf8();
    const std::uint64_t h = std::hash<std::string_view>{}(std::string_view(utf8.constData(), utf8.size()));
    return h == 0 ? 1 : h; // 0 means "not generated"
}

std::vector<std::uint8_t> bytesOf(const QImage& rgba) {
    const auto* begin = rgba.constBits();
    return std::vector<std::uint8_t>(begin, begin + rgba.sizeInBytes());
}

} // namespace

// Starts no thread, so it sets the paused state itself and clears the stop flag that closeFile
// left set. An address that is not a text address is taken as a colour.
bool VideoDecoder::openGenerated(const std::string& address) {
    const QString path = QString::fromStdString(address);
    if (GeneratedMedia::isTextAddress(path)) {
        title = TextRenderer(GeneratedMedia::textPropertiesOf(path));
        titleDigest = GeneratedMedia::textContentDigest(title.properties());
        isTextGenerator = true;
    } else {
        generatorColor = GeneratedMedia::colorOf(path);
        isColorGenerator = true;
    }
    isImage = false;
    stopRequested = false;
    state = 2;
    return true;
}

// Reads and updates position and the cache without a lock, so it belongs on the same thread as
// seek().
VideoFramePtr VideoDecoder::generateGeneratorFrame() {
    if (!isGeneratedSource())
        return nullptr;
    const double t = position;
    const bool scrub = scrubMode;
    const QSize canvas = TextRenderer::canvasSize(outputWidth, outputHeight, scrub);
    const std::size_t byteCount = std::size_t(canvas.width()) * canvas.height() * 4;
    const QString key =
        contentKeyOf(isTextGenerator, this, title.properties(), titleDigest, generatorColor, t, canvas);

    // Each call makes a new frame, as its time differs, even when the pixels are shared with
    // earlier ones.
    auto frame = std::make_shared<VideoFrame>();
    frame->width = canvas.width();
    frame->height = canvas.height();
    frame->stride = canvas.width() * 4;
    frame->valid = true;
    frame->accurate = true;
    frame->draft = scrub;
    frame->pts = t;
    // The size check also prevents reuse of cached pixels that do not fill the canvas.
    if (key == cachedKey && cachedPixels && cachedPixels->size() == byteCount) {
        frame->sharedPixels = cachedPixels;
        frame->contentHash = cachedHash;
        return frame;
    }

    QImage picture;
    if (isTextGenerator) {
        picture = title.picture(canvas, t, scrub);
    } else {
        picture = QImage(canvas, QImage::Format_RGBA8888);
        picture.fill(generatorColor);
    }
    frame->sharedPixels = std::make_shared<const std::vector<std::uint8_t>>(bytesOf(picture));
    frame->contentHash = hashOfKey(key);
    // The cache holds one picture. Replacing it does not disturb frames handed out earlier, which
    // keep their own share of the old pixels.
    cachedKey = key;
    cachedPixels = frame->sharedPixels;
    cachedHash = frame->contentHash;
    return frame;
}
