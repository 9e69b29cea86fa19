/*
 * Lets the user edit the project settings in a modal dialog seeded from the model and applies a
 * changed choice through the undo stack.
 */
#include "app/MainWindow.h"

#include "app/ChangeProjectSettingsCommand.h"
#include "app/ProjectSettingsDialog.h"
#include "viewer/VideoWidget.h"

#include <QAction>
#include <QUndoStack>

void MainWindow::connectProjectSettings() {
    connect(actions.value(QStringLiteral("Project Settings")), &QAction::triggered, this,
            &MainWindow::onProjectSettings);
}

void MainWindow::onProjectSettings() {
    if (gestureUnderWay())
        return;
    ProjectSettingsDialog dialog(this);
    dialog.setSettings(model.projectSettings);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const ProjectSettings chosen = dialog.getSettings();
    // An accepted dialog without changes adds no undo step.
    if (chosen.differsFrom(model.projectSettings))
        changeProjectSettings(chosen);
}

// One undo step; each switch re-renders the preview at the new size.
void MainWindow::changeProjectSettings(const ProjectSettings& settings) {
    // QUndoStack::push runs the command's redo at once, so the settings still in the model are
    // passed as the old value.
    undoStack->push(new ChangeProjectSettingsCommand(&model, model.projectSettings, settings,
                                                     [this] { onSeek(playheadTime, false); }));
    redrawNeeded = true;
    videoWidget->update();
}
