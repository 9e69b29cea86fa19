/*
 * Places transcribed speech on the timeline as styled text clips. For each usable segment,
 * addSegments builds the text properties, registers a text media in the model, looks for a free
 * track and appends a clip to the caller's list. Segment times count from the start of the
 * extracted audio, so clipStart and speedFactor are needed to turn them into timeline times. The
 * model does not hold the new clips when addSegments returns; they exist only in newClips.
 */
#include "analysis/SubtitleClipMaker.h"

#include "model/GeneratedMediaNames.h"
#include "model/TimelineModel.h"
#include "playback/GeneratedMedia.h"

#include <QSet>

#include <cmath>

namespace {

constexpr int kOutlineWidth = 4;

} // namespace

// The sign is dropped, so -2 gives 2. A magnitude below 0.0001 becomes 1 because the result serves
// as a divisor.
double SubtitleClipMaker::speedFactorOf(const Clip& clip) {
    const double magnitude = std::fabs(clip.speed);
    return magnitude < 0.0001 ? 1.0 : magnitude;
}

TextProperties SubtitleClipMaker::textPropertiesFor(const SubtitleSegment& segment, double speedFactor) const {
    TextProperties props;
    props.text = segment.text;
    props.fontFamily = m_style.fontFamily;
    props.size = m_style.size;
    props.color = m_style.textColor;
    props.bold = true;
    props.outline = true;
    props.outC = m_style.outlineColor;
    props.outW = kOutlineWidth;
    props.align = TextProperties::AlignCenter;
    props.posY = m_style.posY;
    props.useHighlight = m_style.highlight;
    props.highlightColor = m_style.highlightColor;
    props.words = segment.words;
    // These words are a copy, so the segment keeps its source times. At factor 2 a word from 1.0
    // to 1.5 becomes 0.5 to 0.75.
    for (WordTiming& word : props.words) {
        word.start /= speedFactor;
        word.end /= speedFactor;
    }
    return props;
}

QList<int> SubtitleClipMaker::addSegments(const QList<SubtitleSegment>& segments, double clipStart,
                                          double speedFactor, QList<Clip>& newClips) {
    QList<int> mediaIds;
    for (const SubtitleSegment& segment : segments) {
        // The negated test also skips a segment whose times are NaN.
        if (!(segment.end > segment.start))
            continue;
        // With clipStart 10 and factor 2, a segment from 4 to 6 starts at 12 and lasts 1 second.
        const double start = segment.start / speedFactor + clipStart;
        const double length = (segment.end - segment.start) / speedFactor;
        const int mediaId = addTextMedia(segment, textPropertiesFor(segment, speedFactor));
        Clip clip;
        clip.id = m_model.nextClipId++;
        clip.mediaId = mediaId;
        clip.linkId = 0;
        clip.type = ClipType::Video;
        // The track is chosen before the append, or the clip would count as an obstacle to itself.
        clip.track = freeVideoTrack(start, start + length, newClips);
        clip.start = start;
        clip.duration = length;
        clip.sourceIn = 0.0;
        clip.speed = 1.0;
        clip.selected = true;
        newClips.append(clip);
        mediaIds.append(mediaId);
    }
    return mediaIds;
}

int SubtitleClipMaker::freeVideoTrack(double start, double end, const QList<Clip>& newClips) {
    // The clips of this run are not in the model yet; their tracks are taken where they overlap.
    QSet<int> taken;
    for (const Clip& clip : newClips) {
        if (clip.isVideo() && clip.overlaps(start, end))
            taken.insert(clip.track);
    }
    return m_model.lowestFreeTrack(ClipType::Video, start, end, taken);
}

int SubtitleClipMaker::addTextMedia(const SubtitleSegment& segment, const TextProperties& props) {
    return GeneratedMedia::addTextMedia(m_model, props, segment.end - segment.start,
                                        GeneratedMediaNames::subtitleMediaName(segment.text));
}
