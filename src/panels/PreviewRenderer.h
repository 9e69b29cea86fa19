#pragma once

#include <QImage>
#include <QMap>
#include <QSet>
#include <QString>

#include <atomic>
#include <map>
#include <memory>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QOpenGLFunctions;
class QOpenGLShaderProgram;
class QOpenGLTexture;
class QOpenGLBuffer;

// The OpenGL resources of one run of the effect preview thread, created and
// destroyed on that thread: its own context, a 160 x 90 framebuffer, the two
// test cards and the programs built so far, cached by entry id.
class PreviewRenderer {
public:
    static constexpr int width = 160;
    static constexpr int height = 90;

    // Without a surface, or when the context cannot be made current, every
    // picture is black.
    // A stop set from another thread ends a draw between two of its bands.
    explicit PreviewRenderer(QOffscreenSurface* surface, const std::atomic_bool* stop = nullptr);
    ~PreviewRenderer();
    PreviewRenderer(const PreviewRenderer&) = delete;
    PreviewRenderer& operator=(const PreviewRenderer&) = delete;

    // The entry's effect or transition on the test cards at time t (0 to 1);
    // black when its program does not build; abandonedPicture() once drawing
    // it took longer than GLQuad::drawLimitMs, from then on without drawing again.
    QImage render(const QString& id, double t);

    // The test cards as drawn before upload (card B when second is true).
    static QImage testCard(bool second);

    // What an entry shows whose preview took too long to draw.
    static QImage abandonedPicture();

private:
    struct CachedShaderInfo {
        std::unique_ptr<QOpenGLShaderProgram> program;
        QMap<QString, float> params;
    };

    const CachedShaderInfo* programFor(const QString& id);

    QOffscreenSurface* surface = nullptr;
    const std::atomic_bool* stop = nullptr;
    std::unique_ptr<QOpenGLContext> context;
    QOpenGLFunctions* gl = nullptr;
    std::unique_ptr<QOpenGLFramebufferObject> framebuffer;
    std::unique_ptr<QOpenGLBuffer> quad;
    std::unique_ptr<QOpenGLTexture> cardA;
    std::unique_ptr<QOpenGLTexture> cardB;
    std::map<QString, CachedShaderInfo> cache;
    QSet<QString> abandoned;
    bool ready = false;
};
