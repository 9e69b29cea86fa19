#pragma once

#include <QEvent>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

#include <sys/resource.h>

// Helpers shared by every test program.
namespace TestSupport {

// Absolute path of a file made by tests/fixtures/make_media.sh.
QString mediaPath(const QString& name);

// Absolute path inside the source tree (for files committed with the tests).
QString sourcePath(const QString& relative);

// Processes events until the condition holds or the deadline passes.
// Returns whether the condition held.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000);

// Gives `widget` the keyboard focus inside an active window without asking
// the X server: the suite's programs share one display with no window
// manager, so another program's window can take the X input focus at any
// moment and a wait for it may never end. Returns whether the widget has the
// focus. Act on it before processing events again: a pending FocusOut from
// the server would take it away.
bool focusWithoutWindowManager(QWidget* widget);

// Answers the next modal dialog: polls for QApplication::activeModalWidget()
// and hands it to the callback once, then stops. Keep the object alive until
// the dialog has been shown; answered() tells whether it fired.
class ModalAnswerer : public QObject {
public:
    explicit ModalAnswerer(std::function<void(QWidget*)> answer, int timeoutMs = 10000);
    bool answered() const { return m_answered; }

private:
    void poll();
    std::function<void(QWidget*)> m_answer;
    QTimer m_timer;
    int m_remainingPolls;
    bool m_answered = false;
};

// Counts the paint events of the widgets it is installed on.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// One run of a child process with a limit on its processor time.
struct ChildRun {
    QStringList arguments;
    bool finished = false; // false: killed at the wall-clock limit, blocked
    bool crashed = false;
    bool outOfProcessorTime = false; // killed at the processor-time limit
    int exitCode = -1;
    qint64 elapsedMs = 0;
    QByteArray output;
    QByteArray errors;
    // What went wrong, with the child's last lines; empty when it exited with 0.
    QString failure() const;
};

// Runs this test program once for each argument list, `parallel` at a time.
// A child that computes for more than cpuLimitMs of processor time (all its
// threads together) is killed: that measures a child's own work, which a
// loaded machine does not stretch, where its wall-clock time would. A child
// blocked without computing is killed after three times the limit in
// wall-clock time.
QList<ChildRun> runChildren(const QList<QStringList>& argumentLists, int parallel, int cpuLimitMs);

// Whether this program was built with AddressSanitizer (slower, larger).
bool underSanitizer();

// Lets no file this process writes grow beyond `bytes`, as a full disk
// would: a write past it fails (EFBIG) rather than raising SIGXFSZ. Needs no
// mount rights. The previous limit returns on destruction.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
};

} // namespace TestSupport
