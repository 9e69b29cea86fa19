/*
 * Builds small timeline projects in memory for tests and addresses single pixels in a finished
 * frame of four bytes per pixel. A test makes a project with enough video tracks and adds clips to
 * it; each addition registers its medium, takes the next clip id and finishes the edit.
 */
#pragma once

#include "model/TimelineModel.h"
#include "playback/GeneratedMedia.h"

#include <QColor>

#include <cstdint>
#include <vector>

// Small projects for the export composition tests: colour and picture
// clips on the first video tracks.
namespace ExportProjectFixture {

inline TimelineModel project(int videoTracks = 1) {
    TimelineModel model;
    model.resetForNewProject();
    model.videoTracks = QList<TimelineModel::TrackState>(videoTracks);
    return model;
}

inline Clip& addClip(TimelineModel& model, const QString& path, double start, double duration, int track = 0,
                     bool isImage = true) {
    Clip clip;
    clip.id = model.nextClipId++;
    clip.mediaId = model.addMedia(path, 60.0);
    clip.track = track;
    clip.start = start;
    clip.duration = duration;
    clip.isImage = isImage;
    model.clips.append(clip);
    model.finishEdit();
    // The local clip is only a copy of the stored one, so look that up. The reference points into
    // the model: set one clip's fields before adding the next, since an append can move the list.
    return *model.findClip(clip.id);
}

inline Clip& addColourClip(TimelineModel& model, const QColor& colour, double start, double duration,
                           int track = 0) {
    return addClip(model, GeneratedMedia::colorAddress(colour), start, duration, track);
}

inline const std::uint8_t* pixel(const std::vector<std::uint8_t>& frame, int width, int x, int y) {
    return frame.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
}

} // namespace ExportProjectFixture
