// Cost of turning a project into its file text on the GUI thread (every save
// and every autosave): one clip whose properties carry many keyframes.
#include "model/TimelineModel.h"

#include <QElapsedTimer>
#include <QJsonDocument>

#include <cstdio>

int main() {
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
        std::printf("%d keys on each of two properties: %.3f s to write %.1f MB\n", keys,
                    double(clock.nsecsElapsed()) / 1e9, double(text.size()) / 1e6);
    }
    return 0;
}
