/*
 * Shows a plug-in's own editor in a fixed-size window and passes its changes on through the
 * panel's signals. Parameter changes arrive by the host's callback, are queued to this window's
 * thread and go out one by one, while the full state follows once they pause. Closing reads the
 * state a last time and records it as one undoable clip change.
 */
#include "inspector/VSTUIWindow.h"

#include "inspector/EffectControlsWidget.h"
#include "model/ChangeClipStateCommand.h"
#include "model/TimelineModel.h"
#include "playback/VSTHost.h"

#include <QCloseEvent>
#include <QUndoStack>
#include <QVBoxLayout>

namespace {

constexpr int kStateDelayMs = 150;
// The editor is attached once the native window exists.
constexpr int kAttachDelayMs = 50;

} // namespace

VSTUIWindow::VSTUIWindow(VSTHost* host, int clipId, int pluginIndex, EffectControlsWidget* panel,
                         TimelineModel* model, QUndoStack* undoStack, int width, int height)
    : QDialog(panel, Qt::Window), host(host), clipId(clipId), pluginIndex(pluginIndex), panel(panel),
      model(model), undoStack(undoStack) {
    // Remembered so that closing can tell whether the index still means the same plug-in; it stays
    // empty if the clip or the index is not found.
    if (const Clip* clip = model->findClip(clipId); clip && pluginIndex >= 0 && pluginIndex < clip->effects.size())
        pluginPath = clip->effects[pluginIndex].vst3Path;
    setWindowTitle(QStringLiteral("VST3 Plugin Editor"));
    setFixedSize(width, height);
    setAttribute(Qt::WA_DeleteOnClose);

    container = new QWidget(this);
    container->setFixedSize(width, height);
    container->setAttribute(Qt::WA_NativeWindow);
    container->setAttribute(Qt::WA_OpaquePaintEvent);
    container->setAttribute(Qt::WA_DontCreateNativeAncestors);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(container);

    stateTimer.setSingleShot(true);
    stateTimer.setInterval(kStateDelayMs);
    connect(&stateTimer, &QTimer::timeout, this, [this] { reportState(); });
    // The plug-in may call from a thread of its own: only a queued call to
    // this window's thread, dropped once the window is gone.
    host->setParameterChangeCallback([this](std::uint32_t paramId, double value) {
        QMetaObject::invokeMethod(
            this, [this, paramId, value] { reportParameter(paramId, value); }, Qt::QueuedConnection);
    });
}

// The window owns the host. It goes before the container, which the base class destroys later as a
// child widget.
VSTUIWindow::~VSTUIWindow() {
    delete host;
}

void VSTUIWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // With this window as context, the call is dropped if the window is destroyed before the delay
    // ends.
    QTimer::singleShot(kAttachDelayMs, Qt::PreciseTimer, this,
                       [this] { host->showUI(reinterpret_cast<void*>(container->winId())); });
}

void VSTUIWindow::reportParameter(unsigned paramId, double value) {
    // Starting a running timer restarts it: changes at 0, 100 and 200 ms give one state report at
    // about 350 ms, not three.
    stateTimer.start();
    emit panel->vstParamTweaked(clipId, pluginIndex, paramId, float(value));
}

void VSTUIWindow::reportState() {
    emit panel->liveVstStateChanged(clipId, pluginIndex, currentState());
}

QByteArray VSTUIWindow::currentState() {
    const std::vector<char> state = host->getState();
    // Copies the bytes, so the result outlives the local vector.
    return QByteArray(state.data(), qsizetype(state.size()));
}

void VSTUIWindow::closeEvent(QCloseEvent* event) {
    host->syncStateFromUI();
    const QByteArray state = currentState();
    emit panel->liveVstStateChanged(clipId, pluginIndex, state);
    const Clip* clip = model->findClip(clipId);
    // Only into the effect the window was opened for: the list may have
    // changed while it was open.
    if (clip && pluginIndex >= 0 && pluginIndex < clip->effects.size() &&
        clip->effects[pluginIndex].type == EffectType::Vst3Plugin &&
        clip->effects[pluginIndex].vst3Path == pluginPath && undoStack) {
        // The edit is made on a copy, so the model's clip still serves as the before image when
        // the command is built.
        Clip after = *clip;
        after.effects[pluginIndex].vst3State = state;
        undoStack->push(new ChangeClipStateCommand(model, clipId, *clip, after));
        emit panel->clipUpdated();
    }
    host->hideUI();
    QDialog::closeEvent(event);
}
