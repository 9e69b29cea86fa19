/*
 * Renders a TimelineWidget into an image and probes pixels to check how clips, fades, transitions,
 * the ruler, the playhead, track headers, waveforms and beats are drawn. A test fills the shared
 * model, directly or through the two add helpers, adjusts zoom, scroll or position on the shared
 * widget where it matters, and then grabs an image. Expected columns come from the 50 px/s start
 * scale or, after a zoom, from timeToX; expected rows are offsets from a track's top. The model
 * has to be filled before the grab, because an image keeps the state of the moment it was taken.
 */
#include "analysis/WaveformGenerator.h"
#include "model/TimelineModel.h"
#include "support/TestSupport.h"
#include "timeline/TimelineWidget.h"

#include <QtTest>

#include <cmath>

// Opens the header icons so that a test can take one away.
class IconTimeline : public TimelineWidget {
public:
    using TimelineWidget::eyeOpenIcon;
};

namespace {

// At the constructor's 50 px/s with one track of each kind: video track 0
// occupies y 30..89, audio track 0 y 95..154; time t lies at x 120 + 50 t.
constexpr int videoTop = 30;
constexpr int audioTop = 95;
// The fraction of a pixel is dropped: 5.9995 s is 299.975 px, which gives column 419 and not 420.
int xAt(double t) {
    return 120 + int(std::trunc(t * 50));
}

// These colours are compared for equality, so a probe has to hit a pixel where no line, text or
// blended picture lies over the body.
const QColor videoBody(60, 60, 60);
const QColor audioBody(40, 60, 40);
const QColor waveform(100, 200, 100);

// Thresholds let a slightly blended red still count. A grey cannot pass, since its equal channels
// would have to be over 200 and under 60 at once.
bool isRed(QColor c) {
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}
// Accepts cyan. The waveform's (100, 200, 100) fails on red and on blue, so a waveform column is
// not mistaken for a beat marker.
bool isBeat(QColor c) {
    return c.red() < 60 && c.green() > 180 && c.blue() > 180;
}
// The plain mean of the channels: the video body counts as 60 and the waveform colour as 133.
// Tests put their thresholds between a body and the line drawn over it.
int brightness(QColor c) {
    return (c.red() + c.green() + c.blue()) / 3;
}
// Lines are not antialiased; a probe on a sloped line looks one pixel around.
int brightestNear(const QImage& image, int x, int y) {
    int best = 0;
    // The whole 3 x 3 block has to lie inside the image, since pixelColor has no usable answer
    // outside it.
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            best = std::max(best, brightness(image.pixelColor(x + dx, y + dy)));
    return best;
}

} // namespace

class TestTimelinePaint : public QObject {
    Q_OBJECT

private slots:
    // QTest runs init and cleanup around each data row as well as each plain test, so clips,
    // scroll and zoom do not leak from one row into the next.
    void init();
    void cleanup();
    void withoutAModelOnlyTheBackground();
    // QTest finds a table by name: clipBodies takes its rows from clipBodies_data, so such a pair
    // has to be renamed together.
    void clipBodies_data();
    void clipBodies();
    void clipsOnMissingTracksAreNotDrawn();
    void nameNeedsMoreThanTwentyPixels_data();
    void nameNeedsMoreThanTwentyPixels();
    void speedLabel_data();
    void speedLabel();
    void gainLineFollowsTheLevel_data();
    void gainLineFollowsTheLevel();
    void thumbnailAtHalfOpacity();
    void overlapDrawsACrossAndHidesTheFadesThere();
    void tinyOverlapHidesNothing();
    void hiddenTrackGetsNoCross();
    void transitionNeedsAnAbuttingNeighbour();
    void rulerLabels_data();
    void rulerLabels();
    void rulerTicksAtTheSmallestScale();
    void rulerTicksAtFiftyPixelsPerSecond();
    void rulerTicksAtTheLargestScale_data();
    void rulerTicksAtTheLargestScale();
    void playheadOnlyWithinItsMargin();
    void headersShowNameIconAndSlider();
    void missingEyeIconLeavesTheRestOfTheHeader();
    void waveformFollowsPaceAndDirection_data();
    void waveformFollowsPaceAndDirection();
    void beatsFollowPaceAndDirection_data();
    void beatsFollowPaceAndDirection();
    void aStillTrimmedFarPastIntRangeStillDraws();

private:
    // The returned reference points into m_model.clips. The next call appends to that list and may
    // move its elements, so finish changing one clip before adding another.
    Clip& addClip(ClipType type, double start, double duration, int mediaId = -1);
    int addMedia(const QString& path, const QString& name = QStringLiteral("clip"));
    // grab() paints at once, even though the widget is not on screen, so changes made straight to
    // m_model show up without an update request. Image and widget coordinates agree at a device
    // pixel ratio of 1, which the probes assume.
    QImage shot() { return m_timeline->grab().toImage(); }

    // Declared before the widget, which is given its address, so that it is destroyed after the
    // widget.
    TimelineModel m_model;
    std::unique_ptr<IconTimeline> m_timeline;
};

void TestTimelinePaint::init() {
    // cleanup has already destroyed the previous widget, so no widget is looking at the model
    // while its contents are replaced.
    m_model = TimelineModel();
    m_timeline = std::make_unique<IconTimeline>();
    m_timeline->resize(1120, 300);
    m_timeline->setModel(&m_model);
    m_timeline->setPosition(19.0); // x 1070: keeps the playhead line off the probes
}

void TestTimelinePaint::cleanup() {
    m_timeline.reset();
}

int TestTimelinePaint::addMedia(const QString& path, const QString& name) {
    // The model sets further fields from the path, such as isImage for a .png. The name is
    // overwritten afterwards so that a test decides which text is drawn.
    const int id = m_model.addMedia(path, 10.0);
    m_model.media[id].name = name;
    return id;
}

Clip& TestTimelinePaint::addClip(ClipType type, double start, double duration, int mediaId) {
    Clip c;
    // Taking the id from the model's own counter keeps the clips of one test distinct.
    c.id = m_model.nextClipId++;
    c.type = type;
    c.start = start;
    c.duration = duration;
    c.mediaId = mediaId;
    m_model.clips.append(c);
    return m_model.clips.last();
}

void TestTimelinePaint::withoutAModelOnlyTheBackground() {
    TimelineWidget bare;
    bare.resize(600, 300);
    const QImage image = bare.grab().toImage();
    // With a model, these points would lie on the ruler, a track header, the head of a playhead at
    // time 0 and the video row, so drawing one of them without a model changes a probe.
    for (QPoint p : {QPoint(300, 5), QPoint(50, 50), QPoint(120, 3), QPoint(125, 5), QPoint(300, 60)})
        QCOMPARE(image.pixelColor(p), QColor(20, 20, 20));
}

void TestTimelinePaint::clipBodies_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("missing");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("video") << 0 << false << false << videoBody;
    QTest::newRow("audio") << 1 << false << false << audioBody;
    QTest::newRow("selected") << 1 << true << false << QColor(70, 130, 180);
    // Both flags are set: the body must take the missing colour, while the probe on the outline
    // still expects the selection's yellow.
    QTest::newRow("missing media wins over selection") << 0 << true << true << QColor(150, 40, 40);
}

void TestTimelinePaint::clipBodies() {
    QFETCH(int, type);
    QFETCH(bool, selected);
    QFETCH(bool, missing);
    const int media = addMedia(QStringLiteral("/m/a.mp4"));
    m_model.media[media].isMissing = missing;
    Clip& c = addClip(ClipType(type), 2.0, 4.0, media);
    c.selected = selected;
    const QImage image = shot();
    const int top = type == 0 ? videoTop : audioTop;
    // Row 40 lies below the name, which is looked for in rows 3 to 17, and below the speed label
    // in rows 17 to 29, so the bare body shows.
    QTEST(image.pixelColor(xAt(4.0), top + 40), "colour");
    // The outline, and for a selected clip the selection outline over it.
    const QColor edge = image.pixelColor(xAt(2.0), top + 40);
    QCOMPARE(edge, selected ? QColor(255, 200, 0) : QColor(10, 10, 10));
    // Outside the clip the row shows.
    QCOMPARE(image.pixelColor(xAt(8.0), top + 40), QColor(35, 35, 35));
}

void TestTimelinePaint::clipsOnMissingTracksAreNotDrawn() {
    // With one track of each kind, 0 is the valid index; 3 and 1 both point past the end of their
    // lists.
    addClip(ClipType::Video, 2.0, 4.0).track = 3;
    addClip(ClipType::Audio, 2.0, 4.0).track = 1;
    const QImage image = shot();
    for (int y = 26; y < image.height(); ++y) {
        // A 4 s clip would be 200 px wide, so steps of 7 columns cannot jump over it. The outline
        // colour is tested too, in case just a frame is drawn.
        for (int x = 120; x < image.width(); x += 7) {
            const QColor c = image.pixelColor(x, y);
            QVERIFY2(c != videoBody && c != audioBody && c != QColor(10, 10, 10),
                     qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    }
}

void TestTimelinePaint::nameNeedsMoreThanTwentyPixels_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("named");
    QTest::newRow("20 px") << 20 << false;
    QTest::newRow("21 px") << 21 << true;
}

// The name is white; nothing else of an unselected clip comes near white.
void TestTimelinePaint::nameNeedsMoreThanTwentyPixels() {
    QFETCH(int, width);
    // Dividing by 50 turns pixels into seconds: 21 px is a clip of 0.42 s. The letter H has solid
    // vertical strokes, so even a narrow cut of the name leaves white pixels.
    addClip(ClipType::Video, 2.0, width / 50.0, addMedia(QStringLiteral("/m/a.mp4"), QStringLiteral("HHHH")));
    const QImage image = shot();
    int white = 0;
    for (int y = videoTop + 3; y <= videoTop + 17; ++y)
        for (int x = xAt(2.0); x < xAt(2.0) + width; ++x)
            white += brightness(image.pixelColor(x, y)) > 230;
    QTEST(white > 0, "named");
}

void TestTimelinePaint::speedLabel_data() {
    QTest::addColumn<double>("speed");
    QTest::addColumn<bool>("labelled");
    // 1.005 and 1.02 lie on either side of the deviation from 1 at which the label appears. The
    // last row shows that direction counts as well: pace 1 played backwards is labelled.
    QTest::newRow("1.005") << 1.005 << false;
    QTest::newRow("1.02") << 1.02 << true;
    QTest::newRow("0.5") << 0.5 << true;
    QTest::newRow("reversed") << -1.0 << true;
}

void TestTimelinePaint::speedLabel() {
    QFETCH(double, speed);
    addClip(ClipType::Video, 2.0, 4.0, addMedia(QStringLiteral("/m/a.mp4"))).speed = speed;
    const QImage image = shot();
    int green = 0;
    for (int y = videoTop + 17; y <= videoTop + 29; ++y) {
        for (int x = xAt(2.0) + 2; x < xAt(2.0) + 60; ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each match adds 1. The test needs just one such pixel, so it does not depend on the
            // shape of the digits in the font at hand.
            green += c.green() > 200 && c.red() < 150 && c.blue() < 150;
        }
    }
    QTEST(green > 0, "labelled");
}

void TestTimelinePaint::gainLineFollowsTheLevel_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("level");
    QTest::addColumn<int>("lineOffset");
    // The line runs from offset 5 at level 1 down to offset 55 at level 0, that is 55 - 50 *
    // level: 0.5 gives 30.
    QTest::newRow("video at full opacity") << 0 << 1.0 << 5;
    QTest::newRow("video at half opacity") << 0 << 0.5 << 30;
    QTest::newRow("silent audio") << 1 << 0.0 << 55;
}

void TestTimelinePaint::gainLineFollowsTheLevel() {
    QFETCH(int, type);
    QFETCH(double, level);
    QFETCH(int, lineOffset);
    addClip(ClipType(type), 2.0, 4.0, addMedia(QStringLiteral("/m/a.wav"))).opacity.base = level;
    const QImage image = shot();
    const int top = type == 0 ? videoTop : audioTop;
    const QColor body = type == 0 ? videoBody : audioBody;
    // Column 370 is 150 px into the clip, right of the short name that shares its rows with offset
    // 5. The line is judged by brightness, so its exact colour stays free.
    const QColor line = image.pixelColor(xAt(5.0), top + lineOffset);
    QVERIFY(brightness(line) > brightness(body) + 40);
    if (type == 1)
        QVERIFY(line.blue() > line.red() + 30); // the audio line is blue
    // Finding the body two rows above and below limits the line's thickness and fails if the line
    // sits a few rows off.
    QCOMPARE(image.pixelColor(xAt(5.0), top + lineOffset - 2), body);
    QCOMPARE(image.pixelColor(xAt(5.0), top + lineOffset + 2), body);
}

void TestTimelinePaint::thumbnailAtHalfOpacity() {
    QImage thumbnail(40, 40, QImage::Format_RGB32);
    thumbnail.fill(Qt::red);
    Clip& c = addClip(ClipType::Video, 2.0, 4.0, addMedia(QStringLiteral("/m/a.mp4")));
    c.thumbnail = thumbnail;
    c.thumbnailReady = true;
    const QImage image = shot();
    // Half of red 255 and half of the body's 60 make 157; green is half of 0 and half of 60, so
    // 30. The tolerance of 2 covers rounding in the blend.
    const QColor mixed = image.pixelColor(xAt(2.0) + 30, videoTop + 25);
    QVERIFY(qAbs(mixed.red() - (255 + 60) / 2) <= 2);
    QVERIFY(qAbs(mixed.green() - 30) <= 2);
    QCOMPARE(image.pixelColor(xAt(2.0) + 45, videoTop + 25), videoBody); // drawn unscaled
}

// A [2, 6) and B [4, 8), each with 1 s fades: B starts inside A.
void TestTimelinePaint::overlapDrawsACrossAndHidesTheFadesThere() {
    const int media = addMedia(QStringLiteral("/m/a.mp4"));
    // The fade handles fall at 3 s and 5 s for A and at 5 s and 7 s for B, so the two inner
    // handles would share a place in the overlap.
    for (double start : {2.0, 4.0}) {
        Clip& c = addClip(ClipType::Video, start, 4.0, media);
        c.fadeIn = 1.0;
        c.fadeOut = 1.0;
    }
    const QImage image = shot();
    const int y = videoTop;
    // The cross from (x 4 s, top) to (x 6 s, bottom) and back.
    QVERIFY(brightestNear(image, xAt(5.0), y + 30) > 120);
    // B's fade-in line would pass (x 4.5 s, mid-row): not drawn; its handle
    // above the row at 5 s neither, nor A's fade-out handle at 5 s.
    QCOMPARE(image.pixelColor(xAt(4.5), y + 30), videoBody);
    QCOMPARE(image.pixelColor(xAt(5.0), y - 3), QColor(20, 20, 20));
    // The sides that overlap nothing keep their fades: A's fade-in line and
    // handle, B's fade-out line.
    QVERIFY(brightestNear(image, xAt(2.5), y + 30) > 200);
    QVERIFY(brightness(image.pixelColor(xAt(3.0), y - 3)) > 100);
    QVERIFY(brightestNear(image, xAt(7.5), y + 30) > 200);
}

void TestTimelinePaint::tinyOverlapHidesNothing() {
    const int media = addMedia(QStringLiteral("/m/a.mp4"));
    addClip(ClipType::Video, 2.0, 4.0, media).fadeOut = 1.0;
    // A ends at 6 s, so the clips share 0.0005 s, a fortieth of a pixel. That has to count as a
    // plain cut, or both fades would vanish.
    addClip(ClipType::Video, 5.9995, 4.0, media).fadeIn = 1.0;
    const QImage image = shot();
    // A's fade-out handle (5 s) and B's fade-in handle (7 s) sit above the row.
    QVERIFY(brightness(image.pixelColor(xAt(5.0), videoTop - 3)) > 100);
    QVERIFY(brightness(image.pixelColor(xAt(6.9995), videoTop - 3)) > 100);
    QVERIFY(brightestNear(image, xAt(5.9995) + 25, videoTop + 30) > 200); // B's fade-in line
}

void TestTimelinePaint::hiddenTrackGetsNoCross() {
    m_model.videoTracks[0].hidden = true;
    const int media = addMedia(QStringLiteral("/m/a.mp4"));
    addClip(ClipType::Video, 2.0, 4.0, media);
    addClip(ClipType::Video, 4.0, 4.0, media);
    const QImage image = shot();
    // Ten pixels into the 100 px overlap, a cross would pass rows 6 and 54, so row 40 tells
    // whether the clip itself is drawn. The loop below then looks where the lines would meet.
    QCOMPARE(image.pixelColor(xAt(4.0) + 10, videoTop + 40), videoBody); // drawn
    for (int dy = -1; dy <= 1; ++dy)
        QCOMPARE(image.pixelColor(xAt(5.0), videoTop + 30 + dy), videoBody);
}

void TestTimelinePaint::transitionNeedsAnAbuttingNeighbour() {
    const int media = addMedia(QStringLiteral("/m/a.mp4"));
    Clip& a = addClip(ClipType::Video, 2.0, 2.0, media);
    a.outTransition.type = ClipTransition::Crossfade;
    a.outTransition.duration = 1.0;
    addClip(ClipType::Video, 4.0, 2.0, media);
    Clip& c = addClip(ClipType::Video, 8.0, 2.0, media);
    c.outTransition.type = ClipTransition::DipToBlack;
    addClip(ClipType::Video, 10.002, 2.0, media);
    const QImage image = shot();
    // The box spans 0.5 s either side of the cut, rows 20..39 of the track.
    const QColor box = image.pixelColor(xAt(4.0) - 18, videoTop + 24);
    QVERIFY(box.red() > 150 && box.green() > 90 && box.green() < 140 && box.blue() < 40);
    QCOMPARE(image.pixelColor(xAt(4.0) - 18, videoTop + 44), videoBody);
    QCOMPARE(image.pixelColor(xAt(10.0) - 18, videoTop + 24), videoBody); // 0.002 s apart: no cut
}

void TestTimelinePaint::rulerLabels_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("label");
    QTest::newRow("zero") << 0.0 << "0:00";
    QTest::newRow("seconds are padded") << 5.0 << "0:05";
    QTest::newRow("fractions are dropped") << 5.9 << "0:05";
    QTest::newRow("minutes are not") << 750.0 << "12:30";
    QTest::newRow("last before the hour") << 3599.0 << "59:59";
    // From 3600 s on the seconds are dropped and the minutes padded: 3900 s is one hour and 300 s,
    // shown as 1h 05m.
    QTest::newRow("one hour") << 3600.0 << "1h 00m";
    QTest::newRow("hours and minutes") << 3900.0 << "1h 05m";
    QTest::newRow("many hours") << 45000.0 << "12h 30m";
}

void TestTimelinePaint::rulerLabels() {
    QFETCH(double, seconds);
    QTEST(TimelineWidget::rulerLabel(seconds), "label");
}

// At about 0.15 px/s the ruler has a long tick every 900 s and nothing between.
void TestTimelinePaint::rulerTicksAtTheSmallestScale() {
    // With the playhead at time 0 the view stays unscrolled while zooming out. The long ticks are
    // then about 135 px apart, and the sixth, near x 931, is still in view.
    m_timeline->setPosition(0.0);
    m_timeline->setZoom(9);
    const double pps = m_timeline->getPixelsPerSecond();
    QVERIFY(pps > 0.14 && pps < 0.16);
    const QImage image = shot();
    const QColor tick(180, 180, 180);
    for (int k = 1; k <= 6; ++k) {
        const int x = m_timeline->timeToX(900.0 * k);
        QCOMPARE(image.pixelColor(x, 12), tick);
        QCOMPARE(image.pixelColor(x - 40, 22), QColor(45, 45, 45));
        // The label starts right of the tick.
        int label = 0;
        for (int lx = x + 4; lx < x + 40; ++lx)
            for (int ly = 8; ly <= 20; ++ly)
                label += image.pixelColor(lx, ly) != QColor(45, 45, 45);
        QVERIFY(label > 0);
    }
}

void TestTimelinePaint::rulerTicksAtFiftyPixelsPerSecond() {
    const QImage image = shot();
    const QColor tick(180, 180, 180);
    const QColor ruler(45, 45, 45);
    for (int s = 1; s <= 15; ++s) {
        const int x = xAt(s);
        // Every tick crosses row 20; just the long ones reach up to row 12. The pair of probes
        // tells the two kinds apart.
        QCOMPARE(image.pixelColor(x, 20), tick);
        QCOMPARE(image.pixelColor(x, 12), s % 5 == 0 ? tick : ruler); // long ticks at multiples of 5
    }
}

// At 2500 px/s the view spans 0.4 s: a tick at a whole second, a long one
// with its label at a multiple of 5 s.
void TestTimelinePaint::rulerTicksAtTheLargestScale_data() {
    QTest::addColumn<double>("second");
    QTest::addColumn<bool>("major");
    QTest::newRow("10 s") << 10.0 << true;
    QTest::newRow("11 s") << 11.0 << false;
    QTest::newRow("1 h") << 3600.0 << true;
}

void TestTimelinePaint::rulerTicksAtTheLargestScale() {
    QFETCH(double, second);
    QFETCH(bool, major);
    m_timeline->followPlayhead = false;
    m_timeline->setZoom(200);
    // Puts the second 500 px into the time area, at x 620. For 1 h that is a scroll of 8999500 px,
    // far past the default duration of 100 s, so the check of x also shows that the scroll was not
    // cut back.
    m_timeline->setHorizontalScroll(int(second * 2500) - 500);
    const QImage image = shot();
    const QColor tick(180, 180, 180);
    const QColor ruler(45, 45, 45);
    const int x = m_timeline->timeToX(second);
    QCOMPARE(x, 620);
    QCOMPARE(image.pixelColor(x, 20), tick);
    QCOMPARE(image.pixelColor(x, 12), major ? tick : ruler);
    int label = 0;
    for (int lx = x + 4; lx < x + 60; ++lx)
        for (int ly = 8; ly <= 20; ++ly)
            label += image.pixelColor(lx, ly) != ruler;
    // Works both ways: a long tick needs some label pixels, and a short one must have none.
    QCOMPARE(label > 0, major);
}

void TestTimelinePaint::playheadOnlyWithinItsMargin() {
    m_timeline->followPlayhead = false;
    m_timeline->setPosition(10.0); // x 620 unscrolled
    // Grabs a new image on each call, so it sees the scroll set just before. The block covers the
    // first columns of the time area, where the head's right part lands when the playhead is a few
    // pixels left of it.
    const auto redInHeadArea = [this] {
        const QImage image = shot();
        int red = 0;
        for (int x = 120; x <= 126; ++x)
            for (int y = 0; y <= 13; ++y)
                red += isRed(image.pixelColor(x, y));
        return red;
    };
    QVERIFY(isRed(shot().pixelColor(620, 200)));
    m_timeline->setHorizontalScroll(500 + 11); // 11 px left of the time area
    QCOMPARE(redInHeadArea(), 0);
    m_timeline->setHorizontalScroll(500 + 4); // 4 px left: only the head's right part shows
    QVERIFY(redInHeadArea() > 0);
    const QImage image = shot();
    for (int y = 20; y < 300; y += 10)
        QVERIFY(!isRed(image.pixelColor(116, y))); // the header column covers the line
}

void TestTimelinePaint::headersShowNameIconAndSlider() {
    m_model.videoTracks[0].opacity = 1.0;
    m_model.audioTracks[0].volume = 0.0;
    const QImage image = shot();
    const QColor cell(40, 40, 40);
    for (int top : {videoTop, audioTop}) {
        int icon = 0;
        for (int x = 8; x < 24; ++x)
            for (int y = top + 30; y < top + 46; ++y)
                icon += image.pixelColor(x, y) != cell;
        // A count of differing pixels inside the 16 x 16 icon square, so the test asks for a
        // visible icon without fixing its drawing.
        QVERIFY(icon > 10);
        QCOMPARE(image.pixelColor(60, top + 36), QColor(80, 80, 80));
    }
    // The knob sits at 35 + 70 * value: x 105 for an opacity of 1 and x 35 for a volume of 0.
    QCOMPARE(image.pixelColor(35 + 70, videoTop + 36), QColor(150, 150, 150)); // knob at 1
    QCOMPARE(image.pixelColor(35, audioTop + 36), QColor(150, 150, 150));      // knob at 0
    QCOMPARE(image.pixelColor(10, 10), QColor(30, 30, 30));                    // the corner
    QCOMPARE(image.pixelColor(119, 10), QColor(60, 60, 60));                   // the column's edge
}

void TestTimelinePaint::missingEyeIconLeavesTheRestOfTheHeader() {
    // Taken before the icon is removed, so the later comparisons use this machine's own fonts and
    // style as their reference.
    const QImage withIcon = shot();
    m_timeline->eyeOpenIcon = QImage();
    const QImage image = shot();
    const QColor cell(40, 40, 40);
    for (int x = 8; x < 24; ++x)
        for (int y = videoTop + 30; y < videoTop + 46; ++y)
            QCOMPARE(image.pixelColor(x, y), cell);
    // Name, remove mark, slider and the audio header's icon stay.
    QCOMPARE(image.copy(0, videoTop, 120, 28), withIcon.copy(0, videoTop, 120, 28));
    // Together with the strip above, this leaves out just the 30 x 32 px corner that holds the
    // icon.
    QCOMPARE(image.copy(30, videoTop + 28, 90, 32), withIcon.copy(30, videoTop + 28, 90, 32));
    QCOMPARE(image.copy(0, audioTop, 120, 60), withIcon.copy(0, audioTop, 120, 60));
    // A hidden track shows the closed eye instead.
    m_model.videoTracks[0].hidden = true;
    const QImage hidden = shot();
    QVERIFY(hidden.copy(8, videoTop + 30, 16, 16) != image.copy(8, videoTop + 30, 16, 16));
}

void TestTimelinePaint::waveformFollowsPaceAndDirection_data() {
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("sourceIn");
    QTest::addColumn<double>("duration");
    QTest::newRow("as recorded") << 1.0 << 0.0 << 4.0;
    QTest::newRow("twice as fast") << 2.0 << 0.0 << 2.0;
    QTest::newRow("reversed") << -1.0 << 4.0 << 4.0;
    // In 4 s at half speed this plays 2 s of source, from 3 s back to 1 s.
    QTest::newRow("reversed, half speed, from inside") << -0.5 << 3.0 << 4.0;
}

// gated.wav: a tone in the first half of every second of its 4 s.
void TestTimelinePaint::waveformFollowsPaceAndDirection() {
    QFETCH(double, speed);
    QFETCH(double, sourceIn);
    QFETCH(double, duration);
    const int media = addMedia(TestSupport::mediaPath(QStringLiteral("gated.wav")));
    const std::vector<std::uint8_t> envelope = WaveformGenerator::analyze(m_model.media[media].path);
    // About 100 values per second are needed for the 4 s file; a missing or shortened file stops
    // the test here, before the probes.
    QVERIFY(envelope.size() >= 390);
    m_model.media[media].waveform = QList<std::uint8_t>(envelope.begin(), envelope.end());
    m_model.media[media].waveformReady = true;
    Clip& c = addClip(ClipType::Audio, 2.0, duration, media);
    c.speed = speed;
    c.sourceIn = sourceIn;
    const QImage image = shot();
    int probes = 0;
    // Probe the middle of every quarter second of source the clip plays.
    for (double s = 0.125; s < 4.0; s += 0.25) {
        // The inverse of source = sourceIn + t * speed. At speed -0.5 from 3 s, source 2.125 s is
        // heard at t = 1.75 s.
        const double t = (s - sourceIn) / speed;
        // Skips source the clip does not play, and the 5 px next to each end, where the outline
        // lies.
        if (t < 0.1 || t > duration - 0.1)
            continue;
        const bool tone = std::fmod(s, 1.0) < 0.5;
        // The tone has an amplitude of 1/8: its lines reach 3 px around the middle.
        const QColor c = image.pixelColor(xAt(2.0 + t), audioTop + 30 - 2);
        QVERIFY2(tone ? c == waveform : c == audioBody,
                 qPrintable(QStringLiteral("source %1 s, timeline %2 s").arg(s).arg(t)));
        ++probes;
    }
    // Guards against passing with nothing probed. The half speed row has the fewest probes, 8.
    QVERIFY(probes >= 6);
}

void TestTimelinePaint::beatsFollowPaceAndDirection_data() {
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("sourceIn");
    QTest::addColumn<QList<double>>("shownAt"); // clip-local seconds
    // The clip plays source 1 s to 3 s, so the markers at 1.5 s and 2.5 s show at 0.5 s and 1.5 s;
    // those at 0.5 s and 3.5 s stay outside.
    QTest::newRow("as recorded") << 1.0 << 1.0 << QList<double>{0.5, 1.5};
    QTest::newRow("twice as fast") << 2.0 << 0.0 << QList<double>{0.25, 0.75, 1.25, 1.75};
    // Source 1.2..3.2 played backwards: 2.5 at 0.7 s, 1.5 at 1.7 s.
    QTest::newRow("reversed") << -1.0 << 3.2 << QList<double>{0.7, 1.7};
}

void TestTimelinePaint::beatsFollowPaceAndDirection() {
    QFETCH(double, speed);
    QFETCH(double, sourceIn);
    QFETCH(QList<double>, shownAt);
    const int media = addMedia(QStringLiteral("/m/song.wav"));
    m_model.media[media].beatMarkers = {0.5, 1.5, 2.5, 3.5};
    m_model.media[media].analysisReady = true;
    Clip& c = addClip(ClipType::Audio, 2.0, 2.0, media);
    c.speed = speed;
    c.sourceIn = sourceIn;
    const QImage image = shot();
    // Each marker is one or two columns wide (a 1.5 px pen).
    QList<int> found;
    // The range leaves out the outline columns. A cyan column within 2 px of the last one found
    // belongs to the same marker and is not counted again.
    for (int x = xAt(2.0) + 1; x < xAt(4.0) - 1; ++x)
        if (isBeat(image.pixelColor(x, audioTop + 55)) && !(found.size() && found.last() >= x - 2))
            found << x;
    // QCOMPARE leaves the function when the sizes differ, so the loop below can index both lists.
    QCOMPARE(found.size(), shownAt.size());
    for (int i = 0; i < found.size(); ++i)
        QVERIFY2(qAbs(found[i] - xAt(2.0 + shownAt[i])) <= 1, qPrintable(QString::number(found[i])));
}

// 999999 s at 2500 px/s is 2.5e9 px, past int; the sanitizer build checks
// every conversion on the way.
void TestTimelinePaint::aStillTrimmedFarPastIntRangeStillDraws() {
    const int still = addMedia(QStringLiteral("/m/p.png"));
    // The clip is far longer than the 10 s addMedia gives its media, which suits a still picture,
    // so the model has to have recognised the .png as one.
    QVERIFY(m_model.media[still].isImage);
    Clip& c = addClip(ClipType::Video, 0.0, 999999.0, still);
    c.fadeIn = 500000.0;
    c.fadeOut = 2.0;
    c.inTransition.type = ClipTransition::Crossfade;
    c.inTransition.duration = 999999.0;
    c.outTransition.type = ClipTransition::Crossfade;
    addClip(ClipType::Video, 999999.0, 999999.0, still).inTransition.type = ClipTransition::Crossfade;
    m_timeline->setDuration(2 * 999999.0);
    m_timeline->followPlayhead = false;
    m_timeline->setZoom(200);
    // At 2500 px/s a scroll of 2000000000 px is 800000 s, inside the first clip. The scroll itself
    // fits an int, while the clip's end near 2.5e9 px does not.
    for (int scroll : {0, 2000000000}) {
        m_timeline->setHorizontalScroll(scroll);
        const QImage image = shot();
        // Row 45 is below the transition box, which covers rows 20 to 39, and the three columns
        // spread over the time area.
        for (int x : {130, 600, 1110})
            QCOMPARE(image.pixelColor(x, videoTop + 45), videoBody);
    }
}

QTEST_MAIN(TestTimelinePaint)
#include "tst_timelinepaint.moc"
