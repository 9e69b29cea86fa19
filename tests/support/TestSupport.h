#pragma once

#include <QString>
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
