#pragma once

#include <QStringList>
#include <QWidget>

class QUndoStack;
struct TimelineModel;

// The multi-track timeline at the bottom of the main window: time ruler,
// track headers and clip rows. It reads and edits the main window's project
// through a pointer and pushes its edits on the main window's undo stack.
// This file holds its geometry, zoom and horizontal scrolling.
class TimelineWidget : public QWidget {
    Q_OBJECT

public:
    explicit TimelineWidget(QWidget* parent = nullptr);
    ~TimelineWidget() override;

    void setModel(TimelineModel* model);
    void setUndoStack(QUndoStack* stack);

    // Seconds; never below one second, so an empty project still scrolls.
    void setDuration(double seconds);
    // Moves the playhead and keeps it in view while followPlayhead is set.
    void setPosition(double seconds);
    // Zoom level 1..200 on an exponential scale, anchored at the playhead
    // when it is visible, else at the centre of the time area.
    void setZoom(int level);
    void setRippleEdit(bool enabled);
    void updateScrollSync();

    int timeToX(double t) const;
    double xToTime(int x) const;
    double xToTimeUnclamped(int x) const;

    static double pixelsPerSecondForLevel(int level);

    double getDuration() const { return duration; }
    double getPlayhead() const { return playhead; }
    double getPixelsPerSecond() const { return pixelsPerSecond; }
    int getZoomLevel() const { return zoomLevel; }
    double getScrollX() const { return scrollX; }
    bool getRippleEdit() const { return rippleEdit; }

    bool snapByDefault = true;
    bool followPlayhead = true;

    static constexpr int headerWidth = 120;
    static constexpr int rulerHeight = 25;
    static constexpr int trackGap = 5;
    static constexpr int trackHeight = 60;
    static constexpr int handleSize = 12;

signals:
    void scrollSync(int value, int maximum, int pageStep);
    void externalFilesDropped(const QStringList& paths, double dropTime, int trackType, int trackIndex);
    void seekRequested(double seconds, bool fastSeek);
    void splitRequested();
    void deleteRequested();
    void liftDeleteRequested();
    void reverseRequested();
    void interpolationChanged(int clipId, int mode);
    void editCompleted();
    void trackPropertyChanged();
    void zoomChanged(int value);
    void clipsDropped();
    void selectionChanged();
    void presetSaved();

public slots:
    void setHorizontalScroll(int value);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int pageWidth() const;

    TimelineModel* model = nullptr;
    QUndoStack* undoStack = nullptr;
    double playhead = 0.0;
    double duration = 100.0;
    // The first pair does not follow the zoom formula; it holds until the
    // main window applies its zoom slider.
    double pixelsPerSecond = 50.0;
    int zoomLevel = 50;
    double scrollX = 0.0;
    bool rippleEdit = true;
};
