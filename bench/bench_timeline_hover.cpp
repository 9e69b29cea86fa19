// Hover hit-test cost: one video track of 1000 abutting clips, each linked to
// an audio clip below it and joined to the next by a crossfade, at the main
// window's start zoom (level 125). The pointer sweeps across the video row at
// its transition boxes, fade zone, gain line and body heights, as a user
// moving over the timeline would. Prints the mean and the 99th percentile
// per mouse move in milliseconds.
#include "TimelineBench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int clipCount = 1000;
constexpr double clipLength = 2.0;
constexpr int moves = 4000;

TimelineModel makeProject() {
    TimelineModel model;
    const int media = model.addMedia(QStringLiteral("/bench/video.mp4"), clipCount * clipLength);
    for (int k = 0; k < clipCount; ++k) {
        const int link = model.nextLinkId++;
        for (ClipType type : {ClipType::Video, ClipType::Audio}) {
            Clip c;
            c.id = model.nextClipId++;
            c.type = type;
            c.mediaId = media;
            c.linkId = link;
            c.start = k * clipLength;
            c.sourceIn = k * clipLength;
            c.duration = clipLength;
            c.fadeIn = 0.3;
            if (k > 0)
                c.inTransition.type = ClipTransition::Crossfade;
            if (k + 1 < clipCount)
                c.outTransition.type = ClipTransition::Crossfade;
            c.inTransition.duration = c.outTransition.duration = 0.5;
            model.clips.append(c);
        }
    }
    model.finishEdit();
    return model;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TimelineModel model = makeProject();
    TimelineWidget timeline;
    timelinebench::showAtStartZoom(timeline, model);
    // Halfway along the project, where a search from either end has most to pass.
    timeline.setHorizontalScroll(int(clipCount / 2 * clipLength * timeline.getPixelsPerSecond()));

    const int rowTop = TimelineWidget::rulerHeight + TimelineWidget::trackGap;
    const int heights[] = {rowTop + 5, rowTop + 12, rowTop + 30, rowTop + 45};
    std::vector<double> milliseconds;
    milliseconds.reserve(moves);
    for (int i = 0; i < moves + 100; ++i) {
        const QPointF pos(TimelineWidget::headerWidth + (i * 7) % 1800, heights[i % 4]);
        QMouseEvent move(QEvent::MouseMove, pos, timeline.mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QElapsedTimer clock;
        clock.start();
        QApplication::sendEvent(&timeline, &move);
        if (i >= 100) // the first moves warm the caches
            milliseconds.push_back(clock.nsecsElapsed() / 1e6);
    }
    const timelinebench::Spread spread = timelinebench::spreadOf(milliseconds);
    std::printf("timeline hover: %d abutting linked clips with crossfades per track, zoom 125: mean %.3f ms, "
                "p99 %.3f ms per mouse move over %zu moves\n",
                clipCount, spread.mean, spread.p99, milliseconds.size());
    return 0;
}
