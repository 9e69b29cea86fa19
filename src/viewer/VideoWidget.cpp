/*
 * Composes the current layers into a canvas rectangle inside an OpenGL widget and lets the user
 * zoom, pan and draw a tracking line over it. renderComposition stores a list under the layer
 * mutex and schedules a paint; paintGL takes the same mutex, uploads changed frames, runs their
 * effects and blends the results in list order, then paints the overlays. Zoom and pan become a
 * rectangle in getViewportInfo, which painting, captures and mouse mapping all use, so they agree
 * on where the canvas is. That rectangle counts y from the widget's bottom edge, as OpenGL does,
 * while mouse and painter coordinates count from the top.
 */
#include "viewer/VideoWidget.h"

#include "viewer/BuiltinShaders.h"
#include "viewer/CompositeMaskUniforms.h"
#include "viewer/GLQuad.h"
#include "viewer/LayerTransform.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLPixelTransferOptions>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QPainter>
#include <QVector2D>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The sign tests come first because a negative size would turn into a huge one when cast.
// Multiplying as size_t keeps large frames from overflowing int.
bool hasPixels(const VideoFramePtr& frame) {
    return frame && frame->width > 0 && frame->height > 0 &&
           frame->byteSize() >= std::size_t(frame->width) * std::size_t(frame->height) * 4;
}

// Widget units to framebuffer pixels, each value truncated by itself: at a ratio of 1.5 an x of
// 101 becomes 151.
QRect scaled(const VideoWidget::ViewportInfo& v) {
    const float r = v.devicePixelRatio;
    return QRect(int(v.x * r), int(v.y * r), int(v.width * r), int(v.height * r));
}

// The program is returned even when it does not build; binding it then fails and the draw is
// skipped. It has no parent, so releaseGLResources has to delete it.
QOpenGLShaderProgram* buildProgram(const char* name, const char* fragment) {
    auto* program = new QOpenGLShaderProgram;
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, BuiltinShaders::vertex()) ||
        !program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragment) || !program->link())
        qWarning().noquote() << "[VideoWidget] The built-in" << name
                             << "program does not build; its passes are skipped:" << program->log();
    return program;
}

constexpr double minZoom = 0.05;
constexpr double maxZoom = 15.0;
constexpr double wheelStep = 1.1;
constexpr std::array<double, 11> zoomPresets{0.1, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0, 5.0};
// A preset step skips candidates this close to the shown zoom.
constexpr double presetSkip = 0.01;
// A preset step this close to the fit zoom returns to fit mode.
constexpr double fitSnap = 0.001;
// Shorter tracking lines (project pixels) are taken as a slip and dropped.
constexpr double shortestTrackingLine = 5.0;

// A project length shown at a zoom, in whole widget pixels. The fit zoom
// times the fitted length is a whole number that the product may miss by a
// rounding error; plain truncation would then lose a pixel.
int shownLength(int projectLength, double zoom) {
    // A product of 1000.9999999999 gives 1001, while 1000.5 still gives 1000.
    return int(projectLength * zoom + 1e-6);
}

} // namespace

VideoWidget::VideoWidget(QWidget* parent)
    : QOpenGLWidget(parent), effectChain(*this, [this](const QString& path, QString& failure) {
          // The lambda reads shaderCache only when an effect asks for a program, so nothing is
          // compiled during construction.
          return shaderCache.programFor(path, failure);
      }) {
    setMouseTracking(true);
    effectChain.setProblemReport(
        [this](const QString& path, const QString& message) { reportProblem(path, message); });
}

VideoWidget::~VideoWidget() {
    // The GL objects go while the members are still alive. Without the disconnect, the dying
    // context would call releaseGLResources on an object whose members no longer exist.
    releaseGLResources();
    // The base class destroys the context after our members are gone.
    if (context())
        disconnect(context(), nullptr, this, nullptr);
}

// Returns true when the layers or the size differ from what is shown and a paint was scheduled.
// Each dimension falls back by itself, so 0 x 720 becomes 1920 x 720; the size stays above zero
// for the divisions made with it elsewhere.
bool VideoWidget::renderComposition(const std::vector<RenderLayer>& newLayers, int width, int height) {
    const int newWidth = width > 0 ? width : 1920;
    const int newHeight = height > 0 ? height : 1080;
    {
        std::lock_guard<std::mutex> lock(layersMutex);
        // The render tick hands over a list on every playing tick; painting
        // the same pictures again would only cost a composition.
        if (hasComposition && newWidth == projectWidth && newHeight == projectHeight && layers == newLayers)
            return false;
        layers = newLayers;
        hasComposition = true;
        projectWidth = newWidth;
        projectHeight = newHeight;
    }
    update();
    return true;
}

VideoWidget::ViewportInfo VideoWidget::getViewportInfo() const {
    ViewportInfo info;
    info.devicePixelRatio = float(devicePixelRatioF());
    const int w = width();
    const int h = height();
    // A zoom of 0 or less means fit. A 1600 x 800 project in an 800 x 600 widget has ratio 2,
    // above 1.33, so it takes the full 800 in width, 400 in height, and sits at y 100. The pan is
    // not read in this mode.
    if (zoom <= 0.0) {
        const float projectRatio = float(projectWidth) / float(projectHeight);
        if (projectRatio > float(w) / float(h)) {
            info.width = w;
            info.height = int(w / projectRatio);
            info.y = (h - info.height) / 2;
        } else {
            info.height = h;
            info.width = int(h * projectRatio);
            info.x = (w - info.width) / 2;
        }
    } else {
        info.width = shownLength(projectWidth, zoom);
        info.height = shownLength(projectHeight, zoom);
        // Down to whole pixels the same way on both sides of the widget's
        // edge, so that a pan moves the canvas by exactly the mouse's way.
        info.x = int(std::floor(float(w - info.width) * 0.5f + float(panX)));
        // panY counts upwards, like info.y, so mouse movement is subtracted from it.
        info.y = int(std::floor(float(h - info.height) * 0.5f + float(panY)));
    }
    return info;
}

void VideoWidget::initializeGL() {
    // A new context (after the widget moved to another window) starts afresh.
    releaseGLResources();
    initializeOpenGLFunctions();
    // Objects made in a context must be deleted while it still exists, hence the connection to its
    // end. Unique, because this method can run more than once and must not stack up calls.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &VideoWidget::releaseGLResources,
            Qt::UniqueConnection);
    quad.create();
    quad.bind();
    quad.allocate(GLQuad::vertices(), GLQuad::byteSize());
    quad.release();
    initShaders();
}

void VideoWidget::initShaders() {
    chromaKeyProgram = buildProgram("chroma key", BuiltinShaders::chromaKey());
    blurProgram = buildProgram("blur", BuiltinShaders::blur());
    pixelateProgram = buildProgram("pixelate", BuiltinShaders::pixelate());
    warpProgram = buildProgram("warp", BuiltinShaders::warp());
    compositeProgram = buildProgram("composite", BuiltinShaders::composite());
    // Layers without masks get their own program, so they need no mask uniforms.
    unmaskedCompositeProgram = buildProgram("composite", BuiltinShaders::compositeWithoutMasks());
    // The chain only receives the pointers; the widget keeps ownership and deletes the programs
    // after releasing the chain.
    effectChain.setBuiltinPrograms({chromaKeyProgram, blurProgram, pixelateProgram, warpProgram});
}

void VideoWidget::releaseGLResources() {
    // With nothing created there may be no context to make current. The test also lets the
    // destructor, the context's signal and initializeGL all call this, in any order.
    if (!quad.isCreated() && !compositeProgram && !unmaskedCompositeProgram)
        return;
    makeCurrent();
    for (QOpenGLTexture*& texture : layerTextures) {
        delete texture;
        texture = nullptr;
    }
    // A hash of 0 matches no frame, so the first frame after a new start is uploaded again.
    std::fill(layerContentHashes.begin(), layerContentHashes.end(), 0);
    effectChain.release();
    for (QOpenGLShaderProgram** program :
         {&chromaKeyProgram, &blurProgram, &pixelateProgram, &warpProgram, &compositeProgram,
          &unmaskedCompositeProgram}) {
        delete *program;
        *program = nullptr;
    }
    shaderCache.clear();
    quad.destroy();
    doneCurrent();
}

// paintGL sets the GL viewport from the current widget size on every paint, so a resize needs no
// work here.
void VideoWidget::resizeGL(int, int) {}

void VideoWidget::paintGL() {
    QPainter painter(this);
    // Raw GL calls must stay between beginNativePainting and endNativePainting, or the painter's
    // own state and the code's would upset each other.
    painter.beginNativePainting();
    const ViewportInfo viewport = getViewportInfo();
    const float ratio = viewport.devicePixelRatio;
    glViewport(0, 0, int(width() * ratio), int(height() * ratio));
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0.188f, 0.188f, 0.188f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    bool captureTaken = false;
    QImage captured;
    {
        std::lock_guard<std::mutex> lock(layersMutex);
        if (hasComposition && projectWidth > 0 && projectHeight > 0)
            composeLayers(viewport);
        // The capture is read here because the canvas is complete and no overlay is drawn yet. A
        // paint made for grabCanvas leaves the request open for the next ordinary one.
        if (canvasCaptureWanted && !paintingPictureOnly) {
            canvasCaptureWanted = false;
            captureTaken = true;
            captured = readCanvas(viewport);
        }
    }
    painter.endNativePainting();
    // Queued, so that receivers run after this paint is over and the mutex is free; they may then
    // hand over new layers.
    if (captureTaken)
        QMetaObject::invokeMethod(
            this, [this, captured] { emit canvasCaptured(captured); }, Qt::QueuedConnection);
    if (paintingPictureOnly)
        return;
    drawTrackingOverlay(painter, viewport);
    if (overlayPainter)
        overlayPainter(painter);
}

void VideoWidget::composeLayers(const ViewportInfo& viewport) {
    const QRect canvas = scaled(viewport);
    // glClear ignores the viewport, so only the scissor keeps the black inside the canvas and
    // leaves the grey surround alone.
    glEnable(GL_SCISSOR_TEST);
    glScissor(canvas.x(), canvas.y(), canvas.width(), canvas.height());
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    // Colour blends "over"; the destination alpha stays opaque so that grabs
    // of the preview (snapshots, scopes) are not translucent.
    glEnable(GL_BLEND);
    // A source alpha of 0.25 over an opaque pixel gives 0.25 + 0.75 = 1. With GL_SRC_ALPHA for the
    // alpha channel too it would be 0.0625 + 0.75 = 0.8125.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    quad.bind();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The two lists grow together and do not shrink here, so a layer that comes back can use its
    // slot's texture again.
    if (layerTextures.size() < layers.size()) {
        layerTextures.resize(layers.size(), nullptr);
        layerContentHashes.resize(layers.size(), 0);
    }
    // Later layers cover earlier ones, so the order of the list is the stacking order.
    for (std::size_t i = 0; i < layers.size(); ++i)
        drawLayer(i, viewport);
    quad.release();
    glDisable(GL_BLEND);
    // Qt's painter uploads its text glyphs with the default row alignment and
    // does not set it itself: left at 1, the overlays' text comes out sheared.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

// A slot belongs to a position in the list, not to a clip. When layers change places the content
// hash differs, and the slot's texture receives the new picture.
void VideoWidget::drawLayer(std::size_t slot, const ViewportInfo& viewport) {
    const RenderLayer& layer = layers[slot];
    if (!hasPixels(layer.frame))
        return;
    const VideoFrame& frame = *layer.frame;
    // This has to be worked out before ensureTexture, after which the sizes always match and a
    // fresh, empty texture could not be told from a filled one.
    const bool reused = layerTextures[slot] && layerTextures[slot]->width() == frame.width &&
                        layerTextures[slot]->height() == frame.height;
    QOpenGLTexture* picture = ensureTexture(slot, frame.width, frame.height);
    // A content hash of 0 says nothing about the picture, so such a frame is uploaded on every
    // paint.
    if (!reused || frame.contentHash == 0 || frame.contentHash != layerContentHashes[slot]) {
        QOpenGLPixelTransferOptions options;
        options.setAlignment(1);
        options.setRowLength(frame.width);
        picture->setData(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8, frame.data(), &options);
        layerContentHashes[slot] = frame.contentHash;
        ++uploads;
    }

    const GLuint texture = effectChain.run(layer.effects, picture->textureId(), frame.width, frame.height);
    // A different texture id means that at least one effect pass produced the picture.
    compositeLayer(layer, texture, texture != picture->textureId(), viewport);
}

QOpenGLTexture* VideoWidget::ensureTexture(std::size_t slot, int width, int height) {
    // A reference into the list, so that the assignment below replaces the slot's texture itself.
    // The hash is cleared along with it because the new texture holds no picture yet.
    QOpenGLTexture*& texture = layerTextures[slot];
    if (texture && texture->width() == width && texture->height() == height)
        return texture;
    delete texture;
    texture = EffectTextureCache::rgbaTexture(width, height).release();
    layerContentHashes[slot] = 0;
    return texture;
}

void VideoWidget::compositeLayer(const RenderLayer& layer, unsigned int texture, bool fromPass,
                                 const ViewportInfo& viewport) {
    // Binding the target and viewport here makes the draw independent of what the effect chain
    // left set. The widget draws into a framebuffer of its own, so 0 would be the wrong target.
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    const QRect canvas = scaled(viewport);
    glViewport(canvas.x(), canvas.y(), canvas.width(), canvas.height());
    QOpenGLShaderProgram* program = layer.masks.empty() ? unmaskedCompositeProgram : compositeProgram;
    // A program that cannot be bound costs this layer only; the loop goes on with the next.
    if (!program || !program->bind())
        return;
    program->setUniformValue("projMatrix", GLQuad::orthographic(float(projectWidth), float(projectHeight)));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    program->setUniformValue("texRGB", 0);
    program->setUniformValue("opacity", layer.opacity);
    // An uploaded frame has its top row first, whereas a texture rendered by a pass may have its
    // rows the other way up, so the shader is told which kind it gets.
    program->setUniformValue("flipY", fromPass ? 1 : 0);
    // The fit uses the frame's own size, whatever the effects did to the picture.
    const QSize fitted =
        LayerTransform::fittedSize(layer.frame->width, layer.frame->height, projectWidth, projectHeight);
    program->setUniformValue("modelMatrix", LayerTransform::modelMatrix(layer, fitted, projectWidth, projectHeight));
    if (!layer.masks.empty())
        CompositeMaskUniforms::set(program, layer.masks);
    GLQuad::draw(*this, program);
    program->release();
}

void VideoWidget::drawTrackingOverlay(QPainter& painter, const ViewportInfo& viewport) {
    if (!trackingMode)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    if (trackingDragging) {
        // The painter counts y downwards, so the canvas's bottom-based y is turned into the
        // distance of its top edge from the widget's top.
        const double top = height() - viewport.y - viewport.height;
        // The inverse of mapToProjectSpace. The line is kept in project pixels, so it stays on the
        // same picture points when the view is zoomed or resized.
        auto toWidget = [&](QPointF p) {
            return QPointF(viewport.x + p.x() * viewport.width / projectWidth,
                           top + p.y() * viewport.height / projectHeight);
        };
        const QPointF a = toWidget(trackingLine.p1());
        const QPointF b = toWidget(trackingLine.p2());
        painter.setPen(QPen(Qt::yellow, 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(QColor(255, 255, 0, 100));
        painter.drawLine(a, b);
        painter.drawEllipse(QRectF(a.x() - 5, a.y() - 5, 10, 10));
        painter.drawEllipse(QRectF(b.x() - 5, b.y() - 5, 10, 10));
    }
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignTop | Qt::AlignHCenter,
                     QStringLiteral("Click and drag a line between two high-contrast feature points to "
                                    "anchor rotation."));
}

void VideoWidget::reportProblem(const QString& path, const QString& message) {
    const QFileInfo info(path);
    // One report per path and modification time keeps a broken effect from being logged on every
    // paint. Saving the file changes the time and allows a new report; a missing file counts as
    // version -1.
    const qint64 version = info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1;
    auto seen = reportedProblems.find(path);
    if (seen != reportedProblems.end() && seen->second == version)
        return;
    reportedProblems[path] = version;
    qWarning().noquote() << "[VideoWidget] Shader effect" << path << "skipped:" << message;
    // Queued: a receiver may hand over new layers, which needs the layer mutex held here.
    QMetaObject::invokeMethod(
        this, [this, path, message] { emit shaderFailed(path, message); }, Qt::QueuedConnection);
}

double VideoWidget::getCanvasScale() const {
    // Widget pixels per project pixel, taken from the width as shown, so it includes the rounding
    // to whole pixels.
    return double(getViewportInfo().width) / projectWidth;
}

QPointF VideoWidget::getCanvasOffset() const {
    const ViewportInfo v = getViewportInfo();
    // The canvas's top-left corner with y counted down from the widget's top, ready for painter
    // and mouse coordinates.
    return QPointF(v.x, height() - v.height - v.y);
}

// With the canvas at x 100 and 800 wide, widget x 500 maps to 400 / 800 * 1920 = 960 in a 1920
// project. Points beside the canvas are not clamped and give values below 0 or beyond the project
// size.
QPointF VideoWidget::mapToProjectSpace(QPoint widgetPoint) const {
    const ViewportInfo v = getViewportInfo();
    const double top = height() - v.y - v.height;
    return QPointF((widgetPoint.x() - v.x) / double(v.width) * projectWidth,
                   (widgetPoint.y() - top) / double(v.height) * projectHeight);
}

void VideoWidget::setFitMode() {
    // Any value of 0 or less selects fit mode. The pan is cleared as well, because the first drag
    // out of fit mode adds to it and should start from the centred view.
    zoom = -1.0;
    panX = 0.0;
    panY = 0.0;
}

void VideoWidget::resetZoom() {
    setFitMode();
    update();
}

QImage VideoWidget::grabCanvas() {
    // The grab renders the widget again; this render leaves the overlays out
    // and the next ordinary paint brings them back on screen.
    paintingPictureOnly = true;
    // grabFramebuffer paints before it returns, so the flag covers exactly that one paint.
    const QImage grab = grabFramebuffer();
    paintingPictureOnly = false;
    update();
    if (grab.isNull() || projectWidth <= 0 || projectHeight <= 0)
        return grab;
    QImage canvas = grab.copy(visibleCanvas(getViewportInfo(), grab.size()));
    // The crop is counted in framebuffer pixels; a ratio of 1 makes its logical size equal to its
    // pixel size.
    canvas.setDevicePixelRatio(1.0);
    return canvas;
}

// Only leaves a request; the picture arrives later through canvasCaptured. Several calls before
// one paint share a single capture, and without paintNow the first call waits for a paint that
// happens anyway.
void VideoWidget::requestCanvasCapture(bool paintNow) {
    // A request still open from the last call means no paint came since.
    if (paintNow || canvasCaptureWanted)
        update();
    canvasCaptureWanted = true;
}

QRect VideoWidget::visibleCanvas(const ViewportInfo& v, QSize framebuffer) const {
    const double r = v.devicePixelRatio;
    // Framebuffer pixels with the origin at the top left, as in an image. A canvas from -50 to 850
    // in a framebuffer 800 wide is cut to 0 to 800.
    const QRect canvas(int(v.x * r), int((height() - v.height - v.y) * r), int(v.width * r), int(v.height * r));
    // A canvas panned past an edge starts outside the framebuffer: only the part inside it shows.
    return canvas.intersected(QRect(QPoint(0, 0), framebuffer));
}

// Called while the composed picture is in the framebuffer, before the overlays.
QImage VideoWidget::readCanvas(const ViewportInfo& viewport) {
    const QSize framebuffer(int(width() * viewport.devicePixelRatio), int(height() * viewport.devicePixelRatio));
    const QRect area = visibleCanvas(viewport, framebuffer);
    // A canvas panned wholly out of view leaves no area, and the capture is then a null image.
    if (area.isEmpty() || projectWidth <= 0 || projectHeight <= 0)
        return QImage();
    QImage canvas(area.size(), QImage::Format_RGBA8888_Premultiplied);
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // The row length is given in pixels, and a pixel takes 4 bytes, so each row read lands on a
    // scan line of the image. It is set back to 0 below, or later reads would use this layout.
    glPixelStorei(GL_PACK_ROW_LENGTH, canvas.bytesPerLine() / 4);
    // glReadPixels counts from the bottom: in a framebuffer 600 high, an area at y 50 and 400 high
    // starts at 600 - 50 - 400 = 150.
    glReadPixels(area.x(), framebuffer.height() - area.y() - area.height(), area.width(), area.height(),
                 GL_RGBA, GL_UNSIGNED_BYTE, canvas.bits());
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    return canvas.mirrored(); // rows come bottom first
}

QImage VideoWidget::grabVideoFrame() {
    const QImage canvas = grabCanvas();
    if (canvas.isNull() || projectWidth <= 0 || projectHeight <= 0)
        return canvas;
    // The canvas was cut to whole pixels, so its aspect can be slightly off; ignoring it gives
    // exactly the project's size.
    return canvas.scaled(projectWidth, projectHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void VideoWidget::enterTrackingMode(int clipId) {
    // Entering again, even for the same clip, drops any line under way.
    trackingClipId = clipId;
    trackingMode = true;
    trackingDragging = false;
    trackingLine = QLineF();
    update();
}

void VideoWidget::cancelTrackingMode() {
    trackingClipId = -1;
    trackingMode = false;
    trackingDragging = false;
    trackingLine = QLineF();
    update();
}

double VideoWidget::fitZoom() const {
    const int w = width();
    const int h = height();
    // The same ratio test as the fit of getViewportInfo, in single precision.
    if (float(projectWidth) / float(projectHeight) > float(w) / float(h))
        return double(w) / projectWidth;
    return double(h) / projectHeight;
}

void VideoWidget::zoomAtCursor(QPointF cursor, bool in, const ViewportInfo& v) {
    const double shown = double(v.width) / projectWidth;
    // The step starts from the zoom on screen, so it also works from fit mode, where the zoom
    // field holds no usable scale.
    const double z = std::clamp(in ? shown * wheelStep : shown * (1.0 / wheelStep), minZoom, maxZoom);
    const double w = width();
    const double h = height();
    const double top = h - v.y - v.height;
    // The project point under the cursor stays under it.
    panX = cursor.x() - (cursor.x() - v.x) / shown * z - (w - projectWidth * z) * 0.5;
    panY = (h - projectHeight * z) * 0.5 - (cursor.y() - (cursor.y() - top) / shown * z);
    zoom = z;
}

void VideoWidget::stepZoomPreset(bool up, const ViewportInfo& v) {
    const double shown = double(v.width) / projectWidth;
    const double fit = fitZoom();
    panX = 0.0;
    panY = 0.0;
    // The fit zoom joins the presets as a stop of its own: going up from 0.5 with a fit of 0.6
    // stops at 0.6 before 0.75. The searches below depend on the sorted order.
    std::vector<double> candidates(zoomPresets.begin(), zoomPresets.end());
    candidates.push_back(fit);
    std::sort(candidates.begin(), candidates.end());
    // Past the last candidate the zoom stays as shown, and the step only centres the canvas again.
    double target = shown;
    if (up) {
        auto next = std::find_if(candidates.begin(), candidates.end(),
                                 [&](double c) { return c > shown + presetSkip; });
        if (next != candidates.end())
            target = *next;
    } else {
        auto previous = std::find_if(candidates.rbegin(), candidates.rend(),
                                     [&](double c) { return c < shown - presetSkip; });
        if (previous != candidates.rend())
            target = *previous;
    }
    // Fit mode, unlike an equal fixed zoom, keeps following the widget when it is resized.
    if (std::abs(target - fit) < fitSnap)
        setFitMode();
    else
        zoom = std::clamp(target, minZoom, maxZoom);
}

void VideoWidget::wheelEvent(QWheelEvent* event) {
    // Read before anything changes, since both kinds of step work from the view now on screen.
    const ViewportInfo viewport = getViewportInfo();
    const bool up = event->angleDelta().y() > 0;
    if (event->modifiers() & Qt::ShiftModifier)
        stepZoomPreset(up, viewport);
    else
        zoomAtCursor(event->position(), up, viewport);
    event->accept();
    update();
}

void VideoWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton) {
        isPanning = true;
        lastPanPos = event->position().toPoint();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && trackingMode) {
        trackingDragging = true;
        const QPointF at = mapToProjectSpace(event->position().toPoint());
        // The line starts with no length, so a click without a drag is discarded on release.
        trackingLine = QLineF(at, at);
        event->accept();
        update();
        return;
    }
    QOpenGLWidget::mousePressEvent(event);
}

void VideoWidget::mouseMoveEvent(QMouseEvent* event) {
    if (isPanning) {
        const QPoint p = event->position().toPoint();
        // Each event adds only the way since the last one, so the position has to be stored every
        // time. y is subtracted because the mouse counts down and panY up.
        panX += p.x() - lastPanPos.x();
        panY -= p.y() - lastPanPos.y();
        lastPanPos = p;
        // The first pan step of a fitted view keeps the canvas at its size:
        // the fit zoom gives the fitted width and height alike, where the
        // shown width over the project width may lose a pixel of height.
        if (zoom <= 0.0)
            zoom = fitZoom();
        event->accept();
        update();
        return;
    }
    if (trackingDragging) {
        trackingLine.setP2(mapToProjectSpace(event->position().toPoint()));
        event->accept();
        update();
        return;
    }
    QOpenGLWidget::mouseMoveEvent(event);
}

void VideoWidget::finishTrackingLine(QPoint releasePos) {
    trackingDragging = false;
    trackingLine.setP2(mapToProjectSpace(releasePos));
    // A line of 5 pixels or less is dropped but tracking mode stays on, so the user can draw
    // another straight away.
    if (trackingLine.length() > shortestTrackingLine) {
        // Cleared before the signal, so a receiver that calls enterTrackingMode again finds its
        // new mode still on afterwards.
        trackingMode = false;
        emit trackingLineComplete(trackingClipId, trackingLine);
    } else {
        trackingLine = QLineF();
    }
    update();
}

void VideoWidget::mouseReleaseEvent(QMouseEvent* event) {
    // A release counts only when its own drag is under way; any other goes to the base class.
    if (event->button() == Qt::MiddleButton && isPanning) {
        isPanning = false;
        setCursor(Qt::ArrowCursor);
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && trackingDragging) {
        finishTrackingLine(event->position().toPoint());
        event->accept();
        return;
    }
    QOpenGLWidget::mouseReleaseEvent(event);
}

void VideoWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends this event in place of the second press, so no new pan starts before the view is
    // reset.
    if (event->button() == Qt::MiddleButton) {
        resetZoom();
        event->accept();
        return;
    }
    QOpenGLWidget::mouseDoubleClickEvent(event);
}
