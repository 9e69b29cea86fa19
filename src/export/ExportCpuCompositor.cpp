#include "export/ExportCpuCompositor.h"

#include "export/RowBandWorkers.h"
#include "viewer/LayerTransform.h"
#include "viewer/RenderEffect.h"

#include <QRect>
#include <QSize>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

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

// Output pixels [first, end) along one axis.
struct Span {
    int first = 0;
    int end = 0;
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

// Eight bytes (two texels) widened to eight 16-bit sums at once (compiler
// vector types, so every target gets its own instructions).
using ByteLanes = std::uint8_t __attribute__((vector_size(8)));
using SumLanes = std::uint16_t __attribute__((vector_size(16)));
constexpr int texelsPerLanes = 2;

SumLanes widened(const std::uint8_t* bytes) {
    ByteLanes lanes;
    std::memcpy(&lanes, bytes, sizeof lanes);
    return __builtin_convertvector(lanes, SumLanes);
}

// Per picture row and texel column, the R, G and B sums of the blur's seven
// horizontal samples: the 7 x 7 mean is the sum of seven of them, so each
// output pixel adds 7 sums instead of 49 texels. Integer sums are exact, so
// the mean is the same as taken texel by texel.
struct BlurRowSums {
    std::vector<std::uint16_t> sums; // (row * width + column) * 4 + channel; the fourth is not used
    int width = 0;
    std::vector<std::array<int, 7>> taps; // by column
    // Runs of columns whose taps lie at the same distances as those of the
    // middle column (all but the few near the edges): summed four at a time.
    std::vector<Span> evenRuns;
    std::array<int, 7> middleOffsets{};

    void prepare(int w, int h, float radius) {
        width = std::max(w, 0);
        sums.resize(std::size_t(width) * std::size_t(std::max(h, 0)) * 4);
        const float step = blurStep(radius);
        taps.resize(std::size_t(width));
        for (int column = 0; column < width; ++column)
            taps[std::size_t(column)] = blurTaps(column, step, width);
        evenRuns.clear();
        if (width == 0)
            return;
        const int middle = width / 2;
        for (std::size_t k = 0; k < 7; ++k)
            middleOffsets[k] = taps[std::size_t(middle)][k] - middle;
        for (int column = 0; column < width; ++column) {
            bool even = true;
            for (std::size_t k = 0; k < 7; ++k)
                even = even && taps[std::size_t(column)][k] - column == middleOffsets[k];
            if (!even)
                continue;
            if (!evenRuns.empty() && evenRuns.back().end == column)
                ++evenRuns.back().end;
            else
                evenRuns.push_back({column, column + 1});
        }
    }

    void build(const std::uint8_t* pixels, int firstRow, int endRow) {
        for (int row = firstRow; row < endRow; ++row) {
            const std::uint8_t* line = pixels + std::size_t(row) * std::size_t(width) * 4;
            std::uint16_t* out = sums.data() + std::size_t(row) * std::size_t(width) * 4;
            int column = 0;
            for (const Span& run : evenRuns) {
                for (; column < run.first; ++column)
                    sumColumn(line, out, column);
                column = sumEvenlySpaced(line, out, run.first, run.end);
            }
            for (; column < width; ++column)
                sumColumn(line, out, column);
        }
    }

    // Columns [first, end) four at a time; returns the first column left over.
    int sumEvenlySpaced(const std::uint8_t* line, std::uint16_t* out, int first, int end) const {
        int column = first;
        for (; column + 2 * texelsPerLanes <= end; column += 2 * texelsPerLanes) {
            SumLanes low{};
            SumLanes high{};
            for (const int offset : middleOffsets) {
                const std::uint8_t* texels = line + std::size_t(column + offset) * 4;
                low += widened(texels);
                high += widened(texels + texelsPerLanes * 4);
            }
            std::memcpy(out + std::size_t(column) * 4, &low, sizeof low);
            std::memcpy(out + std::size_t(column + texelsPerLanes) * 4, &high, sizeof high);
        }
        return column;
    }

    void sumColumn(const std::uint8_t* line, std::uint16_t* out, int column) const {
        unsigned r = 0, g = 0, b = 0;
        for (const int tap : taps[std::size_t(column)]) {
            const std::uint8_t* texel = line + std::size_t(tap) * 4;
            r += texel[0];
            g += texel[1];
            b += texel[2];
        }
        out[std::size_t(column) * 4] = std::uint16_t(r);
        out[std::size_t(column) * 4 + 1] = std::uint16_t(g);
        out[std::size_t(column) * 4 + 2] = std::uint16_t(b);
    }

    // The row sums of picture column px in the seven rows of a texel's taps.
    Colour mean(const std::array<int, 7>& rows, int px) const {
        unsigned r = 0, g = 0, b = 0;
        for (const int row : rows) {
            const std::uint16_t* at = sums.data() + (std::size_t(row) * std::size_t(width) + std::size_t(px)) * 4;
            r += at[0];
            g += at[1];
            b += at[2];
        }
        return {r / 49.0, g / 49.0, b / 49.0};
    }
};

// For one texel row, per picture column, the R, G and B sums of the blur's
// seven vertical samples: the 7 x 7 mean of a texel of that row is the sum of
// seven of them, taken at the blur's columns. A layer that is not turned
// reads its texels row by row, so only the rows it reads are summed, each
// once, while they are in the cache.
struct BlurColumnSums {
    std::vector<std::uint16_t> sums; // column * 4 + channel; the fourth is not used
    int row = -1;

    void sumRows(const std::uint8_t* pixels, int width, const std::array<int, 7>& rows) {
        sums.resize(std::size_t(width) * 4);
        std::array<const std::uint8_t*, 7> lines{};
        for (std::size_t k = 0; k < 7; ++k)
            lines[k] = pixels + std::size_t(rows[k]) * std::size_t(width) * 4;
        const std::size_t bytes = std::size_t(width) * 4;
        std::size_t at = 0;
        for (; at + texelsPerLanes * 4 <= bytes; at += texelsPerLanes * 4) {
            SumLanes total{};
            for (const std::uint8_t* line : lines)
                total += widened(line + at);
            std::memcpy(sums.data() + at, &total, sizeof total);
        }
        for (; at < bytes; ++at) {
            unsigned total = 0;
            for (const std::uint8_t* line : lines)
                total += line[at];
            sums[at] = std::uint16_t(total);
        }
    }

    Colour mean(const std::array<int, 7>& columns) const {
        unsigned r = 0, g = 0, b = 0;
        for (const int column : columns) {
            const std::uint16_t* at = sums.data() + std::size_t(column) * 4;
            r += at[0];
            g += at[1];
            b += at[2];
        }
        return {r / 49.0, g / 49.0, b / 49.0};
    }
};

// The mean of 49 samples at rows py + k x step and columns px + j x step
// (k, j = -3 .. 3), R, G and B only.
Colour blurredColour(const std::uint8_t* pixels, int width, int height, int px, int py, float radius,
                     const BlurRowSums* rowSums) {
    const float step = blurStep(radius);
    const std::array<int, 7> rows = blurTaps(py, step, height);
    if (rowSums)
        return rowSums->mean(rows, px);
    Colour sum;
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

// Where a layer's output pixels fetch their texels: the inverse of the GPU
// composite's transform, worked out once per layer and frame.
struct LayerMapping {
    LayerEffects settings;
    QTransform pinInverse;
    bool hasPin = false;
    bool centerObject = false;
    bool blurs = false;
    double tx = 0.0, ty = 0.0, sx = 1.0, sy = 1.0;
    double c = 1.0, s = 0.0;
    double halfW = 0.0, halfH = 0.0;
    Span columns;
    Span rows;
    // Without a turn, a warp or a corner pin, a texel's column depends on the
    // output column alone and its row on the output row alone (the turn's
    // terms are zeros then, which move no texel): both are looked up instead
    // of worked out for every pixel. -1 where the pixel fetches nothing.
    bool separable = false;
    std::vector<int> texelColumns; // by output column - columns.first
    std::vector<int> texelRows;    // by output row - rows.first
    std::vector<std::array<int, 7>> blurColumns; // by picture column, when separable and blurred
    // A texel's alpha times the layer's opacity, by the texel's alpha.
    std::array<double, 256> alphaOf{};
};

// The output columns (or rows) the drawn part of the layer's picture can
// reach: its corners
// carried by the transform the loop below inverts, widened by two pixels for
// the texel rounding. Warps and corner pins move pixels beyond that: there
// the whole frame is visited.
Span coveredSpan(const RenderCmd& layer, const LayerMapping& m, int width, int height, const QRect& drawn,
                 bool alongX) {
    const int size = alongX ? width : height;
    if (m.settings.warp || m.hasPin || !std::isfinite(m.sx) || !std::isfinite(m.sy) || m.sx == 0.0 ||
        m.sy == 0.0)
        return {0, size};
    if (drawn.isEmpty())
        return {0, 0};
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const double cornerX : {drawn.left() - width / 2.0, drawn.right() + 1 - width / 2.0}) {
        for (const double cornerY : {drawn.top() - height / 2.0, drawn.bottom() + 1 - height / 2.0}) {
            // (lx sx - tx, ly sy - ty) = rotation(-angle) (dx, dy): turned back.
            const double ux = cornerX * m.sx - m.tx;
            const double uy = cornerY * m.sy - m.ty;
            double dx = ux * m.c + uy * m.s;
            double dy = -ux * m.s + uy * m.c;
            if (!m.centerObject) {
                dx += m.tx;
                dy += m.ty;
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

// Whether either of the two texels at `texels` has an alpha other than 0.
bool anyDrawn(const std::uint8_t* texels) {
    constexpr ByteLanes alphas = {0, 0, 0, 255, 0, 0, 0, 255};
    ByteLanes lanes;
    std::memcpy(&lanes, texels, sizeof lanes);
    lanes &= alphas;
    std::uint64_t bits;
    std::memcpy(&bits, &lanes, sizeof bits);
    return bits != 0;
}

// The first column from the left whose alpha is not 0 (width when none).
int firstDrawnColumn(const std::uint8_t* line, int width) {
    int left = 0;
    while (left + texelsPerLanes <= width && !anyDrawn(line + std::size_t(left) * 4))
        left += texelsPerLanes;
    while (left < width && line[std::size_t(left) * 4 + 3] == 0)
        ++left;
    return left;
}

// The rows [firstRow, endRow) of the part of a picture whose alpha is not 0.
QRect drawnPart(const std::uint8_t* pixels, int width, int firstRow, int endRow) {
    QRect drawn;
    for (int row = firstRow; row < endRow; ++row) {
        const std::uint8_t* line = pixels + std::size_t(row) * std::size_t(width) * 4;
        const int left = firstDrawnColumn(line, width);
        if (left == width)
            continue;
        int right = width - 1;
        while (line[std::size_t(right) * 4 + 3] == 0)
            --right;
        drawn |= QRect(left, row, right - left + 1, 1);
    }
    return drawn;
}

// A texel coordinate after the pixelate cells, or -1 outside the picture.
int texelIndex(double position, double half, int size, const RenderEffectExport* pixelate) {
    const double floored = std::floor(position + half);
    if (floored < 0 || floored >= size)
        return -1;
    int index = int(floored);
    if (pixelate && pixelate->pixelSize > 1.5f) {
        const float cell = pixelate->pixelSize;
        index = int(std::floor(float(index) / cell) * cell);
    }
    return index < 0 || index >= size ? -1 : index;
}

// The texel output pixel (x, y) fetches; false when it fetches none.
bool texelAt(const RenderCmd& layer, const LayerMapping& m, int width, int height, int x, int y, int& px,
             int& py) {
    // Pixel centres, where the GPU evaluates its fragments, so both paths
    // pick the same texels and mask values.
    const double cx = x + 0.5;
    const double cy = y + 0.5;
    double dx = cx - (layer.originX + layer.posX);
    double dy = cy - (layer.originY + layer.posY);
    if (!m.centerObject) {
        dx -= m.tx;
        dy -= m.ty;
    }
    double lx = (dx * m.c - dy * m.s + m.tx) / m.sx;
    double ly = (dx * m.s + dy * m.c + m.ty) / m.sy;
    if (m.settings.warp)
        applyWarp(*m.settings.warp, width, height, lx, ly);
    if (m.hasPin) {
        const QPointF unpinned = m.pinInverse.map(QPointF(lx / m.halfW, ly / m.halfH));
        lx = unpinned.x() * m.halfW;
        ly = unpinned.y() * m.halfH;
    }
    if (!std::isfinite(lx) || !std::isfinite(ly))
        return false;
    px = texelIndex(lx, m.halfW, width, m.settings.pixelate);
    py = texelIndex(ly, m.halfH, height, m.settings.pixelate);
    return px >= 0 && py >= 0;
}

// The separable case's texel along one axis for output pixel `at`: the
// expression of texelAt with the turn's zero terms left out.
int separableTexel(const RenderCmd& layer, const LayerMapping& m, int at, bool alongX, int size) {
    const double centre = at + 0.5;
    double d = centre - (alongX ? layer.originX + layer.posX : layer.originY + layer.posY);
    const double shift = alongX ? m.tx : m.ty;
    if (!m.centerObject)
        d -= shift;
    const double l = (d * m.c + shift) / (alongX ? m.sx : m.sy);
    if (!std::isfinite(l))
        return -1;
    return texelIndex(l, alongX ? m.halfW : m.halfH, size, m.settings.pixelate);
}

// Everything of the mapping but the part of the frame the layer reaches.
LayerMapping mappingOf(const RenderCmd& layer, int width, int height, bool lookUp) {
    LayerMapping m;
    m.settings = reduceEffects(layer);
    m.blurs = m.settings.blur && m.settings.blur->blurRadius > 0.001f;
    if (layer.hasCornerPin) {
        QTransform pin;
        if (LayerTransform::cornerPinTransform(layer.cornerPin, QSize(width, height), pin))
            m.pinInverse = pin.inverted(&m.hasPin);
    }
    m.centerObject = layer.trackMode == 1;
    m.tx = layer.trackX * layer.scaleX;
    m.ty = layer.trackY * layer.scaleY;
    const double angle =
        m.centerObject ? layer.rotation - layer.trackRotation : layer.rotation + layer.trackRotation;
    m.sx = layer.scaleX;
    m.sy = layer.scaleY;
    if (m.centerObject) {
        m.sx /= layer.trackScale;
        m.sy /= layer.trackScale;
    }
    m.halfW = width / 2.0;
    m.halfH = height / 2.0;
    const double radians = -angle * std::numbers::pi / 180.0;
    m.c = std::cos(radians);
    m.s = std::sin(radians);
    for (int alpha = 0; alpha < 256; ++alpha)
        m.alphaOf[std::size_t(alpha)] = alpha / 255.0 * layer.opacity;
    m.separable = lookUp && !m.settings.warp && !m.hasPin && m.s == 0.0;
    return m;
}

// The output the drawn part of the layer's picture reaches, and the texel
// look-ups of a separable layer.
void placeOn(LayerMapping& m, const RenderCmd& layer, int width, int height, const QRect& drawn) {
    m.columns = coveredSpan(layer, m, width, height, drawn, true);
    m.rows = coveredSpan(layer, m, width, height, drawn, false);
    if (!m.separable)
        return;
    for (int x = m.columns.first; x < m.columns.end; ++x)
        m.texelColumns.push_back(separableTexel(layer, m, x, true, width));
    for (int y = m.rows.first; y < m.rows.end; ++y)
        m.texelRows.push_back(separableTexel(layer, m, y, false, height));
    if (m.blurs) {
        const float step = blurStep(m.settings.blur->blurRadius);
        for (int column = 0; column < width; ++column)
            m.blurColumns.push_back(blurTaps(column, step, width));
    }
}

// Keying, masks and the blend of one pixel whose colour and alpha were fetched.
void finishPixel(const RenderCmd& layer, const LayerMapping& m, int width, std::uint8_t* output, int x, int y,
                 Colour colour, double alpha) {
    if (m.settings.chromaKey)
        alpha *= applyChromaKey(*m.settings.chromaKey, colour);
    if (!layer.masks.empty() && alpha > 0.001)
        alpha *= maskFactor(layer.masks, x + 0.5, y + 0.5);
    blend(output + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4, colour, alpha);
}

// Draws texel (px, py) of the layer over output pixel (x, y).
void drawTexel(const RenderCmd& layer, const LayerMapping& m, int width, int height, std::uint8_t* output, int x,
               int y, int px, int py, const BlurRowSums* rowSums) {
    const std::uint8_t* texel = layer.pixels + (std::size_t(py) * std::size_t(width) + std::size_t(px)) * 4;
    const double alpha = m.alphaOf[texel[3]];
    // Keying and masks only lower the alpha, and a pixel this faint
    // is left as it is: transparent texels cost no blur.
    if (alpha <= 0.001)
        return;
    const Colour colour = m.blurs ? blurredColour(layer.pixels, width, height, px, py, m.settings.blur->blurRadius,
                                                  rowSums)
                                  : Colour{double(texel[0]), double(texel[1]), double(texel[2])};
    finishPixel(layer, m, width, output, x, y, colour, alpha);
}

// One output row of a separable layer: drawTexel for each pixel, with the
// blur's column sums made once for the texel row.
void composeSeparableRow(const RenderCmd& layer, const LayerMapping& m, int width, int height,
                         std::uint8_t* output, int y, int py, BlurColumnSums& blurSums) {
    const std::uint8_t* texels = layer.pixels + std::size_t(py) * std::size_t(width) * 4;
    if (m.blurs && blurSums.row != py) {
        blurSums.sumRows(layer.pixels, width, blurTaps(py, blurStep(m.settings.blur->blurRadius), height));
        blurSums.row = py;
    }
    const bool plain = !m.settings.chromaKey && layer.masks.empty();
    std::uint8_t* out = output + std::size_t(y) * std::size_t(width) * 4;
    for (int x = m.columns.first; x < m.columns.end; ++x) {
        const int px = m.texelColumns[std::size_t(x - m.columns.first)];
        if (px < 0)
            continue;
        const std::uint8_t* texel = texels + std::size_t(px) * 4;
        const double alpha = m.alphaOf[texel[3]];
        if (alpha <= 0.001)
            continue;
        const Colour colour = m.blurs ? blurSums.mean(m.blurColumns[std::size_t(px)])
                                      : Colour{double(texel[0]), double(texel[1]), double(texel[2])};
        if (plain)
            blend(out + std::size_t(x) * 4, colour, alpha);
        else
            finishPixel(layer, m, width, output, x, y, colour, alpha);
    }
}

void composeLayerRows(const RenderCmd& layer, const LayerMapping& m, int width, int height, std::uint8_t* output,
                      int firstRow, int endRow, const BlurRowSums* rowSums) {
    thread_local BlurColumnSums blurSums;
    blurSums.row = -1;
    const int rowEnd = std::min(endRow, m.rows.end);
    for (int y = std::max(firstRow, m.rows.first); y < rowEnd; ++y) {
        if (m.separable) {
            const int py = m.texelRows[std::size_t(y - m.rows.first)];
            if (py >= 0)
                composeSeparableRow(layer, m, width, height, output, y, py, blurSums);
            continue;
        }
        int px = 0, py = 0;
        for (int x = m.columns.first; x < m.columns.end; ++x)
            if (texelAt(layer, m, width, height, x, y, px, py))
                drawTexel(layer, m, width, height, output, x, y, px, py, rowSums);
    }
}

// Bands of about this many rows are handed out to the threads one at a time.
constexpr int rowsPerBand = 16;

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
        if (layer.pixels) {
            LayerMapping mapping = mappingOf(layer, width, height, false);
            placeOn(mapping, layer, width, height, QRect(0, 0, width, height));
            composeLayerRows(layer, mapping, width, height, output, firstRow, endRow, nullptr);
        }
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
    if (layers.empty() || width <= 0 || height <= 0)
        return;
    const std::vector<Band> rowBands = bands(height, unsigned(std::max(1, height / rowsPerBand)));
    std::vector<LayerMapping> mappings;
    mappings.reserve(layers.size());
    for (const RenderCmd& layer : layers)
        mappings.push_back(layer.pixels ? mappingOf(layer, width, height, true) : LayerMapping{});
    // Turned, warped or pinned layers read their texels in any order: the row
    // sums of their blur are made for the whole picture first, band by band;
    // the buffers are kept for the next frame of this thread.
    thread_local std::vector<BlurRowSums> blurSums;
    std::vector<BlurRowSums*> sumsOf(layers.size(), nullptr);
    std::size_t blurred = 0;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (!layers[i].pixels || !mappings[i].blurs || mappings[i].separable)
            continue;
        if (blurSums.size() <= blurred)
            blurSums.emplace_back();
        BlurRowSums& sums = blurSums[blurred++];
        sums.prepare(width, height, mappings[i].settings.blur->blurRadius);
        sumsOf[i] = &sums;
    }
    // The part of each picture that draws anything, found band by band; a
    // pixelated layer may fetch a texel outside it and is visited whole.
    std::vector<std::vector<QRect>> drawnByBand(layers.size(), std::vector<QRect>(rowBands.size()));
    RowBandWorkers::run(rowBands, [&](std::size_t band, int first, int end) {
        for (std::size_t i = 0; i < layers.size(); ++i) {
            if (!layers[i].pixels)
                continue;
            if (sumsOf[i])
                sumsOf[i]->build(layers[i].pixels, first, end);
            drawnByBand[i][band] = mappings[i].settings.pixelate ? QRect(0, first, width, end - first)
                                                                 : drawnPart(layers[i].pixels, width, first, end);
        }
    });
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (!layers[i].pixels)
            continue;
        QRect drawn;
        for (const QRect& part : drawnByBand[i])
            drawn |= part;
        placeOn(mappings[i], layers[i], width, height, drawn);
    }
    RowBandWorkers::run(rowBands, [&](std::size_t, int first, int end) {
        for (std::size_t i = 0; i < layers.size(); ++i)
            if (layers[i].pixels)
                composeLayerRows(layers[i], mappings[i], width, height, output, first, end, sumsOf[i]);
    });
}
