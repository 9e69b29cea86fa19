// Cost of a transition dropped on a selection: every cut between touching
// video clips of which one is selected takes it. Clips in a row on one
// track, all selected; the drop, its undo and its redo, in seconds.
#include "TimelineBench.h"

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QUndoStack>

#include <cstdio>

namespace {

constexpr double clipLength = 2.0;

// A drop outside a drag the window system runs reaches the widget only directly.
struct DropTarget : TimelineWidget {
    using TimelineWidget::dropEvent;
};

TimelineModel rowOfSelectedClips(int count) {
    TimelineModel model;
    const int media = model.addMedia(QStringLiteral("/bench/video.mp4"), 1e6);
    for (int k = 0; k < count; ++k) {
        Clip c;
        c.id = model.nextClipId++;
        c.type = ClipType::Video;
        c.mediaId = media;
        c.start = k * clipLength;
        c.duration = clipLength;
        c.selected = true;
        model.clips.append(c);
    }
    model.finishEdit();
    return model;
}

double secondsSince(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1e9;
}

void measure(int count) {
    TimelineModel model = rowOfSelectedClips(count);
    DropTarget timeline;
    QUndoStack stack;
    timelinebench::showAtStartZoom(timeline, model);
    timeline.setUndoStack(&stack);
    QMimeData data;
    data.setText(QStringLiteral("quillet/transition:Crossfade"));
    const int videoMid = TimelineWidget::rulerHeight + TimelineWidget::trackGap + TimelineWidget::trackHeight / 2;
    QDropEvent event(QPointF(timeline.timeToX(clipLength), videoMid), Qt::CopyAction, &data, Qt::LeftButton, {});
    QElapsedTimer clock;
    clock.start();
    timeline.dropEvent(&event);
    const double dropping = secondsSince(clock);
    const bool applied = stack.count() == 1 && model.clips[1].inTransition.type == ClipTransition::Crossfade;
    clock.restart();
    stack.undo();
    const double undoing = secondsSince(clock);
    clock.restart();
    stack.redo();
    std::printf("%d selected clips: drop %.3f s, undo %.3f s, redo %.3f s%s\n", count, dropping, undoing,
                secondsSince(clock), applied ? "" : " (NOT APPLIED)");
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    for (const int count : {1000, 10000, 100000})
        measure(count);
    return 0;
}
