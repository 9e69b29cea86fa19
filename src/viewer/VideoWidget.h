#pragma once

#include "viewer/CustomShaderCache.h"
#include "viewer/EffectPassChain.h"
#include "viewer/RenderLayer.h"

#include <QImage>
#include <QLineF>
#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPoint>
#include <QPointF>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

class QMouseEvent;
class QOpenGLShaderProgram;
class QOpenGLTexture;
class QPainter;
class QWheelEvent;

// The preview: composes the render layers of the playhead on the GPU onto a
// canvas of the project's size, letterboxed into the widget (or zoomed), then
// draws the overlays.
class VideoWidget : public QOpenGLWidget, protected QOpenGLFunctions {
    Q_OBJECT
public:
    // The canvas rectangle in widget pixels, y counted from the bottom edge
    // as GL viewports are.
    struct ViewportInfo {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        float devicePixelRatio = 1.0f;
    };

    explicit VideoWidget(QWidget* parent = nullptr);
    ~VideoWidget() override;

    // Takes a copy of the layers to show and schedules a repaint; a size
    // that is not positive stands for 1920 x 1080. Returns false when they
    // are the ones shown already: nothing is repainted then.
    bool renderComposition(const std::vector<RenderLayer>& newLayers, int width, int height);
    ViewportInfo getViewportInfo() const;

    // The shown canvas width over the project width, in fit and zoom mode:
    // a project point p shows at getCanvasOffset() + p x getCanvasScale().
    double getCanvasScale() const;
    // The canvas's top-left corner in widget pixels.
    QPointF getCanvasOffset() const;
    QPointF mapToProjectSpace(QPoint widgetPoint) const;
    // Back to fitting the canvas into the widget.
    void resetZoom();

    // The visible part of the canvas as composed, without the letterbox
    // around it and without any overlay, in device pixels.
    QImage grabCanvas();
    // The same scaled to the project size: the snapshot of the preview.
    QImage grabVideoFrame();
    // Asks for the grabCanvas picture of the next paint, emitted as
    // canvasCaptured; paintNow also schedules that paint. A paint that comes
    // anyway (the next picture while playing) then costs only the read-back.
    void requestCanvasCapture(bool paintNow);

    // The next left drag draws the tracking line of the clip.
    void enterTrackingMode(int clipId);
    void cancelTrackingMode();
    // A tracking line is wanted and not drawn yet.
    bool isAwaitingTrackingLine() const { return trackingMode; }

    const CustomShaderCache& customShaders() const { return shaderCache; }
    // Layer pictures uploaded so far, for diagnostics.
    std::uint64_t pictureUploads() const { return uploads; }

    // Drawn last on every paint, in widget pixels, when set.
    std::function<void(QPainter&)> overlayPainter;

signals:
    void trackingLineComplete(int clipId, QLineF line);
    // A custom shader, manifest or asset that cannot be used; reported once
    // per version of the file. The picture is drawn without that pass.
    void shaderFailed(const QString& path, const QString& message);
    void canvasCaptured(const QImage& canvas);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    void initShaders();
    void releaseGLResources();
    void composeLayers(const ViewportInfo& viewport);
    void drawLayer(std::size_t slot, const ViewportInfo& viewport);
    QOpenGLTexture* ensureTexture(std::size_t slot, int width, int height);
    void compositeLayer(const RenderLayer& layer, unsigned int texture, bool fromPass,
                        const ViewportInfo& viewport);
    void drawTrackingOverlay(QPainter& painter, const ViewportInfo& viewport);
    // The part of the canvas inside a framebuffer of the given device size,
    // from the top-left corner.
    QRect visibleCanvas(const ViewportInfo& viewport, QSize framebuffer) const;
    QImage readCanvas(const ViewportInfo& viewport);
    void reportProblem(const QString& path, const QString& message);
    double fitZoom() const;
    void zoomAtCursor(QPointF cursor, bool in, const ViewportInfo& viewport);
    void stepZoomPreset(bool up, const ViewportInfo& viewport);
    void setFitMode();
    void finishTrackingLine(QPoint releasePos);

    double zoom = -1.0;
    double panX = 0.0;
    double panY = 0.0;
    bool isPanning = false;
    QPoint lastPanPos;

    std::mutex layersMutex;
    std::vector<RenderLayer> layers;
    int projectWidth = 1920;
    int projectHeight = 1080;
    bool hasComposition = false;

    QOpenGLShaderProgram* chromaKeyProgram = nullptr;
    QOpenGLShaderProgram* blurProgram = nullptr;
    QOpenGLShaderProgram* pixelateProgram = nullptr;
    QOpenGLShaderProgram* compositeProgram = nullptr;
    QOpenGLShaderProgram* unmaskedCompositeProgram = nullptr; // for layers without masks
    QOpenGLShaderProgram* warpProgram = nullptr;
    CustomShaderCache shaderCache;
    EffectPassChain effectChain;
    std::vector<QOpenGLTexture*> layerTextures;
    std::vector<std::uint64_t> layerContentHashes;
    std::uint64_t uploads = 0;
    QOpenGLBuffer quad{QOpenGLBuffer::VertexBuffer};

    bool trackingMode = false;
    bool trackingDragging = false;
    int trackingClipId = -1;
    QLineF trackingLine;
    // Set while a grab renders the picture alone, without overlays.
    bool paintingPictureOnly = false;
    bool canvasCaptureWanted = false;

    // Problems already reported, by path, with the file time they were seen at.
    std::map<QString, qint64> reportedProblems;
};
