/*
 * Creates the extra textures custom shaders sample and owns them until clear(). One map holds two
 * kinds of entry: images under their cache key and asset files under a prefixed path. Lookups
 * return plain pointers that stay valid until clear(), which needs the GL context current. Since
 * an asset's key is its path alone, a file edited after loading keeps its old texture until then.
 */
#include "viewer/EffectTextureCache.h"

#include "viewer/LUTParser.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QOpenGLPixelTransferOptions>
#include <QOpenGLTexture>

namespace {

// Expects 4 bytes per pixel. The row length is given in pixels, so a stride of 400 bytes becomes
// 100, and any padding between scanlines is skipped rather than uploaded.
std::unique_ptr<QOpenGLTexture> textureFromRgba(const QImage& rgba) {
    auto texture = EffectTextureCache::rgbaTexture(rgba.width(), rgba.height());
    QOpenGLPixelTransferOptions options;
    options.setAlignment(1);
    options.setRowLength(int(rgba.bytesPerLine() / 4));
    texture->setData(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8, rgba.constBits(), &options);
    return texture;
}

// The upload reads size * size * size RGB triples from the table: 107811 floats for a size of 33.
// Linear filtering blends between neighbouring entries, and clamping gives coordinates outside the
// table its edge colour.
std::unique_ptr<QOpenGLTexture> lookupTableTexture(const QString& path, QString& failure) {
    std::vector<float> table;
    int size = 0;
    if (!LUTParser::parseCube(path, table, size)) {
        failure = QStringLiteral("not a valid .cube lookup table");
        return nullptr;
    }
    auto texture = std::make_unique<QOpenGLTexture>(QOpenGLTexture::Target3D);
    texture->setAutoMipMapGenerationEnabled(false);
    texture->setMipLevels(1);
    texture->setSize(size, size, size);
    texture->setFormat(QOpenGLTexture::RGB32F);
    texture->setMinMagFilters(QOpenGLTexture::Linear, QOpenGLTexture::Linear);
    texture->setWrapMode(QOpenGLTexture::ClampToEdge);
    texture->allocateStorage(QOpenGLTexture::RGB, QOpenGLTexture::Float32);
    QOpenGLPixelTransferOptions options;
    options.setAlignment(1);
    texture->setData(QOpenGLTexture::RGB, QOpenGLTexture::Float32, table.data(), &options);
    return texture;
}

std::unique_ptr<QOpenGLTexture> pictureTexture(const QString& path, QString& failure) {
    // Checked before the reader opens the path, so that directories and devices are turned away.
    if (!QFileInfo(path).isFile()) {
        failure = QStringLiteral("not a regular file");
        return nullptr;
    }
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) {
        failure = reader.errorString();
        return nullptr;
    }
    // RGBA8888 has the same byte order on every platform, which matches the RGBA/UInt8 upload.
    // imageTexture() converts likewise but does not mirror.
    return textureFromRgba(image.convertToFormat(QImage::Format_RGBA8888).mirrored());
}

} // namespace

// Defined here because the map's unique_ptr needs the complete QOpenGLTexture type, which the
// header only forward-declares.
EffectTextureCache::EffectTextureCache() = default;

std::unique_ptr<QOpenGLTexture> EffectTextureCache::rgbaTexture(int width, int height) {
    auto texture = std::make_unique<QOpenGLTexture>(QOpenGLTexture::Target2D);
    texture->setAutoMipMapGenerationEnabled(false);
    texture->setMipLevels(1);
    texture->setSize(width, height);
    texture->setFormat(QOpenGLTexture::RGBA8_UNorm);
    texture->setMinMagFilters(QOpenGLTexture::Linear, QOpenGLTexture::Linear);
    texture->setWrapMode(QOpenGLTexture::ClampToEdge);
    texture->allocateStorage(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8);
    return texture;
}

EffectTextureCache::~EffectTextureCache() {
    Q_ASSERT(textureCache.empty());
}

QOpenGLTexture* EffectTextureCache::imageTexture(const QImage& image) {
    // A plain number cannot collide with the "local_" keys of assets. The key comes from the
    // caller's image, not the converted copy, so a hit skips the conversion.
    const QString key = QString::number(image.cacheKey());
    auto& slot = textureCache[key];
    if (!slot)
        slot = textureFromRgba(image.convertToFormat(QImage::Format_RGBA8888));
    return slot.get();
}

QOpenGLTexture* EffectTextureCache::assetTexture(const QString& path, QString& failure) {
    const QString key = QStringLiteral("local_") + path;
    auto found = textureCache.find(key);
    if (found != textureCache.end())
        return found->second.get();
    std::unique_ptr<QOpenGLTexture> texture = path.endsWith(QLatin1String(".cube"), Qt::CaseInsensitive)
                                                  ? lookupTableTexture(path, failure)
                                                  : pictureTexture(path, failure);
    // Nothing was inserted so far: find() adds no empty slot, which a later call would otherwise
    // return as a null hit without a reason.
    if (!texture)
        return nullptr;
    return (textureCache[key] = std::move(texture)).get();
}

void EffectTextureCache::clear() {
    textureCache.clear();
}
