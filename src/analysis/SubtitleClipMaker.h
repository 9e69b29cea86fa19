#pragma once

#include "analysis/SubtitleSegment.h"
#include "analysis/SubtitleStyle.h"
#include "model/Clip.h"
#include "model/TextProperties.h"

#include <QList>

struct TimelineModel;

// Turns transcribed segments of one timeline clip into subtitle clips: one
// text media and one video clip per segment, placed where the words are
// heard, on the lowest video track free at that time. The media and any new
// track go straight into the model; the clips are collected for one undo step.
class SubtitleClipMaker {
public:
    SubtitleClipMaker(TimelineModel& model, const SubtitleStyle& style) : m_model(model), m_style(style) {}

    // Appends the clips to newClips (which count as taken when placing) and
    // returns the ids of their text media, in segment order. Segments that
    // do not end after they start make nothing.
    QList<int> addSegments(const QList<SubtitleSegment>& segments, double clipStart, double speedFactor,
                           QList<Clip>& newClips);

    // The clip's playback rate as a magnitude; near-zero counts as 1.
    static double speedFactorOf(const Clip& clip);
    // Word times are in source seconds: they are scaled like the clip's
    // times, so that highlighted words follow the sound at any speed.
    TextProperties textPropertiesFor(const SubtitleSegment& segment, double speedFactor) const;

private:
    int freeVideoTrack(double start, double end, const QList<Clip>& newClips);
    int addTextMedia(const SubtitleSegment& segment, const TextProperties& props);

    TimelineModel& m_model;
    SubtitleStyle m_style;
};
