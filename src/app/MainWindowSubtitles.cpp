// Automatic subtitles: the clips to transcribe, the speech model, the
// settings dialog; the run itself is an AutoSubtitleRun.
#include "app/MainWindow.h"

#include "analysis/ThumbnailGenerator.h"
#include "app/AutoSubtitleDialog.h"
#include "app/AutoSubtitleRun.h"
#include "model/ContentFolders.h"
#include "panels/AudioToolsWidget.h"
#include "panels/MediaBinWidget.h"
#include "widgets/Translator.h"

#include <QMessageBox>

void MainWindow::onAutoSubtitleRequested(int) {
    if (gestureUnderWay())
        return;
    const QList<int> clipIds = AutoSubtitleRun::clipsToTranscribe(model);
    if (clipIds.isEmpty()) {
        QMessageBox::warning(this, Translator::tr("No Audio"), Translator::tr("None of the selected clips contain audio."));
        return;
    }
    // The speech would be read forwards from the in-point, which a reversed clip plays last.
    if (AutoSubtitleRun::holdsReversedClip(model, clipIds)) {
        QMessageBox::warning(this, Translator::tr("Auto-Subtitle"),
                             Translator::tr(AudioToolsWidget::kReversedClipMessage));
        return;
    }
    AutoSubtitleRun::Settings settings;
    settings.modelPath = AutoSubtitleRun::findSpeechModel();
    if (settings.modelPath.isEmpty()) {
        QMessageBox::warning(this, Translator::tr("Model Missing"),
                             Translator::tr("The Whisper AI model file 'ggml-base.en.bin' was not found.\n\n"
                                            "Please download it and place it in:\n") +
                                 ContentFolders::userBase());
        return;
    }
    AutoSubtitleDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    settings.style = dialog.style(model.projectSettings.height);
    settings.longestSegment = dialog.longestSegment();

    auto* run = new AutoSubtitleRun(model, undoStack, this, settings, clipIds);
    connect(run, &AutoSubtitleRun::mediaAdded, this, [this](int mediaId) {
        mediaBin->addMedia(mediaId);
        // Without it the bin would show the subtitle as loading for good.
        if (const MediaSource* entry = model.findMedia(mediaId))
            thumbnailGenerator->requestBinThumb(mediaId, entry->path, entry->duration / 2);
    });
    const int knownMedia = int(model.media.size());
    connect(run, &AutoSubtitleRun::subtitlesAdded, this, [this, knownMedia] {
        onSeek(playheadTime, false);
        onClipsDropped();
        // The media stay when the clips are undone.
        if (int(model.media.size()) != knownMedia)
            markDocumentModified();
    });
    run->start();
}
