#pragma once

#include <QString>

#include <map>
#include <memory>

class QImage;
class QOpenGLTexture;

// Textures of custom effects' image parameters and package assets, made once
// and kept while the compositor lives. Use with the owning GL context current.
class EffectTextureCache {
public:
    EffectTextureCache();
    EffectTextureCache(const EffectTextureCache&) = delete;
    EffectTextureCache& operator=(const EffectTextureCache&) = delete;
    ~EffectTextureCache(); // the textures must have been deleted by clear()

    // The texture of an image parameter, top row in texture row 0. Keyed by
    // the image's cache key, which changes whenever its pixels do.
    QOpenGLTexture* imageTexture(const QImage& image);

    // The texture of an asset file: a 3D texture for a ".cube" table, else a
    // picture mirrored so that its bottom row is texture row 0. Null with a
    // reason when the file cannot be used; it is tried again next time.
    QOpenGLTexture* assetTexture(const QString& path, QString& failure);

    void clear();

    // An empty RGBA 8-bit 2D texture of that size: linear, clamped, one level.
    static std::unique_ptr<QOpenGLTexture> rgbaTexture(int width, int height);

private:
    std::map<QString, std::unique_ptr<QOpenGLTexture>> textureCache;
};
