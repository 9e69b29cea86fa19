// Cost of writing and reading project files on the GUI thread (every save,
// autosave and open): many clips, and one clip whose properties carry many
// keyframes. Both must grow linearly with the file, and so must the edits of
// every clip of a large project, their undo and their redo.
#include "model/AddClipsCommand.h"
#include "model/ClipboardPaste.h"
#include "model/DeleteCommand.h"
#include "model/JsonTextWriter.h"
#include "model/LocalRateEditCommand.h"
#include "model/MoveClipsCommand.h"
#include "model/ProjectDocument.h"
#include "model/TimelineModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUndoStack>

#include <functional>

#include <cstdio>

namespace {

double secondsSince(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1e9;
}

// One media and clips in a row on one track, each linked to a sound clip, every tenth with an effect.
TimelineModel projectOfClips(int clipCount) {
    // Index i alternates video and audio, so clips 2k and 2k+1 form a pair: i / 2 is an integer
    // division that gives both the same link, start and source position. Clips 6 and 7, for
    // example, share link 4 and start 3.0. Effects land on video clips only, since a multiple of
    // ten is even.
    TimelineModel model;
    model.resetForNewProject();
    // The media length of 1e6 stays far above the furthest source position used: 100000 clips end
    // at 50000.
    const int media = model.addMedia(QStringLiteral("/media/recording.mp4"), 1e6);
    model.clips.reserve(clipCount);
    for (int i = 0; i < clipCount; ++i) {
        Clip clip;
        clip.id = model.nextClipId++;
        clip.mediaId = media;
        clip.type = i % 2 ? ClipType::Audio : ClipType::Video;
        clip.linkId = 1 + i / 2;
        clip.start = double(i / 2);
        clip.duration = 1.0;
        clip.sourceIn = double(i / 2);
        if (i % 10 == 0)
            clip.effects.append(ClipEffect());
        model.clips.append(clip);
    }
    // Must lie past every link given out above, or a later edit could join strangers. With 1000
    // clips the last link is 500 and the next one is 502; the spare step also covers an odd count.
    model.nextLinkId = 2 + clipCount / 2;
    model.finishEdit();
    return model;
}

void measureClips(const QString& folder) {
    // Each size is ten times the one before, so linear cost shows as times that grow about
    // tenfold.
    for (const int clipCount : {1000, 10000, 100000}) {
        const TimelineModel model = projectOfClips(clipCount);
        const QString path = folder + QStringLiteral("/clips_%1.vlproj").arg(clipCount);
        QElapsedTimer clock;
        clock.start();
        const bool saved = ProjectDocument::save(model, path);
        const double saving = secondsSince(clock);
        clock.restart();
        // Building the empty model counts towards the load time, as does everything load does with
        // the file.
        TimelineModel loaded;
        const bool read = ProjectDocument::load(path, loaded).status == ProjectDocument::LoadStatus::Loaded;
        const double loading = secondsSince(clock);
        // The times mean something only if the round trip worked, so the line is marked when the
        // save, the load status or the clip count is wrong.
        std::printf("%d clips (%.0f MB): save %.3f s, load %.3f s%s\n", clipCount,
                    double(QFileInfo(path).size()) / 1e6, saving, loading,
                    saved && read && loaded.clips.size() == clipCount ? "" : " (FAILED)");
    }
}

void measureKeys() {
    for (const int keys : {1000, 10000, 100000}) {
        TimelineModel model;
        model.resetForNewProject();
        Clip clip;
        clip.id = model.nextClipId++;
        // Keys sit 1/30 apart from 0, so the last one, at (keys - 1) / 30, falls just inside the
        // clip. 100000 keys make a clip of about 3333 seconds.
        clip.duration = keys / 30.0;
        clip.posX.keyframed = true;
        clip.opacity.keyframed = true;
        for (int i = 0; i < keys; ++i) {
            clip.posX.keys.insert(i / 30.0, i % 100);
            clip.opacity.keys.insert(i / 30.0, (i % 10) / 10.0);
        }
        model.clips.append(clip);
        QElapsedTimer clock;
        clock.start();
        // The text stays in memory, so unlike measureClips this leaves the disk out of the figure.
        const QByteArray text = JsonTextWriter::documentOf(model);
        const double writing = secondsSince(clock);
        clock.restart();
        TimelineModel again;
        // The read time covers both steps: parsing the text into a QJsonDocument and filling the
        // model from its object.
        again.fromJson(QJsonDocument::fromJson(text).object());
        std::printf("%d keys on each of two properties: %.3f s to write %.1f MB, %.3f s to read\n", keys, writing,
                    double(text.size()) / 1e6, secondsSince(clock));
    }
}

// One command over every clip: building and pushing it, then its undo and its redo.
void timeCommand(const char* name, TimelineModel& model, const std::function<QUndoCommand*()>& make) {
    // The stack owns the pushed command and deletes it on return. The model keeps the redone edit,
    // so successive calls on one model build on each other.
    QUndoStack stack;
    QElapsedTimer clock;
    clock.start();
    // QUndoStack::push runs the command's redo at once, so this figure holds the building of the
    // command and its first application.
    stack.push(make());
    const double doing = secondsSince(clock);
    clock.restart();
    stack.undo();
    const double undoing = secondsSince(clock);
    clock.restart();
    stack.redo();
    std::printf("  %s: %.3f s, undo %.3f s, redo %.3f s\n", name, doing, undoing, secondsSince(clock));
}

void measureEdits() {
    for (const int clipCount : {10000, 100000}) {
        std::printf("edits of all %d clips:\n", clipCount);
        // The edits below share this model and run in order, each starting from what the one
        // before left applied.
        TimelineModel model = projectOfClips(clipCount);
        for (Clip& clip : model.clips)
            clip.selected = true;
        timeCommand("reverse", model, [&] { return LocalRateEditCommand::reversingSelection(&model); });
        timeCommand("move", model, [&]() -> QUndoCommand* {
            QList<ClipMoveState> before;
            QList<ClipMoveState> after;
            for (const Clip& clip : std::as_const(model.clips)) {
                // Both lists are filled in the same pass, so entry n describes the same clip
                // before and after. Only the start changes, by 1.0.
                before.append({clip.id, clip.start, clip.track});
                after.append({clip.id, clip.start + 1.0, clip.track});
            }
            return new MoveClipsCommand(&model, before, after);
        });
        timeCommand("paste", model, [&]() -> QUndoCommand* {
            // Copying the selection and finding its place happen inside the timed call, as they
            // would for a user's paste.
            const auto placement = ClipboardPaste::place(model, ClipboardPaste::copySelection(model), model.duration);
            return new AddClipsCommand(&model, placement.clips);
        });
        // A gap for every other pair of linked clips.
        timeCommand("ripple delete of every other linked pair", model, [&]() -> QUndoCommand* {
            QList<int> everyOtherPair;
            // Pairs occupy neighbouring indexes, so a step of four names one clip of every second
            // pair: 0, 4, 8 and so on. The partner at i + 1 is not listed.
            for (int i = 0; i < model.clips.size(); i += 4)
                everyOtherPair.append(i);
            return new DeleteCommand(&model, everyOtherPair, true);
        });
    }
    // Each source track of a paste looks for its own free track; at the
    // start every track of the project is taken.
    TimelineModel layered = projectOfClips(100000);
    while (layered.videoTracks.size() < 1000)
        layered.videoTracks.append(TimelineModel::TrackState{});
    // Spreads the clips as 100 per track. Track 0 gets clips 0, 1000 and 2000, which start at 0,
    // 500 and 1000, so clips of one track never overlap. Link 0 lies outside the links
    // projectOfClips gives out, which begin at 1.
    for (int i = 0; i < layered.clips.size(); ++i) {
        Clip& clip = layered.clips[i];
        clip.type = ClipType::Video;
        clip.linkId = 0;
        clip.track = i % 1000;
        clip.selected = true;
    }
    timeCommand("paste of 100000 clips from 1000 tracks at the start", layered, [&]() -> QUndoCommand* {
        const auto placement = ClipboardPaste::place(layered, ClipboardPaste::copySelection(layered), 0.0);
        return new AddClipsCommand(&layered, placement.clips);
    });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    double load = 0.0;
    // Other work on the machine inflates the times, so the load is printed with them. Where this
    // file cannot be opened, the figure stays 0.0.
    if (QFile loadFile(QStringLiteral("/proc/loadavg")); loadFile.open(QIODevice::ReadOnly))
        load = loadFile.readLine().split(' ').value(0).toDouble();
    std::printf("load average %.1f\n", load);
    // Deletes the folder and the saved projects in it when main returns.
    QTemporaryDir folder;
    measureClips(folder.path());
    measureKeys();
    measureEdits();
    return 0;
}
