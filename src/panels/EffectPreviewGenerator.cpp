/*
 * Runs a worker loop that takes queued requests one at a time and emits a rendered picture for
 * each. The mutex guards the queue, the condition wakes the waiting worker and the abort flag ends
 * the loop. Requests made before startGeneration stay queued until the thread runs.
 */
#include "panels/EffectPreviewGenerator.h"

#include "panels/PreviewRenderer.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QSurfaceFormat>

EffectPreviewGenerator::EffectPreviewGenerator(QObject* parent) : QThread(parent) {}

EffectPreviewGenerator::~EffectPreviewGenerator() {
    {
        // Setting the flag under the mutex prevents the worker from missing the wake-up between
        // its check of abort and its wait.
        const QMutexLocker locker(&mutex);
        abort = true;
        condition.wakeAll();
    }
    // The renderer in run uses the surface, so the thread must end before the surface is
    // destroyed.
    wait();
    if (surface) {
        surface->destroy();
        delete surface;
    }
}

void EffectPreviewGenerator::startGeneration() {
    if (!surface) {
        surface = new QOffscreenSurface(nullptr, nullptr);
        surface->setFormat(QSurfaceFormat::defaultFormat());
        surface->create();
    }
    if (!isRunning())
        start(QThread::InheritPriority);
}

void EffectPreviewGenerator::requestPreview(const QString& id, double time) {
    const QMutexLocker locker(&mutex);
    // A repeated id moves to the back: with A, B queued, a new A leaves B, A.
    queue.removeIf([&](const PreviewReq& queued) { return queued.id == id; });
    queue.enqueue({id, time});
    condition.wakeOne();
}

QList<EffectPreviewGenerator::PreviewReq> EffectPreviewGenerator::pendingRequests() const {
    const QMutexLocker locker(&mutex);
    return queue;
}

bool EffectPreviewGenerator::takeRequest(PreviewReq& request) {
    QMutexLocker locker(&mutex);
    while (queue.isEmpty()) {
        if (abort)
            return false;
        condition.wait(&mutex);
    }
    if (abort)
        return false;
    request = queue.dequeue();
    return true;
}

void EffectPreviewGenerator::run() {
    PreviewRenderer renderer(surface, &abort);
    PreviewReq request;
    while (!abort && takeRequest(request))
        emit previewReady(request.id, renderer.render(request.id, request.time));
}
