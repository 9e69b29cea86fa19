#include "app/MainWindow.h"
#include "model/ToggleTrackStateCommand.h"
#include "support/OwnLocales.h"
#include "timeline/TimelineWidget.h"

#include <QtTest>

#include <QAction>
#include <QSettings>
#include <QUndoStack>

#include <memory>

class TestMainWindowTimeline : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void undoAndRedoWaitForTheGestureToEnd();

private:
    void sendMouse(QEvent::Type type, QPoint pos);

    std::unique_ptr<MainWindow> m_window;
};

void TestMainWindowTimeline::init() {
    TestSupport::useOwnLocalesFolder();
    QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora")).clear();
    m_window = std::make_unique<MainWindow>();
}

void TestMainWindowTimeline::cleanup() {
    m_window.reset();
    QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora")).clear();
}

void TestMainWindowTimeline::sendMouse(QEvent::Type type, QPoint pos) {
    TimelineWidget* timeline = m_window->timelineWidget;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, QPointF(pos), timeline->mapToGlobal(QPointF(pos)), Qt::LeftButton, buttons, {});
    QApplication::sendEvent(timeline, &event);
}

void TestMainWindowTimeline::undoAndRedoWaitForTheGestureToEnd() {
    QUndoStack* stack = m_window->undoStack;
    stack->push(new ToggleTrackStateCommand(&m_window->model, ClipType::Audio, 0, ToggleTrackStateCommand::Mute));
    stack->push(new ToggleTrackStateCommand(&m_window->model, ClipType::Audio, 0, ToggleTrackStateCommand::Mute));
    stack->undo();
    QCOMPARE(stack->index(), 1);

    // The level slider of video track 0's header starts a gesture.
    const QPoint slider(70, 60);
    sendMouse(QEvent::MouseButtonPress, slider);
    QVERIFY(m_window->timelineWidget->gestureInProgress());
    m_window->actions.value(QStringLiteral("Undo"))->trigger();
    QCOMPARE(stack->index(), 1);
    m_window->actions.value(QStringLiteral("Redo"))->trigger();
    QCOMPARE(stack->index(), 1);

    // The release records the level change in place of the undone step.
    sendMouse(QEvent::MouseButtonRelease, slider);
    QCOMPARE(stack->index(), 2);
    m_window->actions.value(QStringLiteral("Undo"))->trigger();
    QCOMPARE(stack->index(), 1);
    m_window->actions.value(QStringLiteral("Redo"))->trigger();
    QCOMPARE(stack->index(), 2);
}

QTEST_MAIN(TestMainWindowTimeline)
#include "tst_mainwindowtimeline_gl.moc"
