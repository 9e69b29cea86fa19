/*
 * Pushes one change of the project settings onto an undo stack and follows it through undo and
 * redo. The command is given the old and the new settings up front, and its callback records which
 * settings the model holds at each refresh.
 */
#include "app/ChangeProjectSettingsCommand.h"
#include "model/TimelineModel.h"

#include <QUndoStack>
#include <QtTest>

class TestChangeProjectSettingsCommand : public QObject {
    Q_OBJECT

private slots:
    void switchesTheFormatBackAndForthAndRefreshes();
};

void TestChangeProjectSettingsCommand::switchesTheFormatBackAndForthAndRefreshes() {
    TimelineModel model;
    model.resetForNewProject();
    Clip clip;
    clip.id = 1;
    clip.start = 2.0;
    clip.duration = 3.0;
    clip.scaleX = AnimatableProperty(0.5);
    model.clips.append(clip);
    const ProjectSettings before = model.projectSettings;
    const ProjectSettings after{1080, 1920, 29.97};
    QList<ProjectSettings> seenAtRefresh;
    QUndoStack stack;
    // QUndoStack::push takes ownership and calls redo() at once, so the new settings are in force
    // from here.
    stack.push(new ChangeProjectSettingsCommand(&model, before, after,
                                                [&] { seenAtRefresh.append(model.projectSettings); }));
    QCOMPARE(stack.undoText(), QString("Change Project Settings"));
    QCOMPARE(model.projectSettings, after);
    stack.undo();
    QCOMPARE(model.projectSettings, before);
    stack.redo();
    QCOMPARE(model.projectSettings, after);
    // The preview is refreshed after each switch, with the settings already in place.
    QCOMPARE(seenAtRefresh, (QList<ProjectSettings>{after, before, after}));
    // The clip's position, length and scale stay as they were; only the project format changes.
    QCOMPARE(model.clips.first(), clip);
    QCOMPARE(stack.count(), 1);
}

QTEST_GUILESS_MAIN(TestChangeProjectSettingsCommand)
#include "tst_changeprojectsettingscommand.moc"
