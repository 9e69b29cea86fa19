#include "app/CrashHandler.h"

#include "support/TestSupport.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The test program doubles as the process that crashes ("--crash-child
// <kind> [disable]") and, through CrashHandler::handleCrashRestart, as the
// report process that the crash handler starts. The test adopts that report
// process (it is a child subreaper), checks how it was started and ends it.

namespace {

int recurseForever(int depth) {
    if (depth < 0)
        return 0; // never: keeps the compiler from calling the recursion infinite
    volatile char frame[512];
    frame[0] = char(depth);
    return recurseForever(depth + 1) + frame[0];
}

// A real fault on a page that cannot be touched (a null pointer would be
// caught as undefined behaviour by the sanitizer build first).
void touchForbiddenPage() {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

[[noreturn]] void crash(const QByteArray& kind) {
    if (kind == "segv")
        touchForbiddenPage();
    else if (kind == "abort")
        std::abort();
    else if (kind == "fpe")
        std::raise(SIGFPE);
    else if (kind == "ill")
        __builtin_trap();
    else if (kind == "overflow")
        recurseForever(0);
    else if (kind == "thread")
        std::thread(touchForbiddenPage).join();
    _exit(99); // not reached when the crash happened
}

int runCrashChild(int argc, char** argv) {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Velmora");
    CrashHandler::initialize();
    if (argc > 3 && std::strcmp(argv[3], "disable") == 0)
        CrashHandler::disable();
    crash(argv[2]);
}

QList<pid_t> childrenOfThisProcess() {
    QList<pid_t> children;
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric)
            continue;
        QFile stat(QString("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // "pid (comm) state ppid ...": comm may hold spaces, so split after the last ')'.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == getpid())
            children.append(pid);
    }
    return children;
}

QStringList commandLineOf(pid_t pid) {
    QFile file(QString("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray raw = file.readAll();
    if (raw.endsWith('\0'))
        raw.chop(1);
    QStringList arguments;
    for (const QByteArray& argument : raw.split('\0'))
        arguments.append(QFile::decodeName(argument));
    return arguments;
}

// The adopted report process, once it has started our program in report mode.
pid_t findReportProcess() {
    pid_t found = 0;
    TestSupport::waitFor(
        [&] {
            for (const pid_t pid : childrenOfThisProcess())
                if (commandLineOf(pid).contains("--show-crash"))
                    found = pid;
            return found != 0;
        },
        10000);
    return found;
}

bool hasWindowTitled(pid_t pid, const QString& title) {
    QProcess search;
    search.start("xdotool", {"search", "--pid", QString::number(pid), "--name", title});
    return search.waitForFinished(5000) && search.exitCode() == 0;
}

void endProcess(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

const QByteArray recordHeader = "\n=== VELMORA CRASH DETECTED ===\nReason: ";

} // namespace

class TestCrashHandler : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void reasonTexts_data();
    void reasonTexts();
    void reportModeNeedsFlagAndPath_data();
    void reportModeNeedsFlagAndPath();
    void crashAppendsRecordAndStartsTheReport_data();
    void crashAppendsRecordAndStartsTheReport();
    void afterDisableNothingIsStarted();
    void tooLongLogPathIsNotCut();

private:
    QProcess* startCrashChild(const QString& dataHome, const QStringList& arguments);

    QTemporaryDir m_data;
    QList<pid_t> m_reports;
    std::unique_ptr<QProcess> m_child;
};

void TestCrashHandler::initTestCase() {
    QVERIFY(m_data.isValid());
    QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
}

void TestCrashHandler::cleanup() {
    for (const pid_t pid : std::as_const(m_reports))
        endProcess(pid);
    m_reports.clear();
    m_child.reset();
}

QProcess* TestCrashHandler::startCrashChild(const QString& dataHome, const QStringList& arguments) {
    m_child = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", dataHome);
    // In the sanitizer build the crash handler must see the signals itself,
    // and a leak check must not run inside it at _exit.
    environment.insert("ASAN_OPTIONS", "detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_abort=0:"
                                       "handle_sigfpe=0:handle_sigill=0:allow_user_segv_handler=1");
    m_child->setProcessEnvironment(environment);
    m_child->setProcessChannelMode(QProcess::ForwardedChannels);
    m_child->start(QCoreApplication::applicationFilePath(), QStringList{"--crash-child"} + arguments);
    return m_child.get();
}

void TestCrashHandler::reasonTexts_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("segv") << SIGSEGV << QByteArray("SIGSEGV (Segmentation Fault)");
    QTest::newRow("abrt") << SIGABRT << QByteArray("SIGABRT (Abort)");
    QTest::newRow("fpe") << SIGFPE << QByteArray("SIGFPE (Floating Point Exception)");
    QTest::newRow("ill") << SIGILL << QByteArray("SIGILL (Illegal Instruction)");
    QTest::newRow("other") << SIGBUS << QByteArray("Unknown Signal");
}

void TestCrashHandler::reasonTexts() {
    QFETCH(int, signal);
    QFETCH(QByteArray, reason);
    QCOMPARE(QByteArray(CrashHandler::reasonForSignal(signal)), reason);
}

void TestCrashHandler::reportModeNeedsFlagAndPath_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no arguments") << QStringList{"velmora"};
    QTest::newRow("flag without a path") << QStringList{"velmora", "--show-crash"};
    QTest::newRow("flag in another case") << QStringList{"velmora", "--Show-Crash", "log"};
    QTest::newRow("path first") << QStringList{"velmora", "log", "--show-crash"};
    QTest::newRow("a project") << QStringList{"velmora", "film.vlproj"};
}

// Arguments that do not select report mode return false before any
// application object is made, so this runs inside the test process.
void TestCrashHandler::reportModeNeedsFlagAndPath() {
    QFETCH(QStringList, arguments);
    QList<QByteArray> storage;
    std::vector<char*> argv;
    for (const QString& argument : arguments)
        storage.append(argument.toUtf8());
    for (QByteArray& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    QVERIFY(!CrashHandler::handleCrashRestart(int(arguments.size()), argv.data()));
}

void TestCrashHandler::crashAppendsRecordAndStartsTheReport_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("segmentation fault") << "segv" << QByteArray("SIGSEGV (Segmentation Fault)");
    QTest::newRow("abort") << "abort" << QByteArray("SIGABRT (Abort)");
    QTest::newRow("floating point") << "fpe" << QByteArray("SIGFPE (Floating Point Exception)");
    QTest::newRow("illegal instruction") << "ill" << QByteArray("SIGILL (Illegal Instruction)");
    QTest::newRow("stack overflow") << "overflow" << QByteArray("SIGSEGV (Segmentation Fault)");
    QTest::newRow("fault on another thread") << "thread" << QByteArray("SIGSEGV (Segmentation Fault)");
}

void TestCrashHandler::crashAppendsRecordAndStartsTheReport() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, reason);
    const QString logPath = m_data.filePath("Velmora/velmora_crash.log");
    QFile log(logPath);
    const QByteArray before = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    log.close();

    QProcess* child = startCrashChild(m_data.path(), {kind});
    QVERIFY(child->waitForFinished(30000));
    QCOMPARE(child->exitStatus(), QProcess::NormalExit);
    QCOMPARE(child->exitCode(), 1);

    // One more record at the end; earlier crashes stay in the log.
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray after = log.readAll();
    QCOMPARE(after, before + recordHeader + reason + "\n");

    const pid_t report = findReportProcess();
    QVERIFY(report > 0);
    m_reports.append(report);
    const QString program = QCoreApplication::applicationFilePath();
    const QStringList expected{program, "--show-crash", logPath};
    QVERIFY(TestSupport::waitFor([&] { return commandLineOf(report) == expected; }));
    QCOMPARE(commandLineOf(report), expected);
    QCOMPARE(QFile::symLinkTarget(QString("/proc/%1/exe").arg(report)), program);
    // The report process is on its own, outside the crashed one's session.
    QCOMPARE(getsid(report), report);
    // And it really is in report mode: its window appears.
    QVERIFY(
        TestSupport::waitFor([&] { return hasWindowTitled(report, "Velmora - Unexpected Error"); }, 15000));
}

void TestCrashHandler::afterDisableNothingIsStarted() {
    QTemporaryDir data;
    QProcess* child = startCrashChild(data.path(), {"segv", "disable"});
    QVERIFY(child->waitForFinished(30000));
    QCOMPARE(child->exitStatus(), QProcess::CrashExit);
    QCOMPARE(child->exitCode(), SIGSEGV);
    // A report process would have been re-parented to us before the crashed
    // process was reaped.
    for (const pid_t pid : childrenOfThisProcess())
        QVERIFY(!commandLineOf(pid).contains("--show-crash"));
    QVERIFY(!QFile::exists(data.filePath("Velmora/velmora_crash.log")));
}

void TestCrashHandler::tooLongLogPathIsNotCut() {
    QTemporaryDir data;
    QString dataHome = data.path();
    while (dataHome.size() < 1100)
        dataHome += "/" + QString(200, 'd');
    QVERIFY(QDir().mkpath(dataHome));
    QProcess* child = startCrashChild(dataHome, {"segv"});
    QVERIFY(child->waitForFinished(30000));
    QCOMPARE(child->exitCode(), 1);
    // Nothing written under a shortened name anywhere along the path.
    QDirIterator files(data.path(), QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(!files.hasNext());
    // The report still starts, and shows that the log could not be loaded.
    const pid_t report = findReportProcess();
    QVERIFY(report > 0);
    m_reports.append(report);
    const QStringList expected{QCoreApplication::applicationFilePath(), "--show-crash", ""};
    QVERIFY(TestSupport::waitFor([&] { return commandLineOf(report) == expected; }));
}

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--crash-child") == 0)
        return runCrashChild(argc, argv);
    if (CrashHandler::handleCrashRestart(argc, argv))
        return 0;
    QApplication app(argc, argv);
    TestCrashHandler test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crashhandler.moc"
