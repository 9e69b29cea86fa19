#pragma once

#include "model/ProjectSettings.h"

#include <QUndoCommand>

#include <functional>

struct TimelineModel;

// "Change Project Settings": switches the project's frame size and rate, and
// back on undo. Clips keep their positions, scales and times. After each
// switch the preview is refreshed through the given function, so that it
// re-renders at the new size.
class ChangeProjectSettingsCommand : public QUndoCommand {
public:
    ChangeProjectSettingsCommand(TimelineModel* model, const ProjectSettings& oldSettings,
                                 const ProjectSettings& newSettings, std::function<void()> refreshPreview);
    ~ChangeProjectSettingsCommand() override;

    void undo() override;
    void redo() override;

private:
    void apply(const ProjectSettings& settings);

    TimelineModel* model;
    ProjectSettings oldSettings;
    ProjectSettings newSettings;
    std::function<void()> refreshPreview;
};
