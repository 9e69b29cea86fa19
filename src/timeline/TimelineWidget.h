#pragma once

#include "model/Clip.h"
#include "timeline/InteractionMode.h"
#include "timeline/TrackHit.h"
#include "timeline/TrimResult.h"

#include <QImage>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <map>
#include <vector>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QMenu;
class QMouseEvent;
class QPainter;
class QTimer;
class QUndoStack;
struct TimelineModel;

// The multi-track timeline at the bottom of the main window: time ruler,
// track headers and clip rows. It reads and edits the main window's project
// through a pointer and pushes its edits on the main window's undo stack.
// This file holds its geometry, zoom and scrolling; TimelineWidgetPaint.cpp
// draws it, TimelineWidgetMouse.cpp hit-tests and dispatches the mouse,
// TimelineWidgetSelection.cpp keeps the selections and their edits and
// TimelineWidgetGestures.cpp carries each gesture's drag and release.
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

    // A mouse gesture is running. Gestures address clips by list position,
    // so nothing may re-sort the clip list until the release.
    bool gestureInProgress() const { return interactionMode != InteractionMode::None; }
    // Ends the running gesture as a release at the last pointer position
    // would, for when the release cannot arrive (a popup or a modal window
    // took the mouse).
    void endGesture();
    // A new project: no selected gap or transition, no anchor, no hover.
    void resetForNewProject();

    // Clip selection: deselects every clip and the gap; the selected
    // transition stays.
    void clearSelection();
    // Plain, Shift (range on the clicked clip's track) and Ctrl (toggle)
    // clicks; plain and Shift clicks widen to whole link groups.
    void applyClickSelection(int index, Qt::KeyboardModifiers modifiers);
    // Closes the selected gap by moving every later clip of every track;
    // false when there is no gap to close (the caller then deletes clips).
    bool deleteSelectedGap();
    // Removes the selected transition and the neighbour's half of the cut.
    bool deleteSelectedTransition();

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
    // A change that is kept in the project but is no undo step (a new track).
    void documentModified();

public slots:
    void setHorizontalScroll(int value);
    // Links the selected clips into one group, or unlinks them when any is
    // linked; the selection is cleared afterwards.
    void toggleLinkSelection();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // The scrub gesture's seeks: while dragging, the latest time goes out as
    // a fast seek at most once per scrub-timer period; the end of the
    // gesture cancels a pending one and sends one accurate seek.
    void queueScrubSeek(double seconds);
    void finishScrub(double seconds);

    QImage eyeOpenIcon;
    QImage eyeClosedIcon;
    QImage audioOnIcon;
    QImage audioOffIcon;

    struct TrackRef {
        ClipType type = ClipType::Video;
        int index = -1;
    };
    // Where a selected clip stood when a move began.
    struct MoveOrigin {
        int clipIndex = -1;
        double start = 0.0;
        int track = 0;
    };

    // The clips taking part in an edge gesture: the clip itself first, then
    // its link partners whose start (matchStart) and/or end (matchEnd) line
    // up with its own.
    std::vector<int> linkedPartners(int index, bool matchStart, bool matchEnd) const;
    void captureClipsAtPress(const std::vector<int>& indices);
    // Puts every clip of a move back where the press found it.
    void restoreDragPositions();

    // The edge gesture's new clips at pointer x, from the press state; the
    // model is not changed.
    TrimResult computeTrimUpdates(double x, Qt::KeyboardModifiers modifiers) const;
    // The snapping rule of every gesture: the nearest candidate within
    // thresholdPx of t, else t.
    double getSnappedTime(double t, double thresholdPx, const QList<double>& candidates) const;

    // Gesture and selection state, at rest until a gesture sets it. Indices
    // are clip-list positions, valid for one gesture; ids survive edits.
    InteractionMode interactionMode = InteractionMode::None;

    // What a press at the pointer would grab, from the last pointer movement.
    int hoverTransitionClipId = -1;
    bool hoverTransitionIsIn = false;
    bool hoverTransitionResizeLeft = false;
    bool hoverTransitionResizeRight = false;
    int hoverFadeClip = -1;
    bool hoverFadeIsIn = true;
    int hoverGainClip = -1;
    bool hoverRoll = false;
    int rollLeftClip = -1;
    int rollRightClip = -1;
    bool hoverLeftEdge = false;
    bool hoverRightEdge = false;
    int hoverClip = -1;

    // Snapshots taken by the press for the drag and its release.
    int dragClipIndex = -1;
    double dragStartX = 0.0;
    double dragStartY = 0.0;
    double dragStartTime = 0.0;
    Clip dragClipBefore;
    bool deferredSelection = false;
    std::vector<int> trimParticipants;
    std::vector<int> rollPartners;
    std::map<int, Clip> clipsAtPress;
    std::vector<int> shiftedIndices;
    std::vector<double> rippleStartsAtPress;
    std::vector<MoveOrigin> moveOrigins;
    double transitionDurationAtPress = 0.0;
    Clip transitionNeighbourBefore;
    Clip transitionNeighbourAfter;
    double fadeAtPress = 0.0;
    TrackRef levelTrack;
    double levelBefore = 0.0;
    bool panning = false;
    int panLastY = 0;
    // Where the pointer of the running gesture was last seen.
    QPointF gestureLastPos;
    Qt::KeyboardModifiers gestureLastModifiers;

    // The clip id a Shift click extends from; ids survive re-sorting.
    int selectionAnchorId = -1;
    int selectedTransitionClipId = -1;
    bool selectedTransitionIsIn = false;
    double gapStart = -1.0;
    double gapEnd = -1.0;
    TrackRef gapTrack;

    // Media being dragged over the timeline and the cut under a dragged
    // transition.
    QList<Clip> dropGhosts;
    double transitionDropTime = -1.0;

private slots:
    void onScrubTimer();

private:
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
    // Two times closer than this are the same cut; changes below it are none.
    static constexpr double cutTolerance = 0.001;
    // Far beyond any screen, yet well inside int and inside the painter's
    // fixed-point range.
    static constexpr double drawableLimit = 1 << 22;
    static int toPixel(double coordinate);
    int neighbourAt(const Clip& clip, double cut, bool endingThere) const;
    // The 20 px box of a transition, centred on its cut, in a row at rowTop.
    QRect transitionBox(double cut, double length, int rowTop) const;
    // The y of a clip's opacity or volume line in a row at rowTop.
    int gainLineY(const Clip& clip, int rowTop) const;
    bool clipIndexValid(int index) const;
    QList<int> clipsOnTrack(ClipType type, int track) const;
    // Where a clip lies in widget x, left edge and width, unbounded: painting
    // and every hit test take the clip's place from here, so whatever is
    // drawn can be grabbed, however far the clip reaches off screen.
    double clipLeft(const Clip& clip) const;
    double clipWidth(const Clip& clip) const;
    // The pixel under the pointer: press, drag and release convert the
    // event's position the same way, so a click that does not move the
    // pointer moves nothing, whatever the display's scale.
    static QPoint pointerPixel(const QMouseEvent* event);

    // Press dispatch, by place.
    void pressHeader(const QPoint& pos);
    void pressTimeArea(const QPoint& pos, Qt::KeyboardModifiers modifiers);
    void pressTransition(double pressTime);
    void pressRoll(const QPoint& pos, double pressTime);
    void pressLeftEdge(const QPoint& pos, double pressTime, Qt::KeyboardModifiers modifiers);
    void collectRippleFollowers();
    int clipBodyAt(const TrackHit& hit, double t) const;
    void pressClipBody(int index, const QPoint& pos, double pressTime, Qt::KeyboardModifiers modifiers);
    void pressEmptySpot(const TrackHit& hit, double t, Qt::KeyboardModifiers modifiers);
    void startScrub(double t);
    void showContextMenu(QMouseEvent* event);
    // The entries of the menu at pos; the clip's entries act on clip index.
    void fillContextMenu(QMenu& menu, const QPoint& pos);
    void setInterpolation(int index, TimeInterpolation mode);
    void saveTextPreset(int index);
    void addTrack(ClipType type);

    // Drops, by payload; each decides whether the drop is accepted.
    double dropTimeAt(const QPoint& pos, Qt::KeyboardModifiers modifiers) const;
    // The time under pointer x, snapped to the nearest candidate strictly
    // closer than the snapping threshold, measured in pixels from the pointer.
    double snappedPointerTime(int x, const QList<double>& candidates) const;
    // The clip edge on video track v nearest to t within 30 px; -1 for none.
    double nearestCut(int videoTrack, double t) const;
    void previewTransitionDrop(QDragMoveEvent* event, const QString& text);
    void previewMediaDrop(QDragMoveEvent* event, const QString& payload);
    void dropFiles(QDropEvent* event);
    void dropMediaIds(QDropEvent* event, const QString& payload);
    void dropTransition(QDropEvent* event, const QString& text);
    void dropEffect(QDropEvent* event, const QString& text);
    void dropPreset(QDropEvent* event, const QString& path);
    void clearDropPreview();

    // Hover hit test, in its order; each returns whether it hit.
    void resetHover();
    void updateHover(const QPoint& pos);
    bool hoverTransitionBox(const QList<int>& track, const QPoint& pos, int top);
    bool hoverFadeHandle(const QList<int>& track, const QPoint& pos);
    bool hoverGainLine(const QList<int>& track, const QPoint& pos, int top);
    bool nearTime(double contentX, double t) const;
    bool hoverRollPoint(const QList<int>& track, double contentX);
    void hoverEdgeOrBody(const QList<int>& track, double contentX);

    // Selection helpers.
    void selectRange(int index);
    void selectLinkGroups();
    void selectGap(const TrackHit& track, double start, double end);
    void clearGap();
    bool gapStillEmpty() const;

    // Each gesture's live step and release, by mode.
    void dragScrub(QMouseEvent* event);
    void dragTrim(QMouseEvent* event);
    void dragMove(QMouseEvent* event);
    void dragTrackLevel(QMouseEvent* event);
    void dragFade(QMouseEvent* event);
    void dragTransition(QMouseEvent* event);
    void dragGain(QMouseEvent* event);
    void releaseScrub(QMouseEvent* event);
    void releaseTrim(QMouseEvent* event);
    void releaseRippleTrim(QMouseEvent* event);
    void releaseRoll(QMouseEvent* event);
    void releaseMove(QMouseEvent* event);
    void releaseTrackLevel(QMouseEvent* event);
    void releaseFade(QMouseEvent* event);
    void releaseTransition(QMouseEvent* event);
    void releaseGain(QMouseEvent* event);
    // Gesture helpers.
    double scrubTime(const QMouseEvent* event) const;
    void writeTrimResult(const TrimResult& result);
    template <typename State> QList<State> commitEdgeClips(const TrimResult& result);
    void requestNewRenders(const TrimResult& result);
    bool insideMoveDeadZone(const QPointF& pos) const;
    void moveToTrack(const QPointF& pos);
    double snapMoveDelta(double dt) const;
    double clampMoveDelta(double delta) const;
    double magneticMoveDelta(double delta) const;
    Clip* gestureClip();
    void settleClickSelection();
    bool trimChangesNothing(const TrimResult& result) const;
    void settleEdgeClick(bool click, int grabbedId);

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
};
