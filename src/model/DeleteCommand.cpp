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
    // A clip of no length leaves nothing to close.
    gaps.removeIf([](const Gap& gap) { return !(gap.end > gap.start); });
    if (gaps.isEmpty())
        return;
    std::sort(gaps.begin(), gaps.end(), earlier);

    QList<Gap> merged{gaps.first()};
    for (qsizetype i = 1; i < gaps.size(); ++i) {
        Gap& last = merged.last();
        if (gaps[i].start <= last.end + gapJoinTolerance)
            last.end = std::max(last.end, gaps[i].end);
        else
            merged.append(gaps[i]);
    }

    merged = gapsNoClipCovers(merged);
    if (merged.isEmpty())
        return;

    // Latest gap first, each moving the clips from its end on: a clip moves
    // by every gap that ends before it. Those are the first ones in time
    // order, so one look-up in the running sums gives its whole move.
    QList<double> movedBy{0.0};
    movedBy.reserve(merged.size() + 1);
    for (const Gap& gap : std::as_const(merged))
        movedBy.append(movedBy.last() + (gap.end - gap.start));
    for (Clip& clip : model->clips) {
        const auto passed = std::partition_point(merged.cbegin(), merged.cend(), [&clip](const Gap& gap) {
            return clip.start >= gap.end - gapEdgeTolerance;
        });
        const qsizetype count = passed - merged.cbegin();
        if (count > 0)
            clip.start = std::max(0.0, clip.start - movedBy[count]);
    }
}

// The gaps, in time order and apart from each other, that no clip overlaps
// by more than the edge tolerance. A clip overlaps a run of consecutive gaps:
// the runs are marked at their ends and summed once.
QList<DeleteCommand::Gap> DeleteCommand::gapsNoClipCovers(const QList<Gap>& gaps) const {
    QList<int> overlapsStartingHere(gaps.size() + 1, 0);
    for (const Clip& clip : std::as_const(model->clips)) {
        const auto first = std::partition_point(gaps.cbegin(), gaps.cend(), [&clip](const Gap& gap) {
            return !(clip.start < gap.end - gapEdgeTolerance);
        });
        const auto last = std::partition_point(first, gaps.cend(), [&clip](const Gap& gap) {
            return clip.end() > gap.start + gapEdgeTolerance;
        });
        if (first != last) {
            ++overlapsStartingHere[first - gaps.cbegin()];
            --overlapsStartingHere[last - gaps.cbegin()];
        }
    }
    QList<Gap> open;
    int overlapping = 0;
    for (qsizetype i = 0; i < gaps.size(); ++i) {
        overlapping += overlapsStartingHere[i];
        if (overlapping == 0)
            open.append(gaps[i]);
    }
    return open;
}
