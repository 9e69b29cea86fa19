// Timeline repaint cost: a 1920 x 600 timeline with 1800 clips on 6 tracks
// (the three audio tracks with waveforms and beats, the video clips with
// thumbnails and fades) at the main window's start zoom (level 125), scrolled
// a little further before every repaint as during playback. Prints the mean
// and the 99th percentile in milliseconds.
#include "TimelineBench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int clipsPerTrack = 300;
constexpr double clipLength = 2.0;
constexpr int repaints = 400;

// Builds 300 clips for each of two types on three tracks, 1800 in all, abutting from 0 to 600
// seconds.
TimelineModel makeProject() {
    TimelineModel model;
    model.videoTracks = QList<TimelineModel::TrackState>(3);
    model.audioTracks = QList<TimelineModel::TrackState>(3);
    const double mediaLength = clipsPerTrack * clipLength;

    const int video = model.addMedia(QStringLiteral("/bench/video.mp4"), mediaLength);
    const int audio = model.addMedia(QStringLiteral("/bench/audio.wav"), mediaLength);
    // The reference is taken after both addMedia calls, so no later insertion into the media can
    // invalidate it.
    MediaSource& sound = model.media[audio];
    sound.name = QStringLiteral("audio.wav");
    // The fixed seed gives every run the same waveform, which keeps results comparable.
    QRandomGenerator random(7);
    // One hundred values per second of media, 60000 in all.
    for (int i = 0; i < int(mediaLength * 100); ++i)
        sound.waveform.append(std::uint8_t(random.bounded(256)));
    sound.waveformReady = true;
    // Beats fall at 0.25, 0.75 and so on, two per second and four per clip.
    for (double beat = 0.25; beat < mediaLength; beat += 0.5)
        sound.beatMarkers.append(beat);
    sound.analysisReady = true;

    QImage thumbnail(107, 60, QImage::Format_RGB32);
    thumbnail.fill(QColor(90, 120, 160));
    for (int track = 0; track < 3; ++track) {
        for (int k = 0; k < clipsPerTrack; ++k) {
            for (ClipType type : {ClipType::Video, ClipType::Audio}) {
                Clip c;
                c.id = model.nextClipId++;
                c.type = type;
                c.track = track;
                c.mediaId = type == ClipType::Video ? video : audio;
                c.start = k * clipLength;
                c.sourceIn = k * clipLength;
                c.duration = clipLength;
                // The periods 3, 4 and 5 have no common factor, so every mix of fade in, fade out
                // and changed speed turns up within 60 clips.
                c.fadeIn = k % 3 == 0 ? 0.5 : 0.0;
                c.fadeOut = k % 4 == 0 ? 0.5 : 0.0;
                c.speed = k % 5 == 0 ? 1.5 : 1.0;
                // Audio clips get the picture too, but only video clips are marked as having it
                // ready. QImage copies share their pixels, so 1800 of them cost little memory.
                c.thumbnail = thumbnail;
                c.thumbnailReady = type == ClipType::Video;
                model.clips.append(c);
            }
        }
    }
    model.finishEdit();
    return model;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TimelineModel model = makeProject();
    TimelineWidget timeline;
    timelinebench::showAtStartZoom(timeline, model);

    QImage target(timeline.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> milliseconds;
    milliseconds.reserve(repaints);
    const int contentWidth = int(model.duration * timeline.getPixelsPerSecond());
    for (int i = 0; i < repaints + 20; ++i) {
        // Steps 83 pixels per repaint and wraps before the end of the content. The lower bound of
        // 1 keeps the remainder defined when the content is narrower than 1800 pixels.
        const int scroll = (i * 83) % std::max(1, contentWidth - 1800);
        timeline.setHorizontalScroll(scroll);
        // Set after the scroll and before the clock starts, so neither call is timed. 960 is the
        // middle of the 1920-pixel width.
        timeline.setPosition(timeline.xToTime(960));
        QElapsedTimer clock;
        clock.start();
        // Paints synchronously into the image; update() would only schedule a repaint, and the
        // clock would miss it.
        timeline.render(&target);
        if (i >= 20) // the first repaints warm the font and glyph caches
            milliseconds.push_back(clock.nsecsElapsed() / 1e6);
    }
    const timelinebench::Spread spread = timelinebench::spreadOf(milliseconds);
    std::printf("timeline paint: 1920x600, %lld clips on 6 tracks, zoom 125: mean %.2f ms, p99 %.2f ms over %zu "
                "repaints\n",
                (long long)model.clips.size(), spread.mean, spread.p99, milliseconds.size());
    return 0;
}
