/*
 * Feeds still frames to the colour scopes panel and checks, cell by cell, the waveform picture
 * that reaches its display. Scopes owns the panel and finds the mode box and the display among its
 * children, so a test works from outside: choose a mode, send a frame, read the picture. In these
 * pictures a column stands for a horizontal position and a row for a level, with level 255 at row
 * 0 and level 0 at row 255. The last two tests paint a ScopeDisplay of their own and inspect the
 * grabbed pixels.
 */
#include "panels/ColorScopesWidget.h"
#include "panels/ScopeDisplay.h"

#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QtTest>

namespace {

struct Scopes {
    ColorScopesWidget widget;
    // Found by type while the panel keeps ownership; the tests rely on the panel holding a combo
    // box, as findChild gives null otherwise.
    QComboBox* mode() { return widget.findChild<QComboBox*>(); }
    ScopeDisplay* display() { return widget.findChild<ScopeDisplay*>(); }
    const QImage& picture() { return display()->currentImage(); }
    void feed(const QImage& frame, int modeIndex) {
        // The mode is set before the frame, so the result does not depend on the redraw that
        // modeSwitchRedrawsTheLastFrame checks.
        mode()->setCurrentIndex(modeIndex);
        widget.processImage(frame);
    }
};

QImage uniform(QColor colour, QSize size = QSize(320, 180)) {
    QImage frame(size, QImage::Format_RGB32);
    frame.fill(colour);
    return frame;
}

// The rows of one column that hold a count, with their colours.
QMap<int, QColor> litCells(const QImage& picture, int column) {
    // Keyed by row, so keys() runs from top to bottom. QColor equality includes alpha, so an
    // expected colour written without alpha matches a fully opaque cell and no other.
    QMap<int, QColor> cells;
    for (int row = 0; row < picture.height(); ++row) {
        const QColor c = picture.pixelColor(column, row);
        if (c.alpha() != 0)
            cells.insert(row, c);
    }
    return cells;
}

} // namespace

class TestColorScopesWidget : public QObject {
    Q_OBJECT

private slots:
    void uniformFrames_data();
    void uniformFrames();
    void faintCountsAreLifted();
    void otherAspectRatiosAreSqueezed();
    void nullFrameKeepsTheLastPicture();
    void modeSwitchRedrawsTheLastFrame();
    void emptyPanelIsPlainDark();
    void graticuleShowsThroughEmptyCells();
};

void TestColorScopesWidget::uniformFrames_data() {
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("mode");
    // Per block of 256 columns: the one lit row and its colour.
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QList<QColor>>("colours");
    // Stored as int because a data row checks each value's type against its column, and an
    // enumerator would not match.
    const int luma = ColorScopesWidget::LumaWaveform, parade = ColorScopesWidget::RgbParade;
    const QColor lumaLine(127, 255, 127), red(255, 63, 63), green(63, 255, 63), blue(63, 63, 255);
    // A level lands on row 255 - level, so 128 gives row 127.
    QTest::newRow("grey luma") << QColor(128, 128, 128) << luma << QList<int>{127} << QList<QColor>{lumaLine};
    QTest::newRow("grey parade") << QColor(128, 128, 128) << parade << QList<int>{127, 127, 127}
                                 << QList<QColor>{red, green, blue};
    QTest::newRow("white luma at the top") << QColor(Qt::white) << luma << QList<int>{0} << QList<QColor>{lumaLine};
    QTest::newRow("black luma at the bottom") << QColor(Qt::black) << luma << QList<int>{255}
                                              << QList<QColor>{lumaLine};
    // 0.299 x 255 = 76.2 becomes level 76, hence row 179.
    QTest::newRow("red luma") << QColor(255, 0, 0) << luma << QList<int>{179} << QList<QColor>{lumaLine};
    // 0.299 x 200 = 59.8 and 0.587 x 255 = 149.7: the quotient is truncated.
    QTest::newRow("dark red luma") << QColor(200, 0, 0) << luma << QList<int>{196} << QList<QColor>{lumaLine};
    QTest::newRow("green luma") << QColor(0, 255, 0) << luma << QList<int>{106} << QList<QColor>{lumaLine};
    QTest::newRow("red parade") << QColor(255, 0, 0) << parade << QList<int>{0, 255, 255}
                                << QList<QColor>{red, green, blue};
    // Three different levels, so swapped channels would show: 255 - 10 = 245, 255 - 200 = 55 and
    // 255 - 90 = 165.
    QTest::newRow("mixed parade") << QColor(10, 200, 90) << parade << QList<int>{245, 55, 165}
                                  << QList<QColor>{red, green, blue};
}

void TestColorScopesWidget::uniformFrames() {
    QFETCH(QColor, colour);
    QFETCH(int, mode);
    QFETCH(QList<int>, rows);
    QFETCH(QList<QColor>, colours);
    Scopes scopes;
    scopes.feed(uniform(colour), mode);
    const QImage& picture = scopes.picture();
    QCOMPARE(picture.size(), QSize(256 * int(rows.size()), 256));
    QCOMPARE(picture.format(), QImage::Format_ARGB32);
    for (int column = 0; column < picture.width(); ++column) {
        const int block = column / 256;
        // The whole column is compared, so a second lit row fails as surely as a missing one.
        // Column 300, for example, falls in block 1, the green one of a parade.
        const QMap<int, QColor> expected{{rows[block], colours[block]}};
        QCOMPARE(litCells(picture, column), expected);
    }
}

void TestColorScopesWidget::faintCountsAreLifted() {
    // One white pixel per column over 143 black ones: the largest count is
    // 143, and a single count shows at 255 x (1 / 58.2) ^ 0.6 = 22.
    QImage frame = uniform(Qt::black, QSize(256, 144));
    for (int x = 0; x < 256; ++x)
        frame.setPixelColor(x, 0, Qt::white);
    Scopes scopes;
    scopes.feed(frame, ColorScopesWidget::LumaWaveform);
    // Red and blue are half of green, truncated: 22 gives 11, and 255 gives 127. The black row's
    // 143 lies above 58.2, so it shows at full strength.
    const QMap<int, QColor> expected{{0, QColor(11, 22, 11)}, {255, QColor(127, 255, 127)}};
    QCOMPARE(litCells(scopes.picture(), 0), expected);
    QCOMPARE(litCells(scopes.picture(), 255), expected);
}

void TestColorScopesWidget::otherAspectRatiosAreSqueezed() {
    // A portrait frame, left half white and right half black, still fills
    // every column: the frame is stretched to 256 x 144, not fitted.
    QImage frame = uniform(Qt::black, QSize(1080, 1920));
    // The painter is a temporary that ends with this statement, so the drawing is finished before
    // the frame is read.
    QPainter(&frame).fillRect(0, 0, 540, 1920, Qt::white);
    Scopes scopes;
    scopes.feed(frame, ColorScopesWidget::LumaWaveform);
    QCOMPARE(scopes.picture().size(), QSize(256, 256));
    QCOMPARE(litCells(scopes.picture(), 0).keys(), QList<int>{0});
    // Columns 127 and 128 meet at the frame's middle, since 540 of 1080 maps to 128 of 256.
    // Fitting the frame into 144 rows instead would leave it just 81 columns wide.
    QCOMPARE(litCells(scopes.picture(), 127).keys(), QList<int>{0});
    QCOMPARE(litCells(scopes.picture(), 128).keys(), QList<int>{255});
    QCOMPARE(litCells(scopes.picture(), 255).keys(), QList<int>{255});
}

void TestColorScopesWidget::nullFrameKeepsTheLastPicture() {
    Scopes scopes;
    scopes.widget.processImage(QImage());
    QVERIFY(scopes.picture().isNull());
    scopes.feed(uniform(Qt::white), ColorScopesWidget::LumaWaveform);
    // Copied by value, because a reference from picture() could follow the display and end up
    // compared with itself.
    const QImage before = scopes.picture();
    scopes.widget.processImage(QImage());
    QCOMPARE(scopes.picture(), before);
    // Null frames count as received too: one before the white frame, the white one, and one after
    // it.
    QCOMPARE(scopes.widget.framesReceived(), 3);
}

// A paused preview sends no new frame: the switch redraws the last one.
void TestColorScopesWidget::modeSwitchRedrawsTheLastFrame() {
    Scopes scopes;
    scopes.mode()->setCurrentIndex(ColorScopesWidget::RgbParade);
    QVERIFY(scopes.picture().isNull()); // nothing to draw yet
    scopes.feed(uniform(QColor(255, 0, 0)), ColorScopesWidget::LumaWaveform);
    QCOMPARE(scopes.picture().width(), 256);
    const QImage luma = scopes.picture();
    const int received = scopes.widget.framesReceived();

    scopes.mode()->setCurrentIndex(ColorScopesWidget::RgbParade);
    QCOMPARE(scopes.picture().width(), 768);
    QCOMPARE(litCells(scopes.picture(), 10).keys(), QList<int>({0}));    // red at full level
    // Column 266 is column 10 of the green block, 256 + 10.
    QCOMPARE(litCells(scopes.picture(), 266).keys(), QList<int>({255})); // no green
    scopes.mode()->setCurrentIndex(ColorScopesWidget::LumaWaveform);
    QCOMPARE(scopes.picture(), luma);
    // A redraw after a mode switch must not count as a received frame.
    QCOMPARE(scopes.widget.framesReceived(), received);
}

void TestColorScopesWidget::emptyPanelIsPlainDark() {
    ScopeDisplay display;
    display.resize(200, 120);
    const QImage shot = display.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x)
            QCOMPARE(shot.pixelColor(x, y), QColor(20, 20, 20));
    }
}

void TestColorScopesWidget::graticuleShowsThroughEmptyCells() {
    Scopes scopes;
    scopes.feed(uniform(Qt::black), ColorScopesWidget::LumaWaveform);
    ScopeDisplay display;
    // The same size as the picture, so at a device pixel ratio of 1 picture row 255 falls on row
    // 255 of the grab.
    display.resize(256, 256);
    display.setScopeImage(scopes.picture());
    const QImage shot = display.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor dark(20, 20, 20);
    // The dashed line at half height lightens some of its pixels; the rows
    // between the lines stay dark; the bottom row carries the black frame's line.
    int lit = 0;
    for (int x = 0; x < 256; ++x)
        lit += shot.pixelColor(x, 128) != dark ? 1 : 0;
    // A solid line would light all 256 pixels and a missing one none; the wide range leaves the
    // dash pattern free.
    QVERIFY(lit > 64 && lit < 256);
    QCOMPARE(shot.pixelColor(10, 100), dark);
    QCOMPARE(shot.pixelColor(10, 255).green(), 255);
}

QTEST_MAIN(TestColorScopesWidget)
#include "tst_colorscopeswidget.moc"
