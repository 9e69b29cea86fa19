#include "app/MainWindow.h"

#include "analysis/ThumbnailGenerator.h"
#include "inspector/EffectControlsWidget.h"
#include "inspector/KeyframeTimelineWidget.h"
#include "model/AddClipsCommand.h"
#include "model/ClipboardPaste.h"
#include "model/PrivateTempDir.h"
#include "panels/MediaBinWidget.h"
#include "widgets/Translator.h"

#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QMimeData>
#include <QStatusBar>
#include <QUndoStack>

#include <algorithm>

namespace {

// A picture pasted from another program becomes a still of this length.
constexpr double pastedPictureSeconds = 5.0;

// Created exclusively inside the private folder, so nobody can plant the
// file or a link under the name beforehand. Empty when it cannot be written.
QString savePastedPicture(const QImage& picture) {
    const std::unique_ptr<QFile> file = PrivateTempDir::createFile(
        QStringLiteral("quillet_pasted_%1.png").arg(QDateTime::currentMSecsSinceEpoch()));
    if (!file)
        return {};
    if (!picture.save(file.get(), "PNG") || !file->flush()) {
        file->remove();
        return {};
    }
    return file->fileName();
}

} // namespace

void MainWindow::connectClipboardActions() {
    connect(actions.value(QStringLiteral("Copy")), &QAction::triggered, this, &MainWindow::onCopy);
    connect(actions.value(QStringLiteral("Cut")), &QAction::triggered, this, &MainWindow::onCut);
    connect(actions.value(QStringLiteral("Paste")), &QAction::triggered, this, &MainWindow::onPaste);
}

// A copy without a selection keeps what was copied before.
void MainWindow::onCopy() {
    if (gestureUnderWay())
        return;
    if (keyframeLanesHaveFocus()) {
        effectControls->keyframeTimeline->copyKeyframes();
        return;
    }
    QList<ClipboardClip> copied = ClipboardPaste::copySelection(model);
    if (!copied.isEmpty())
        clipboard = std::move(copied);
}

// With Delete's own rules: with the bin focused the bin's media go, and with
// nothing selected the clips under the playhead.
void MainWindow::onCut() {
    if (gestureUnderWay())
        return;
    if (keyframeLanesHaveFocus()) {
        effectControls->keyframeTimeline->cutKeyframes();
        return;
    }
    onCopy();
    onDelete();
}

// Clips once copied are pasted for the rest of the session; only before that
// does a picture from another program's clipboard get pasted.
void MainWindow::onPaste() {
    if (gestureUnderWay())
        return;
    stopIfPlaying();
    if (keyframeLanesHaveFocus()) {
        effectControls->keyframeTimeline->pasteKeyframes();
        return;
    }
    if (!clipboard.isEmpty())
        pasteClips();
    else
        pastePicture();
}

void MainWindow::pasteClips() {
    const ClipboardPaste::Placement placement = ClipboardPaste::place(model, clipboard, playheadTime);
    for (int mediaId : placement.addedMediaIds) {
        mediaBin->addMedia(mediaId);
        queueImportWork(*model.findMedia(mediaId));
    }
    if (placement.clips.isEmpty())
        return;
    undoStack->push(new AddClipsCommand(&model, placement.clips));
    // Undoing the paste keeps the entries it added, so the project stays changed.
    if (!placement.addedMediaIds.isEmpty())
        markDocumentModified();
    double end = 0.0;
    for (const Clip& clip : placement.clips)
        end = std::max(end, clip.end());
    onSeek(end, false);
    onClipsDropped();
}

void MainWindow::pastePicture() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasImage())
        return;
    const QImage picture = qvariant_cast<QImage>(data->imageData());
    // An image the clipboard offers that cannot be made is beyond the picture size limit.
    if (picture.isNull()) {
        statusBar()->showMessage(Translator::tr("The picture on the clipboard is too large to paste."), 5000);
        return;
    }
    const QString path = savePastedPicture(picture);
    if (path.isEmpty())
        return;

    const int mediaId = model.addMedia(path, pastedPictureSeconds);
    MediaSource* entry = model.findMedia(mediaId);
    entry->duration = pastedPictureSeconds;
    entry->isImage = true;
    entry->hasVideo = true;
    entry->hasAudio = false;
    entry->fps = 30.0;
    entry->width = picture.width();
    entry->height = picture.height();
    mediaBin->addMedia(mediaId);
    thumbnailGenerator->requestBinThumb(mediaId, path, pastedPictureSeconds / 2);

    const double start = playheadTime;
    addClipOnFreeTrack(mediaId, ClipType::Video, start, pastedPictureSeconds, true);
    markDocumentModified(); // the media entry stays when the paste is undone
    onSeek(start + pastedPictureSeconds, false);
    onClipsDropped();
}
