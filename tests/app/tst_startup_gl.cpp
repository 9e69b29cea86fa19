// Starts the editor program itself under the test's X display.
#include "model/TimelineModel.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLibrary>
#include <QProcess>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <memory>

namespace {

// Output of an ordinary run, in order. Tests that name a project insert their extra line at index
// 3, between "creating MainWindow" and "Showing Window".
const QStringList startupLines{"[Main] Starting Velmora...", "[Main] Initializing QApplication...",
                               "[Main] creating MainWindow...", "[Main] Showing Window...",
                               "[Main] Executing Event Loop..."};

// Asks a top-level window to close the way a window manager does: a
// WM_DELETE_WINDOW client message. xcb is resolved at run time because the
// test links only Qt.
class WindowCloser {
public:
    // Sends the request over Qt's own X connection. False means that a function could not be
    // resolved, the test does not run on X11 or an atom is missing. True means only that the
    // message went out, so callers still wait for the effect.
    bool close(quint32 window) {
        QLibrary xcb(QStringLiteral("xcb"), 1);
        auto internAtom = reinterpret_cast<decltype(&xcb_intern_atom)>(xcb.resolve("xcb_intern_atom"));
        auto internReply =
            reinterpret_cast<decltype(&xcb_intern_atom_reply)>(xcb.resolve("xcb_intern_atom_reply"));
        auto sendEvent = reinterpret_cast<decltype(&xcb_send_event)>(xcb.resolve("xcb_send_event"));
        auto flush = reinterpret_cast<decltype(&xcb_flush)>(xcb.resolve("xcb_flush"));
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!internAtom || !internReply || !sendEvent || !flush || !x11)
            return false;
        xcb_connection_t* connection = x11->connection();
        // Interning takes a request and a reply that is waited for. A failed request gives no
        // reply and so atom 0, which the return value reports; the reply is the caller's to free,
        // and freeing null is harmless.
        auto atom = [&](const char* name) -> xcb_atom_t {
            xcb_intern_atom_reply_t* reply = internReply(
                connection, internAtom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
            const xcb_atom_t result = reply ? reply->atom : 0;
            std::free(reply);
            return result;
        };
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        // The data is read as 32-bit values: the protocol atom first, then the time.
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the X server delivers the event to the client that created the
        // window, here the editor.
        sendEvent(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        // xcb buffers requests; unflushed, the message could stay in this process while the test
        // waits for the editor to exit.
        flush(connection);
        return event.type != 0 && event.data.data32[0] != 0;
    }
};

} // namespace

// Runs the built editor as a separate process and judges it from outside: by window titles, exit
// status and the "[Main]" lines it prints. initTestCase() must first place the program in m_dir,
// since each test starts it from there. Most tests then wait for a window by its title, make the
// editor quit and compare the output with startupLines.
class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void startsShowsTheWindowAndExitsCleanlyWhenClosed();
    void opensTheProjectNamedOnTheCommandLine();
    void showCrashWithoutALogIsAProjectPath();
    void saysSoWhenThereIsNoDisplay();
    void terminationSignalsCloseTheWindow_data();
    void terminationSignalsCloseTheWindow();
    void platformWithoutOpenGLSaysSoAndExits();

private:
    QString programPath() const;
    QString builtProgramPath() const;
    quint32 waitForWindow(const QString& exactTitle);
    void closeAndExpectCleanExit(QProcess& editor, quint32 window);
    QStringList mainLines(const QByteArray& output) const;

    // Holds the program and the project file for the whole run and is removed with the test
    // object.
    QTemporaryDir m_dir;
};

QString TestStartup::builtProgramPath() const {
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../velmora"));
}

// The editor writes its locale files beside itself: it runs from a folder of
// this test's own, never from the build's.
QString TestStartup::programPath() const {
    return m_dir.filePath(QStringLiteral("program/velmora"));
}

void TestStartup::initTestCase() {
    QVERIFY(m_dir.isValid());
    QVERIFY(QFile::exists(builtProgramPath()));
    QVERIFY(QDir().mkpath(QFileInfo(programPath()).path()));
    const QByteArray built = QFile::encodeName(builtProgramPath());
    const QByteArray own = QFile::encodeName(programPath());
    // A hard link saves copying the program but fails across file systems, hence the copy as a
    // fallback. A symbolic link would not do: on Linux, Qt finds the program's folder through
    // /proc/self/exe, which would lead back to the build.
    if (::link(built.constData(), own.constData()) != 0)
        QVERIFY(QFile::copy(builtProgramPath(), programPath()));
}

// Polls xdotool until a window has exactly this title and returns the first id printed, or 0 when
// none turns up in time. Escaping and the ^ and $ anchors keep the dot in "clip.vlproj" literal
// and longer titles out. Empty output converts to 0 and so counts as not found.
quint32 TestStartup::waitForWindow(const QString& exactTitle) {
    quint32 window = 0;
    TestSupport::waitFor(
        [&] {
            QProcess search;
            search.start(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--name"),
                          QLatin1Char('^') + QRegularExpression::escape(exactTitle) + QLatin1Char('$')});
            search.waitForFinished(5000);
            window = search.readAllStandardOutput().split('\n').value(0).trimmed().toUInt();
            return window != 0;
        },
        20000);
    return window;
}

// A failed check returns from this helper only; the calling test is marked as failed but runs on.
void TestStartup::closeAndExpectCleanExit(QProcess& editor, quint32 window) {
    QVERIFY(WindowCloser().close(window));
    QVERIFY2(editor.waitForFinished(20000), "the editor kept running after its window was closed");
    // Checked before the exit code, which means something only after a normal exit.
    QCOMPARE(editor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(editor.exitCode(), 0);
}

// Keeps the program's own progress lines in order and drops other output, so messages from
// libraries cannot upset the comparison.
QStringList TestStartup::mainLines(const QByteArray& output) const {
    QStringList lines;
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("[Main] "))
            lines << QString::fromUtf8(line);
    }
    return lines;
}

void TestStartup::startsShowsTheWindowAndExitsCleanlyWhenClosed() {
    const QDir besideProgram = QFileInfo(programPath()).dir();

    QProcess editor;
    editor.start(programPath(), {});
    QVERIFY(editor.waitForStarted());
    const quint32 window = waitForWindow(QStringLiteral("Velmora - Untitled Project"));
    if (window == 0)
        QFAIL(editor.readAllStandardError().constData());
    closeAndExpectCleanExit(editor, window);

    // Read after the exit, when the output is complete.
    QCOMPARE(mainLines(editor.readAllStandardOutput()), startupLines);
    for (const char* name : {"locales/en.json", "locales/ka.json"})
        QVERIFY2(QFile::exists(besideProgram.filePath(QString::fromUtf8(name))), name);
}

void TestStartup::opensTheProjectNamedOnTheCommandLine() {
    TimelineModel project;
    const int mediaId = project.addMedia(TestSupport::mediaPath(QStringLiteral("code.mp4")), 4.0);
    Clip clip;
    // The clip takes the current number and the counter moves past it, so the next clip cannot get
    // the same id.
    clip.id = project.nextClipId++;
    clip.mediaId = mediaId;
    clip.duration = 4.0;
    project.clips.push_back(clip);
    project.finishEdit();
    const QString path = m_dir.filePath(QStringLiteral("clip.vlproj"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(project.toJson()).toJson());
    // Closing writes out buffered data before the editor reads the file.
    file.close();

    // Only the first argument names a project.
    QProcess editor;
    editor.start(programPath(), {path, m_dir.filePath(QStringLiteral("ignored.vlproj"))});
    QVERIFY(editor.waitForStarted());
    const quint32 window = waitForWindow(QStringLiteral("Velmora - clip.vlproj"));
    if (window == 0)
        QFAIL(editor.readAllStandardError().constData());
    closeAndExpectCleanExit(editor, window);

    QStringList expected = startupLines;
    expected.insert(3, QStringLiteral("[Main] Attempting to open project from command line: ") + path);
    QCOMPARE(mainLines(editor.readAllStandardOutput()), expected);
}

// "--show-crash" needs a log path to select the crash report; alone it is
// the name of a project file, which cannot be opened.
void TestStartup::showCrashWithoutALogIsAProjectPath() {
    QProcess editor;
    // The argument is a relative path, so it is looked up in the test's folder, where no such file
    // exists.
    editor.setWorkingDirectory(m_dir.path());
    editor.start(programPath(), {QStringLiteral("--show-crash")});
    QVERIFY(editor.waitForStarted());
    const quint32 box = waitForWindow(QStringLiteral("Error"));
    if (box == 0)
        QFAIL(editor.readAllStandardError().constData());
    // Once the error is dismissed, the editor must carry on with an untitled project instead of
    // quitting.
    QVERIFY(WindowCloser().close(box));
    const quint32 window = waitForWindow(QStringLiteral("Velmora - Untitled Project"));
    QVERIFY(window != 0);
    closeAndExpectCleanExit(editor, window);
    QStringList expected = startupLines;
    expected.insert(3, QStringLiteral("[Main] Attempting to open project from command line: --show-crash"));
    QCOMPARE(mainLines(editor.readAllStandardOutput()), expected);
}

void TestStartup::saysSoWhenThereIsNoDisplay() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Each of these could still give Qt a platform to start on: an X display, a Wayland display or
    // a forced plugin.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromUtf8(name));
    QProcess editor;
    editor.setProcessEnvironment(environment);
    editor.start(programPath(), {});
    QVERIFY(editor.waitForFinished(20000));
    QCOMPARE(editor.exitCode(), 1);
    QVERIFY(editor.readAllStandardError().contains("No display found"));
    // Only the first line appears: the program gives up before it creates QApplication.
    QCOMPARE(mainLines(editor.readAllStandardOutput()), QStringList{"[Main] Starting Velmora..."});
}

void TestStartup::terminationSignalsCloseTheWindow_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("kill") << int(SIGTERM);
    QTest::newRow("Ctrl+C") << int(SIGINT);
    QTest::newRow("logout") << int(SIGHUP);
}

// Nothing is unsaved, so the window closes without a question and the event
// loop ends normally.
void TestStartup::terminationSignalsCloseTheWindow() {
    QFETCH(int, signal);
    QProcess editor;
    editor.start(programPath(), {});
    QVERIFY(editor.waitForStarted());
    // Waiting for the window gives the program time to set up its signal handling; before that,
    // the default action would simply kill it.
    const quint32 window = waitForWindow(QStringLiteral("Velmora - Untitled Project"));
    if (window == 0)
        QFAIL(editor.readAllStandardError().constData());
    QCOMPARE(::kill(pid_t(editor.processId()), signal), 0);
    QVERIFY2(editor.waitForFinished(20000), "the editor ignored the signal");
    // A process killed by the signal itself would report CrashExit, so this shows that the signal
    // became an ordinary quit.
    QCOMPARE(editor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(editor.exitCode(), 0);
    QCOMPARE(mainLines(editor.readAllStandardOutput()), startupLines);
}

// "offscreen" has no OpenGL for widgets: a message and an error exit, no
// crash. The command line's platform is the one Qt takes over the environment.
void TestStartup::platformWithoutOpenGLSaysSoAndExits() {
    QProcess editor;
    editor.start(programPath(), {QStringLiteral("-platform"), QStringLiteral("offscreen")});
    QVERIFY(editor.waitForStarted());
    // The result is kept so that a hanging editor is killed before the check can leave the test.
    const bool finished = editor.waitForFinished(20000);
    if (!finished)
        editor.kill();
    QVERIFY(finished);
    QCOMPARE(editor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(editor.exitCode(), 1);
    // Reading empties the buffer, and the text is needed twice: for the check and for its failure
    // message.
    const QByteArray errors = editor.readAllStandardError();
    QVERIFY2(errors.contains("[Main] Velmora's preview needs OpenGL, which the \"offscreen\" platform cannot "
                             "provide."),
             errors.constData());
    QCOMPARE(mainLines(editor.readAllStandardOutput()),
             QStringList({"[Main] Starting Velmora...", "[Main] Initializing QApplication..."}));
}

// Creates the application object whose X connection WindowCloser borrows.
QTEST_MAIN(TestStartup)
#include "tst_startup_gl.moc"
