/*
 * Keeps both settings by value and writes one of them to the model, the new one in redo() and the
 * old one in undo(). QUndoStack::push() calls redo(), so pushing the command makes the first
 * switch.
 */
#include "app/ChangeProjectSettingsCommand.h"

#include "model/TimelineModel.h"

ChangeProjectSettingsCommand::ChangeProjectSettingsCommand(TimelineModel* project,
                                                           const ProjectSettings& before,
                                                           const ProjectSettings& after,
                                                           std::function<void()> refresh)
    : QUndoCommand(QStringLiteral("Change Project Settings")), model(project), oldSettings(before),
      newSettings(after), refreshPreview(std::move(refresh)) {}

ChangeProjectSettingsCommand::~ChangeProjectSettingsCommand() = default;

void ChangeProjectSettingsCommand::undo() {
    apply(oldSettings);
}

void ChangeProjectSettingsCommand::redo() {
    apply(newSettings);
}

// The model is written first, because the refresh has to see the new settings. A null model or an
// empty function is skipped.
void ChangeProjectSettingsCommand::apply(const ProjectSettings& settings) {
    if (model)
        model->projectSettings = settings;
    if (refreshPreview)
        refreshPreview();
}
