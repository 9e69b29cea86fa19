#include "model/DeleteCommand.h"

#include "model/TimelineModel.h"

#include <algorithm>
#include <functional>

namespace {

// Gaps this close to each other are one gap.
constexpr double gapJoinTolerance = 0.0001;
// A clip must overlap a gap by more than this to keep it open; clips starting
// this close before a gap's end still move with it.
constexpr double gapEdgeTolerance = 0.001;

} // namespace

DeleteCommand::DeleteCommand(TimelineModel* model, const QList<int>& given, bool ripple)
    : TimelineCommandBase(model, ripple ? QStringLiteral("Ripple Delete") : QStringLiteral("Delete")),
      ripple(ripple), snapshot(model->clips) {
    QSet<int> removedLinks;
    for (int position : given) {
        if (position < 0 || position >= model->clips.size())
            continue;
        const Clip& clip = model->clips[position];
        removedIds.insert(clip.id);
        if (clip.linkId != 0)
            removedLinks.insert(clip.linkId);
    }
    // Linked partners go too: one walk of the list for all of them.
    for (const Clip& other : std::as_const(model->clips)) {
        if (other.linkId != 0 && removedLinks.contains(other.linkId))
            removedIds.insert(other.id);
    }
    indices = positionsOfRemovedClips();
}

QList<int> DeleteCommand::positionsOfRemovedClips() const {
    QList<int> positions;
    for (int i = 0; i < model->clips.size(); ++i) {
        if (removedIds.contains(model->clips[i].id))
            positions.append(i);
    }
    std::sort(positions.begin(), positions.end(), std::greater<int>());
    return positions;
}

void DeleteCommand::redo() {
    // The removed clips come back on undo with what the workers gave them.
    takeWorkerResultsOfLiveClips(snapshot);
    const QList<int> positions = positionsOfRemovedClips();
    QList<Gap> gaps;
    for (int position : positions) {
        const Clip& clip = model->clips[position];
        gaps.append({clip.start, clip.end()});
    }
    model->removeClips(positions);
    if (ripple && !gaps.isEmpty())
        closeGaps(gaps);
    model->finishEdit();
}

void DeleteCommand::undo() {
    restoreClipList(snapshot);
    model->finishEdit();
}

void DeleteCommand::closeGaps(QList<Gap> gaps) {
    auto earlier = [](const Gap& a, const Gap& b) {
        return a.start < b.start || (a.start == b.start && a.end < b.end);
    };
    std::sort(gaps.begin(), gaps.end(), earlier);

    QList<Gap> merged{gaps.first()};
    for (qsizetype i = 1; i < gaps.size(); ++i) {
        Gap& last = merged.last();
        if (gaps[i].start <= last.end + gapJoinTolerance)
            last.end = std::max(last.end, gaps[i].end);
        else
            merged.append(gaps[i]);
    }

    auto covered = [this](const Gap& gap) {
        return std::any_of(model->clips.cbegin(), model->clips.cend(), [&gap](const Clip& clip) {
            return clip.start < gap.end - gapEdgeTolerance && clip.end() > gap.start + gapEdgeTolerance;
        });
    };
    merged.removeIf(covered);

    // Latest first, so that closing one gap does not move the others.
    for (auto gap = merged.crbegin(); gap != merged.crend(); ++gap) {
        const double length = gap->end - gap->start;
        for (Clip& clip : model->clips) {
            if (clip.start >= gap->end - gapEdgeTolerance)
                clip.start = std::max(0.0, clip.start - length);
        }
    }
}
