/*
 * Draws the timeline in layers, from back to front, with one QPainter. paintEvent works out the
 * overlaps once, then paints rows, clips, transitions, the selected gap, overlap crosses and drop
 * ghosts inside the lane area, followed by the ruler, the playhead and the header column, so the
 * order of calls decides what covers what. The helpers read the model and the widget's scroll,
 * zoom, hover and drag state without changing them. Horizontal positions stay doubles until they
 * have been cut or checked against a pixel range, because a high zoom can push them past what an
 * int holds.
 */
#include "timeline/TimelineWidget.h"

#include "model/TimeMapping.h"
#include "model/TimelineModel.h"
#include "widgets/ShownText.h"

#include <QLine>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const QColor backgroundColour(20, 20, 20);
const QColor evenRowColour(35, 35, 35);
const QColor oddRowColour(30, 30, 30);
const QColor rowSeparatorColour(50, 50, 50);
const QColor videoClipColour(60, 60, 60);
const QColor audioClipColour(40, 60, 40);
const QColor selectedClipColour(70, 130, 180);
const QColor missingClipColour(150, 40, 40);
const QColor clipOutlineColour(10, 10, 10);
// Colours with a fourth number are translucent, so what was painted before them stays visible
// underneath.
const QColor ghostBodyColour(100, 100, 100, 150);
const QColor ghostOutlineColour(200, 200, 200, 100);
const QColor waveformColour(100, 200, 100);
const QColor beatMarkerColour(0, 255, 255, 200);
const QColor fadeHandleSetColour(200, 200, 200, 200);
const QColor fadeHandleUnsetColour(255, 255, 255, 100);
const QColor linkMarkColour(255, 165, 0);
const QColor speedLabelColour(100, 255, 100);
const QColor selectionOutlineColour(255, 200, 0);
const QColor videoGainColour(200, 200, 200, 180);
const QColor audioGainColour(100, 200, 255, 180);
const QColor transitionColour(212, 136, 6, 180);
const QColor selectedTransitionColour(255, 200, 0, 180);
const QColor transitionOutlineColour(255, 255, 255, 200);
const QColor gapFillColour(255, 255, 255, 40);
const QColor overlapCrossColour(255, 255, 255, 120);
const QColor dropMarkerColour(255, 255, 255, 80);
const QColor rulerColour(45, 45, 45);
const QColor rulerTickColour(180, 180, 180);
const QColor headerColumnColour(30, 30, 30);
const QColor headerEdgeColour(60, 60, 60);
const QColor headerCellColour(40, 40, 40);
const QColor trackNameColour(200, 200, 200);
const QColor removeMarkColour(150, 80, 80);
const QColor sliderLineColour(80, 80, 80);
const QColor sliderKnobColour(150, 150, 150);

// In seconds. A fade this short gets no slope line, though any fade above zero still gets its
// round handle in paintFades.
constexpr double smallestFade = 0.001;
// Speeds this close to 1.0 count as normal and get no label: 1.005 shows nothing, 1.5 shows 1.50x.
constexpr double smallestSpeedChange = 0.01;

// The ruler's step in seconds for a scale.
double rulerStep(double pixelsPerSecond) {
    // Steps grow as the zoom falls, which keeps ticks at least 50 pixels apart from 0.2 pixels per
    // second upward: 0.2 with a step of 300 gives 60 pixels, 5 with a step of 10 gives 50.
    if (pixelsPerSecond < 0.2)
        return 900;
    if (pixelsPerSecond < 1)
        return 300;
    if (pixelsPerSecond < 5)
        return 60;
    if (pixelsPerSecond < 20)
        return 10;
    if (pixelsPerSecond < 50)
        return 5;
    return 1;
}

} // namespace

// Formats a time as minutes and seconds below one hour, and as hours and minutes from there on,
// dropping the seconds: 75 gives 1:15 and 3725 gives 1h 02m.
QString TimelineWidget::rulerLabel(double seconds) {
    // Converting an infinite or NaN double to an integer is undefined, so such a time is shown as
    // zero. Fractions are cut, not rounded.
    const long long n = std::isfinite(seconds) ? (long long)std::trunc(seconds) : 0;
    if (n > 3599)
        return QStringLiteral("%1h %2m").arg(n / 3600).arg((n % 3600) / 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg((n % 3600) / 60).arg(n % 60, 2, 10, QLatin1Char('0'));
}

namespace {

// A line given in unbounded coordinates, cut to the drawable x range first
// so that its slope survives the conversion to pixels.
void drawBoundedLine(QPainter& p, double x1, double y1, double x2, double y2, double limit) {
    // With the ends ordered left to right, one pair of comparisons can reject a line that lies
    // wholly outside the range. The heights swap along with the x values so the slope is
    // unchanged.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    if (x2 < -limit || x1 > limit)
        return;
    // Finds the height at a cut end: a line from (0, 0) to (400, 40) cut at x 100 must end at
    // height 10, not 40. The equality test avoids a division by zero.
    const auto yAt = [&](double x) { return x2 == x1 ? y1 : y1 + (y2 - y1) * (x - x1) / (x2 - x1); };
    const double left = std::max(x1, -limit);
    const double right = std::min(x2, limit);
    p.drawLine(QPoint(int(left), int(std::lround(yAt(left)))), QPoint(int(right), int(std::lround(yAt(right)))));
}

} // namespace

void TimelineWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), backgroundColour);
    // The helpers called below use model without checking it, so this return has to come before
    // them.
    if (!model)
        return;
    // Shared by paintClip and paintOverlapCrosses. Its spans hold indices into model->clips, so
    // the clip list must not change before the painting is done.
    const Overlaps overlaps = computeOverlaps();

    p.save();
    // Confines the lane content to the area right of the headers and below the ruler, so that
    // scrolled clips do not spill into either.
    p.setClipRect(QRect(headerWidth, rulerHeight, width() - headerWidth, height() - rulerHeight));
    paintRows(p);
    for (int i = 0; i < model->clips.size(); ++i)
        paintClip(p, model->clips[i], i, false, overlaps);
    paintTransitions(p);
    paintSelectedGap(p);
    paintOverlapCrosses(p, overlaps);
    // Ghosts come after the real clips so that they show on top. They are not in model->clips,
    // hence the index of -1.
    for (const Clip& ghost : dropGhosts)
        paintClip(p, ghost, -1, true, overlaps);
    paintTransitionDropMarker(p);
    p.restore();

    p.save();
    p.setClipRect(QRect(headerWidth, 0, width() - headerWidth, rulerHeight));
    paintRuler(p);
    p.restore();

    p.save();
    p.setClipRect(QRect(headerWidth - 6, 0, width() - headerWidth + 6, height()));
    paintPlayhead(p);
    p.restore();

    // Filled after the lanes and the playhead, so it covers whatever they left to the right edge
    // of the header column. The header cells then go on top of this fill.
    p.fillRect(QRect(0, 0, headerWidth, height()), headerColumnColour);
    p.setPen(headerEdgeColour);
    p.drawLine(headerWidth - 1, 0, headerWidth - 1, height());

    p.save();
    // Starts below the ruler so that a header cell lying partly above that edge is cut there
    // instead of filling the corner.
    p.setClipRect(QRect(0, rulerHeight, headerWidth, height() - rulerHeight));
    paintHeaders(p);
    p.restore();
}

void TimelineWidget::paintRows(QPainter& p) const {
    for (ClipType type : {ClipType::Video, ClipType::Audio}) {
        for (int i = 0; i < model->tracksOf(type).size(); ++i) {
            // The shading restarts with each type, so the first video row and the first audio row
            // both get the even colour.
            const int top = trackTop(type, i);
            p.fillRect(QRect(headerWidth, top, width() - headerWidth, trackHeight),
                       i % 2 == 0 ? evenRowColour : oddRowColour);
            p.setPen(rowSeparatorColour);
            p.drawLine(headerWidth, top + trackHeight, width(), top + trackHeight);
        }
    }
}

// Positions and widths stay doubles until they are cut to the drawable range:
// a long still at high zoom is billions of pixels wide.
void TimelineWidget::paintClip(QPainter& p, const Clip& c, int index, bool ghost, const Overlaps& overlaps) const {
    // Clips outside the view are dropped on their double positions, before any pixel conversion or
    // drawing. A clip wider than the view passes both tests and is cut later.
    const double x = clipLeft(c);
    if (x > width())
        return;
    const double w = clipWidth(c);
    if (x + w < headerWidth)
        return;
    if (!trackExists(c.type, c.track))
        return;
    const int y = trackTop(c.type, c.track);
    // QRect built from two points includes both corners, hence the -1: a clip from 100 to 150 has
    // a body of columns 100 to 149.
    const QRect body(QPoint(toPixel(x), y), QPoint(toPixel(x + w) - 1, y + trackHeight - 1));
    const MediaSource* media = model->findMedia(c.mediaId);

    if (ghost) {
        p.setPen(ghostOutlineColour);
        p.setBrush(ghostBodyColour);
    } else {
        p.setPen(clipOutlineColour);
        // Missing media takes precedence over selection in the fill. A clip that is both still
        // shows its selection through the outline drawn further down.
        if (media && media->isMissing)
            p.setBrush(missingClipColour);
        else if (c.selected)
            p.setBrush(selectedClipColour);
        else
            p.setBrush(c.isAudio() ? audioClipColour : videoClipColour);
    }
    p.drawRect(body);
    p.setBrush(Qt::NoBrush);

    // A ghost is finished here: body and name only, with no waveform, thumbnail, fades or gain
    // line.
    if (ghost) {
        if (w > 20)
            paintNameAndSpeed(p, c, true, x, body);
        return;
    }
    if (c.isAudio()) {
        paintWaveformAndBeats(p, c, x, w, body);
    } else if (c.thumbnailReady && !c.thumbnail.isNull()) {
        p.save();
        // Intersecting keeps the lane clip set by paintEvent; replacing it would let a thumbnail
        // draw outside the lanes. restore() brings back both the clip and full opacity.
        p.setClipRect(body, Qt::IntersectClip);
        p.setOpacity(0.5);
        p.drawImage(QPoint(toPixel(x), y), c.thumbnail);
        p.restore();
    }
    // paintFades leaves the painter without a pen, so each step after it has to set its own.
    paintFades(p, c, x, w, y, overlaps);
    if (w > 20)
        paintNameAndSpeed(p, c, false, x, body);
    if (c.selected) {
        p.setPen(QPen(selectionOutlineColour, 2));
        p.drawRect(body);
    }
    paintGainLine(p, c, index, x, w, y);
}

// Column i shows the source time heard there, so the waveform and the beats
// follow the clip's speed and direction.
void TimelineWidget::paintWaveformAndBeats(QPainter& p, const Clip& c, double x, double w, const QRect& body) const {
    const MediaSource* media = model->findMedia(c.mediaId);
    if (!media)
        return;
    const int y = body.top();
    if (media->waveformReady && !media->waveform.isEmpty()) {
        p.save();
        p.setClipRect(body, Qt::IntersectClip);
        p.setPen(waveformColour);
        const int middle = y + trackHeight / 2;
        // Columns count from the clip's left edge, and only those in view are visited. With a
        // headerWidth of 100 and x at -400 the loop starts at column 500, so its cost follows the
        // widget's width and not the clip's length.
        const double firstColumn = std::max(0.0, headerWidth - x);
        const double endColumn = std::min(w, width() - x);
        std::vector<QLine> lines;
        lines.reserve(size_t(std::max(0.0, endColumn - firstColumn)));
        for (double i = firstColumn; i < endColumn; i += 1.0) {
            const double source = TimeMapping::sourceTimeAt(c, c.start + i / pixelsPerSecond);
            // The waveform is indexed at 100 entries per second of source, so 2.347 s reads entry
            // 234.
            const double position = std::floor(100.0 * source);
            // Written as a negated test so that a NaN position is skipped too, since each
            // comparison with NaN is false. Source times outside the waveform leave an empty
            // column.
            if (!(position >= 0.0 && position < media->waveform.size()))
                continue;
            const int peak = media->waveform[qsizetype(position)];
            // A peak of 255 reaches 27 pixels above and below the middle line; a peak of 128
            // reaches 13.
            const int h = int(peak / 255.0 * 30 * 0.9);
            const int column = int(x + i);
            lines.emplace_back(column, middle - h, column, middle + h);
        }
        p.drawLines(lines.data(), int(lines.size()));
        p.restore();
    }
    if (media->analysisReady && !media->beatMarkers.isEmpty()) {
        p.setPen(QPen(beatMarkerColour, 1.5));
        const TimeMapping::SourceRange range = TimeMapping::sourceRange(c);
        for (double beat : media->beatMarkers) {
            // The range is half open: a beat exactly at its end is left out, one at its beginning
            // is drawn.
            if (beat < range.begin || beat >= range.end)
                continue;
            // The beat is a source time, so it is mapped back to the timeline first; a faster clip
            // shows its beats closer together.
            const double bx = x + std::trunc((TimeMapping::timelineTimeAt(c, beat) - c.start) * pixelsPerSecond);
            // Besides skipping hidden beats, this keeps bx small enough for the int conversion
            // below. The margin of 2 leaves room for the pen's width.
            if (bx < headerWidth - 2 || bx > width() + 2)
                continue;
            p.drawLine(int(bx), y + 48, int(bx), y + trackHeight);
        }
    }
}

void TimelineWidget::paintFades(QPainter& p, const Clip& c, double x, double w, int y,
                                const Overlaps& overlaps) const {
    const bool startOverlaps = overlaps.overlapStartIds.contains(c.id);
    const bool endOverlaps = overlaps.overlapEndIds.contains(c.id);
    // An end that overlaps another clip shows neither fade line nor handle, so with both ends
    // overlapped there is nothing to draw.
    if (startOverlaps && endOverlaps)
        return;
    const double fadeInWidth = std::trunc(c.fadeIn * pixelsPerSecond);
    const double fadeOutWidth = std::trunc(c.fadeOut * pixelsPerSecond);

    // The line rises from the bottom left corner for a fade in and falls to the bottom right
    // corner for a fade out. Its width is held to the clip's: a fade of 50 pixels on a clip of 30
    // is drawn across 30.
    p.setPen(QPen(Qt::white, 1.5));
    if (!startOverlaps && c.fadeIn > smallestFade)
        drawBoundedLine(p, x, y + trackHeight, x + std::min(fadeInWidth, w), y, drawableLimit);
    if (!endOverlaps && c.fadeOut > smallestFade)
        drawBoundedLine(p, x + w - std::min(fadeOutWidth, w), y, x + w, y + trackHeight, drawableLimit);

    p.setPen(Qt::NoPen);
    // Marks a fade that is set with a circle 8 pixels across, centred on the clip's top edge where
    // the slope line meets it.
    const auto handle = [&](double centre) {
        p.setBrush(fadeHandleSetColour);
        p.drawEllipse(QRect(QPoint(toPixel(centre - 4), y - 4), QPoint(toPixel(centre + 3), y + 3)));
    };
    // Marks an end without a fade. The sign of inward turns the corner into the clip: 10 at the
    // left end, -10 at the right.
    const auto triangle = [&](double corner, int inward) {
        p.setBrush(fadeHandleUnsetColour);
        const int cx = toPixel(corner);
        p.drawPolygon(QPolygon({QPoint(cx, y), QPoint(cx + inward, y), QPoint(cx, y + 10)}));
    };
    if (!startOverlaps) {
        if (c.fadeIn > 0)
            handle(x + fadeInWidth);
        else
            triangle(x, 10);
    }
    if (!endOverlaps) {
        if (c.fadeOut > 0)
            handle(x + w - fadeOutWidth);
        else
            triangle(x + w, -10);
    }
    p.setBrush(Qt::NoBrush);
}

void TimelineWidget::paintNameAndSpeed(QPainter& p, const Clip& c, bool ghost, double x, const QRect& body) const {
    const MediaSource* media = model->findMedia(c.mediaId);
    // For a clip that starts left of the view this is negative, so the name scrolls away with the
    // clip instead of sticking to the visible edge.
    const int left = toPixel(x);
    // Only what can show inside the clip's body is laid out.
    const int room = std::min(body.right(), width()) - left;
    const QString name = ShownText::fitting(media ? media->name : QStringLiteral("Unknown"), room);
    const int y = body.top();
    p.save();
    p.setClipRect(body, Qt::IntersectClip);
    p.setPen(Qt::white);
    // A linkId of 0 means unlinked. The square takes up the first pixels, so the name of a linked
    // clip starts 7 pixels further right.
    if (c.linkId != 0 && !ghost) {
        p.fillRect(QRect(QPoint(left + 2, y + 2), QPoint(left + 7, y + 7)), linkMarkColour);
        p.drawText(left + 12, y + 15, name);
    } else {
        p.drawText(left + 5, y + 15, name);
    }
    if (std::abs(c.speed - 1.0) > smallestSpeedChange) {
        QFont bold = p.font();
        bold.setBold(true);
        p.setFont(bold);
        p.setPen(speedLabelColour);
        p.drawText(left + 5, y + 28, QString::number(c.speed, 'f', 2) + QLatin1Char('x'));
    }
    p.restore();
}

// The base value only: the level a drag on the line changes.
void TimelineWidget::paintGainLine(QPainter& p, const Clip& c, int index, double x, double w, int y) const {
    // Audio clips keep their volume in the same opacity field, so one path serves both types and
    // only the colour and the label differ.
    const double value = c.opacity.base;
    const int lineY = gainLineY(c, y);
    // The index test keeps a clip passed with -1 from matching a hover or drag index that is
    // itself -1.
    const bool active = index >= 0 && (index == hoverGainClip ||
                                       (interactionMode == InteractionMode::Gain && index == dragClipIndex));
    if (active)
        p.setPen(QPen(Qt::white, 2));
    else
        p.setPen(c.isAudio() ? audioGainColour : videoGainColour);
    p.drawLine(toPixel(x), lineY, toPixel(x + w), lineY);
    if (active) {
        const QString label = c.isAudio() ? QStringLiteral("Volume: %1%") : QStringLiteral("Opacity: %1%");
        // Clamped before the cast, because a huge value would not fit the integer. The fraction is
        // cut: 0.756 shows as 75%.
        const double percent = std::trunc(std::clamp(value * 100, -drawableLimit, drawableLimit));
        p.drawText(toPixel(x + std::trunc(w / 2) - 20), lineY - 5, label.arg(qint64(percent)));
    }
}

void TimelineWidget::paintTransitions(QPainter& p) const {
    for (const Clip& c : model->clips) {
        if (!trackExists(c.type, c.track))
            continue;
        const int y = trackTop(c.type, c.track);
        // A transition is painted only while neighbourAt finds a clip at that cut. Otherwise it
        // stays in the clip's data unseen.
        if (c.inTransition.type != ClipTransition::None && neighbourAt(c, c.start, true) >= 0)
            paintTransitionBox(p, c.start, c.inTransition.duration, y, c.inTransition.type,
                               selectedTransitionClipId == c.id && selectedTransitionIsIn);
        if (c.outTransition.type != ClipTransition::None && neighbourAt(c, c.end(), false) >= 0)
            paintTransitionBox(p, c.end(), c.outTransition.duration, y, c.outTransition.type,
                               selectedTransitionClipId == c.id && !selectedTransitionIsIn);
    }
}

void TimelineWidget::paintTransitionBox(QPainter& p, double cut, double length, int y, int type,
                                        bool selected) const {
    const QRect box = transitionBox(cut, length, y);
    p.setPen(transitionOutlineColour);
    p.setBrush(selected ? selectedTransitionColour : transitionColour);
    p.drawRect(box);
    p.setBrush(Qt::NoBrush);
    // D is the fallback for any type other than the two tested.
    const QString letter = type == ClipTransition::Crossfade      ? QStringLiteral("X")
                           : type == ClipTransition::CustomShader ? QStringLiteral("S")
                                                                  : QStringLiteral("D");
    p.drawText(box, Qt::AlignCenter, letter);
}

void TimelineWidget::paintSelectedGap(QPainter& p) const {
    // A negative gapStart means that no gap is selected. The track is checked as well, because it
    // may have been removed since the gap was chosen.
    if (gapStart < 0 || gapStart >= gapEnd || !trackExists(gapTrack.type, gapTrack.index))
        return;
    const int y = trackTop(gapTrack.type, gapTrack.index);
    if (y <= 0)
        return;
    p.setPen(QPen(Qt::white, 1, Qt::DashLine));
    p.setBrush(gapFillColour);
    p.drawRect(QRect(QPoint(timeToX(gapStart), y), QPoint(timeToX(gapEnd) - 1, y + trackHeight - 1)));
    p.setBrush(Qt::NoBrush);
}

void TimelineWidget::paintOverlapCrosses(QPainter& p, const Overlaps& overlaps) const {
    p.setPen(overlapCrossColour);
    for (const Overlaps::Span& span : overlaps.spans) {
        const Clip& c = model->clips[span.clipIndex];
        if (!trackExists(c.type, c.track))
            continue;
        const int y = trackTop(c.type, c.track);
        // Left as doubles for drawBoundedLine, which needs the true ends: cutting them first would
        // tilt the diagonals of an overlap that runs out of view.
        const double x1 = headerWidth + std::trunc(span.start * pixelsPerSecond - scrollX);
        const double x2 = headerWidth + std::trunc(span.end * pixelsPerSecond - scrollX);
        drawBoundedLine(p, x1, y, x2, y + trackHeight, drawableLimit);
        drawBoundedLine(p, x1, y + trackHeight, x2, y, drawableLimit);
    }
}

void TimelineWidget::paintTransitionDropMarker(QPainter& p) const {
    if (transitionDropTime < 0)
        return;
    // The marker is one second wide and centred on the drop time: at 100 pixels per second it
    // starts 50 pixels to the left. It spans the full lane height, not just one track.
    const double markerWidth = std::trunc(pixelsPerSecond);
    const double left = timeToX(transitionDropTime) - std::trunc(markerWidth / 2);
    p.setPen(Qt::white);
    p.setBrush(dropMarkerColour);
    p.drawRect(QRect(QPoint(toPixel(left), rulerHeight), QPoint(toPixel(left + markerWidth) - 1, height() - 1)));
    p.setBrush(Qt::NoBrush);
}

void TimelineWidget::paintRuler(QPainter& p) const {
    p.fillRect(QRect(headerWidth, 0, width() - headerWidth, rulerHeight), rulerColour);
    const double visibleEnd = (width() - headerWidth + scrollX) / pixelsPerSecond;
    const double step = rulerStep(pixelsPerSecond);
    // Rounds down to a multiple of the step, so ticks stay on fixed times while scrolling: at 10
    // pixels per second and a scrollX of 730 the view starts at 73 s and the first tick is 70.
    // That tick may be out of view while its label still reaches in.
    const double first = std::floor((scrollX / pixelsPerSecond) / step) * step;
    p.setPen(rulerTickColour);
    for (int k = 0;; ++k) {
        // Multiplying instead of adding the step repeatedly keeps rounding errors from piling up.
        const double t = first + k * step;
        if (!(t < visibleEnd))
            break;
        const int x = timeToX(t);
        const double remainder = std::fmod(t, 5.0);
        // Labels go on multiples of five seconds, so with a step of 1 the tick at 14 is short and
        // the one at 15 is long and labelled. Testing near both 0 and 5 catches a remainder that
        // rounding left just below 5.
        if (step >= 60 || remainder < 0.001 || remainder > 5.0 - 0.001) {
            p.drawLine(x, 10, x, 25);
            p.drawText(x + 4, 20, rulerLabel(t));
        } else {
            p.drawLine(x, 17, x, 25);
        }
    }
}

void TimelineWidget::paintPlayhead(QPainter& p) const {
    const double offset = std::trunc(playhead * pixelsPerSecond - scrollX);
    // Tested before the int conversion, so offset is in range there. The margin of 10 exceeds the
    // head's half width of 6, which lets a partly visible head still be drawn.
    if (offset < -10 || headerWidth + offset > width() + 10)
        return;
    const int x = headerWidth + int(offset);
    p.setPen(QPen(Qt::red, 2));
    p.setBrush(Qt::red);
    p.drawLine(x, 0, x, height());
    p.drawPolygon(QPolygon({QPoint(x, 0), QPoint(x - 6, 12), QPoint(x + 6, 12)}));
    p.setBrush(Qt::NoBrush);
}

void TimelineWidget::paintHeaders(QPainter& p) const {
    for (int i = 0; i < model->videoTracks.size(); ++i) {
        const TimelineModel::TrackState& track = model->videoTracks[i];
        // Track names count from one, so index 0 is V1. Video rows pass false for muted and audio
        // rows pass false for hidden, as paintHeader reads just the flag that fits the type.
        paintHeader(p, trackTop(ClipType::Video, i), headerWidth, trackHeight, QStringLiteral("V%1").arg(i + 1), true,
                    track.hidden, false, track.opacity);
    }
    for (int i = 0; i < model->audioTracks.size(); ++i) {
        const TimelineModel::TrackState& track = model->audioTracks[i];
        paintHeader(p, trackTop(ClipType::Audio, i), headerWidth, trackHeight, QStringLiteral("A%1").arg(i + 1), false,
                    false, track.muted, track.volume);
    }
}

// The boxes drawn here are the ones the header's press handling hits.
void TimelineWidget::paintHeader(QPainter& p, int y, int w, int h, const QString& label, bool isVideo, bool hidden,
                                 bool muted, double value) const {
    p.save();
    p.fillRect(QRect(0, y, w, h), headerCellColour);
    p.setPen(headerEdgeColour);
    p.drawLine(0, y + h, w, y + h);
    p.drawLine(w - 1, y, w - 1, y + h);

    QFont font = p.font();
    font.setBold(true);
    font.setPointSize(10);
    p.setFont(font);
    p.setPen(trackNameColour);
    p.drawText(8, y + 20, label);

    font.setBold(false);
    font.setPointSize(8);
    p.setFont(font);
    p.setPen(removeMarkColour);
    p.drawText(w - 20, y + 16, QStringLiteral("X"));

    const QImage& icon = isVideo ? (hidden ? eyeClosedIcon : eyeOpenIcon) : (muted ? audioOffIcon : audioOnIcon);
    if (!icon.isNull())
        p.drawImage(QPoint(8, y + 30), icon);

    p.setPen(sliderLineColour);
    p.drawLine(35, y + 36, 105, y + 36);
    // Maps 0 to 1 onto the 70 pixels of the slider line: 0.5 gives 35, putting the knob from 67 to
    // 72 around x 70. Values above 1 rest at the right end, and with this argument order a NaN
    // becomes 0.
    const int knob = int(std::trunc(std::min(1.0, std::max(0.0, value)) * 70));
    p.setPen(Qt::NoPen);
    p.setBrush(sliderKnobColour);
    p.drawEllipse(QRect(QPoint(32 + knob, y + 33), QPoint(37 + knob, y + 38)));
    p.restore();
}
