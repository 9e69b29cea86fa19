#include "app/MainWindow.h"

#include "analysis/ThumbnailGenerator.h"
#include "model/AddClipsCommand.h"
#include "model/GeneratedMediaNames.h"
#include "panels/MediaBinWidget.h"
#include "playback/GeneratedMedia.h"
#include "viewer/VideoWidget.h"
#include "widgets/TextEditorDialog.h"
#include "widgets/Translator.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStatusBar>
#include <QToolButton>
#include <QUndoStack>

namespace {

// Titles, colours and snapshots all start out this long.
constexpr double generatedSeconds = 5.0;

QImage filledThumbnail(const QColor& color) {
    QImage thumbnail(120, 90, QImage::Format_RGBA8888);
    thumbnail.fill(color);
    return thumbnail;
}

// Written under a temporary name and renamed when complete, so that a failed
// save leaves no partial picture behind. Empty on success, else the reason.
QString savePng(const QImage& picture, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // The PNG writer reports success even when a write failed, and so does
    // commit: the device's error is the only trace of it.
    const bool encoded = picture.save(&file, "PNG");
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!encoded) {
        file.cancelWriting();
        return QStringLiteral("the picture could not be encoded");
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace

void MainWindow::connectGeneratedMedia() {
    connect(mediaBin, &MediaBinWidget::createSolidColorRequested, this, &MainWindow::onCreateSolidColor);
    connect(mediaBin, &MediaBinWidget::createTransparentRequested, this, &MainWindow::onCreateTransparent);
    connect(mediaBin, &MediaBinWidget::mediaDoubleClicked, this, &MainWindow::onMediaDoubleClicked);
    connect(textButton, &QToolButton::clicked, this, &MainWindow::onAddText);
    connect(snapshotButton, &QToolButton::clicked, this, &MainWindow::onSnapshot);
    connect(actions.value(QStringLiteral("Add Text")), &QAction::triggered, this, &MainWindow::onAddText);
}

QString MainWindow::fileBesideProject(const QString& prefix, const QString& extension) const {
    const QString folder =
        currentProjectPath.isEmpty() ? QDir::homePath() : QFileInfo(currentProjectPath).absolutePath();
    return QDir(folder).filePath(prefix + QString::number(QDateTime::currentMSecsSinceEpoch()) + extension);
}

Clip MainWindow::addClipOnFreeTrack(int mediaId, ClipType type, double start, double duration, bool still) {
    Clip clip;
    clip.id = model.nextClipId++;
    clip.mediaId = mediaId;
    clip.type = type;
    clip.track = model.lowestFreeTrack(type, start, start + duration);
    clip.start = start;
    clip.sourceIn = 0.0;
    clip.duration = duration;
    clip.selected = true;
    clip.isImage = still;
    for (Clip& other : model.clips)
        other.selected = false;
    undoStack->push(new AddClipsCommand(&model, {clip}));
    // The inspector and the audio tools follow the new clip, now the only selected one.
    onTimelineSelectionChanged();
    return clip;
}

void MainWindow::placeGeneratedClip(int mediaId, bool still) {
    const double start = playheadTime;
    addClipOnFreeTrack(mediaId, ClipType::Video, start, generatedSeconds, still);
    onSeek(start + generatedSeconds, false);
    onClipsDropped();
}

void MainWindow::onCreateSolidColor(QColor color) {
    if (gestureUnderWay())
        return;
    const int knownMedia = int(model.media.size());
    const int mediaId = model.addMedia(GeneratedMedia::colorAddress(color), generatedSeconds);
    MediaSource* entry = model.findMedia(mediaId);
    entry->isImage = true;
    entry->hasAudio = false;
    entry->name = GeneratedMediaNames::colorMediaName(color);
    mediaBin->addMedia(mediaId);
    mediaBin->updateThumbnail(mediaId, filledThumbnail(color));
    // No command records a new entry, yet the project has changed.
    if (int(model.media.size()) != knownMedia)
        markDocumentModified();
}

void MainWindow::onCreateTransparent() {
    onCreateSolidColor(QColor(0, 0, 0, 0));
}

void MainWindow::onAddText() {
    if (gestureUnderWay())
        return;
    TextEditorDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const TextProperties props = dialog.getProperties();
    const int knownMedia = int(model.media.size());
    const int mediaId =
        GeneratedMedia::addTextMedia(model, props, generatedSeconds, GeneratedMediaNames::textMediaName(props));
    const MediaSource* entry = model.findMedia(mediaId);
    mediaBin->addMedia(mediaId);
    // Without it the bin would show the title as loading for good.
    thumbnailGenerator->requestBinThumb(mediaId, entry->path, generatedSeconds / 2);
    placeGeneratedClip(mediaId, false);
    // The entry stays when the clip is undone.
    if (int(model.media.size()) != knownMedia)
        markDocumentModified();
}

void MainWindow::onSnapshot() {
    if (gestureUnderWay())
        return;
    const QImage picture = videoWidget->grabVideoFrame();
    if (picture.isNull())
        return;
    const QString path = fileBesideProject(QStringLiteral("Snapshot_"), QStringLiteral(".png"));
    const QString failure = savePng(picture, path);
    if (!failure.isEmpty()) {
        statusBar()->showMessage(Translator::tr("Snapshot could not be saved to %1: %2")
                                     .arg(QDir::toNativeSeparators(path), failure),
                                 5000);
        return;
    }
    const int mediaId = model.addMedia(path, generatedSeconds);
    MediaSource* entry = model.findMedia(mediaId);
    entry->duration = generatedSeconds;
    entry->isImage = true;
    entry->hasVideo = true;
    entry->hasAudio = false;
    entry->width = picture.width();
    entry->height = picture.height();
    mediaBin->addMedia(mediaId);
    thumbnailGenerator->requestBinThumb(mediaId, path, generatedSeconds / 2);
    placeGeneratedClip(mediaId, true);
    markDocumentModified(); // the entry stays when the clip is undone
}

// Not undoable: every clip of the medium follows its new address.
void MainWindow::onMediaDoubleClicked(int mediaId) {
    if (gestureUnderWay())
        return;
    MediaSource* entry = model.findMedia(mediaId);
    if (!entry || !entry->isText)
        return;
    TextEditorDialog dialog(this);
    dialog.setProperties(entry->textProps);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The window's timers ran while the dialog was open.
    entry = model.findMedia(mediaId);
    if (!entry)
        return;
    GeneratedMedia::setTextProperties(*entry, dialog.getProperties());
    mediaBin->refresh();
    reloadMediaDecoders(mediaId); // also redraws and re-seeks at the playhead
    markDocumentModified();
}
