#include "inspector/KeyframeTimelineWidget.h"

#include "inspector/KeyframeProperties.h"
#include "model/TimelineModel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace {

const QColor kBackground(0x1e, 0x1e, 0x1e);
const QColor kRulerBackground(0x11, 0x11, 0x11);
const QColor kRulerText(0x77, 0x77, 0x77);
const QColor kClipExtent(0x2a, 0x2a, 0x2a);
const QColor kLaneLine(0x33, 0x33, 0x33);
const QColor kKey(0x2a, 0x82, 0xda);
const QColor kPlayhead(0xff, 0x33, 0x33);

// Half the diamond's width; keys this far outside the view are still drawn.
constexpr int kKeyRadius = 5;
constexpr int kOffViewMargin = 10;
// A press or hover finds a key closer than this horizontally.
constexpr int kKeyHitX = 6;
// A press finds a lane within this of its centre; a hover within kKeyRadius.
constexpr int kLaneHitY = 12;
// A lane line sits this far above its lane's centre.
constexpr int kLaneLineAbove = 18;
// Room below the last lane.
constexpr int kBottomMargin = 30;
constexpr double kMinScale = 5.0;
constexpr double kMaxScale = 1000.0;
constexpr double kZoomPerWheelUnit = 0.05;

// Seconds between ruler ticks at a scale.
double tickStep(double pixelsPerSecond) {
    if (pixelsPerSecond > 300)
        return 0.1;
    if (pixelsPerSecond > 150)
        return 0.5;
    if (pixelsPerSecond < 20)
        return 5.0;
    return 1.0;
}

// Truncates toward zero, ignoring the rounding error of a tick time.
int truncatedX(double x) {
    return static_cast<int>(x + std::copysign(1e-6, x));
}

} // namespace

KeyframeTimelineWidget::KeyframeTimelineWidget(QWidget* parent) : QWidget(parent) {
    setMinimumWidth(200);
    setFocusPolicy(Qt::StrongFocus);
    // Moves without a button arrive, for the key tooltips.
    setMouseTracking(true);
}

KeyframeTimelineWidget::~KeyframeTimelineWidget() = default;

void KeyframeTimelineWidget::setModel(TimelineModel* m) {
    model = m;
    update();
}

void KeyframeTimelineWidget::setTargetClip(int clipId) {
    targetClipId = clipId;
    selection.clear();
    update();
}

void KeyframeTimelineWidget::updatePlayheadTime(double time) {
    playheadTime = time;
    update();
}

void KeyframeTimelineWidget::setUniformScaleEnabled(bool enabled) {
    uniformScaleEnabled = enabled;
}

int KeyframeTimelineWidget::getTotalProperties(Clip* clip) const {
    return KeyframeProperties::count(clip);
}

AnimatableProperty* KeyframeTimelineWidget::getProperty(Clip* clip, int index) const {
    return KeyframeProperties::property(clip, index);
}

int KeyframeTimelineWidget::getYForProp(Clip* clip, int index) const {
    return KeyframeProperties::centreY(clip, index);
}

QString KeyframeTimelineWidget::getPropertyName(Clip* clip, int index) const {
    return KeyframeProperties::name(clip, index);
}

Clip* KeyframeTimelineWidget::targetClip() const {
    return model && targetClipId >= 0 ? model->findClip(targetClipId) : nullptr;
}

double KeyframeTimelineWidget::keyX(double keyTime) const {
    return keyTime * pixelsPerSecond - scrollX;
}

double KeyframeTimelineWidget::timeAtX(int x) const {
    return (x + scrollX) / pixelsPerSecond;
}

double KeyframeTimelineWidget::clampToClip(const Clip& clip, double t) const {
    return std::min(clip.duration, std::max(0.0, t));
}

// The key that stops a drag lands exactly on the clip's edge (or stays
// where it lay outside the clip), whatever the rounding of the sum.
double KeyframeTimelineWidget::shiftedKeyTime(const Clip& clip, double from, double shift) const {
    const double lowest = std::min(0.0, from);
    const double highest = std::max(clip.duration, from);
    if (shift <= lowest - from)
        return lowest;
    if (shift >= highest - from)
        return highest;
    return from + shift;
}

void KeyframeTimelineWidget::emitSeekAt(const Clip& clip, int x, bool fast) {
    emit seekRequested(clip.start + timeAtX(x), fast);
}

// Both corners inside, whichever way it was drawn (QRect::normalized would
// drop a pixel from a band drawn backwards).
QRect KeyframeTimelineWidget::rubberBand() const {
    return QRect(QPoint(std::min(rubberBandStart.x(), rubberBandEnd.x()),
                        std::min(rubberBandStart.y(), rubberBandEnd.y())),
                 QPoint(std::max(rubberBandStart.x(), rubberBandEnd.x()),
                        std::max(rubberBandStart.y(), rubberBandEnd.y())));
}

// Painting

void KeyframeTimelineWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    painter.fillRect(QRect(0, 0, width(), rulerHeight), kRulerBackground);
    paintRuler(painter);

    Clip* clip = targetClip();
    if (!clip)
        return;
    growToFit(*clip);
    painter.fillRect(QRectF(-scrollX, rulerHeight, clip->duration * pixelsPerSecond, height() - rulerHeight),
                     kClipExtent);
    paintLanes(painter, *clip);

    if (isRubberBanding) {
        painter.setPen(QPen(kKey, 1));
        QColor fill = kKey;
        fill.setAlpha(50);
        painter.setBrush(fill);
        painter.drawRect(rubberBand());
    }
    paintPlayhead(painter, *clip);
}

void KeyframeTimelineWidget::paintRuler(QPainter& painter) const {
    painter.setPen(kRulerText);
    QFont font(QStringLiteral("Consolas"));
    font.setPointSize(8);
    painter.setFont(font);
    const double step = tickStep(pixelsPerSecond);
    const double first = std::floor(scrollX / pixelsPerSecond / step) * step;
    const double last = (width() + scrollX) / pixelsPerSecond;
    // Counted in steps so that a long ruler gathers no rounding error.
    for (int n = 0;; ++n) {
        const double t = first + n * step;
        if (t > last + 1e-9)
            break;
        if (t < -1e-9)
            continue;
        const int x = truncatedX(keyX(t));
        painter.drawLine(x, rulerHeight - 5, x, rulerHeight);
        painter.drawText(QPoint(x + 2, rulerHeight - 2),
                         QString::number(std::abs(t), 'f', 1) + QLatin1Char('s'));
    }
}

// The minimum height follows the lanes so the scroll area can scroll to the
// last one; it is never lowered.
void KeyframeTimelineWidget::growToFit(Clip& clip) {
    const int needed = getYForProp(&clip, getTotalProperties(&clip) - 1) + kBottomMargin;
    if (height() < needed && minimumHeight() != needed)
        setMinimumHeight(needed);
}

void KeyframeTimelineWidget::paintLanes(QPainter& painter, Clip& clip) {
    const int count = getTotalProperties(&clip);
    painter.setPen(QPen(kLaneLine, 1));
    for (int i = 0; i <= count; ++i) {
        const int y = getYForProp(&clip, i) - kLaneLineAbove;
        painter.drawLine(0, y, width(), y);
    }

    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    const std::set<SelectedKeyframe> selected = resolvedSelection(clip);
    forEachKey(clip, [&](int index, double time, int y) {
        const double x = keyX(time);
        if (x < -kOffViewMargin || x > width() + kOffViewMargin)
            return false;
        painter.setBrush(selected.count({index, time}) ? QColor(Qt::white) : kKey);
        const QPointF diamond[4] = {{x, double(y - kKeyRadius)},
                                    {x + kKeyRadius, double(y)},
                                    {x, double(y + kKeyRadius)},
                                    {x - kKeyRadius, double(y)}};
        painter.drawPolygon(diamond, 4);
        return false;
    });
}

void KeyframeTimelineWidget::paintPlayhead(QPainter& painter, const Clip& clip) const {
    const double x = (playheadTime - clip.start) * pixelsPerSecond - scrollX;
    if (x < -kOffViewMargin || x > width() + kOffViewMargin)
        return;
    painter.setPen(QPen(kPlayhead, 2));
    painter.drawLine(QPointF(x, 0), QPointF(x, height()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(kPlayhead);
    const QPointF head[5] = {{x - 5, 0}, {x + 5, 0}, {x + 5, 8}, {x, 13}, {x - 5, 8}};
    painter.drawPolygon(head, 5);
}

// Mouse, wheel and keys

void KeyframeTimelineWidget::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    // Another button pressed during a drag starts nothing.
    if (isDraggingKeys || isRubberBanding || isScrubbingRuler)
        return;
    Clip* clip = targetClip();
    if (!clip)
        return;
    const QPoint at = event->position().toPoint();
    lastPointerPos = at;
    if (at.y() <= rulerHeight) {
        isScrubbingRuler = true;
        emitSeekAt(*clip, at.x(), true);
        return;
    }
    pressOnLanes(*clip, at, event->modifiers().testFlag(Qt::ShiftModifier));
}

void KeyframeTimelineWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // A move with no button held means the release went elsewhere: the drag
    // ends as that release at its last position would.
    if (event->buttons() == Qt::NoButton && (isDraggingKeys || isRubberBanding || isScrubbingRuler)) {
        QMouseEvent release(QEvent::MouseButtonRelease, lastPointerPos, mapToGlobal(lastPointerPos), Qt::LeftButton,
                            Qt::NoButton, event->modifiers());
        mouseReleaseEvent(&release);
        return;
    }
    lastPointerPos = at;
    Clip* clip = targetClip();
    if (!clip)
        return;
    if (isScrubbingRuler) {
        emitSeekAt(*clip, at.x(), true);
    } else if (isRubberBanding) {
        rubberBandEnd = at;
        update();
    } else if (isDraggingKeys) {
        dragKeysTo(*clip, at.x());
        update();
    } else {
        showKeyTooltip(*clip, at, event->globalPosition().toPoint());
    }
}

void KeyframeTimelineWidget::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    Clip* clip = targetClip();
    if (isScrubbingRuler) {
        isScrubbingRuler = false;
        if (clip)
            emitSeekAt(*clip, at.x(), false);
    } else if (isRubberBanding) {
        isRubberBanding = false;
        rubberBandEnd = at;
        if (clip)
            finishRubberBand(*clip);
        update();
    } else if (isDraggingKeys) {
        isDraggingKeys = false;
        if (clip)
            finishKeyDrag(*clip, at.x());
        update();
    }
}

void KeyframeTimelineWidget::endKeyDrag() {
    if (!isDraggingKeys)
        return;
    isDraggingKeys = false;
    if (Clip* clip = targetClip())
        finishKeyDrag(*clip, lastPointerPos.x());
    update();
}

std::set<SelectedKeyframe> KeyframeTimelineWidget::selectedKeyframes() const {
    const Clip* clip = targetClip();
    return clip ? resolvedSelection(*clip) : std::set<SelectedKeyframe>{};
}

std::set<SelectedKeyframe> KeyframeTimelineWidget::resolvedSelection(const Clip& clip) const {
    std::set<SelectedKeyframe> keys;
    for (const SelectedKey& key : selection) {
        const int index = KeyframeProperties::indexOf(clip, key.property);
        if (index >= 0)
            keys.insert({index, key.time});
    }
    return keys;
}

void KeyframeTimelineWidget::setSelection(const Clip& clip, const std::set<SelectedKeyframe>& keys) {
    selection.clear();
    for (const SelectedKeyframe& key : keys) {
        const KeyframePropertyId property = KeyframeProperties::identify(clip, key.propIndex);
        if (property.isValid())
            selection.push_back({property, key.time});
    }
}

void KeyframeTimelineWidget::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    const double leftmost = -width() / 2.0;
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
        // The time under the cursor stays where it is.
        const double oldScale = pixelsPerSecond;
        pixelsPerSecond = std::clamp(pixelsPerSecond + delta.y() * kZoomPerWheelUnit, kMinScale, kMaxScale);
        const double cursorX = event->position().x();
        scrollX = std::max(leftmost, (cursorX + scrollX) / oldScale * pixelsPerSecond - cursorX);
    } else {
        scrollX = std::max(leftmost, scrollX - (delta.x() != 0 ? delta.x() : delta.y()));
    }
    event->accept();
    update();
}

// The lanes have no keys of their own: Copy, Cut, Paste and Delete reach
// them through the main window's actions.
void KeyframeTimelineWidget::keyPressEvent(QKeyEvent* event) {
    QWidget::keyPressEvent(event);
}

// The first key near the point, lanes in index order, keys in time order:
// closer than kKeyHitX across and at most yTolerance from the lane's centre.
// Keys are shown, hit and selected only on lanes that are keyframed.
void KeyframeTimelineWidget::forEachKey(Clip& clip, const std::function<bool(int, double, int)>& visit) {
    const int count = getTotalProperties(&clip);
    for (int i = 0; i < count; ++i) {
        const AnimatableProperty* property = getProperty(&clip, i);
        if (!property || !property->keyframed)
            continue;
        const int y = getYForProp(&clip, i);
        for (auto it = property->keys.cbegin(); it != property->keys.cend(); ++it) {
            if (visit(i, it.key(), y))
                return;
        }
    }
}

// The first key near the point, lanes in index order, keys in time order:
// closer than kKeyHitX across and at most yTolerance from the lane's centre.
std::optional<SelectedKeyframe> KeyframeTimelineWidget::keyAt(Clip& clip, QPoint at, int yTolerance) {
    std::optional<SelectedKeyframe> found;
    forEachKey(clip, [&](int index, double time, int y) {
        if (std::abs(at.y() - y) > yTolerance || std::abs(at.x() - keyX(time)) >= kKeyHitX)
            return false;
        found = SelectedKeyframe{index, time};
        return true;
    });
    return found;
}

void KeyframeTimelineWidget::showKeyTooltip(Clip& clip, QPoint at, QPoint globalAt) {
    const std::optional<SelectedKeyframe> key = keyAt(clip, at, kKeyRadius);
    if (!key) {
        QToolTip::hideText();
        return;
    }
    const double value = getProperty(&clip, key->propIndex)->keys.value(key->time);
    // Opacity reads in percent, as in its field.
    const double shown = key->propIndex == KeyframeProperties::kOpacityIndex ? value * 100.0 : value;
    QToolTip::showText(
        globalAt,
        QStringLiteral("%1\nVal: %2").arg(getPropertyName(&clip, key->propIndex)).arg(shown, 0, 'f', 2),
        this);
}

// Selection and dragging

void KeyframeTimelineWidget::pressOnLanes(Clip& clip, QPoint at, bool shift) {
    if (const std::optional<SelectedKeyframe> hit = keyAt(clip, at, kLaneHitY)) {
        std::set<SelectedKeyframe> keys = resolvedSelection(clip);
        if (!shift && !keys.count(*hit))
            keys.clear();
        keys.insert(*hit);
        setSelection(clip, keys);
        isDraggingKeys = true;
        dragStartTime = timeAtX(at.x());
        dragStartClip = clip;
        update();
        return;
    }
    if (!shift)
        selection.clear();
    isRubberBanding = true;
    rubberBandStart = rubberBandEnd = at;
    update();
}

// Every moved key is taken from its old time before any is written at its
// new one, so a key moved onto the old time of another selected key of the
// same lane survives that key's removal. The keys move together by one
// shift, stopped where the first of them would leave the clip: none is
// clamped onto another. A key that already lies outside the clip (left
// there by a trim) may move back in but no further out. Returns the shift.
double KeyframeTimelineWidget::dragKeysTo(Clip& clip, int x) {
    struct Move {
        AnimatableProperty* property;
        double from;
        double to;
        double value;
    };
    const double dt = timeAtX(x) - dragStartTime;
    // Only the dragged lanes go back to the press: whatever else the clip
    // received since (a worker's picture, say) stays.
    restoreDraggedLanes(clip);
    std::vector<Move> moves;
    const auto take = [&](int index, double t0) {
        // Read without detaching the snapshot's lists.
        const AnimatableProperty* start = KeyframeProperties::property(&std::as_const(dragStartClip), index);
        AnimatableProperty* live = getProperty(&clip, index);
        if (!start || !live || !start->keys.contains(t0))
            return false;
        moves.push_back({live, t0, t0, start->keys.value(t0)});
        return true;
    };
    for (const SelectedKeyframe& key : resolvedSelection(dragStartClip)) {
        if (!take(key.propIndex, key.time) || !uniformScaleEnabled)
            continue;
        if (key.propIndex == KeyframeProperties::kScaleXIndex)
            take(KeyframeProperties::kScaleYIndex, key.time);
        else if (key.propIndex == KeyframeProperties::kScaleYIndex)
            take(KeyframeProperties::kScaleXIndex, key.time);
    }
    double shift = dt;
    for (const Move& move : moves) {
        shift = std::max(shift, std::min(0.0, move.from) - move.from);
        shift = std::min(shift, std::max(clip.duration, move.from) - move.from);
    }
    for (Move& move : moves)
        move.to = shiftedKeyTime(clip, move.from, shift);
    for (const Move& move : moves)
        move.property->keys.remove(move.from);
    for (const Move& move : moves)
        move.property->keys.insert(move.to, move.value);
    return shift;
}

void KeyframeTimelineWidget::restoreDraggedLanes(Clip& clip) const {
    for (const SelectedKeyframe& key : resolvedSelection(dragStartClip)) {
        std::vector<int> lanes{key.propIndex};
        if (uniformScaleEnabled && key.propIndex == KeyframeProperties::kScaleXIndex)
            lanes.push_back(KeyframeProperties::kScaleYIndex);
        else if (uniformScaleEnabled && key.propIndex == KeyframeProperties::kScaleYIndex)
            lanes.push_back(KeyframeProperties::kScaleXIndex);
        for (int lane : lanes) {
            const AnimatableProperty* start = KeyframeProperties::property(&dragStartClip, lane);
            if (AnimatableProperty* live = getProperty(&clip, lane); start && live)
                *live = *start;
        }
    }
}

void KeyframeTimelineWidget::finishKeyDrag(Clip& clip, int x) {
    const double shift = dragKeysTo(clip, x);
    Clip before = clip;
    restoreDraggedLanes(before);
    // The moved keys stay selected.
    std::set<SelectedKeyframe> moved;
    for (const SelectedKeyframe& key : resolvedSelection(before))
        moved.insert({key.propIndex, shiftedKeyTime(before, key.time, shift)});
    reportChange(clip, before);
    setSelection(before, moved);
}

void KeyframeTimelineWidget::finishRubberBand(Clip& clip) {
    const QRect band = rubberBand();
    std::set<SelectedKeyframe> selected = resolvedSelection(clip);
    forEachKey(clip, [&](int index, double time, int y) {
        // Reaches kKeyRadius past the key's pixel on every side, so a band
        // that stops short of a key by that much still takes it.
        const QPoint centre(qRound(keyX(time)), y);
        const QRect square(centre - QPoint(kKeyRadius, kKeyRadius), centre + QPoint(kKeyRadius, kKeyRadius));
        if (square.intersects(band))
            selected.insert({index, time});
        return false;
    });
    setSelection(clip, selected);
}

void KeyframeTimelineWidget::reportChange(Clip& clip, const Clip& before) {
    const Clip after = clip;
    clip = before;
    // A change that changes nothing (a click on a key, keys gone after an
    // undo) leaves no undo step.
    if (after == before)
        return;
    emit clipStateModified(before, after);
}

// Key clipboard

void KeyframeTimelineWidget::copyKeyframes() {
    Clip* clip = targetClip();
    const std::set<SelectedKeyframe> selected = clip ? resolvedSelection(*clip) : std::set<SelectedKeyframe>{};
    if (selected.empty())
        return;
    clipboard.clear();
    double earliest = selected.begin()->time;
    for (const SelectedKeyframe& key : selected)
        earliest = std::min(earliest, key.time);
    for (const SelectedKeyframe& key : selected) {
        const AnimatableProperty* property = getProperty(clip, key.propIndex);
        if (!property || !property->keys.contains(key.time))
            continue;
        clipboard.push_back({KeyframeProperties::identify(*clip, key.propIndex), key.time - earliest,
                             property->keys.value(key.time)});
    }
}

void KeyframeTimelineWidget::deleteKeyframes() {
    Clip* clip = targetClip();
    if (!clip || selection.empty())
        return;
    const Clip before = *clip;
    // The lane stays keyframed even without keys.
    for (const SelectedKeyframe& key : resolvedSelection(*clip)) {
        if (AnimatableProperty* property = getProperty(clip, key.propIndex))
            property->keys.remove(key.time);
    }
    selection.clear();
    reportChange(*clip, before);
    update();
}

void KeyframeTimelineWidget::cutKeyframes() {
    copyKeyframes();
    deleteKeyframes();
}

// Keys land on the value they were copied from, found on the target by what
// it is (a mask's centre x, a blur's radius, a parameter's key), never by the
// lane's position: that would put a blur radius onto a chroma key's red.
void KeyframeTimelineWidget::pasteKeyframes() {
    Clip* clip = targetClip();
    if (!clip || clipboard.empty())
        return;
    const Clip before = *clip;
    const double base = clampToClip(*clip, playheadTime - clip->start);
    std::set<SelectedKeyframe> pasted;
    for (const KeyframeClipboardEntry& entry : clipboard) {
        const int index = KeyframeProperties::indexOf(*clip, entry.property);
        AnimatableProperty* property = getProperty(clip, index);
        if (!property)
            continue;
        const double t = clampToClip(*clip, base + entry.relTime);
        property->keyframed = true;
        property->keys.insert(t, entry.value);
        pasted.insert({index, t});
    }
    setSelection(*clip, pasted);
    reportChange(*clip, before);
    update();
}
