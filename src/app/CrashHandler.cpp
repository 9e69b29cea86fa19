#include "app/CrashHandler.h"

#include "app/CrashReportDialog.h"
#include "widgets/ThemeManager.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QStandardPaths>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr size_t pathBufferSize = 1024;
constexpr int guardedSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL};

// Filled once by initialize(); the signal handler reads nothing else.
char g_executablePath[pathBufferSize] = {};
char g_logPath[pathBufferSize] = {};
char g_showCrashArgument[] = "--show-crash";
char* g_reportArguments[] = {g_executablePath, g_showCrashArgument, g_logPath, nullptr};

// A stack overflow leaves no stack to run the handler on.
constexpr size_t alternateStackSize = 64 * 1024;
alignas(16) char g_alternateStack[alternateStackSize];

// Another thread faulting while the first one recovers must not write a
// second record or start a second report window.
std::atomic_flag g_recovering = ATOMIC_FLAG_INIT;

// A path that does not fit is left out entirely: a cut path could name some
// other file.
void storePath(char (&buffer)[pathBufferSize], const QString& path) {
    std::memset(buffer, 0, pathBufferSize);
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.size() < qsizetype(pathBufferSize))
        std::memcpy(buffer, encoded.constData(), size_t(encoded.size()));
}

// Appends text to a fixed buffer, never past its end (signal-safe).
size_t appendText(char* buffer, size_t used, size_t capacity, const char* text) {
    while (*text && used + 1 < capacity)
        buffer[used++] = *text++;
    buffer[used] = '\0';
    return used;
}

void appendCrashRecord(const char* reason) {
    if (g_logPath[0] == '\0')
        return;
    char record[512];
    size_t used = 0;
    used = appendText(record, used, sizeof record, "\n=== VELMORA CRASH DETECTED ===\nReason: ");
    used = appendText(record, used, sizeof record, reason);
    used = appendText(record, used, sizeof record, "\n");
    const int fd = open(g_logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    size_t written = 0;
    while (written < used) {
        const ssize_t n = write(fd, record + written, used - written);
        if (n <= 0)
            break;
        written += size_t(n);
    }
    close(fd);
}

// The report process is started with clone(CLONE_VM | CLONE_VFORK) on a stack
// of its own, as posix_spawn does: unlike fork it runs no atfork handlers and
// takes none of the allocator's locks, which the faulting thread may hold,
// and unlike vfork it does not share the crashed thread's (alternate) stack.
constexpr size_t reportStackSize = 64 * 1024;
alignas(16) char g_reportStack[reportStackSize];

int execReportProcess(void*) {
    setsid(); // detached: the report outlives the crashed process and its terminal
    execve(g_executablePath, g_reportArguments, environ);
    _exit(127);
}

void startReportProcess() {
    if (g_executablePath[0] == '\0')
        return;
    clone(execReportProcess, g_reportStack + reportStackSize, CLONE_VM | CLONE_VFORK | SIGCHLD, nullptr);
}

void posixSignalHandler(int signal) {
    CrashHandler::executeCrashRecovery(CrashHandler::reasonForSignal(signal));
}

void installAlternateStack() {
    stack_t stack{};
    stack.ss_sp = g_alternateStack;
    stack.ss_size = alternateStackSize;
    stack.ss_flags = 0;
    sigaltstack(&stack, nullptr);
}

} // namespace

QString CrashHandler::crashLogPath() {
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(dataDir).filePath(QStringLiteral("velmora_crash.log"));
}

void CrashHandler::initialize() {
    const QString logPath = crashLogPath();
    QDir().mkpath(QFileInfo(logPath).absolutePath());
    storePath(g_executablePath, QCoreApplication::applicationFilePath());
    storePath(g_logPath, logPath);
    installAlternateStack();

    struct sigaction action {};
    action.sa_handler = posixSignalHandler;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : guardedSignals)
        sigaction(signal, &action, nullptr);
}

void CrashHandler::disable() {
    for (const int signal : guardedSignals)
        std::signal(signal, SIG_DFL);
}

const char* CrashHandler::reasonForSignal(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV (Segmentation Fault)";
    case SIGABRT:
        return "SIGABRT (Abort)";
    case SIGFPE:
        return "SIGFPE (Floating Point Exception)";
    case SIGILL:
        return "SIGILL (Illegal Instruction)";
    default:
        return "Unknown Signal";
    }
}

void CrashHandler::executeCrashRecovery(const char* reason) {
    if (g_recovering.test_and_set()) {
        // Another thread is recovering and its _exit ends us all; should the
        // recovery itself have faulted, end after a while rather than hang.
        const timespec grace{2, 0};
        nanosleep(&grace, nullptr);
        _exit(1);
    }
    appendCrashRecord(reason);
    startReportProcess();
    _exit(1);
}

bool CrashHandler::handleCrashRestart(int argc, char** argv) {
    if (argc <= 2 || std::strcmp(argv[1], "--show-crash") != 0)
        return false;
    int appArgc = argc;
    QApplication app(appArgc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral("icon.ico")));
    ThemeManager::applyTheme(&app, QStringLiteral("Dark"));
    CrashReportDialog dialog(QFile::decodeName(argv[2]), nullptr);
    dialog.show();
    app.exec();
    return true;
}
