#pragma once

#include "inspector/KeyframeClipboardEntry.h"
#include "inspector/KeyframePropertyId.h"
#include "inspector/SelectedKeyframe.h"
#include "model/Clip.h"

#include <QPoint>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <vector>

struct TimelineModel;

// The keyframe lanes beside the inspector's rows: one lane per keyframable
// value of the target clip over the clip's own time, a ruler that seeks,
// wheel zoom and scroll, and key selection, dragging and a key clipboard.
// The lanes push no undo command: each finished change comes back to the
// panel as a whole-clip before/after pair, with the model's clip put back
// to the before image.
class KeyframeTimelineWidget : public QWidget {
    Q_OBJECT

public:
    explicit KeyframeTimelineWidget(QWidget* parent = nullptr);
    ~KeyframeTimelineWidget() override;

    void setModel(TimelineModel* model);
    // Also empties the key selection.
    void setTargetClip(int clipId);
    // Repaints with the playhead at that timeline time.
    void updatePlayheadTime(double time);
    // Scale x and y keys are dragged together while on.
    void setUniformScaleEnabled(bool enabled);

    int getTotalProperties(Clip* clip) const;
    AnimatableProperty* getProperty(Clip* clip, int index) const;
    int getYForProp(Clip* clip, int index) const;
    QString getPropertyName(Clip* clip, int index) const;

    // Act on the selected keys; called by the main window's Copy, Cut, Paste
    // and Delete while the lanes have the focus.
    void copyKeyframes();
    void cutKeyframes();
    void pasteKeyframes();
    void deleteKeyframes();

    // The selected keys by lane index on the target clip as it is now; keys
    // whose value the clip no longer has are left out.
    std::set<SelectedKeyframe> selectedKeyframes() const;
    // Keys are being dragged.
    bool keyDragInProgress() const { return isDraggingKeys; }
    // Ends a key drag as its release at the last pointer position would, for
    // when the release cannot arrive (a popup or a modal window took the mouse).
    void endKeyDrag();
    double getPixelsPerSecond() const { return pixelsPerSecond; }
    double getScrollX() const { return scrollX; }

signals:
    void seekRequested(double globalTime, bool fastSeek);
    void clipStateModified(Clip before, Clip after);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Clip* targetClip() const;
    double keyX(double keyTime) const;
    double timeAtX(int x) const;
    double clampToClip(const Clip& clip, double t) const;
    double shiftedKeyTime(const Clip& clip, double from, double shift) const;
    void emitSeekAt(const Clip& clip, int x, bool fast);
    QRect rubberBand() const;

    void paintRuler(QPainter& painter) const;
    void paintLanes(QPainter& painter, Clip& clip);
    void paintPlayhead(QPainter& painter, const Clip& clip) const;
    void growToFit(Clip& clip);
    // Visits every key of every keyframed lane: (index, time, lane centre y);
    // stops when the visitor returns true.
    void forEachKey(Clip& clip, const std::function<bool(int, double, int)>& visit);
    std::optional<SelectedKeyframe> keyAt(Clip& clip, QPoint at, int yTolerance);
    void showKeyTooltip(Clip& clip, QPoint at, QPoint globalAt);

    void pressOnLanes(Clip& clip, QPoint at, bool shift);
    double dragKeysTo(Clip& clip, int x);
    // Puts the lanes of the selected keys back to the press.
    void restoreDraggedLanes(Clip& clip) const;
    void finishKeyDrag(Clip& clip, int x);
    void finishRubberBand(Clip& clip);
    // Reports the model's clip as the after image of a change from `before`,
    // then puts `before` back into the model.
    void reportChange(Clip& clip, const Clip& before);

    TimelineModel* model = nullptr;
    int targetClipId = -1;
    double playheadTime = 0.0;
    double pixelsPerSecond = 50.0;
    double scrollX = 0.0;
    int rulerHeight = 25;
    bool uniformScaleEnabled = true;
    // Held by what each key belongs to, never by lane position: a mask
    // removed by an undo moves every later lane.
    struct SelectedKey {
        KeyframePropertyId property;
        double time = 0.0;
    };
    std::vector<SelectedKey> selection;
    std::set<SelectedKeyframe> resolvedSelection(const Clip& clip) const;
    void setSelection(const Clip& clip, const std::set<SelectedKeyframe>& keys);
    // Where the last press or move was seen: a drag whose release went
    // elsewhere ends there.
    QPoint lastPointerPos;
    bool isDraggingKeys = false;
    double dragStartTime = 0.0;
    Clip dragStartClip;
    bool isRubberBanding = false;
    QPoint rubberBandStart;
    QPoint rubberBandEnd;
    bool isScrubbingRuler = false;
    std::vector<KeyframeClipboardEntry> clipboard;
};
