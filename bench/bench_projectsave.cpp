// Cost of writing and reading project files on the GUI thread (every save,
// autosave and open): many clips, and one clip whose properties carry many
// keyframes. Both must grow linearly with the file.
#include "model/ProjectDocument.h"
#include "model/TimelineModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdio>

namespace {

double secondsSince(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1e9;
}

// One media and clips in a row on one track, each linked to a sound clip, every tenth with an effect.
TimelineModel projectOfClips(int clipCount) {
    TimelineModel model;
    model.resetForNewProject();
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
    model.nextLinkId = 2 + clipCount / 2;
    model.finishEdit();
    return model;
}

void measureClips(const QString& folder) {
    for (const int clipCount : {1000, 10000, 100000}) {
        const TimelineModel model = projectOfClips(clipCount);
        const QString path = folder + QStringLiteral("/clips_%1.vlproj").arg(clipCount);
        QElapsedTimer clock;
        clock.start();
        const bool saved = ProjectDocument::save(model, path);
        const double saving = secondsSince(clock);
        clock.restart();
        TimelineModel loaded;
        const bool read = ProjectDocument::load(path, loaded).status == ProjectDocument::LoadStatus::Loaded;
        const double loading = secondsSince(clock);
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
        const QByteArray text = QJsonDocument(model.toJson()).toJson(QJsonDocument::Indented);
        const double writing = secondsSince(clock);
        clock.restart();
        TimelineModel again;
        again.fromJson(QJsonDocument::fromJson(text).object());
        std::printf("%d keys on each of two properties: %.3f s to write %.1f MB, %.3f s to read\n", keys, writing,
                    double(text.size()) / 1e6, secondsSince(clock));
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    measureClips(folder.path());
    measureKeys();
    return 0;
}
