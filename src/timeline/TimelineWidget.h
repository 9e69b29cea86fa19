#pragma once

#include "model/Clip.h"
#include "timeline/InteractionMode.h"
#include "timeline/TrackHit.h"

#include <QImage>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QWidget>

class QPainter;
class QTimer;
class QUndoStack;
struct TimelineModel;

// The multi-track timeline at the bottom of the main window: time ruler,
// track headers and clip rows. It reads and edits the main window's project
// through a pointer and pushes its edits on the main window's undo stack.
// This file holds its geometry, zoom and scrolling; TimelineWidgetPaint.cpp
// draws it.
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

    // Far-off times give far-off but representable x values, so that huge
    // clips at high zoom never overflow an int.
    int timeToX(double t) const;
    double xToTime(int x) const;
    double xToTimeUnclamped(int x) const;
    TrackHit getTrackFromY(int y) const;

    static double pixelsPerSecondForLevel(int level);
    // "m:ss" below an hour, "1h 05m" from there on.
    static QString rulerLabel(double seconds);
    // A 16 x 16 header icon rendered from an SVG file; null when the file is
    // missing or unreadable.
    static QImage loadHeaderIcon(const QString& path);

    double getDuration() const { return duration; }
    double getPlayhead() const { return playhead; }
    double getPixelsPerSecond() const { return pixelsPerSecond; }
    int getZoomLevel() const { return zoomLevel; }
    double getScrollX() const { return scrollX; }
    double getScrollY() const { return scrollY; }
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
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // The scrub gesture's seeks: while dragging, the latest time goes out as
    // a fast seek at most once per scrub-timer period; the end of the
    // gesture cancels a pending one and sends one accurate seek.
    void queueScrubSeek(double seconds);
    void finishScrub(double seconds);

    QImage eyeOpenIcon;
    QImage eyeClosedIcon;
    QImage audioOnIcon;
    QImage audioOffIcon;

private slots:
    void onScrubTimer();

private:
    struct TrackRef {
        ClipType type = ClipType::Video;
        int index = -1;
    };
    // Clip ids whose start lies inside the previous clip of their track, and
    // whose end reaches into the next one; the fades of those sides give way
    // to a cross over the overlap. Painting and the hover hit test share it.
    struct Overlaps {
        struct Span {
            int clipIndex; // the later clip of the pair; its row holds the cross
            double start;
            double end;
        };
        QSet<int> overlapStartIds;
        QSet<int> overlapEndIds;
        QList<Span> spans;
    };
    Overlaps computeOverlaps() const;

    int pageWidth() const;
    static int scrollBarValue(double pixels);
    void zoomAround(int level, double anchorX);
    bool trackExists(ClipType type, int index) const;
    int videoBlockTop() const;
    int audioBlockTop() const;
    int trackTop(ClipType type, int index) const;
    // Far beyond any screen, yet well inside int and inside the painter's
    // fixed-point range.
    static constexpr double drawableLimit = 1 << 22;
    static int toPixel(double coordinate);
    int neighbourAt(const Clip& clip, double cut, bool endingThere) const;

    // Painting, in the order of one paint.
    void paintRows(QPainter& p) const;
    void paintClip(QPainter& p, const Clip& clip, int index, bool ghost, const Overlaps& overlaps) const;
    void paintWaveformAndBeats(QPainter& p, const Clip& clip, double x, double w, const QRect& body) const;
    void paintFades(QPainter& p, const Clip& clip, double x, double w, int y, const Overlaps& overlaps) const;
    void paintNameAndSpeed(QPainter& p, const Clip& clip, bool ghost, double x, const QRect& body) const;
    void paintGainLine(QPainter& p, const Clip& clip, int index, double x, double w, int y) const;
    void paintTransitions(QPainter& p) const;
    void paintTransitionBox(QPainter& p, double cut, double length, int y, int type, bool selected) const;
    void paintSelectedGap(QPainter& p) const;
    void paintOverlapCrosses(QPainter& p, const Overlaps& overlaps) const;
    void paintTransitionDropMarker(QPainter& p) const;
    void paintRuler(QPainter& p) const;
    void paintPlayhead(QPainter& p) const;
    void paintHeaders(QPainter& p) const;
    void paintHeader(QPainter& p, int y, int width, int height, const QString& label, bool isVideo, bool hidden,
                     bool muted, double value) const;

    TimelineModel* model = nullptr;
    QUndoStack* undoStack = nullptr;
    double playhead = 0.0;
    double duration = 100.0;
    // The first pair does not follow the zoom formula; it holds until the
    // main window applies its zoom slider.
    double pixelsPerSecond = 50.0;
    int zoomLevel = 50;
    double scrollX = 0.0;
    double scrollY = 0.0;
    bool rippleEdit = true;

    QTimer* scrubTimer = nullptr;
    double pendingScrubTime = -1.0;

    // Media being dragged over the timeline and the cut under a dragged
    // transition.
    QList<Clip> dropGhosts;
    double transitionDropTime = -1.0;

    // Gesture and selection state, at rest until a gesture sets it.
    InteractionMode interactionMode = InteractionMode::None;
    int hoverGainClip = -1;
    int dragClipIndex = -1;
    int selectedTransitionClipId = -1;
    bool selectedTransitionIsIn = false;
    double gapStart = -1.0;
    double gapEnd = -1.0;
    TrackRef gapTrack;
};
