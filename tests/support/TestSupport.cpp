/*
 * Supports test programs that drive Qt widgets and rerun themselves as child processes. Waiting
 * and dialog answering both depend on the Qt event loop: one pumps it, the other is a timer that
 * must tick while a dialog runs. For child runs, worker threads take argument lists from a shared
 * counter, start this same executable under a processor-time limit and store each result at its
 * list's index; the failure text is then built from that result. The file size limit applies to
 * the whole process until its object is destroyed.
 */
#include "support/TestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

namespace TestSupport {

QString mediaPath(const QString& name) { return QDir(QStringLiteral(VELMORA_TEST_MEDIA_DIR)).filePath(name); }

QString sourcePath(const QString& relative) { return QDir(QStringLiteral(VELMORA_SOURCE_DIR)).filePath(relative); }

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        // The condition is read once more after expiry, so one that came true since the loop's
        // test still counts as held.
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

bool focusWithoutWindowManager(QWidget* widget) {
    // The window is made active first, because a widget gains the focus only inside the active
    // window.
    QApplication::setActiveWindow(widget->window());
    widget->setFocus(Qt::OtherFocusReason);
    return widget->hasFocus();
}

namespace {
constexpr int pollIntervalMs = 20;
}

ModalAnswerer::ModalAnswerer(std::function<void(QWidget*)> answer, int timeoutMs)
    : m_answer(std::move(answer)), m_remainingPolls(timeoutMs / pollIntervalMs) {
    m_timer.setInterval(pollIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start();
}

void ModalAnswerer::poll() {
    // The time budget is counted in polls: 10000 ms at 20 ms each allows 500 looks for a dialog,
    // and the next tick gives up.
    if (--m_remainingPolls < 0) {
        m_timer.stop();
        return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    // Stopped before the callback, which may run events itself; a further tick there would answer
    // a second time.
    m_timer.stop();
    m_answered = true;
    m_answer(modal);
}

namespace {

QString lastLines(const QByteArray& text, int count) {
    // Trimmed first, so that a trailing newline does not use up one of the counted lines.
    QList<QByteArray> lines = text.trimmed().split('\n');
    if (lines.size() > count)
        lines = lines.mid(lines.size() - count);
    return QString::fromLocal8Bit(lines.join('\n'));
}

// A sanitizer's report names its finding on one line; keep those.
QString findings(const QByteArray& text) {
    QByteArrayList kept;
    for (const QByteArray& line : text.split('\n')) {
        if (line.contains("runtime error") || line.contains("ERROR: ") || line.contains("SUMMARY: "))
            kept.append(line);
    }
    return QString::fromLocal8Bit(kept.join('\n'));
}

ChildRun runChild(const QStringList& arguments, int cpuLimitMs) {
    ChildRun run;
    run.arguments = arguments;
    QProcess child;
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(), arguments);
    // Counted from the child's start whenever set. The soft limit sends
    // SIGXCPU; the hard one, a second later, SIGKILL.
    const auto cpuSeconds = rlim_t(std::max(1, cpuLimitMs / 1000));
    // Whole seconds, rounded down but at least one: 2500 ms gives a soft limit of 2 s and a hard
    // one of 3 s.
    const rlimit limit{cpuSeconds, cpuSeconds + 1};
    if (child.waitForStarted() && prlimit(pid_t(child.processId()), RLIMIT_CPU, &limit, nullptr) != 0)
        qWarning("the child's processor-time limit could not be set");
    run.finished = child.waitForFinished(3 * cpuLimitMs);
    if (!run.finished) {
        child.kill();
        child.waitForFinished();
    }
    run.elapsedMs = clock.elapsed();
    run.crashed = child.exitStatus() == QProcess::CrashExit;
    run.exitCode = child.exitCode();
    // For a crashed child on Unix, exitCode() holds the signal number. Requiring finished keeps
    // out the kill above, which also ends in SIGKILL.
    run.outOfProcessorTime = run.finished && run.crashed && (run.exitCode == SIGXCPU || run.exitCode == SIGKILL);
    run.output = child.readAllStandardOutput();
    run.errors = child.readAllStandardError();
    return run;
}

} // namespace

// The order of the cases matters: a child over its processor time has also crashed, so the more
// specific cause is tested first.
QString ChildRun::failure() const {
    QString what;
    if (!finished)
        what = QStringLiteral("did not finish in time: blocked for %1 s").arg(elapsedMs / 1000);
    else if (outOfProcessorTime)
        what = QStringLiteral("computed past its processor-time limit (%1 s in all)").arg(elapsedMs / 1000);
    else if (crashed)
        what = QStringLiteral("crashed");
    else if (exitCode != 0)
        what = QStringLiteral("exited with %1").arg(exitCode);
    else if (!findings(errors).isEmpty())
        what = QStringLiteral("had sanitizer findings");
    else
        return {};
    QStringList names;
    for (const QString& argument : arguments)
        names << argument.section(u'/', -1);
    return QStringLiteral("%1 %2\n-- output:\n%3\n-- findings:\n%4\n-- errors:\n%5")
        .arg(names.join(u' '), what, lastLines(output, 4), findings(errors), lastLines(errors, 12));
}

QList<ChildRun> runChildren(const QList<QStringList>& argumentLists, int parallel, int cpuLimitMs) {
    // Sized before the threads start, so each worker writes only its own element and needs no
    // lock.
    QList<ChildRun> runs(argumentLists.size());
    std::atomic<qsizetype> next{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < std::max(parallel, 1); ++i) {
        workers.emplace_back([&] {
            for (qsizetype at = next++; at < argumentLists.size(); at = next++)
                runs[at] = runChild(argumentLists[at], cpuLimitMs);
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    return runs;
}

bool underSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

FileSizeLimit::FileSizeLimit(qint64 bytes) {
    getrlimit(RLIMIT_FSIZE, &m_previous);
    // Ignored before the limit drops, since the signal's default action would end the process.
    // Only the soft limit is lowered, so the destructor may raise it again without privileges.
    m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = m_previous;
    limited.rlim_cur = rlim_t(bytes);
    setrlimit(RLIMIT_FSIZE, &limited);
}

FileSizeLimit::~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_previous);
    std::signal(SIGXFSZ, m_previousHandler);
}

} // namespace TestSupport
