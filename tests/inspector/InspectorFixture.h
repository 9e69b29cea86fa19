#pragma once

#include "inspector/EffectControlsWidget.h"
#include "model/TimelineModel.h"

#include <QUndoStack>

// A project with one medium and clip 1 (10 s at `start`), an undo stack and
// the panel aimed at clip 1; every push reloads the panel, as the main
// window does.
struct InspectorFixture {
    TimelineModel* model = nullptr;
    QUndoStack* stack = nullptr;
    EffectControlsWidget* panel = nullptr;

    void setUp(double start, bool selected) {
        model = new TimelineModel;
        MediaSource media;
        media.id = 1;
        media.path = QStringLiteral("/media/a.mp4");
        model->media.insert(1, media);
        Clip clip;
        clip.id = 1;
        clip.mediaId = 1;
        clip.start = start;
        clip.duration = 10.0;
        clip.selected = selected;
        model->clips = {clip};
        stack = new QUndoStack;
        panel = new EffectControlsWidget;
        panel->setModel(model, stack);
        QObject::connect(stack, &QUndoStack::indexChanged, panel, &EffectControlsWidget::refresh);
        panel->setTargetClip(1);
    }

    void tearDown() {
        delete panel;
        delete stack;
        delete model;
    }

    Clip& clip() { return *model->findClip(1); }
};
