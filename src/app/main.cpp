#include "app/CrashHandler.h"
#include "app/MainWindow.h"
#include "app/TerminationRequests.h"
#include "widgets/ThemeManager.h"
#include "widgets/Translator.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QSettings>
#include <QStringList>

#define SDL_MAIN_HANDLED
#include <SDL.h>

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Wayland first with X11 as the fallback, whatever the caller inherited: the
// preview needs a platform with OpenGL.
void preparePlatformEnvironment() {
    qputenv("QT_QPA_PLATFORM", "wayland;xcb");
    qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "0");
}

// Without this check Qt aborts with a message about platform plugins, which
// does not tell the user what is missing. Wayland clients also find the
// compositor's default socket when WAYLAND_DISPLAY is unset.
bool displayMissing() {
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/wayland-0"));
}

bool g_openGLWidgetRefused = false;

void noteOpenGLWidgetRefusal(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QOpenGLWidget is not supported")))
        g_openGLWidgetRefused = true;
}

// The preview is an OpenGL widget. Without a context, or on a platform that
// composes widgets in memory only ("offscreen" does so even where it can make
// a context), Qt's widget painting crashes instead of saying so. Qt tells the
// second case only in a warning of the widget's constructor.
bool openGLAvailable() {
    QOpenGLContext context;
    QOffscreenSurface surface;
    surface.create();
    const bool current = context.create() && surface.isValid() && context.makeCurrent(&surface);
    if (!current)
        return false;
    context.doneCurrent();
    const QtMessageHandler previous = qInstallMessageHandler(noteOpenGLWidgetRefusal);
    { const QOpenGLWidget probe; }
    qInstallMessageHandler(previous);
    return !g_openGLWidgetRefused;
}

// Platforms that draw into memory only have nobody to show a message box to.
bool platformShowsWindows() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void reportMissingOpenGL() {
    const QString text =
        QStringLiteral("Velmora's preview needs OpenGL, which the \"%1\" platform cannot provide. Check that "
                       "the graphics driver (Mesa or the card maker's) is installed and that the desktop "
                       "session offers OpenGL.")
            .arg(QGuiApplication::platformName());
    std::fprintf(stderr, "[Main] %s\n", qPrintable(text));
    if (platformShowsWindows())
        QMessageBox::critical(nullptr, QStringLiteral("Velmora"), text, QMessageBox::Ok);
}

int runEditor(std::unique_ptr<QApplication>& app, int argc, char** argv) {
    say("[Main] Initializing QApplication...");
    app = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setWindowIcon(QIcon(QStringLiteral("icon.ico")));

    if (!openGLAvailable()) {
        reportMissingOpenGL();
        return 1;
    }
    CrashHandler::initialize();
    ThemeManager::applyTheme(app.get(), QStringLiteral("Dark"));
    TerminationRequests terminations;

    QSettings settings(QStringLiteral("Velmora"), QStringLiteral("Velmora"));
    Translator::instance().loadLanguage(
        settings.value(QStringLiteral("Settings/Language"), QStringLiteral("en")).toString());

    say("[Main] creating MainWindow...");
    MainWindow window;
    // A request while a dialog waits for an answer is left to that dialog.
    QObject::connect(&terminations, &TerminationRequests::requested, &window, [&window] {
        if (!QApplication::activeModalWidget())
            window.close();
    });

    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1) {
        std::printf("[Main] Attempting to open project from command line: %s\n", qPrintable(arguments.at(1)));
        std::fflush(stdout);
        window.loadProjectFromFile(arguments.at(1));
    }

    say("[Main] Showing Window...");
    window.show();

    say("[Main] Executing Event Loop...");
    return QApplication::exec();
}

void showStartupFailure(const QString& text) {
    QMessageBox::critical(nullptr, QStringLiteral("Velmora Crash"), text, QMessageBox::Ok);
}

} // namespace

int main(int argc, char** argv) {
    preparePlatformEnvironment();
    say("[Main] Starting Velmora...");
    SDL_SetMainReady();
    // Ctrl+C, kill and logout close the window through our own handlers;
    // SDL's would swallow them into a quit event nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // FFmpeg's informational lines (the encoder's settings, the muxer's
    // second pass) are no news to the user; warnings and errors still show.
    av_log_set_level(AV_LOG_WARNING);

    if (CrashHandler::handleCrashRestart(argc, argv))
        return 0;

    if (displayMissing()) {
        std::fprintf(stderr, "[Main] No display found: Velmora needs a Wayland or X11 desktop session "
                             "(neither WAYLAND_DISPLAY nor DISPLAY is set).\n");
        return 1;
    }

    // Declared outside the guard so that the application object outlives the
    // failure message box.
    std::unique_ptr<QApplication> app;
    try {
        return runEditor(app, argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "[Main] Critical Error: %s\n", error.what());
        if (!app)
            app = std::make_unique<QApplication>(argc, argv);
        showStartupFailure(QStringLiteral("A critical error occurred:\n") +
                           QString::fromLocal8Bit(error.what()));
    } catch (...) {
        std::fprintf(stderr, "[Main] Unknown Error during startup\n");
        if (!app)
            app = std::make_unique<QApplication>(argc, argv);
        showStartupFailure(QStringLiteral("An unknown error occurred during startup."));
    }
    return -1;
}
