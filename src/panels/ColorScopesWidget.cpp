/*
 * Counts, for each column of a picture, how often each level occurs, and draws the counts as a
 * luma waveform or as three colour blocks side by side. processImage shrinks a frame to a small
 * sample and keeps it; showLastSample runs that sample through scopeOf and LevelCounts and passes
 * the result to the display. Because the sample is kept, a change of mode is redrawn from it
 * without a new frame.
 */
#include "panels/ColorScopesWidget.h"

#include "panels/ScopeDisplay.h"
#include "widgets/Translator.h"

#include <QComboBox>
#include <QImage>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The frame is reduced to a fixed size first, so the work per frame does not
// depend on the preview's resolution.
constexpr int sampleWidth = 256;
constexpr int sampleHeight = 144;
constexpr int levels = 256;

// Counts of each level (row 0 is level 255) in each column of the picture.
class LevelCounts {
public:
    explicit LevelCounts(int columns) : columns(columns), cells(std::size_t(columns) * levels, 0) {}

    // The caller keeps level within 0 to 255 and column below the column count, as nothing is
    // checked here. Level 255 goes to row 0 and level 0 to row 255, which puts bright pixels at
    // the top of the image.
    void add(int column, int level) {
        quint32& cell = cells[std::size_t(levels - 1 - level) * columns + column];
        maximum = std::max(maximum, ++cell);
    }

    // Every count above 40 % of the largest shows at full brightness; the
    // power lifts faint counts so that a few pixels still show.
    QImage toImage(bool parade) const {
        QImage image(columns, levels, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // The added 1 keeps the divisor above zero. With a largest count of 100, norm is 41:
        // counts from 41 up reach 255, while a count of 10 gives (10 / 41) to the power 0.6, about
        // 0.43, so v is 109.
        const float norm = float(maximum) * 0.4f + 1.0f;
        for (int row = 0; row < levels; ++row) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
            for (int column = 0; column < columns; ++column) {
                const quint32 count = cells[std::size_t(row) * columns + column];
                if (count == 0)
                    continue;
                const int v = int(255.0f * std::pow(std::min(float(count) / norm, 1.0f), 0.6f));
                // In parade mode the image is three samples wide, so the integer division yields
                // block 0 for columns 0 to 255, 1 up to 511 and 2 up to 767.
                line[column] = parade ? paradeColour(column / sampleWidth, v) : qRgba(v / 2, v, v / 2, 255);
            }
        }
        return image;
    }

private:
    static QRgb paradeColour(int block, int v) {
        const int dim = v / 4;
        switch (block) {
        case 0:
            return qRgba(v, dim, dim, 255);
        case 1:
            return qRgba(dim, v, dim, 255);
        default:
            return qRgba(dim, dim, v, 255);
        }
    }

    int columns;
    std::vector<quint32> cells;
    quint32 maximum = 0;
};

QImage sampleOf(const QImage& frame) {
    // Ignoring the aspect ratio gives exactly the size that the loops in scopeOf run over, and the
    // 32-bit format lets them read each scan line as QRgb.
    return frame.scaled(sampleWidth, sampleHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

QImage scopeOf(const QImage& small, bool parade) {
    LevelCounts counts(parade ? 3 * sampleWidth : sampleWidth);
    for (int y = 0; y < sampleHeight; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(small.constScanLine(y));
        for (int x = 0; x < sampleWidth; ++x) {
            const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            if (parade) {
                counts.add(x, r);
                counts.add(sampleWidth + x, g);
                counts.add(2 * sampleWidth + x, b);
            } else {
                // The weights add up to 1000, so the result stays within 0 to 255: white gives
                // 255, pure red 76.
                counts.add(x, (299 * r + 587 * g + 114 * b) / 1000);
            }
        }
    }
    return counts.toImage(parade);
}

} // namespace

ColorScopesWidget::ColorScopesWidget(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    modeCombo = new QComboBox;
    // The items must be added in the order of the Mode enum, because the current index is compared
    // with its values.
    modeCombo->addItem(Translator::tr("Luma Waveform"));
    modeCombo->addItem(Translator::tr("RGB Parade"));
    modeCombo->setStyleSheet(QStringLiteral(
        "QComboBox { background-color: #333; color: white; border: 1px solid #555; border-radius: 3px; padding: 4px; }"));
    layout->addWidget(modeCombo, 0);
    display = new ScopeDisplay;
    layout->addWidget(display, 1);
    // A new mode shows at once, from the last frame: a paused preview sends no other.
    connect(modeCombo, &QComboBox::currentIndexChanged, this, &ColorScopesWidget::showLastSample);
}

ColorScopesWidget::~ColorScopesWidget() = default;

void ColorScopesWidget::processImage(const QImage& image) {
    // Null frames are counted too, although they change nothing on screen.
    ++received;
    if (image.isNull())
        return;
    lastSample = sampleOf(image);
    showLastSample();
}

void ColorScopesWidget::showLastSample() {
    if (!lastSample.isNull())
        display->setScopeImage(scopeOf(lastSample, modeCombo->currentIndex() == RgbParade));
}

void ColorScopesWidget::retranslateUI() {
    modeCombo->setItemText(LumaWaveform, Translator::tr("Luma Waveform"));
    modeCombo->setItemText(RgbParade, Translator::tr("RGB Parade"));
}
