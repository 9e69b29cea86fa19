#include "export/ExportCpuCompositor.h"

#include "viewer/LayerTransform.h"
#include "viewer/RenderEffect.h"

#include <QRect>
#include <QSize>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>

namespace {

// The stack reduced to one setting per built-in effect: the last of each type wins.
struct LayerEffects {
    const RenderEffectExport* chromaKey = nullptr;
    const RenderEffectExport* blur = nullptr;
    const RenderEffectExport* pixelate = nullptr;
    const RenderEffectExport* warp = nullptr;
};

LayerEffects reduceEffects(const RenderCmd& layer) {
    LayerEffects settings;
    for (const RenderEffectExport& effect : layer.effects) {
        switch (effect.type) {
        case RenderEffect::ChromaKey:
            settings.chromaKey = &effect;
            break;
        case RenderEffect::Blur:
            settings.blur = &effect;
            break;
        case RenderEffect::Pixelate:
            settings.pixelate = &effect;
            break;
        case RenderEffect::Warp:
            settings.warp = &effect;
            break;
        default:
            // Custom shaders and native plug-ins need the GPU path: without a
            // GL context the export draws the layer without them.
            break;
        }
    }
    return settings;
}

double smoothstep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

double rectangleValue(double rx, double ry, double w, double h, double feather) {
    const double ex = std::abs(rx) - w / 2.0;
    const double ey = std::abs(ry) - h / 2.0;
    double dist;
    if (ex > 0.0 && ey > 0.0)
        dist = std::hypot(ex, ey);
    else if (ex > 0.0)
        dist = ex;
    else if (ey > 0.0)
        dist = ey;
    else
        dist = std::max(ex, ey);
    if (dist <= 0.0)
        return 1.0;
    if (feather < 0.001)
        return 0.0;
    return std::max(0.0, 1.0 - dist / feather);
}

// Inside when q <= 1, which keeps the centre (q = 0) inside.
double ellipseValue(double rx, double ry, double w, double h, double feather) {
    const double q = std::hypot(rx / (w / 2.0), ry / (h / 2.0));
    if (q <= 1.0)
        return 1.0;
    if (feather < 0.001)
        return 0.0;
    const double length = std::hypot(rx, ry);
    return std::max(0.0, 1.0 - (length - length / q) / feather);
}

double maskFactor(const std::vector<ExportMask>& masks, double x, double y) {
    double normalMax = 0.0;
    double invertedProduct = 1.0;
    bool hasNormal = false;
    for (const ExportMask& mask : masks) {
        const double dx = x - mask.centerX;
        const double dy = y - mask.centerY;
        const double c = std::cos(mask.rotation);
        const double s = std::sin(mask.rotation);
        const double rx = dx * c - dy * s;
        const double ry = dx * s + dy * c;
        const double value = mask.type == 0 ? rectangleValue(rx, ry, mask.width, mask.height, mask.feather)
                                            : ellipseValue(rx, ry, mask.width, mask.height, mask.feather);
        if (mask.inverted) {
            invertedProduct *= 1.0 - value;
        } else {
            normalMax = std::max(normalMax, value);
            hasNormal = true;
        }
    }
    return hasNormal ? normalMax * invertedProduct : invertedProduct;
}

void applyWarp(const RenderEffectExport& warp, int width, int height, double& lx, double& ly) {
    double u = lx / width + 0.5;
    double v = ly / height + 0.5;
    const double a = warp.warpAmount / 100.0;
    switch (warp.warpStyle) {
    case 0: {
        const double factor = 1.0 - (0.5 - std::hypot(u - 0.5, v - 0.5)) * a;
        u = 0.5 + (u - 0.5) * factor;
        v = 0.5 + (v - 0.5) * factor;
        break;
    }
    case 1:
        u += 0.1 * a * std::sin(20.0 * v);
        break;
    case 2:
        u = 0.5 + (u - 0.5) * (1.0 - a * std::cos(std::numbers::pi * v));
        break;
    case 3: {
        const double t = 2.0 * (u - 0.5);
        v -= 0.2 * a * (1.0 - t * t);
        break;
    }
    default:
        break;
    }
    lx = (u - 0.5) * width;
    ly = (v - 0.5) * height;
}

struct Colour {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
};

// The blur's sample columns (or rows) around a texel: 7 taps step apart,
// each with its fraction dropped and held inside the picture.
std::array<int, 7> blurTaps(int at, float step, int size) {
    std::array<int, 7> taps{};
    for (int k = -3; k <= 3; ++k)
        taps[std::size_t(k + 3)] = std::clamp(int(float(at) + float(k) * step), 0, size - 1);
    return taps;
}

float blurStep(float radius) {
    return radius * 50.0f / 3.0f;
}

// Per picture row and texel column, the R, G and B sums of the blur's seven
// horizontal samples: the 7 x 7 mean is the sum of seven of them, so each
// output pixel adds 7 sums instead of 49 texels. Integer sums are exact, so
// the mean is the same as taken texel by texel.
struct BlurRowSums {
    std::vector<std::uint16_t> sums; // (row * width + column) * 3 + channel
    int width = 0;

    void build(const std::uint8_t* pixels, int w, float radius, int firstRow, int endRow) {
        const float step = blurStep(radius);
        std::vector<std::array<int, 7>> taps(std::size_t(std::max(w, 0)));
        for (int column = 0; column < w; ++column)
            taps[std::size_t(column)] = blurTaps(column, step, w);
        for (int row = firstRow; row < endRow; ++row) {
            const std::uint8_t* line = pixels + std::size_t(row) * std::size_t(w) * 4;
            std::uint16_t* out = sums.data() + std::size_t(row) * std::size_t(w) * 3;
            for (int column = 0; column < w; ++column) {
                unsigned r = 0, g = 0, b = 0;
                for (const int tap : taps[std::size_t(column)]) {
                    const std::uint8_t* texel = line + std::size_t(tap) * 4;
                    r += texel[0];
                    g += texel[1];
                    b += texel[2];
                }
                out[std::size_t(column) * 3] = std::uint16_t(r);
                out[std::size_t(column) * 3 + 1] = std::uint16_t(g);
                out[std::size_t(column) * 3 + 2] = std::uint16_t(b);
            }
        }
    }
};

// The mean of 49 samples at rows py + k x step and columns px + j x step
// (k, j = -3 .. 3), R, G and B only.
Colour blurredColour(const std::uint8_t* pixels, int width, int height, int px, int py, float radius,
                     const BlurRowSums* rowSums) {
    const float step = blurStep(radius);
    Colour sum;
    const std::array<int, 7> rows = blurTaps(py, step, height);
    if (rowSums) {
        for (const int row : rows) {
            const std::uint16_t* at =
                rowSums->sums.data() + (std::size_t(row) * std::size_t(width) + std::size_t(px)) * 3;
            sum.r += at[0];
            sum.g += at[1];
            sum.b += at[2];
        }
        return {sum.r / 49.0, sum.g / 49.0, sum.b / 49.0};
    }
    const std::array<int, 7> columns = blurTaps(px, step, width);
    for (const int row : rows) {
        for (const int column : columns) {
            const std::uint8_t* texel =
                pixels + (std::size_t(row) * std::size_t(width) + std::size_t(column)) * 4;
            sum.r += texel[0];
            sum.g += texel[1];
            sum.b += texel[2];
        }
    }
    return {sum.r / 49.0, sum.g / 49.0, sum.b / 49.0};
}

// Returns the alpha factor; colour is turned toward grey where it is spill.
double applyChromaKey(const RenderEffectExport& key, Colour& colour) {
    const double r = colour.r / 255.0, g = colour.g / 255.0, b = colour.b / 255.0;
    const double kr = key.ckColor[0], kg = key.ckColor[1], kb = key.ckColor[2];
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    const double yk = 0.299 * kr + 0.587 * kg + 0.114 * kb;
    const double d = std::hypot(0.713 * (r - y) - 0.713 * (kr - yk), 0.564 * (b - y) - 0.564 * (kb - yk));
    const double spill = smoothstep(key.ckSimilarity - key.ckSpill, key.ckSimilarity + key.ckSmoothness, d);
    const double mask = smoothstep(key.ckSimilarity, key.ckSimilarity + key.ckSmoothness, d);
    colour.r = (r * spill + y * (1.0 - spill)) * 255.0;
    colour.g = (g * spill + y * (1.0 - spill)) * 255.0;
    colour.b = (b * spill + y * (1.0 - spill)) * 255.0;
    return mask;
}

void blend(std::uint8_t* out, const Colour& colour, double alpha) {
    if (alpha > 0.99) {
        out[0] = std::uint8_t(colour.r);
        out[1] = std::uint8_t(colour.g);
        out[2] = std::uint8_t(colour.b);
        out[3] = 255;
    } else if (alpha > 0.001) {
        out[0] = std::uint8_t(out[0] * (1.0 - alpha) + colour.r * alpha);
        out[1] = std::uint8_t(out[1] * (1.0 - alpha) + colour.g * alpha);
        out[2] = std::uint8_t(out[2] * (1.0 - alpha) + colour.b * alpha);
        out[3] = 255;
    }
}

// Output pixels [first, end) along one axis.
struct Span {
    int first = 0;
    int end = 0;
};

// The output columns (or rows) the drawn part of the layer's picture can
// reach: its corners
// carried by the transform the loop below inverts, widened by two pixels for
// the texel rounding. Warps and corner pins move pixels beyond that: there
// the whole frame is visited.
Span coveredSpan(const RenderCmd& layer, const LayerEffects& settings, bool hasPin, int width, int height,
                 const QRect& drawn, double c, double s, double sx, double sy, double tx, double ty,
                 bool centerObject, bool alongX) {
    const int size = alongX ? width : height;
    if (settings.warp || hasPin || !std::isfinite(sx) || !std::isfinite(sy) || sx == 0.0 || sy == 0.0)
        return {0, size};
    if (drawn.isEmpty())
        return {0, 0};
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const double cornerX : {drawn.left() - width / 2.0, drawn.right() + 1 - width / 2.0}) {
        for (const double cornerY : {drawn.top() - height / 2.0, drawn.bottom() + 1 - height / 2.0}) {
            // (lx sx - tx, ly sy - ty) = rotation(-angle) (dx, dy): turned back.
            const double ux = cornerX * sx - tx;
            const double uy = cornerY * sy - ty;
            double dx = ux * c + uy * s;
            double dy = -ux * s + uy * c;
            if (!centerObject) {
                dx += tx;
                dy += ty;
            }
            const double along = alongX ? dx + layer.originX + layer.posX : dy + layer.originY + layer.posY;
            low = std::min(low, along);
            high = std::max(high, along);
        }
    }
    if (!std::isfinite(low) || !std::isfinite(high))
        return {0, size};
    // Pixel x has its centre at x + 0.5.
    const double first = std::floor(low - 0.5) - 2.0;
    const double end = std::ceil(high - 0.5) + 3.0;
    return {int(std::clamp(first, 0.0, double(size))), int(std::clamp(end, 0.0, double(size)))};
}

// The rows [firstRow, endRow) of the part of a picture whose alpha is not 0.
QRect drawnPart(const std::uint8_t* pixels, int width, int firstRow, int endRow) {
    QRect drawn;
    for (int row = firstRow; row < endRow; ++row) {
        const std::uint8_t* line = pixels + std::size_t(row) * std::size_t(width) * 4;
        int left = 0;
        while (left < width && line[std::size_t(left) * 4 + 3] == 0)
            ++left;
        if (left == width)
            continue;
        int right = width - 1;
        while (line[std::size_t(right) * 4 + 3] == 0)
            --right;
        drawn |= QRect(left, row, right - left + 1, 1);
    }
    return drawn;
}

void composeLayerRows(const RenderCmd& layer, int width, int height, std::uint8_t* output, int firstRow,
                      int endRow, const BlurRowSums* rowSums, const QRect& drawn) {
    const LayerEffects settings = reduceEffects(layer);
    QTransform pinInverse;
    bool hasPin = false;
    if (layer.hasCornerPin) {
        QTransform pin;
        if (LayerTransform::cornerPinTransform(layer.cornerPin, QSize(width, height), pin)) {
            pinInverse = pin.inverted(&hasPin);
        }
    }
    const bool centerObject = layer.trackMode == 1;
    const double tx = layer.trackX * layer.scaleX;
    const double ty = layer.trackY * layer.scaleY;
    const double angle =
        centerObject ? layer.rotation - layer.trackRotation : layer.rotation + layer.trackRotation;
    double sx = layer.scaleX;
    double sy = layer.scaleY;
    if (centerObject) {
        sx /= layer.trackScale;
        sy /= layer.trackScale;
    }
    const double halfW = width / 2.0;
    const double halfH = height / 2.0;
    const double radians = -angle * std::numbers::pi / 180.0;
    const double c = std::cos(radians);
    const double s = std::sin(radians);

    const Span columns =
        coveredSpan(layer, settings, hasPin, width, height, drawn, c, s, sx, sy, tx, ty, centerObject, true);
    const Span rows =
        coveredSpan(layer, settings, hasPin, width, height, drawn, c, s, sx, sy, tx, ty, centerObject, false);
    for (int y = std::max(firstRow, rows.first); y < std::min(endRow, rows.end); ++y) {
        for (int x = columns.first; x < columns.end; ++x) {
            // Pixel centres, where the GPU evaluates its fragments, so both
            // paths pick the same texels and mask values.
            const double cx = x + 0.5;
            const double cy = y + 0.5;
            double dx = cx - (layer.originX + layer.posX);
            double dy = cy - (layer.originY + layer.posY);
            if (!centerObject) {
                dx -= tx;
                dy -= ty;
            }
            double lx = (dx * c - dy * s + tx) / sx;
            double ly = (dx * s + dy * c + ty) / sy;
            if (settings.warp)
                applyWarp(*settings.warp, width, height, lx, ly);
            if (hasPin) {
                const QPointF unpinned = pinInverse.map(QPointF(lx / halfW, ly / halfH));
                lx = unpinned.x() * halfW;
                ly = unpinned.y() * halfH;
            }
            if (!std::isfinite(lx) || !std::isfinite(ly))
                continue;
            double fx = std::floor(lx + halfW);
            double fy = std::floor(ly + halfH);
            if (fx < 0 || fx >= width || fy < 0 || fy >= height)
                continue;
            int px = int(fx);
            int py = int(fy);
            if (settings.pixelate && settings.pixelate->pixelSize > 1.5f) {
                const float cell = settings.pixelate->pixelSize;
                px = int(std::floor(float(px) / cell) * cell);
                py = int(std::floor(float(py) / cell) * cell);
            }
            if (px < 0 || px >= width || py < 0 || py >= height)
                continue;
            const std::uint8_t* texel =
                layer.pixels + (std::size_t(py) * std::size_t(width) + std::size_t(px)) * 4;
            double alpha = texel[3] / 255.0 * layer.opacity;
            // Keying and masks only lower the alpha, and a pixel this faint
            // is left as it is: transparent texels cost no blur.
            if (alpha <= 0.001)
                continue;
            Colour colour{double(texel[0]), double(texel[1]), double(texel[2])};
            if (settings.blur && settings.blur->blurRadius > 0.001f)
                colour = blurredColour(layer.pixels, width, height, px, py, settings.blur->blurRadius, rowSums);
            if (settings.chromaKey)
                alpha *= applyChromaKey(*settings.chromaKey, colour);
            if (!layer.masks.empty() && alpha > 0.001)
                alpha *= maskFactor(layer.masks, cx, cy);
            blend(output + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4, colour, alpha);
        }
    }
}

} // namespace

std::vector<ExportCpuCompositor::Band> ExportCpuCompositor::bands(int height, unsigned int threadCount) {
    const int count = threadCount == 0 ? 1 : int(threadCount);
    const int rows = height / count;
    std::vector<Band> result;
    for (int i = 0; i < count; ++i)
        result.push_back({i * rows, i == count - 1 ? height : (i + 1) * rows});
    return result;
}

void ExportCpuCompositor::composeRows(const std::vector<RenderCmd>& layers, int width, int height,
                                      std::uint8_t* output, int firstRow, int endRow) {
    for (const RenderCmd& layer : layers) {
        if (layer.pixels)
            composeLayerRows(layer, width, height, output, firstRow, endRow, nullptr, QRect(0, 0, width, height));
    }
}

bool ExportCpuCompositor::draws(const RenderEffectExport& effect) {
    switch (effect.type) {
    case RenderEffect::ChromaKey:
    case RenderEffect::Blur:
    case RenderEffect::Pixelate:
    case RenderEffect::Warp:
        return true;
    default:
        return false;
    }
}

void ExportCpuCompositor::compose(const std::vector<RenderCmd>& layers, int width, int height,
                                  std::uint8_t* output) {
    if (layers.empty())
        return;
    const std::vector<Band> rowBands = bands(height, std::thread::hardware_concurrency());
    const auto onBands = [&](auto work) {
        std::vector<std::thread> threads;
        for (std::size_t band = 0; band < rowBands.size(); ++band)
            threads.emplace_back(work, band, rowBands[band].first, rowBands[band].second);
        for (std::thread& thread : threads)
            thread.join();
    };
    // Row sums of the blurred layers first, with each band of picture rows
    // on its own thread; the buffers are kept for the next frame of this thread.
    thread_local std::vector<BlurRowSums> blurSums;
    std::vector<BlurRowSums*> sumsOf(layers.size(), nullptr);
    std::vector<float> radii(layers.size(), 0.0f);
    std::size_t blurred = 0;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const RenderEffectExport* blur = reduceEffects(layers[i]).blur;
        if (!layers[i].pixels || !blur || !(blur->blurRadius > 0.001f))
            continue;
        if (blurSums.size() <= blurred)
            blurSums.emplace_back();
        BlurRowSums& sums = blurSums[blurred++];
        sums.width = width;
        sums.sums.resize(std::size_t(width) * std::size_t(height) * 3);
        sumsOf[i] = &sums;
        radii[i] = blur->blurRadius;
    }
    // The part of each picture that draws anything, found band by band; a
    // pixelated layer may fetch a texel outside it and is visited whole.
    std::vector<std::vector<QRect>> drawnByBand(layers.size(), std::vector<QRect>(rowBands.size()));
    onBands([&](std::size_t band, int first, int end) {
        for (std::size_t i = 0; i < layers.size(); ++i) {
            if (!layers[i].pixels)
                continue;
            if (sumsOf[i])
                sumsOf[i]->build(layers[i].pixels, width, radii[i], first, end);
            drawnByBand[i][band] = reduceEffects(layers[i]).pixelate ? QRect(0, first, width, end - first)
                                                                       : drawnPart(layers[i].pixels, width, first, end);
        }
    });
    std::vector<QRect> drawn(layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i)
        for (const QRect& part : drawnByBand[i])
            drawn[i] |= part;
    onBands([&](std::size_t, int first, int end) {
        for (std::size_t i = 0; i < layers.size(); ++i)
            if (layers[i].pixels)
                composeLayerRows(layers[i], width, height, output, first, end, sumsOf[i], drawn[i]);
    });
}
