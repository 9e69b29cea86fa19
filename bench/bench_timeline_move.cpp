// Drag cost per mouse move: (1) a move of 2000 selected clips (1000 linked
// video and audio pairs) among 400 standing clips further on, with boundary
// snapping and the magnet; (2) an end trim of a linked pair whose clips carry
// 2000 keys on each of their seven transforms. Both at the main window's
// start zoom (level 125). Prints the mean and the 99th percentile per mouse
// move in milliseconds.
#include "TimelineBench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int movedPairs = 1000;
constexpr int standingPairs = 200;
constexpr double clipLength = 2.0;
constexpr int keysPerTransform = 2000;
constexpr int moves = 2000;

const int videoMid = TimelineWidget::rulerHeight + TimelineWidget::trackGap + TimelineWidget::trackHeight / 2;

void addPair(TimelineModel& model, int media, double start, double length, bool selected) {
    const int link = model.nextLinkId++;
    for (ClipType type : {ClipType::Video, ClipType::Audio}) {
        Clip c;
        c.id = model.nextClipId++;
        c.type = type;
        c.mediaId = media;
        c.linkId = link;
        c.start = start;
        c.sourceIn = start;
        c.duration = length;
        c.selected = selected;
        model.clips.append(c);
    }
}

TimelineModel makeMoveProject() {
    TimelineModel model;
    const int media = model.addMedia(QStringLiteral("/bench/video.mp4"), 10000);
    for (int k = 0; k < movedPairs; ++k)
        addPair(model, media, k * clipLength, clipLength, true);
    for (int k = 0; k < standingPairs; ++k)
        addPair(model, media, (movedPairs + 10 + k) * clipLength, clipLength, false);
    model.finishEdit();
    return model;
}

TimelineModel makeTrimProject() {
    TimelineModel model;
    const int media = model.addMedia(QStringLiteral("/bench/video.mp4"), 10000);
    addPair(model, media, 0, 10, false);
    for (Clip& c : model.clips) {
        c.forEachAnimatable([](AnimatableProperty& p) {
            p.keyframed = true;
            for (int k = 0; k < keysPerTransform; ++k)
                p.keys.insert(k * 0.005, k % 7);
        });
    }
    model.finishEdit();
    return model;
}

void send(TimelineWidget& timeline, QEvent::Type type, QPointF pos, Qt::MouseButtons buttons) {
    QMouseEvent event(type, pos, timeline.mapToGlobal(pos),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&timeline, &event);
}

// Presses at from, then times each of the moves that swing the pointer back
// and forth by up to swing pixels; the drag is released afterwards. Exits
// when the drag left the first clip's end where it was: no gesture ran.
timelinebench::Spread timeDrag(TimelineWidget& timeline, const TimelineModel& model, QPointF from,
                               int swing) {
    const double endAtPress = model.clips[0].end();
    send(timeline, QEvent::MouseMove, from, Qt::NoButton);
    send(timeline, QEvent::MouseButtonPress, from, Qt::LeftButton);
    std::vector<double> milliseconds;
    milliseconds.reserve(moves);
    for (int i = 0; i < moves + 50; ++i) {
        const QPointF pos(from.x() + 10 + (i * 13) % swing, from.y());
        QElapsedTimer clock;
        clock.start();
        send(timeline, QEvent::MouseMove, pos, Qt::LeftButton);
        if (i >= 50) // the first moves warm the caches
            milliseconds.push_back(clock.nsecsElapsed() / 1e6);
    }
    if (model.clips[0].end() == endAtPress) {
        std::fprintf(stderr, "the drag changed nothing\n");
        std::exit(1);
    }
    send(timeline, QEvent::MouseButtonRelease, from, Qt::NoButton);
    return timelinebench::spreadOf(milliseconds);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);

    TimelineModel moveProject = makeMoveProject();
    TimelineWidget moveTimeline;
    timelinebench::showAtStartZoom(moveTimeline, moveProject);
    const timelinebench::Spread move =
        timeDrag(moveTimeline, moveProject, QPointF(moveTimeline.timeToX(clipLength / 2), videoMid), 600);
    std::printf(
        "timeline move: %d selected clips among %d, zoom 125: mean %.3f ms, p99 %.3f ms per mouse move "
        "over %d moves\n",
        2 * movedPairs, int(moveProject.clips.size()), move.mean, move.p99, moves);

    TimelineModel trimProject = makeTrimProject();
    TimelineWidget trimTimeline;
    timelinebench::showAtStartZoom(trimTimeline, trimProject);
    const timelinebench::Spread trim =
        timeDrag(trimTimeline, trimProject, QPointF(trimTimeline.timeToX(10), videoMid), 300);
    std::printf("timeline end trim: a linked pair with %d keys on each of 7 transforms per clip, zoom 125: "
                "mean %.3f ms, p99 %.3f ms per mouse move over %d moves\n",
                keysPerTransform, trim.mean, trim.p99, moves);
    return 0;
}
