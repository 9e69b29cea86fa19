#include "timeline/TimelineWidget.h"

#include "model/SaturatingCast.h"
#include "model/TimelineModel.h"
#include "widgets/ProgramIcons.h"

#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace {

constexpr int wheelZoomStep = 5;

QImage headerIcon(const QString& name) {
    return TimelineWidget::loadHeaderIcon(ProgramIcons::path(name));
}

} // namespace

TimelineWidget::TimelineWidget(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    setMinimumHeight(300);

    scrubTimer = new QTimer(this);
    scrubTimer->setSingleShot(true);
    scrubTimer->setInterval(45);
    connect(scrubTimer, &QTimer::timeout, this, &TimelineWidget::onScrubTimer);

    eyeOpenIcon = headerIcon(QStringLiteral("eye_open"));
    eyeClosedIcon = headerIcon(QStringLiteral("eye_closed"));
    audioOnIcon = headerIcon(QStringLiteral("audio_on"));
    audioOffIcon = headerIcon(QStringLiteral("audio_off"));
}

TimelineWidget::~TimelineWidget() = default;

QImage TimelineWidget::loadHeaderIcon(const QString& path) {
    if (!QFileInfo::exists(path))
        return {};
    return QIcon(path).pixmap(16, 16, QIcon::Normal).toImage();
}

void TimelineWidget::setModel(TimelineModel* m) {
    model = m;
    update();
}

void TimelineWidget::setUndoStack(QUndoStack* stack) {
    undoStack = stack;
}

void TimelineWidget::setDuration(double seconds) {
    duration = std::max(1.0, seconds);
    updateScrollSync();
    update();
}

void TimelineWidget::setPosition(double seconds) {
    playhead = seconds > 0.0 ? seconds : 0.0;
    const int page = width() - headerWidth;
    if (followPlayhead && interactionMode == InteractionMode::None && page > 0) {
        const int x = timeToX(playhead);
        if (x < headerWidth || x >= width() - 29) {
            scrollX = std::max(0.0, playhead * pixelsPerSecond - page * 0.5);
            updateScrollSync();
        }
    }
    update();
}

double TimelineWidget::pixelsPerSecondForLevel(int level) {
    return 0.1 * std::pow(25000.0, (level - 1) / 199.0);
}

void TimelineWidget::setZoom(int level) {
    level = std::clamp(level, 1, 200);
    if (level == zoomLevel)
        return;
    const int page = width() - headerWidth;
    const double offset = page > 10 ? page * 0.5 : 5.0;
    const int playheadX = timeToX(playhead);
    const double anchor =
        (playheadX >= headerWidth && playheadX <= width()) ? double(playheadX) : headerWidth + offset;
    zoomAround(level, anchor);
    updateScrollSync();
    update();
}

// The time under anchorX stays there unless that would scroll before time 0.
void TimelineWidget::zoomAround(int level, double anchorX) {
    const double anchorTime = (std::trunc(anchorX) - headerWidth + scrollX) / pixelsPerSecond;
    zoomLevel = level;
    pixelsPerSecond = pixelsPerSecondForLevel(level);
    scrollX = std::max(0.0, std::max(0.0, anchorTime) * pixelsPerSecond - (anchorX - headerWidth));
}

void TimelineWidget::wheelEvent(QWheelEvent* event) {
    event->accept();
    if (event->modifiers() & Qt::ControlModifier) {
        const int step = event->angleDelta().y() > 0 ? wheelZoomStep : -wheelZoomStep;
        const int level = std::clamp(zoomLevel + step, 1, 200);
        if (level == zoomLevel)
            return;
        zoomAround(level, event->position().x());
        emit zoomChanged(level);
    } else {
        const int delta = event->angleDelta().x() != 0 ? event->angleDelta().x() : event->angleDelta().y();
        scrollX = std::max(0.0, scrollX - delta);
    }
    updateScrollSync();
    update();
}

void TimelineWidget::keyPressEvent(QKeyEvent* event) {
    // The editing keys are the main window's actions.
    QWidget::keyPressEvent(event);
}

void TimelineWidget::setRippleEdit(bool enabled) {
    rippleEdit = enabled;
    update();
}

int TimelineWidget::pageWidth() const {
    return std::max(1, width() - headerWidth);
}

// A scroll bar holds ints; a long project at high zoom is wider than that.
int TimelineWidget::scrollBarValue(double pixels) {
    return std::max(0, saturatingCast<int>(pixels));
}

void TimelineWidget::updateScrollSync() {
    const int page = pageWidth();
    const double content =
        std::max(double(page), std::max(scrollX + page, duration * pixelsPerSecond + 0.75 * page));
    const int maximum = scrollBarValue(content - page);
    emit scrollSync(scrollBarValue(scrollX), maximum, page);
}

void TimelineWidget::setHorizontalScroll(int value) {
    if (value == scrollBarValue(scrollX))
        return;
    scrollX = value;
    update();
}

int TimelineWidget::toPixel(double coordinate) {
    if (std::isnan(coordinate))
        return 0;
    return int(std::clamp(coordinate, -drawableLimit, drawableLimit));
}

int TimelineWidget::timeToX(double t) const {
    return toPixel(headerWidth + std::trunc(t * pixelsPerSecond - scrollX));
}

double TimelineWidget::xToTimeUnclamped(int x) const {
    return (x - headerWidth + scrollX) / pixelsPerSecond;
}

double TimelineWidget::xToTime(int x) const {
    const double t = xToTimeUnclamped(x);
    return t > 0.0 ? t : 0.0; // also maps NaN to 0
}

bool TimelineWidget::trackExists(ClipType type, int index) const {
    return model && index >= 0 && index < model->tracksOf(type).size();
}

int TimelineWidget::videoBlockTop() const {
    return int(std::trunc(rulerHeight + trackGap - scrollY));
}

int TimelineWidget::audioBlockTop() const {
    const int videoTracks = model ? int(model->videoTracks.size()) : 0;
    return int(std::trunc(rulerHeight + videoTracks * trackHeight + 2 * trackGap - scrollY));
}

// Video track 0 is the lowest video row, next to the audio rows.
int TimelineWidget::trackTop(ClipType type, int index) const {
    if (type == ClipType::Video) {
        const int videoTracks = model ? int(model->videoTracks.size()) : 0;
        return videoBlockTop() + (videoTracks - 1 - index) * trackHeight;
    }
    return audioBlockTop() + index * trackHeight;
}

TrackHit TimelineWidget::getTrackFromY(int y) const {
    if (!model || y <= rulerHeight)
        return {};
    const int nV = int(model->videoTracks.size());
    const int nA = int(model->audioTracks.size());
    const int c = int(std::trunc(y + scrollY));
    const int videoTop = rulerHeight + trackGap;
    if (c >= videoTop && c < videoTop + nV * trackHeight)
        return {ClipType::Video, nV - 1 - (c - videoTop) / trackHeight, true};
    const int audioTop = videoTop + nV * trackHeight + trackGap;
    if (c >= audioTop && c < audioTop + nA * trackHeight)
        return {ClipType::Audio, (c - audioTop) / trackHeight, true};
    return {};
}

TimelineWidget::Overlaps TimelineWidget::computeOverlaps() const {
    Overlaps result;
    if (!model)
        return result;
    std::map<std::pair<int, int>, std::vector<int>> tracks;
    for (int i = 0; i < model->clips.size(); ++i) {
        const Clip& c = model->clips[i];
        if (c.isVideo() && trackExists(ClipType::Video, c.track) && model->videoTracks[c.track].hidden)
            continue;
        tracks[{int(c.type), c.track}].push_back(i);
    }
    for (auto& [track, indices] : tracks) {
        std::stable_sort(indices.begin(), indices.end(),
                         [this](int a, int b) { return model->clips[a].start < model->clips[b].start; });
        for (size_t k = 1; k < indices.size(); ++k) {
            const Clip& previous = model->clips[indices[k - 1]];
            const Clip& current = model->clips[indices[k]];
            if (previous.end() <= current.start + cutTolerance)
                continue;
            const double end = std::min(current.end(), previous.end());
            if (current.start < end) {
                result.overlapEndIds.insert(previous.id);
                result.overlapStartIds.insert(current.id);
                result.spans.append({indices[k], current.start, end});
            }
        }
    }
    return result;
}

// The first other clip of the same kind and track that ends (endingThere)
// or starts at the cut; -1 when there is none.
int TimelineWidget::neighbourAt(const Clip& clip, double cut, bool endingThere) const {
    for (int i = 0; model && i < model->clips.size(); ++i) {
        const Clip& other = model->clips[i];
        const double edge = endingThere ? other.end() : other.start;
        if (other.id != clip.id && other.type == clip.type && other.track == clip.track &&
            std::abs(edge - cut) <= cutTolerance)
            return i;
    }
    return -1;
}

QRect TimelineWidget::transitionBox(double cut, double length, int rowTop) const {
    const double boxWidth = std::trunc(length * pixelsPerSecond);
    const double left = timeToX(cut) - std::trunc(boxWidth / 2);
    return QRect(QPoint(toPixel(left), rowTop + trackHeight / 2 - 10),
                 QPoint(toPixel(left + boxWidth) - 1, rowTop + trackHeight / 2 + 9));
}

// Keyframes are not consulted: the line shows and edits the base value.
int TimelineWidget::gainLineY(const Clip& clip, int rowTop) const {
    return toPixel(rowTop + 5 + std::trunc((trackHeight - 10) * (1 - clip.opacity.base)));
}

void TimelineWidget::queueScrubSeek(double seconds) {
    pendingScrubTime = seconds;
    if (!scrubTimer->isActive())
        scrubTimer->start();
}

void TimelineWidget::finishScrub(double seconds) {
    scrubTimer->stop();
    pendingScrubTime = -1.0;
    emit seekRequested(seconds, false);
}

void TimelineWidget::onScrubTimer() {
    if (pendingScrubTime >= 0.0)
        emit seekRequested(pendingScrubTime, true);
}

void TimelineWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateScrollSync();
}
