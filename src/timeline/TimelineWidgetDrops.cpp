/*
 * Handles drags over the timeline in two phases, hovering and dropping, which sort a drag in the
 * same order: URLs first, then text by the kind that DragText finds. Hovering accepts or refuses
 * the drag and sets the preview state, ghost clips or a transition marker, which a leave or a drop
 * clears again. A drop turns the pointer into a track and a time, then pushes new clips, or before
 * and after copies of existing ones, as one undo step; dropped files are passed on by a signal
 * instead. Both phases share the helpers that read the text and find the time, so that the preview
 * matches the drop.
 */
#include "timeline/TimelineWidget.h"

#include "model/AddClipsCommand.h"
#include "model/ChangeClipStatesCommand.h"
#include "model/DroppedMediaClips.h"
#include "model/GeneratedMediaNames.h"
#include "model/TextPreset.h"
#include "model/TimelineModel.h"
#include "panels/DragText.h"
#include "playback/GeneratedMedia.h"
#include "timeline/TrimEngine.h"
#include "viewer/BoundedFile.h"
#include "viewer/ShaderParameters.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QJsonDocument>
#include <QMimeData>
#include <QUndoStack>
#include <QUrl>

#include <QHash>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

// Drags from the file manager and from the editor's own panels: what they
// show while hovering and what their drop does. The drag text is trusted no
// further than its prefix: another program may send the same texts.

namespace {

// The reach is in pixels, so it covers less time the further the view is zoomed in: 0.3 s at 100
// pixels per second, 0.03 s at 1000.
constexpr int cutReachPx = 30;
constexpr double newTransitionLength = 1.0;

// Unknown names are refused rather than read as some default kind.
std::optional<ClipTransition> transitionOfDrag(const QString& text) {
    // A shader's payload is taken as its path without opening the file, so only an unknown
    // built-in name gives no result.
    ClipTransition transition;
    transition.duration = newTransitionLength;
    const QString payload = DragText::payloadOf(text);
    if (DragText::kindOf(text) == DragText::Kind::TransitionShader) {
        transition.type = ClipTransition::CustomShader;
        transition.shaderPath = payload;
    } else if (payload == QLatin1String("Crossfade")) {
        transition.type = ClipTransition::Crossfade;
    } else if (payload == QLatin1String("DipToBlack")) {
        transition.type = ClipTransition::DipToBlack;
    } else {
        return std::nullopt;
    }
    return transition;
}

// Names must match exactly, including case. Hovering and dropping both ask this function, so an
// effect refused at the drop was already refused while hovering.
std::optional<int> builtInEffectType(const QString& name) {
    if (name == QLatin1String("ChromaKey"))
        return EffectType::ChromaKey;
    if (name == QLatin1String("Blur"))
        return EffectType::Blur;
    if (name == QLatin1String("Pixelate"))
        return EffectType::Pixelate;
    if (name == QLatin1String("Warp"))
        return EffectType::Warp;
    return std::nullopt;
}

// A shader effect starts with the defaults its file declares as custom parameters; a built-in
// effect gets its type and otherwise keeps the values of a new ClipEffect.
std::optional<ClipEffect> effectOfDrag(const QString& text) {
    ClipEffect effect;
    const QString payload = DragText::payloadOf(text);
    if (DragText::kindOf(text) == DragText::Kind::Shader) {
        effect.type = EffectType::CustomShader;
        effect.enabled = true;
        effect.shaderPath = payload;
        // A shader that cannot be read declares nothing; the effect still goes on.
        for (const ShaderParameters::Declared& parameter : ShaderParameters::declaredIn(payload))
            effect.customParams.insert(parameter.name, AnimatableProperty(parameter.defaultValue));
        return effect;
    }
    const std::optional<int> type = builtInEffectType(payload);
    if (!type)
        return std::nullopt;
    effect.type = *type;
    return effect;
}

// Edges up to a millisecond apart count as one cut: 4.9995 matches 5.0, while 4.998 does not.
constexpr double cutTolerance = 0.001;
bool nearlyAt(double time, double cut) {
    return std::abs(time - cut) <= cutTolerance;
}

// The starts and ends of each track's video clips in time order, of all of
// them and of the selected ones, so that each clip finds the clips touching
// it by a search instead of a walk of the whole list.
class TouchingVideoClips {
public:
    // Collects everything first and sorts once at the end, since the searches need sorted times.
    // The stored positions refer to this list, so the object is of use only while the list keeps
    // its order.
    explicit TouchingVideoClips(const QList<Clip>& clips) {
        for (int i = 0; i < clips.size(); ++i) {
            const Clip& c = clips[i];
            if (!c.isVideo())
                continue;
            // A selected clip goes into both sets, as it can be the partner of a selected or an
            // unselected clip.
            add(all, c, i);
            if (c.selected)
                add(selected, c, i);
        }
        for (Edges* edges : {&all, &selected}) {
            for (auto* byTrack : {&edges->starts, &edges->ends}) {
                for (auto& times : *byTrack)
                    std::sort(times.begin(), times.end());
            }
        }
    }

    // Whether another video clip of the track starts where this one ends
    // (out) or ends where it starts (in); either the clip or the other one
    // must be selected.
    bool touchesAtItsEnd(const QList<Clip>& clips, int index) const {
        const Clip& c = clips[index];
        // Choosing the set applies the selection rule: a selected clip may meet any neighbour, an
        // unselected one only a selected neighbour.
        return any((c.selected ? all : selected).starts, c.track, c.end(), index);
    }
    bool touchesAtItsStart(const QList<Clip>& clips, int index) const {
        const Clip& c = clips[index];
        return any((c.selected ? all : selected).ends, c.track, c.start, index);
    }

private:
    using Times = std::vector<std::pair<double, int>>; // time, position in the list
    struct Edges {
        QHash<int, Times> starts;
        QHash<int, Times> ends;
    };

    // A time that is not finite is never near a cut.
    static void add(Edges& edges, const Clip& c, int index) {
        // Leaving out NaN also matters for the sort, which needs values with a consistent order.
        if (std::isfinite(c.start))
            edges.starts[c.track].emplace_back(c.start, index);
        if (std::isfinite(c.end()))
            edges.ends[c.track].emplace_back(c.end(), index);
    }
    // The clip itself is skipped because the start of a clip shorter than the tolerance would lie
    // near its own end.
    static bool any(const QHash<int, Times>& byTrack, int track, double cut, int self) {
        const auto found = byTrack.constFind(track);
        if (found == byTrack.cend() || !std::isfinite(cut))
            return false;
        const Times& times = found.value();
        // A window a little wider than the tolerance; nearlyAt decides.
        auto it = std::lower_bound(times.cbegin(), times.cend(), std::make_pair(cut - 2 * cutTolerance, -1));
        // The times are sorted, so the walk can stop at the first one past the window; for a cut
        // at 5.0 it covers 4.998 to 5.002. The -1 in the search key sorts before every list
        // position, so an entry exactly at the lower bound is not missed.
        for (; it != times.cend() && it->first <= cut + 2 * cutTolerance; ++it) {
            if (it->second != self && nearlyAt(it->first, cut))
                return true;
        }
        return false;
    }

    Edges all;
    Edges selected;
};

} // namespace

// ---- Drag handlers --------------------------------------------------------

void TimelineWidget::dragEnterEvent(QDragEnterEvent* event) {
    // Only the kind of drag matters here, not the place. Qt sends no move events for a drag that
    // is ignored on entry, so anything that might fit somewhere has to be accepted.
    const QMimeData* data = event->mimeData();
    if (data->hasUrls() || DragText::kindOf(data->text()) != DragText::Kind::None)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TimelineWidget::dragMoveEvent(QDragMoveEvent* event) {
    if (!model)
        return;
    const QMimeData* data = event->mimeData();
    // A drag can carry both URLs and text; the URLs win, here and in the drop.
    if (data->hasUrls()) {
        event->acceptProposedAction();
        return;
    }
    const QString text = data->text();
    switch (DragText::kindOf(text)) {
    case DragText::Kind::Effect:
        if (builtInEffectType(DragText::payloadOf(text)))
            event->acceptProposedAction();
        else
            event->ignore();
        break;
    case DragText::Kind::Shader:
    case DragText::Kind::Preset:
        // Accepted anywhere over the widget; the row and the file are looked at only when the drop
        // comes.
        event->acceptProposedAction();
        break;
    case DragText::Kind::Transition:
    case DragText::Kind::TransitionShader:
        previewTransitionDrop(event, text);
        break;
    case DragText::Kind::MediaIds:
        previewMediaDrop(event, DragText::payloadOf(text));
        break;
    case DragText::Kind::None:
        event->ignore();
        break;
    }
}

void TimelineWidget::dragLeaveEvent(QDragLeaveEvent* event) {
    clearDropPreview();
    QWidget::dragLeaveEvent(event);
}

void TimelineWidget::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the preview is cleared here, before any of the
    // early returns.
    clearDropPreview();
    if (!model)
        return;
    const QMimeData* data = event->mimeData();
    if (data->hasUrls()) {
        dropFiles(event);
        return;
    }
    const QString text = data->text();
    switch (DragText::kindOf(text)) {
    case DragText::Kind::Transition:
    case DragText::Kind::TransitionShader:
        dropTransition(event, text);
        break;
    case DragText::Kind::Preset:
        dropPreset(event, DragText::payloadOf(text));
        break;
    case DragText::Kind::Effect:
    case DragText::Kind::Shader:
        dropEffect(event, text);
        break;
    case DragText::Kind::MediaIds:
        dropMediaIds(event, DragText::payloadOf(text));
        break;
    case DragText::Kind::None:
        break;
    }
}

void TimelineWidget::clearDropPreview() {
    dropGhosts.clear();
    // A negative time means no marker; 0.0 would be a valid cut.
    transitionDropTime = -1.0;
    update();
}

// ---- Position -------------------------------------------------------------

// Snaps like the gestures: to every clip's start and end, then 0, then the
// playhead.
double TimelineWidget::dropTimeAt(const QPoint& pos, Qt::KeyboardModifiers modifiers) const {
    // Shift inverts the default. With snapping on by default, a plain drag snaps and Shift frees
    // it; with it off, a plain drag is free and Shift snaps.
    if (bool(modifiers & Qt::ShiftModifier) == snapByDefault)
        return xToTime(pos.x());
    // Nothing is excluded, because the dragged media are not clips of the model yet.
    QList<double> candidates = model->getClipBoundariesExcluding({});
    candidates.append(0.0);
    candidates.append(playhead);
    return snappedPointerTime(pos.x(), candidates);
}

double TimelineWidget::snappedPointerTime(int x, const QList<double>& candidates) const {
    // The pointer's distance in pixels from time 0: the header is taken off and the scrolled part
    // added. With a header of 120 and a scroll of 400, x = 250 gives 530. Positions before time 0
    // count as 0.
    const double pointerPx = std::max(0.0, x - headerWidth + scrollX);
    return TrimEngine::snappedPointerTime(xToTime(x), pointerPx, TrimEngine::snapThresholdPx, pixelsPerSecond,
                                          candidates);
}

// Any clip edge counts, touched by a neighbour or not; a start wins over the
// same clip's end only when strictly nearer, an earlier clip over a later one.
double TimelineWidget::nearestCut(int videoTrack, double t) const {
    // The limit starts as the pixel reach converted to time and shrinks to the distance of the
    // best edge so far, so one comparison checks both reach and rank.
    double limit = cutReachPx / pixelsPerSecond;
    double best = -1.0;
    for (const Clip& c : std::as_const(model->clips)) {
        if (!c.isVideo() || c.track != videoTrack)
            continue;
        const double toStart = std::abs(c.start - t);
        const double toEnd = std::abs(c.end() - t);
        // For a clip from 2.0 to 4.0 and t = 3.9 at 100 pixels per second, the end wins with 0.1
        // against the limit of 0.3. A later clip starting at 4.0 is just as near, not nearer, and
        // changes nothing.
        if (toStart < std::min(toEnd, limit)) {
            best = c.start;
            limit = toStart;
        } else if (toEnd < limit) {
            best = c.end();
            limit = toEnd;
        }
    }
    // An edge before time 0 is reported as no cut, since callers read any negative result that
    // way.
    return best >= 0.0 ? best : -1.0;
}

// ---- Previews -------------------------------------------------------------

void TimelineWidget::previewTransitionDrop(QDragMoveEvent* event, const QString& text) {
    const QPoint pos = event->position().toPoint();
    const TrackHit hit = getTrackFromY(pos.y());
    const bool onVideoRow = hit.valid && hit.type == ClipType::Video;
    // The parsed transition is used only to see whether the drop would know it; an unknown name or
    // a row that is not video shows no marker.
    transitionDropTime = onVideoRow && transitionOfDrag(text) ? nearestCut(hit.index, xToTime(pos.x())) : -1.0;
    if (transitionDropTime >= 0.0)
        event->acceptProposedAction();
    else
        event->ignore();
    update();
}

void TimelineWidget::previewMediaDrop(QDragMoveEvent* event, const QString& payload) {
    const QPoint pos = event->position().toPoint();
    const TrackHit hit = getTrackFromY(pos.y());
    if (!hit.valid) {
        event->ignore();
        dropGhosts.clear();
        update();
        return;
    }
    // Uses the same ids, time and row as dropMediaIds, so the ghosts stand where the clips will be
    // placed. Off the tracks they are removed instead, or the last ones would stay on screen.
    dropGhosts = DroppedMediaClips::preview(*model, DragText::parseMediaIds(payload),
                                            dropTimeAt(pos, event->modifiers()), int(hit.type), hit.index);
    event->acceptProposedAction();
    update();
}

// ---- Drops ----------------------------------------------------------------

void TimelineWidget::dropFiles(QDropEvent* event) {
    // Only local files count; a drop of nothing but web links is accepted and has no effect.
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    event->acceptProposedAction();
    if (paths.isEmpty())
        return;
    const QPoint pos = event->position().toPoint();
    const TrackHit hit = getTrackFromY(pos.y());
    // Below or beside the tracks the target falls back to type 0 and index 0, so the files are
    // still handed on.
    emit externalFilesDropped(paths, dropTimeAt(pos, event->modifiers()), hit.valid ? int(hit.type) : 0,
                              hit.valid ? hit.index : 0);
}

void TimelineWidget::dropMediaIds(QDropEvent* event, const QString& payload) {
    const QPoint pos = event->position().toPoint();
    const TrackHit hit = getTrackFromY(pos.y());
    if (!hit.valid)
        return;
    // The ids are taken at once, even when nothing can be pushed.
    const QList<Clip> clips = DroppedMediaClips::build(*model, DragText::parseMediaIds(payload),
                                                       dropTimeAt(pos, event->modifiers()), int(hit.type),
                                                       hit.index);
    // Without clips or an undo stack the model gains no clips and no signal is sent.
    if (!clips.isEmpty() && undoStack) {
        undoStack->push(new AddClipsCommand(model, clips));
        emit clipsDropped();
        emit selectionChanged();
    }
    event->acceptProposedAction();
}

void TimelineWidget::dropTransition(QDropEvent* event, const QString& text) {
    const std::optional<ClipTransition> transition = transitionOfDrag(text);
    if (!transition) {
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    const TrackHit hit = getTrackFromY(pos.y());
    if (!hit.valid || hit.type != ClipType::Video) {
        event->acceptProposedAction();
        return;
    }
    const double cut = nearestCut(hit.index, xToTime(pos.x()));
    if (cut < 0.0) {
        event->ignore();
        return;
    }
    int left = -1;
    int right = -1;
    // Finds the clips that end and start at the cut. With clips 0 to 5 and 5 to 9 and a cut at
    // 5.0, the first is left and the second right; a side without a clip stays -1. If several
    // clips match one side, the last in the list is taken.
    for (int i = 0; i < model->clips.size(); ++i) {
        const Clip& c = model->clips[i];
        if (!c.isVideo() || c.track != hit.index)
            continue;
        if (nearlyAt(c.end(), cut))
            left = i;
        if (nearlyAt(c.start, cut))
            right = i;
    }
    // One selected clip at the cut is enough to extend the drop from this cut to the cuts of the
    // whole selection.
    const bool selectionTouched = (left >= 0 && model->clips[left].selected) ||
                                  (right >= 0 && model->clips[right].selected);
    QList<Clip> before;
    QList<Clip> after;
    // Adds the clip to both lists together, so that before and after stay paired by position. A
    // clip between two cuts gets both sides in one entry rather than two.
    auto setSides = [&](int index, bool in, bool out) {
        before.append(model->clips[index]);
        after.append(model->clips[index]);
        if (in)
            after.last().inTransition = *transition;
        if (out)
            after.last().outTransition = *transition;
    };
    // The two halves of a cut carry the same transition: the left clip as its out side, the right
    // clip as its in side.
    if (!selectionTouched) {
        if (left >= 0)
            setSides(left, false, true);
        if (right >= 0)
            setSides(right, true, false);
    } else {
        // Every cut between two touching video clips of which one is selected.
        const TouchingVideoClips touching(model->clips);
        // With A from 0 to 2, B from 2 to 5 and C from 5 to 8 on one track and only B selected, A
        // gets an out side, B both and C an in side. All tracks are covered, not just the one
        // under the pointer.
        for (int k = 0; k < model->clips.size(); ++k) {
            if (!model->clips[k].isVideo())
                continue;
            const bool out = touching.touchesAtItsEnd(model->clips, k);
            const bool in = touching.touchesAtItsStart(model->clips, k);
            if (in || out)
                setSides(k, in, out);
        }
    }
    if (undoStack) {
        undoStack->push(new ChangeClipStatesCommand(model, QStringLiteral("Apply Transition"), before, after));
        emit editCompleted();
    }
    event->acceptProposedAction();
}

void TimelineWidget::dropEffect(QDropEvent* event, const QString& text) {
    const std::optional<ClipEffect> effect = effectOfDrag(text);
    if (!effect) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    const QPoint pos = event->position().toPoint();
    const TrackHit hit = getTrackFromY(pos.y());
    if (!hit.valid || hit.type != ClipType::Video || !undoStack)
        return;
    const double t = xToTime(pos.x());
    int hitIndex = -1;
    for (int i = 0; i < model->clips.size() && hitIndex < 0; ++i) {
        const Clip& c = model->clips[i];
        // The end is exclusive, so at a cut shared by two clips the later one is hit. Where clips
        // overlap, the first in the list wins.
        if (c.isVideo() && c.track == hit.index && c.start <= t && t < c.end())
            hitIndex = i;
    }
    if (hitIndex < 0)
        return;
    // Decides the targets and also what happens to the selection afterwards. A drop on a selected
    // clip reaches the selected video clips of all tracks and passes over selected audio; a drop
    // on an unselected clip reaches that clip alone.
    const bool hitSelected = model->clips[hitIndex].selected;
    QList<int> targets;
    if (hitSelected) {
        for (int i = 0; i < model->clips.size(); ++i)
            if (model->clips[i].selected && model->clips[i].isVideo())
                targets.append(i);
    } else {
        targets.append(hitIndex);
    }
    QList<Clip> before;
    QList<Clip> after;
    for (int index : std::as_const(targets)) {
        before.append(model->clips[index]);
        after.append(model->clips[index]);
        // Appending puts the new effect after those the clip already has, and their positions stay
        // the same.
        after.last().effects.append(*effect);
    }
    undoStack->push(new ChangeClipStatesCommand(
        model, effect->type == EffectType::CustomShader ? QStringLiteral("Apply Custom Shader") : QStringLiteral("Apply Effect"),
        before, after));
    emit editCompleted();
    // A selected group stays selected and is only announced again; an unselected target becomes
    // the selection, as if it had been clicked.
    if (hitSelected)
        emit selectionChanged();
    else
        applyClickSelection(hitIndex, Qt::NoModifier);
}

// The preset becomes a title media (the same one for the same properties) and
// a clip at the unsnapped drop time on the video track under the pointer.
void TimelineWidget::dropPreset(QDropEvent* event, const QString& path) {
    event->acceptProposedAction();
    QByteArray contents;
    // The read is limited in size, and a failure returns before the model is touched.
    if (!BoundedFile::read(path, BoundedFile::textLimit, contents))
        return;
    // Contents that are not valid JSON yield an empty object here, not an error. The negated
    // comparison below also replaces a duration that is NaN.
    TextPreset preset = TextPreset::fromJson(QJsonDocument::fromJson(contents).object());
    // A title of no length could be neither seen nor grabbed.
    if (!(preset.duration > 0.0))
        preset.duration = TextPreset().duration;

    const int mediaId = model->addMedia(GeneratedMedia::textAddress(preset.textProps), preset.duration);
    MediaSource& media = *model->findMedia(mediaId);
    // addMedia was given only an address and a length, so the title's own fields are filled in
    // here. isText is what later lets the context menu offer to save the clip as a preset.
    media.isText = true;
    media.textProps = preset.textProps;
    media.hasAudio = false;
    media.isImage = false;
    media.name = GeneratedMediaNames::textMediaName(preset.textProps);

    const QPoint pos = event->position().toPoint();
    const TrackHit hit = getTrackFromY(pos.y());
    Clip clip;
    clip.id = model->nextClipId++;
    clip.mediaId = mediaId;
    clip.type = ClipType::Video;
    // A preset dropped off the video rows is not refused but goes to video track 0.
    clip.track = hit.valid && hit.type == ClipType::Video ? hit.index : 0;
    clip.start = xToTime(pos.x());
    clip.duration = preset.duration;
    clip.selected = true;
    clip.posX = preset.posX;
    clip.posY = preset.posY;
    clip.scaleX = preset.scaleX;
    clip.scaleY = preset.scaleY;
    clip.rotation = preset.rotation;
    clip.opacity = preset.opacity;

    // The new clip is not in the list yet, so this loop clears the old selection and leaves the
    // new clip's flag set.
    for (Clip& c : model->clips)
        c.selected = false;
    selectionAnchorId = -1;
    if (!undoStack)
        return;
    undoStack->push(new AddClipsCommand(model, {clip}));
    emit clipsDropped();
    // The inspector follows the new clip, now the only selected one.
    emit selectionChanged();
}
