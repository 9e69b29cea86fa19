#include "app/MainWindow.h"

#include "analysis/ThumbnailGenerator.h"

void MainWindow::refreshAllThumbnails() {
    thumbnailGenerator->clearQueue();
    for (const Clip& clip : model.clips) {
        if (clip.type != ClipType::Video || clip.thumbnailReady)
            continue;
        const MediaSource* media = model.findMedia(clip.mediaId);
        if (!media || !media->hasVideo || media->path.isEmpty())
            continue;
        thumbnailGenerator->requestClipThumb(clip.id, media->path, clip.sourceIn + clip.duration * 0.5);
    }
    audioDecoder.updateTimeline(&model);
}
