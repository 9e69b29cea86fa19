#pragma once

#include "model/Clip.h"

#include <QWidget>

struct TimelineModel;

// The keyframe lanes beside the inspector's rows: one lane per keyframable
// row of the target clip, with the playhead. Reads the model; edits come
// back to the panel as whole-clip before/after pairs.
class KeyframeTimelineWidget : public QWidget {
    Q_OBJECT

public:
    explicit KeyframeTimelineWidget(QWidget* parent = nullptr);

    void setModel(TimelineModel* model);
    // Also empties the key selection.
    void setTargetClip(int clipId);
    // Repaints with the playhead at that timeline time.
    void updatePlayheadTime(double time);
    // Scale x and y keys are dragged together while on.
    void setUniformScaleEnabled(bool enabled);

    int targetClip() const { return targetClipId; }
    double playheadTime() const { return playhead; }
    bool uniformScaleEnabled() const { return uniformScale; }

signals:
    void seekRequested(double globalTime, bool fastSeek);
    void clipStateModified(Clip before, Clip after);

private:
    TimelineModel* model = nullptr;
    int targetClipId = -1;
    double playhead = 0.0;
    bool uniformScale = true;
};
