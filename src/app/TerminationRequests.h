#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT, SIGTERM and SIGHUP (Ctrl+C, kill, the end of a session) into
// a signal on the GUI thread, so that the editor closes its window the way the
// user would: with the question about unsaved work. The handler only writes a
// byte into a socket pair; the notifier reads it in the event loop.
class TerminationRequests : public QObject {
    Q_OBJECT

public:
    explicit TerminationRequests(QObject* parent = nullptr);
    // Restores the handlers that were installed before.
    ~TerminationRequests() override;

signals:
    void requested();

private:
    void readPending();

    QSocketNotifier* notifier = nullptr;
};
