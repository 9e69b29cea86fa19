/*
 * Works through a queue of clip ids with one SubtitleGenerator at a time. start() shows the dialog
 * and calls startNextClip(), which launches a generator and returns; its finished signal leads to
 * takeResult(), which collects the new clips and calls startNextClip() again. When the queue is
 * empty, the user cancels or the speech model fails, finish() puts the collected clips on the undo
 * stack. Both finish() and abandon() end in deleteLater(), so a run must live on the heap and be
 * started once.
 */
#include "app/AutoSubtitleRun.h"

#include "analysis/SubtitleClipMaker.h"
#include "analysis/SubtitleGenerator.h"
#include "model/AddClipsCommand.h"
#include "model/ContentFolders.h"
#include "model/TimeMapping.h"
#include "model/TimelineModel.h"
#include "widgets/Translator.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSet>
#include <QUndoStack>

#include <algorithm>

namespace {

const QLatin1String kSpeechModelFile("ggml-base.en.bin");

} // namespace

// Link id 0 marks a clip without a group, so such clips are judged one by one. With selected link
// ids 0, 5, 5 the third clip is skipped.
QList<int> AutoSubtitleRun::clipsToTranscribe(const TimelineModel& model) {
    QList<int> clipIds;
    QSet<int> linkGroups;
    for (int index : model.getSelectedIndices()) {
        const Clip& clip = model.clips[index];
        // The first selected clip of a group decides for the group, sound or not.
        if (clip.linkId != 0) {
            if (linkGroups.contains(clip.linkId))
                continue;
            linkGroups.insert(clip.linkId);
        }
        const MediaSource* media = model.findMedia(clip.mediaId);
        if (media && media->hasAudio)
            clipIds.append(clip.id);
    }
    return clipIds;
}

// An id that no longer resolves to a clip counts as not reversed, and an empty list gives false.
bool AutoSubtitleRun::holdsReversedClip(const TimelineModel& model, const QList<int>& clipIds) {
    return std::any_of(clipIds.cbegin(), clipIds.cend(), [&model](int id) {
        const Clip* clip = model.findClip(id);
        return clip && TimeMapping::isReversed(*clip);
    });
}

// The order of the folders sets the precedence. Only the file's existence is checked; a file that
// cannot be loaded shows up later through modelFailed.
QString AutoSubtitleRun::findSpeechModel() {
    for (const QString& base : ContentFolders::speechModelBases()) {
        const QString path = QDir(base).filePath(kSpeechModelFile);
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

AutoSubtitleRun::AutoSubtitleRun(TimelineModel& model, QUndoStack* undoStack, QWidget* window,
                                 const Settings& settings, const QList<int>& clipIds)
    : QObject(window), model(model), undoStack(undoStack), window(window), settings(settings), clipQueue(clipIds) {}

// The dialog is a child of the window, not of the run, so it has to be deleted here. If it is
// already gone the QPointer is null and the delete does nothing.
AutoSubtitleRun::~AutoSubtitleRun() {
    delete progressDialog;
}

void AutoSubtitleRun::start() {
    progressDialog = new QProgressDialog(Translator::tr("Initializing AI..."), Translator::tr("Cancel"), 0, 100, window);
    progressDialog->setWindowModality(Qt::WindowModal);
    // One clip reaching 100 percent must not hide or reset the dialog while other clips are still
    // waiting.
    progressDialog->setAutoClose(false);
    progressDialog->setAutoReset(false);
    progressDialog->show();
    startNextClip();
}

void AutoSubtitleRun::abandon() {
    // Set before the generator is cancelled, so that takeResult() finds the flag however soon the
    // result arrives.
    abandoned = true;
    clipQueue.clear();
    if (progressDialog) {
        progressDialog->close();
        progressDialog->deleteLater();
    }
    // A running generator still reports back to this object, so takeResult() does the deleting
    // then. Without one no further call would come, and the run deletes itself here.
    if (runningGenerator)
        runningGenerator->cancel();
    else
        deleteLater();
}

// Loops only to pass over clips whose media cannot be used; as soon as a generator is started it
// returns, and takeResult() calls it again.
void AutoSubtitleRun::startNextClip() {
    while (true) {
        // A dialog that was destroyed from outside counts as a cancel.
        if (!progressDialog || progressDialog->wasCanceled() || clipQueue.isEmpty() || !failedModel.isEmpty()) {
            finish();
            return;
        }
        const int clipId = clipQueue.takeFirst();
        const Clip* clip = model.findClip(clipId);
        const MediaSource* media = clip ? model.findMedia(clip->mediaId) : nullptr;
        if (!media || (!media->hasAudio && !media->hasVideo))
            continue;

        // Speed and start are captured as plain numbers, so the result is placed by what they were
        // when transcription began and no pointer into the model has to outlive this call.
        const double speedFactor = SubtitleClipMaker::speedFactorOf(*clip);
        const double clipStart = clip->start;
        // The generator gets a span of source time: a clip of 4 seconds with a speed factor of 2
        // covers 8 seconds from sourceIn.
        auto* generator = new SubtitleGenerator(clipId, media->path, settings.modelPath, clip->sourceIn,
                                                speedFactor * clip->duration, settings.longestSegment, window);
        // The generator is the context: a cancel after it was deleted reaches nothing.
        connect(progressDialog.data(), &QProgressDialog::canceled, generator, [generator] { generator->cancel(); });
        // Counted after the current clip left the queue: with three clips queued, the first one
        // shows 2 remaining.
        const int remaining = int(clipQueue.size());
        // The dialog is the context object, so progress that arrives after its destruction is not
        // delivered and the captured pointer is valid whenever the lambda runs.
        connect(generator, &SubtitleGenerator::progress, progressDialog.data(),
                [dialog = progressDialog, remaining](int percent, const QString& status) {
                    dialog->setValue(std::clamp(percent, 0, 100));
                    dialog->setLabelText(QStringLiteral("[%1 clips remaining] %2").arg(remaining).arg(status));
                });
        // The path is only noted here. The run moves on with the finished signal, where
        // startNextClip() sees the path and ends the run.
        connect(generator, &SubtitleGenerator::modelFailed, this,
                [this](const QString& modelPath) { failedModel = modelPath; });
        connect(generator, &SubtitleGenerator::finished, this,
                [this, generator, clipStart, speedFactor](bool success, int, const QList<SubtitleSegment>& segments) {
                    takeResult(generator, success, segments, clipStart, speedFactor);
                });
        runningGenerator = generator;
        generator->start();
        return;
    }
}

void AutoSubtitleRun::takeResult(SubtitleGenerator* generator, bool success, const QList<SubtitleSegment>& segments,
                                 double clipStart, double speedFactor) {
    // This runs inside the generator's own signal, so the generator may only be deleted later.
    generator->deleteLater();
    // The project is going away, so neither the model nor the undo stack may be touched any more.
    if (abandoned) {
        deleteLater();
        return;
    }
    // A clip that failed or held no speech adds nothing, and the run goes on with the next one.
    if (success && !segments.isEmpty()) {
        SubtitleClipMaker maker(model, settings.style);
        for (int mediaId : maker.addSegments(segments, clipStart, speedFactor, newClips))
            emit mediaAdded(mediaId);
    }
    startNextClip();
}

void AutoSubtitleRun::tellModelFailed(const QString& modelPath) {
    QMessageBox::warning(window, Translator::tr("Error"),
                         Translator::tr("The speech model could not be loaded: %1").arg(modelPath));
}

// Reached after a cancel or a model failure too, so subtitles from clips finished before that are
// still added. If no clip gave any, the run ends without the success message.
void AutoSubtitleRun::finish() {
    if (progressDialog) {
        progressDialog->close();
        progressDialog->deleteLater();
    }
    if (!newClips.isEmpty()) {
        for (Clip& clip : model.clips)
            clip.selected = false;
        // push() takes ownership and runs redo() at once, so listeners to subtitlesAdded find the
        // command already carried out. The signal comes before the message box, which blocks until
        // it is closed.
        undoStack->push(new AddClipsCommand(&model, newClips));
        emit subtitlesAdded();
        QMessageBox::information(window, Translator::tr("Auto-Subtitle"),
                                 Translator::tr("Successfully generated subtitles for selected clips!"));
    }
    if (!failedModel.isEmpty())
        tellModelFailed(failedModel);
    deleteLater();
}
