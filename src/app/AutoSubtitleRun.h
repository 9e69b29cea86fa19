#pragma once

#include "analysis/SubtitleSegment.h"
#include "analysis/SubtitleStyle.h"
#include "model/Clip.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QProgressDialog;
class QUndoStack;
class SubtitleGenerator;
struct TimelineModel;

// One run of automatic subtitles: transcribes the queued clips one after
// another, each on a generator thread of its own, under a window-modal
// progress dialog that can cancel; then adds every subtitle clip made with
// one undoable "Add Clips" step. Deletes itself when it ends.
class AutoSubtitleRun : public QObject {
    Q_OBJECT
public:
    struct Settings {
        SubtitleStyle style;
        int longestSegment = 30;
        QString modelPath;
    };

    AutoSubtitleRun(TimelineModel& model, QUndoStack* undoStack, QWidget* window, const Settings& settings,
                    const QList<int>& clipIds);
    ~AutoSubtitleRun() override;

    // Shows the progress dialog and starts the first clip.
    void start();
    // The project the run was started for is going away: the progress
    // dialog closes, the running generator is cancelled and whatever it
    // still delivers is dropped; the run then deletes itself quietly.
    void abandon();

    // The ids of the selected clips with sound, in clip order; of a linked
    // group only its first selected clip, so that its speech is heard once.
    static QList<int> clipsToTranscribe(const TimelineModel& model);
    static bool holdsReversedClip(const TimelineModel& model, const QList<int>& clipIds);
    // The first "ggml-base.en.bin" of the speech model folders; empty when none has it.
    static QString findSpeechModel();

signals:
    // A text media for a subtitle was added to the model (or found there).
    void mediaAdded(int mediaId);
    // The subtitle clips were added by the undoable step.
    void subtitlesAdded();

private:
    void startNextClip();
    void takeResult(SubtitleGenerator* generator, bool success, const QList<SubtitleSegment>& segments,
                    double clipStart, double speedFactor);
    void finish();
    void tellModelFailed(const QString& modelPath);

    TimelineModel& model;
    QUndoStack* undoStack;
    QWidget* window;
    Settings settings;
    QList<int> clipQueue;
    QList<Clip> newClips;
    QPointer<QProgressDialog> progressDialog;
    QPointer<SubtitleGenerator> runningGenerator;
    bool abandoned = false;
    // The model file that could not be used; it ends the run.
    QString failedModel;
};
