/*
 * Walks the audio clips and reports the beats that timelineTimeWithin() can place in each; clips
 * whose media is not found or not yet analysed are passed over.
 */
#include "analysis/HeardBeats.h"

#include "model/TimeMapping.h"
#include "model/TimelineModel.h"

void HeardBeats::forEach(const TimelineModel& model, const Visitor& visit) {
    for (const Clip& clip : model.clips) {
        if (!clip.isAudio())
            continue;
        const MediaSource* media = model.findMedia(clip.mediaId);
        if (!media || !media->analysisReady)
            continue;
        for (double beat : media->beatMarkers) {
            if (const std::optional<double> t = TimeMapping::timelineTimeWithin(clip, beat))
                visit(*t, *media, beat);
        }
    }
}
