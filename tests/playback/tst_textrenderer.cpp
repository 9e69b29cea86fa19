/*
 * Checks TextRenderer, which turns a set of TextProperties into lines of text and then into a
 * picture for a given canvas, time and scrub flag. Some tests look at layout() alone and compare
 * its line texts, widths and baselines with numbers worked out from font metrics. Others draw
 * whole pictures and look at pixels, or compare a long-lived renderer with the static render().
 * Each test builds its own properties, so no test depends on what another left behind.
 */
#include "playback/TextRenderer.h"

#include <QFontMetrics>
#include <QRegularExpression>
#include <QtTest>

// QtTest runs the private slots as tests, in the order of declaration. A slot whose name ends in
// _data is not a test itself: it fills the table whose rows its namesake runs through, once per
// row.
class TestTextRenderer : public QObject {
    Q_OBJECT

private slots:
    void canvasSize_data();
    void canvasSize();
    void animationKey_data();
    void animationKey();
    void typewriterShowsTheFirstCharacters();
    void rollingCreditsRiseFromTheBottom();
    void verticalPlacement();
    void paragraphsAndLongWords();
    void alignment_data();
    void alignment();
    void timedWordsIncludeTheTrailingSpace();
    void scrubDrawsAQuarterSize();
    void renderDrawsFillOutlineAndShadow();
    void keptLayoutDrawsWhatAFreshOneDraws_data();
    void keptLayoutDrawsWhatAFreshOneDraws();
    void shadowOfALineAboveTheCanvasShows();
};

// Point sizes become pixels through the resolution of the paint device, so the metrics are taken
// for an image, not for the screen. Otherwise the expected widths and baselines could differ from
// those of text drawn into a picture.
static QFontMetrics metricsOf(const QFont& font) {
    static const QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    return QFontMetrics(font, &device);
}

void TestTextRenderer::canvasSize_data() {
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<bool>("scrub");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("default box") << 0 << 0 << false << QSize(1920, 1080);
    // Scrubbing divides each side by four: 1920 / 4 = 480 and 1080 / 4 = 270.
    QTest::newRow("default box scrubbing") << 0 << 0 << true << QSize(480, 270);
    QTest::newRow("odd sizes drop a pixel") << 1001 << 667 << false << QSize(1000, 666);
    // A quarter of 50 x 40 would be about 12 x 10, so the lower bound of 16 applies to both sides.
    QTest::newRow("tiny scrub") << 50 << 40 << true << QSize(16, 16);
    QTest::newRow("720p scrub") << 1280 << 720 << true << QSize(320, 180);
}

void TestTextRenderer::canvasSize() {
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(bool, scrub);
    QTEST(TextRenderer::canvasSize(w, h, scrub), "expected");
}

// The key names what is on show at a time, so two times with equal keys stand for the same
// picture. At speed 10, 0.35 s and 0.39 s give 3.5 and 3.9 typed characters, both cut down to 3.
void TestTextRenderer::animationKey_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("highlight");
    QTest::addColumn<double>("t");
    QTest::addColumn<QString>("expected");
    QTest::newRow("typewriter 0.35") << 1 << false << 0.35 << "3";
    QTest::newRow("typewriter 0.39 same key") << 1 << false << 0.39 << "3";
    QTest::newRow("credits two decimals") << 2 << false << 2.0 << "2.00";
    QTest::newRow("credits rounding") << 2 << false << 1.234 << "1.23";
    QTest::newRow("static") << 0 << false << 3.0 << "static";
    QTest::newRow("second word active") << 0 << true << 1.2 << "1";
    // 0.75 s lies after the first word's end at 0.5 and before the second's start at 1.0, so no
    // word is active and the index is -1.
    QTest::newRow("between words") << 0 << true << 0.75 << "-1";
    QTest::newRow("word bounds inclusive") << 0 << true << 1.0 << "1";
}

void TestTextRenderer::animationKey() {
    QFETCH(int, style);
    QFETCH(bool, highlight);
    QFETCH(double, t);
    TextProperties p;
    p.animStyle = style;
    p.animSpeed = 10;
    p.useHighlight = highlight;
    // Word times are start and end in seconds; the gap from 0.5 to 1.0 serves the row between
    // words.
    p.words = {{"one", 0.0, 0.5}, {"two", 1.0, 1.5}};
    QTEST(TextRenderer::animationKey(p, t), "expected");
}

void TestTextRenderer::typewriterShowsTheFirstCharacters() {
    TextProperties p;
    p.text = "Hello";
    p.animStyle = TextProperties::Typewriter;
    p.animSpeed = 10;
    const QSize canvas(1920, 1080);
    // 0.35 s at 10 characters a second is 3.5, rounded down to 3. Using value(0) instead of
    // first() also copes with a layout that has no lines at all, as it then gives an empty line.
    QCOMPARE(TextRenderer::layout(p, canvas, 0.35, false).value(0).text, QString("Hel"));
    QVERIFY(TextRenderer::layout(p, canvas, 0.0, false).value(0).isEmpty()); // nothing typed yet
    // 90 characters would be due by now; the count stops at the text's length.
    QCOMPARE(TextRenderer::layout(p, canvas, 9.0, false).value(0).text, QString("Hello"));
}

void TestTextRenderer::rollingCreditsRiseFromTheBottom() {
    TextProperties p;
    p.text = "Cast\nCrew";
    p.animStyle = TextProperties::RollingCreditsUp;
    p.animSpeed = 100;
    const QSize canvas(1920, 1080);
    QCOMPARE(TextRenderer::layout(p, canvas, 0.0, false).first().baseline, 1080.0);
    // The first baseline starts at the canvas height and climbs animSpeed pixels a second: 1080 -
    // 2 * 100 = 880.
    QCOMPARE(TextRenderer::layout(p, canvas, 2.0, false).first().baseline, 880.0);
    // The speed is meant for the full-size canvas, so a scrub picture moves a quarter as far: 200
    // / 4 = 50 pixels.
    QCOMPARE(TextRenderer::layout(p, QSize(480, 270), 2.0, true).first().baseline, 270.0 - 50.0);
}

void TestTextRenderer::verticalPlacement() {
    TextProperties p;
    p.text = "One\nTwo";
    p.posY = 540;
    const QFontMetrics fm = metricsOf(TextRenderer::fontFor(p, false));
    const auto lines = TextRenderer::layout(p, QSize(1920, 1080), 0.0, false);
    QCOMPARE(lines.size(), 2);
    // posY is the middle of the whole block, not its top. Two lines reach one line spacing above
    // it, and the ascent leads from the top of the first line to its baseline. With a spacing of
    // 100 the block starts at 440.
    QCOMPARE(lines[0].baseline, 540.0 - fm.lineSpacing() + fm.ascent());
    QCOMPARE(lines[1].baseline - lines[0].baseline, double(fm.lineSpacing()));

    // A posY of -1 asks for the block to be centred on the canvas.
    p.posY = -1;
    const auto centred = TextRenderer::layout(p, QSize(1920, 1080), 0.0, false);
    QCOMPARE(centred[0].baseline, double((1080 - 2 * fm.lineSpacing()) / 2 + fm.ascent()));
}

void TestTextRenderer::paragraphsAndLongWords() {
    TextProperties p;
    p.text = "A\n\nB";
    auto lines = TextRenderer::layout(p, QSize(1920, 1080), 0.0, false);
    QCOMPARE(lines.size(), 3);
    // The blank line between two paragraphs keeps its place as an empty line, so the text below it
    // is not pulled up.
    QVERIFY(lines[1].isEmpty());

    // Sixty wide letters do not fit on one line. The word is not split but gets a line to itself,
    // and the spaces at the breaks belong to no line.
    p.text = "a " + QString(60, QChar('W')) + " b";
    lines = TextRenderer::layout(p, QSize(1920, 1080), 0.0, false);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0].text, QString("a"));
    QCOMPARE(lines[1].text, QString(60, QChar('W')));
    QCOMPARE(lines[2].text, QString("b"));
}

void TestTextRenderer::alignment_data() {
    QTest::addColumn<int>("align");
    QTest::addColumn<bool>("scrub");
    QTest::newRow("left") << 0 << false;
    QTest::newRow("centre") << 1 << false;
    QTest::newRow("right") << 2 << false;
    QTest::newRow("other values are right") << 7 << false;
    QTest::newRow("left scrubbing") << 0 << true;
    QTest::newRow("right scrubbing") << 2 << true;
}

void TestTextRenderer::alignment() {
    QFETCH(int, align);
    QFETCH(bool, scrub);
    TextProperties p;
    p.text = "Title";
    p.align = align;
    const QSize canvas = TextRenderer::canvasSize(1920, 1080, scrub);
    const int width = metricsOf(TextRenderer::fontFor(p, scrub)).horizontalAdvance("Title");
    // The side margin shrinks with the scrub picture too, in whole pixels: 50 / 4 gives 12.
    const double margin = scrub ? 12 : 50;
    const auto line = TextRenderer::layout(p, canvas, 0.0, scrub).first();
    QCOMPARE(line.width, width);
    if (align == 0)
        QCOMPARE(line.x, margin);
    else if (align == 1)
        QCOMPARE(line.x, double((canvas.width() - width) / 2));
    else
        QCOMPARE(line.x, canvas.width() - width - margin);
}

void TestTextRenderer::timedWordsIncludeTheTrailingSpace() {
    TextProperties p;
    // With highlighting on, the lines are built from the timed words, and this text must not show
    // up in them.
    p.text = "ignored";
    p.useHighlight = true;
    p.words = {{"hello", 0, 1}, {"world", 1, 2}};
    const QFontMetrics fm = metricsOf(TextRenderer::fontFor(p, false));
    const auto lines = TextRenderer::layout(p, QSize(1920, 1080), 0.0, false);
    QCOMPARE(lines.size(), 1);
    // A line's words are indexes into p.words, not the strings themselves.
    QCOMPARE(lines[0].words, (QList<int>{0, 1}));
    // Each word is measured together with a space, the last one included, so the line is wider
    // than its visible text.
    QCOMPARE(lines[0].width, fm.horizontalAdvance("hello ") + fm.horizontalAdvance("world "));

    // A narrow canvas puts each word on its own line.
    const auto narrow = TextRenderer::layout(p, QSize(100 + fm.horizontalAdvance("hello ") + 1, 1080), 0, false);
    QCOMPARE(narrow.size(), 2);
}

void TestTextRenderer::scrubDrawsAQuarterSize() {
    TextProperties p;
    QCOMPARE(TextRenderer::fontFor(p, true).pointSize(), 18);
    QCOMPARE(TextRenderer::fontFor(p, false).pointSize(), 72);
    QCOMPARE(TextRenderer::fontFor(p, false).weight(), QFont::Bold);
    const QImage image = TextRenderer::render(p, QSize(480, 270), 0.0, true);
    QCOMPARE(image.size(), QSize(480, 270));
    QCOMPARE(image.format(), QImage::Format_RGBA8888);
}

void TestTextRenderer::renderDrawsFillOutlineAndShadow() {
    TextProperties p;
    p.text = "III";
    p.size = 120;
    p.color = QColor(255, 0, 0);
    p.outC = QColor(0, 0, 255);
    // The shadow is fully opaque here, as the scan below passes over pixels with an alpha under
    // 250.
    p.shadC = QColor(0, 255, 0, 255);
    // A shift of 40 pixels sideways brings part of the shadow out from behind the glyphs, where
    // its pure green can be found.
    p.shadX = 40;
    p.shadY = 0;
    const QSize canvas(640, 360);
    const QImage image = TextRenderer::render(p, canvas, 0.0, false);
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    bool sawFill = false, sawOutline = false, sawShadow = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 250)
                continue;
            // Antialiased edges mix the colours, so only nearly pure red, blue or green counts as
            // fill, outline or shadow.
            sawFill |= c.red() > 240 && c.green() < 10 && c.blue() < 10;
            sawOutline |= c.blue() > 240 && c.red() < 10 && c.green() < 10;
            sawShadow |= c.green() > 240 && c.red() < 10 && c.blue() < 10;
        }
    }
    QVERIFY(sawFill);
    QVERIFY(sawOutline);
    QVERIFY(sawShadow);

    p.outline = false;
    p.shadow = false;
    const QImage plain = TextRenderer::render(p, canvas, 0.0, false);
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            QVERIFY(plain.pixelColor(x, y).blue() < 10 || plain.pixelColor(x, y).alpha() < 250);
}

void TestTextRenderer::keptLayoutDrawsWhatAFreshOneDraws_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("highlight");
    QTest::newRow("typewriter") << int(TextProperties::Typewriter) << false;
    QTest::newRow("rolling credits") << int(TextProperties::RollingCreditsUp) << false;
    QTest::newRow("highlighted words") << int(TextProperties::Static) << true;
}

// One renderer drawing a title picture after picture, at full size and
// scrubbing in turn, draws each as a renderer made for that picture alone.
void TestTextRenderer::keptLayoutDrawsWhatAFreshOneDraws() {
    QFETCH(int, style);
    QFETCH(bool, highlight);
    TextProperties p;
    p.text = "Directed By\nJamie Rivera with a line long enough to wrap on the small canvas\n\nThe End";
    p.animStyle = style;
    // The speed means characters a second for the typewriter but pixels a second for the credits.
    // At 300 the first baseline has left the 360 pixel canvas by 1.3 s, so lines above the top are
    // covered too.
    p.animSpeed = style == TextProperties::Typewriter ? 20 : 300;
    p.useHighlight = highlight;
    for (const QString& word : p.text.split(QRegularExpression("\\s+")))
        p.words.append({word, p.words.size() * 0.4, p.words.size() * 0.4 + 0.3});
    const QSize canvas(640, 360);
    TextRenderer kept(p);
    for (double t : {0.0, 0.5, 1.3, 2.0, 2.05, 3.5}) {
        // Changing size at every step means that a layout kept for one size must not be used for
        // the other.
        for (bool scrub : {false, true}) {
            const QSize size =
                scrub ? TextRenderer::canvasSize(canvas.width(), canvas.height(), true) : canvas;
            // Glyphs drawn for the first time may come out apart from their later draws.
            TextRenderer::render(p, size, t, scrub);
            const QImage fresh = TextRenderer::render(p, size, t, scrub);
            QCOMPARE(kept.picture(size, t, scrub), fresh);
        }
    }
}

// Lines are left out only when nothing of them, shadow included, can reach the canvas.
void TestTextRenderer::shadowOfALineAboveTheCanvasShows() {
    TextProperties p;
    p.text = "Shadow";
    p.size = 40;
    p.outline = false;
    p.shadC = QColor(0, 255, 0, 255);
    p.animStyle = TextProperties::RollingCreditsUp;
    p.animSpeed = 100;
    const QFontMetrics fm = metricsOf(TextRenderer::fontFor(p, false));
    // The glyphs end two lines above the top row; their shadow, three lines lower, is in it.
    p.shadX = 0;
    p.shadY = 3 * fm.height();
    const QSize canvas(640, 360);
    // This solves baseline = canvas height - t * animSpeed for the wanted place. With a height of
    // 50 and a descent of 10 the text climbs 360 + 10 + 100 = 470 pixels: the baseline is at -110,
    // the glyphs end at -100 and their shadow, 150 lower, ends at 50.
    const double t = (canvas.height() + fm.descent() + 2 * fm.height()) / p.animSpeed;
    // With the glyphs proved to be off the canvas, green found below can only come from the
    // shadow.
    QVERIFY(TextRenderer::layout(p, canvas, t, false).first().baseline + fm.descent() < -fm.height());
    const QImage image = TextRenderer::render(p, canvas, t, false);
    bool sawShadow = false;
    // The shadow ends about one line height down, so the top rows are enough to search.
    for (int y = 0; y < fm.height() && !sawShadow; ++y)
        for (int x = 0; x < image.width() && !sawShadow; ++x)
            sawShadow = image.pixelColor(x, y).green() > 200;
    QVERIFY(sawShadow);
}

// Fonts need a GUI application object, which this macro creates before it runs the tests.
QTEST_MAIN(TestTextRenderer)
#include "tst_textrenderer.moc"
